#pragma once
// Natives that meet strings and 64-bit references from scripts.
//
// The script engine keeps the values of a running script on its own stack, counted in four-byte
// slots, and places value objects there without regard to their C++ alignment. A script's
// std::string (eight-byte aligned) can therefore sit at an address that its type does not allow,
// and so can the int64 or double behind an "&in" reference. Engine code must never touch such an
// object as a std::string: doing so is undefined behaviour, which the sanitizer build reports.
//
// A native registered through KORVANESH_GENERIC is called through the generic convention by an
// adapter that takes every argument and gives every result as the script engine's generic
// interface offers them:
// - a string argument becomes a heap copy made by the script engine's own copy behaviour, which
//   the native sees as an aligned std::string; a null one (a string not made yet) is refused;
// - a string result is handed back to the script engine, whose copy behaviour writes it into the
//   script's location;
// - numbers and enums are copied out of their slots byte by byte; a reference to a number (such
//   as "const int64 &in") reaches the native as a ScriptRef, which reads and returns the
//   location without dereferencing it as a number;
// - handles and the object of a method are heap objects and pass as pointers; an object taken by
//   reference that is null is refused.
// Only the script engine's own code (the string add-on's behaviours) ever works on a script's
// misaligned string in place.
#include "Common/Exceptions.h"
#include "Script/BindHelpers.h"

#include <angelscript.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Korvanesh {

//! A number behind a script reference ("const int64 &in"), kept as the script's own location
template <class T>
class ScriptRef {
public:
    static_assert(std::is_arithmetic_v<T>, "ScriptRef holds numbers only");

    explicit ScriptRef(void* location) : Location(location) {}

    //! The value, read byte by byte whatever the location's alignment
    T Get() const {
        T value;
        std::memcpy(&value, Location, sizeof(T));
        return value;
    }

    //! The script's location, for a native that returns the reference itself
    void* Address() const { return Location; }

private:
    void* Location;
};

namespace GenericDetail {

using AngelScript::asIScriptEngine;
using AngelScript::asIScriptGeneric;
using AngelScript::asITypeInfo;

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
constexpr bool IsString = std::is_same_v<Bare<T>, std::string>;

template <class T>
struct IsScriptRefType : std::false_type {};
template <class T>
struct IsScriptRefType<ScriptRef<T>> : std::true_type {};

//! Reads one argument of a native's parameter type from the generic interface
template <class Param>
class Argument;

//! A number, an enum, a pointer (a handle or an object behind a reference) or a ScriptRef
template <class Param>
requires(!IsString<Param> && !std::is_class_v<Bare<Param>>) || IsScriptRefType<Bare<Param>>::value
    class Argument<Param> {
public:
    using T = Bare<Param>;

    Argument(asIScriptGeneric* generic, AngelScript::asUINT index) : Value(Read(generic, index)) {}

    T& Get() { return Value; }

private:
    static T Read(asIScriptGeneric* generic, AngelScript::asUINT index) {
        if constexpr (IsScriptRefType<T>::value) {
            return T(generic->GetArgAddress(index));
        } else if constexpr (std::is_pointer_v<T>) {
            return static_cast<T>(generic->GetArgAddress(index));
        } else {
            static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>,
                          "unsupported parameter type for a generic native");
            static_assert(!std::is_reference_v<Param> ||
                              std::is_const_v<std::remove_reference_t<Param>>,
                          "numbers behind script output references are taken as ScriptRef");
            // A number behind "const T &in" is read as a copy; any other is in its slot
            const void* location = std::is_reference_v<Param> ? generic->GetArgAddress(index)
                                                              : generic->GetAddressOfArg(index);
            T value;
            std::memcpy(&value, location, sizeof(T));
            return value;
        }
    }

    T Value;
};

//! A string argument: an aligned copy made and destroyed by the script engine
template <class Param>
requires IsString<Param>
class Argument<Param> {
public:
    static_assert(!std::is_reference_v<Param> || std::is_const_v<std::remove_reference_t<Param>>,
                  "a string reaches a generic native as a copy, so it can't be an output");

    Argument(asIScriptGeneric* generic, AngelScript::asUINT index)
        : Engine(generic->GetEngine()), Type(Engine->GetTypeInfoById(generic->GetArgTypeId(index))),
          Copy(static_cast<std::string*>(Made(Engine, Type, generic->GetArgObject(index)))) {}

    ~Argument() {
        if (Copy)
            Engine->ReleaseScriptObject(Copy, Type);
    }

    Argument(Argument&& other) noexcept
        : Engine(other.Engine), Type(other.Type), Copy(std::exchange(other.Copy, nullptr)) {}

    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;
    Argument& operator=(Argument&&) = delete;

    const std::string& Get() const { return *Copy; }

private:
    //! \exception InvalidArgument for a string that the script has not made (null)
    static void* Made(asIScriptEngine* engine, asITypeInfo* type, void* text) {
        if (!text)
            throw InvalidArgument("a null string was given");
        void* copy = engine->CreateScriptObjectCopy(text, type);
        // The script engine reports a failed allocation only through the missing copy
        if (!copy)
            throw std::bad_alloc();
        return copy;
    }

    asIScriptEngine* Engine;
    asITypeInfo* Type;
    std::string* Copy;
};

