#pragma once
// Natives that refuse an object that the script library hands them null.
//
// A native takes a script's object by reference, which the script library passes as a pointer.
// Where a script uses an object variable before it is made (a class member read before its
// initialiser ran, or read by what that initialiser calls; an array variable in its own
// declaration), the library passes null, and a native that reads the object would end the
// process. The wrappers here take every reference as the pointer it is, and end the call with
// the script exception "Null pointer access" when one is null; everything else reaches the
// native unchanged.
//
// - CheckedNative<native>::Run wraps a function or member function that the engine names. A
//   function keeps its calling convention; a member function's wrapper takes the object first
//   (asCALL_CDECL_OBJFIRST).
// - KeptNative<Signature, Tag> wraps a native that an add-on registers and that the engine can't
//   name: the substitution of the registration keeps the add-on's own function (Keep) and
//   registers Run in its place. Signature is the native's type: a function, a member function, or
//   asGENFUNC_t for one of the generic convention, whose object arguments Run checks through the
//   generic interface. Each kept native has its own Tag. A Bound of AppendsStrings also refuses,
//   with the script exception of the string bound, a call that would make a string past it,
//   before the native runs, so the string stays as it was.
#include "Script/ScriptContainerSizes.h"

#include <angelscript.h>

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

namespace Korvanesh {

//! The script exception of a native that is given a null object
inline constexpr const char* NullObjectException = "Null pointer access";

namespace NullCheckDetail {

//! How a parameter or result of the type is passed: a reference as the pointer it is
template <class T>
using Passed =
    std::conditional_t<std::is_reference_v<T>, std::add_pointer_t<std::remove_reference_t<T>>, T>;

//! Whether the parameter needs an object that is not there: a reference, or the untyped pointer
//! of a "?&in" or a "const T &in" of a template. Typed pointers are handles or the object a
//! method is called on, which may be null or are checked by the library.
template <class T>
bool IsMissing(const Passed<T>& value) {
    if constexpr (std::is_reference_v<T> || std::is_same_v<std::remove_cv_t<T>, void*> ||
                  std::is_same_v<std::remove_cv_t<T>, const void*>) {
        return value == nullptr;
    } else {
        return false;
    }
}

//! The wrappers hand the script's objects on to the native without touching them. A value that
//! a script keeps on its stack (a string) may sit at an address that its C++ type does not allow
//! there, which the natives of the add-ons are made for, so these forwards leave the alignment
//! unchecked.
#define KORVANESH_FORWARDS_SCRIPT_OBJECTS __attribute__((no_sanitize("alignment")))

template <class T>
KORVANESH_FORWARDS_SCRIPT_OBJECTS T Unpassed(Passed<T> value) {
    if constexpr (std::is_reference_v<T>)
        return *value;
    else
        return value;
}

//! Raises the exception; the result, which the library does not read after an exception, is
//! empty
template <class R>
KORVANESH_FORWARDS_SCRIPT_OBJECTS Passed<R> Refused() {
    RaiseScriptException(NullObjectException);
    if constexpr (!std::is_void_v<R>)
        return Passed<R>{};
}

//! The empty result of a call refused with an exception raised already (made where the library
//! asks for the result, which may be a misaligned slot of the script's stack)
template <class R>
KORVANESH_FORWARDS_SCRIPT_OBJECTS Passed<R> Unmade() {
    if constexpr (!std::is_void_v<R>)
        return Passed<R>{};
}

template <class Signature, class Source>
struct Wrapper;

//! Calls the native, giving a reference it returns as a pointer
#define KORVANESH_FORWARD_CALL(call)                                                               \
    if constexpr (std::is_void_v<R>)                                                               \
        (call);                                                                                    \
    else if constexpr (std::is_reference_v<R>)                                                     \
        return &(call);                                                                            \
    else                                                                                           \
        return (call)

//! A function: Source::Get() gives it
template <class R, class... Params, class Source>
struct Wrapper<R (*)(Params...), Source> {
    KORVANESH_FORWARDS_SCRIPT_OBJECTS static Passed<R> Run(Passed<Params>... arguments) {
        if ((IsMissing<Params>(arguments) || ...))
            return Refused<R>();
        if (!Source::Fits(arguments...)) {
            // An object result is made where the library asks for it, which the native's own
            // code does: here of the least arguments
            if constexpr (std::is_class_v<R>)
                return Source::Get()(std::remove_cvref_t<Params>{}...);
            else
                return Unmade<R>();
        }
        KORVANESH_FORWARD_CALL(Source::Get()(Unpassed<Params>(arguments)...));
    }
};

//! A member function, called on the object that comes first
template <class R, class C, class... Params, class Source>
struct Wrapper<R (C::*)(Params...), Source> {
    KORVANESH_FORWARDS_SCRIPT_OBJECTS static Passed<R> Run(C* self, Passed<Params>... arguments) {
        if ((IsMissing<Params>(arguments) || ...))
            return Refused<R>();
        if (!Source::Fits(self, arguments...))
            return Unmade<R>();
        KORVANESH_FORWARD_CALL((self->*Source::Get())(Unpassed<Params>(arguments)...));
    }
};

template <class R, class C, class... Params, class Source>
struct Wrapper<R (C::*)(Params...) const, Source> {
    KORVANESH_FORWARDS_SCRIPT_OBJECTS static Passed<R> Run(const C* self,
                                                           Passed<Params>... arguments) {
        if ((IsMissing<Params>(arguments) || ...))
            return Refused<R>();
        if (!Source::Fits(self, arguments...))
            return Unmade<R>();
        KORVANESH_FORWARD_CALL((self->*Source::Get())(Unpassed<Params>(arguments)...));
    }
};

#undef KORVANESH_FORWARD_CALL

//! Whatever a native is given, it may make
struct Unbounded {
    template <class... Arguments>
    static bool Fits(const Arguments&... /*arguments*/) {
        return true;
    }
};

template <auto Native>
struct Constant : Unbounded {
    static constexpr auto Get() { return Native; }
};

//! The string add-on's length(), kept as KeptNative<ScriptStringLengthNative,
//! ScriptStringLengthTag>
using ScriptStringLengthNative = AngelScript::asUINT (*)(const std::string&);
inline constexpr int ScriptStringLengthTag = -1;

//! The length of a script's string, read by the string add-on's own length(), wherever the
//! string sits on the script's stack
uint64_t ScriptStringLength(const std::string* text);

//! What one argument of a native that appends adds at most to the string it makes: a string its
//! length, a number its text
template <class T>
uint64_t AppendedBytes(const T& argument) {
    if constexpr (std::is_same_v<T, const std::string*> || std::is_same_v<T, std::string*>) {
        return ScriptStringLength(argument);
    } else if constexpr (std::is_arithmetic_v<T>) {
        constexpr uint64_t longestNumberText = 64;
        return longestNumberText;
    } else {
        return 0;
    }
}

//! A native that makes a string of its string and number arguments together: what it would make
//! must fit the bound of one string
struct AppendsStrings {
    template <class... Arguments>
    static bool Fits(const Arguments&... arguments) {
        return FitsScriptContainer((AppendedBytes(arguments) + ...), "string");
    }
};

//! An assignment to the string that comes first, which makes a copy of the rest
struct AssignsString {
    template <class Self, class... Arguments>
    static bool Fits(const Self& /*self*/, const Arguments&... arguments) {
        return FitsScriptContainer((AppendedBytes(arguments) + ... + 0), "string");
    }
};

//! Whether a generic call is given null for an object that it takes by reference
bool GenericObjectMissing(AngelScript::asIScriptGeneric* generic);

} // namespace NullCheckDetail

//! A native that the engine names, wrapped so that it refuses null objects: Run takes the
//! native's parameters, and a member function's object first
template <auto Native>
using CheckedNative = NullCheckDetail::Wrapper<decltype(Native), NullCheckDetail::Constant<Native>>;

//! A native of an add-on, kept at its registration and wrapped so that it refuses null objects
template <class Signature, int Tag, class Bound = NullCheckDetail::Unbounded>
class KeptNative {
public:
    //! Keeps the add-on's native, the first time; gives the calling convention to register Run
    //! with, or -1 when the add-on's native is not of the kind the signature says
    static int Keep(const AngelScript::asSFuncPtr& native, AngelScript::asDWORD convention) {
        using namespace AngelScript;
        constexpr bool member = std::is_member_function_pointer_v<Signature>;
        constexpr bool generic = std::is_same_v<Signature, asGENFUNC_t>;
        if (member    ? convention != asCALL_THISCALL
            : generic ? convention != asCALL_GENERIC
                      : convention != asCALL_CDECL && convention != asCALL_CDECL_OBJFIRST &&
                            convention != asCALL_CDECL_OBJLAST) {
            return -1;
        }
        std::call_once(Kept, [&native] {
            if constexpr (member) {
                // The registration holds the member function pointer's bytes as they were
                static_assert(sizeof(Signature) <= sizeof(native.ptr));
                std::memcpy(&Original, &native.ptr, sizeof(Signature));
            } else {
                Original = reinterpret_cast<Signature>(native.ptr.f.func);
            }
        });
        return member ? static_cast<int>(asCALL_CDECL_OBJFIRST) : static_cast<int>(convention);
    }

    //! The native to register in the add-on's place
    static AngelScript::asSFuncPtr Run() {
        if constexpr (std::is_same_v<Signature, AngelScript::asGENFUNC_t>) {
            return AngelScript::asFunctionPtr(&RunGeneric);
        } else {
            return AngelScript::asFunctionPtr(&NullCheckDetail::Wrapper<Signature, Stored>::Run);
        }
    }

    //! The add-on's native, once kept
    static Signature Native() { return Original; }

private:
    struct Stored : Bound {
        static Signature Get() { return Original; }
    };

    static void RunGeneric(AngelScript::asIScriptGeneric* generic) {
        if (NullCheckDetail::GenericObjectMissing(generic)) {
            RaiseScriptException(NullObjectException);
            return;
        }
        Original(generic);
    }

    static inline std::once_flag Kept;
    static inline Signature Original{};
};

} // namespace Korvanesh