//! An object that the native takes by reference: a value the script passes "&in" (value types
//! registered for scripts need at most four-byte alignment, which the script stack gives) or
//! the object of a handle
//! \exception InvalidArgument for a null handle
template <class Param>
requires(!IsString<Param> && std::is_class_v<Bare<Param>> && !IsScriptRefType<Bare<Param>>::value &&
         std::is_lvalue_reference_v<Param>) class Argument<Param> {
public:
    using T = std::remove_reference_t<Param>;

    Argument(asIScriptGeneric* generic, AngelScript::asUINT index)
        : Object(static_cast<T*>(generic->GetArgAddress(index))) {
        if (!Object)
            throw InvalidArgument("a null handle was given where an object is needed");
    }

    T& Get() { return *Object; }

private:
    T* Object;
};

//! Gives a native's result to the generic interface
template <class R>
void SetReturn(asIScriptGeneric* generic, R&& result) {
    using T = Bare<R>;
    if constexpr (IsString<T>) {
        // The script engine copies the text into the script's location
        generic->SetReturnObject(const_cast<std::string*>(&result));
    } else if constexpr (IsScriptRefType<T>::value) {
        generic->SetReturnAddress(result.Address());
    } else if constexpr (std::is_pointer_v<T>) {
        // A returned handle carries the reference the native made for the script
        generic->SetReturnAddress(const_cast<void*>(static_cast<const void*>(result)));
    } else if constexpr (std::is_class_v<T> && std::is_lvalue_reference_v<R>) {
        // An object the native keeps, as a reference or an uncounted handle
        generic->SetReturnAddress(const_cast<void*>(static_cast<const void*>(&result)));
    } else if constexpr (std::is_same_v<T, bool>) {
        generic->SetReturnByte(result ? 1 : 0);
    } else if constexpr (std::is_same_v<T, float>) {
        generic->SetReturnFloat(result);
    } else if constexpr (std::is_same_v<T, double>) {
        generic->SetReturnDouble(result);
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>,
                      "unsupported result type for a generic native");
        if constexpr (sizeof(T) == 1) {
            generic->SetReturnByte(static_cast<AngelScript::asBYTE>(result));
        } else if constexpr (sizeof(T) == 2) {
            generic->SetReturnWord(static_cast<AngelScript::asWORD>(result));
        } else if constexpr (sizeof(T) == 4) {
            generic->SetReturnDWord(static_cast<AngelScript::asDWORD>(result));
        } else {
            generic->SetReturnQWord(static_cast<AngelScript::asQWORD>(result));
        }
    }
}

//! Reads the arguments, calls, and gives the result back. The first argument index is where
//! the native's listed parameters begin in the script declaration.
template <class R, class... Params, class Invoke, size_t... I>
void Call(asIScriptGeneric* generic, Invoke&& invoke, std::index_sequence<I...>) {
    // Braced initialisation reads the arguments in order
    std::tuple<Argument<Params>...> arguments{
        Argument<Params>(generic, static_cast<AngelScript::asUINT>(I))...};

    if constexpr (std::is_void_v<R>) {
        invoke(std::get<I>(arguments).Get()...);
    } else {
        SetReturn(generic, invoke(std::get<I>(arguments).Get()...));
    }
}

template <auto Native, class Signature = decltype(Native)>
struct Adapter;

//! A free function: a global function, a factory, or a proxy without object
template <auto Native, class R, class... Params>
struct Adapter<Native, R (*)(Params...)> {
    static void Run(asIScriptGeneric* generic) {
        Call<R, Params...>(
            generic,
            [](auto&&... args) -> R { return Native(std::forward<decltype(args)>(args)...); },
            std::index_sequence_for<Params...>{});
    }
};

//! A member function, called on the script object
template <auto Native, class R, class C, class... Params>
struct Adapter<Native, R (C::*)(Params...)> {
    static void Run(asIScriptGeneric* generic) {
        C* object = static_cast<C*>(generic->GetObject());
        Call<R, Params...>(
            generic,
            [object](auto&&... args) -> R {
                return (object->*Native)(std::forward<decltype(args)>(args)...);
            },
            std::index_sequence_for<Params...>{});
    }
};

template <auto Native, class R, class C, class... Params>
struct Adapter<Native, R (C::*)(Params...) const> {
    static void Run(asIScriptGeneric* generic) {
        const C* object = static_cast<const C*>(generic->GetObject());
        Call<R, Params...>(
            generic,
            [object](auto&&... args) -> R {
                return (object->*Native)(std::forward<decltype(args)>(args)...);
            },
            std::index_sequence_for<Params...>{});
    }
};

//! A proxy that takes the script object as its first parameter
template <auto Native, class Signature = decltype(Native)>
struct ObjectFirstAdapter;

template <auto Native, class R, class C, class... Params>
struct ObjectFirstAdapter<Native, R (*)(C*, Params...)> {
    static void Run(asIScriptGeneric* generic) {
        C* object = static_cast<C*>(generic->GetObject());
        Call<R, Params...>(
            generic,
            [object](auto&&... args) -> R {
                return Native(object, std::forward<decltype(args)>(args)...);
            },
            std::index_sequence_for<Params...>{});
    }
};

} // namespace GenericDetail
} // namespace Korvanesh

//! The function pointer and calling convention of a registration whose native (a function or a
//! member function) is called through the generic adapter
#define KORVANESH_GENERIC(native)                                                                  \
    asFUNCTION(&::Korvanesh::GenericDetail::Adapter<native>::Run), ::AngelScript::asCALL_GENERIC

//! As KORVANESH_GENERIC for a proxy that takes the script object as its first parameter
#define KORVANESH_GENERIC_OBJFIRST(native)                                                         \
    asFUNCTION(&::Korvanesh::GenericDetail::ObjectFirstAdapter<native>::Run),                      \
        ::AngelScript::asCALL_GENERIC
