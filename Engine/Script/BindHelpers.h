#pragma once
// The frame every binder follows: the result of each registration is checked, and the first one
// that fails is logged with the file and line of the call and ends the binder with false.
// Registrations that need another access mask or a namespace run inside BindWithAccessMask or
// BindInNamespace, which put back the mask or namespace they found once the registrations are
// done. After a failure nothing is undone.
//
// A script type and its members are registered through a ClassBinder, one statement per
// registration; an enum with its values through BindEnum.
#include "Script/NullCheckedNatives.h"

#include <angelscript.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>

namespace Korvanesh {

//! Logs "AngelScript: Binding failed: file <file> on line <line>" as an error
void ReportBindingFailure(const char* file, int line);

//! Where a binder called a helper: the caller's file and line
struct BindLocation {
    const char* File;
    int Line;
};

namespace BindDetail {
uint32_t SetAccessMask(AngelScript::asIScriptEngine* engine, uint32_t mask);
//! Makes the namespace the default one and gives the one that was in force through previous
//! \returns false, reported at the caller's location, when the script engine refuses it
bool EnterNamespace(AngelScript::asIScriptEngine* engine, const char* name, std::string& previous,
                    BindLocation where);
bool LeaveNamespace(AngelScript::asIScriptEngine* engine, const std::string& previous,
                    BindLocation where);
} // namespace BindDetail

//! Runs registrations (a callable returning the bool of a binder) under another default access
//! mask, then puts the mask that was in force back
template <class Registrations>
bool BindWithAccessMask(AngelScript::asIScriptEngine* engine, uint32_t mask,
                        Registrations registrations) {
    const uint32_t previous = BindDetail::SetAccessMask(engine, mask);
    if (!registrations())
        return false;
    BindDetail::SetAccessMask(engine, previous);
    return true;
}

//! Runs registrations in a namespace (nested in the one in force), then goes back to the
//! enclosing namespace. A refused namespace change is reported with the caller's file and line.
template <class Registrations>
bool BindInNamespace(AngelScript::asIScriptEngine* engine, const char* name,
                     Registrations registrations, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
    const BindLocation where{file, line};
    std::string previous;
    if (!BindDetail::EnterNamespace(engine, name, previous, where))
        return false;
    if (!registrations())
        return false;
    return BindDetail::LeaveNamespace(engine, previous, where);
}

//! Marks the registration of a value type
struct ValueTypeTag {};
inline constexpr ValueTypeTag ValueType;

//! Marks a binder that adds members to a type registered before
struct RegisteredTypeTag {};
inline constexpr RegisteredTypeTag RegisteredType;

//! One script type and its members. The constructor registers the type; each later call registers
//! one member on it. The first registration that fails is reported with the file and line of its
//! call and every call after it is skipped, so that a binder ends with
//! "return binder.Done();" (or checks it before going on to another type). Each registration is
//! a statement of its own: the line reported is that of the statement.
template <class T>
class ClassBinder {
public:
    //! Registers a reference type (the flags hold asOBJ_REF)
    ClassBinder(AngelScript::asIScriptEngine* engine, const char* name, AngelScript::asQWORD flags,
                const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : Engine(engine), Name(name) {
        Check(engine->RegisterObjectType(name, 0, flags), file, line);
    }

    //! Registers a value type of T's size (the flags hold asOBJ_VALUE)
    ClassBinder(AngelScript::asIScriptEngine* engine, const char* name, ValueTypeTag,
                AngelScript::asQWORD flags, const char* file = __builtin_FILE(),
                int line = __builtin_LINE())
        : Engine(engine), Name(name) {
        // The script engine keeps values in four-byte slots of its stack
        static_assert(alignof(T) <= 4, "script values can't need more than four-byte alignment");
        Check(engine->RegisterObjectType(name, sizeof(T), flags), file, line);
    }

    //! Adds members to the type registered before under this name
    ClassBinder(AngelScript::asIScriptEngine* engine, const char* name, RegisteredTypeTag)
        : Engine(engine), Name(name) {}

    //! A method of the type, called on the object with this calling convention
    ClassBinder& Method(const char* declaration, const AngelScript::asSFuncPtr& function,
                        AngelScript::asDWORD convention, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE()) {
        if (Ok)
            Check(Engine->RegisterObjectMethod(Name, declaration, function, convention), file,
                  line);
        return *this;
    }

    //! A member function of T (an overloaded one cast to its type), which refuses a null object
    //! for a parameter it takes by reference
    template <auto Member>
    ClassBinder& Method(const char* declaration, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE()) {
        static_assert(std::is_member_function_pointer_v<decltype(Member)>,
                      "Method<> takes a member function");
        return Method(declaration, AngelScript::asFunctionPtr(&CheckedNative<Member>::Run),
                      AngelScript::asCALL_CDECL_OBJFIRST, file, line);
    }

    //! A field at this offset in T (asOFFSET)
    ClassBinder& Property(const char* declaration, int offset, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
        if (Ok)
            Check(Engine->RegisterObjectProperty(Name, declaration, offset), file, line);
        return *this;
    }

    ClassBinder& Behaviour(AngelScript::asEBehaviours behaviour, const char* declaration,
                           const AngelScript::asSFuncPtr& function, AngelScript::asDWORD convention,
                           const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        if (Ok) {
            Check(
                Engine->RegisterObjectBehaviour(Name, behaviour, declaration, function, convention),
                file, line);
        }
        return *this;
    }

    //! A factory of a reference type
    ClassBinder& Factory(const char* declaration, const AngelScript::asSFuncPtr& function,
                         AngelScript::asDWORD convention, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE()) {
        return Behaviour(AngelScript::asBEHAVE_FACTORY, declaration, function, convention, file,
                         line);
    }

    //! A constructor of a value type: a function taking the memory first
    ClassBinder& Constructor(const char* declaration, const AngelScript::asSFuncPtr& function,
                             AngelScript::asDWORD convention = AngelScript::asCALL_CDECL_OBJFIRST,
                             const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        return Behaviour(AngelScript::asBEHAVE_CONSTRUCT, declaration, function, convention, file,
                         line);
    }

    //! A constructor of a value type that passes its arguments to T's constructor; it refuses a
    //! null object for an argument taken by reference
    template <class... Arguments>
    ClassBinder& Constructor(const char* declaration, const char* file = __builtin_FILE(),
                             int line = __builtin_LINE()) {
        return Constructor(declaration, AngelScript::asFunctionPtr(&Construct<Arguments...>),
                           AngelScript::asCALL_CDECL_OBJFIRST, file, line);
    }

    //! T's destructor as the value type's destruct behaviour
    ClassBinder& Destructor(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
        return Behaviour(AngelScript::asBEHAVE_DESTRUCT, "void f()",
                         AngelScript::asFunctionPtr(&Destruct), AngelScript::asCALL_CDECL_OBJFIRST,
                         file, line);
    }

    //! T's const AddRef and Release as the reference type's counting behaviours
    ClassBinder& ReferenceCounting(const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) {
        Behaviour(AngelScript::asBEHAVE_ADDREF, "void f()",
                  MemberPointer(static_cast<void (T::*)() const>(&T::AddRef)),
                  AngelScript::asCALL_THISCALL, file, line);
        return Behaviour(AngelScript::asBEHAVE_RELEASE, "void f()",
                         MemberPointer(static_cast<void (T::*)() const>(&T::Release)),
                         AngelScript::asCALL_THISCALL, file, line);
    }

    //! Whether every registration so far succeeded
    [[nodiscard]] bool Done() const { return Ok; }

private:
    template <class Member>
    static AngelScript::asSFuncPtr MemberPointer(Member member) {
        return AngelScript::asSMethodPtr<sizeof(Member)>::Convert(member);
    }

    template <class... Arguments>
    static void Construct(void* memory, NullCheckDetail::Passed<Arguments>... arguments) {
        if ((NullCheckDetail::IsMissing<Arguments>(arguments) || ...)) {
            RaiseScriptException(NullObjectException);
            // Made all the same where it can be, as the library may still destroy it
            if constexpr (std::is_default_constructible_v<T>)
                new (memory) T();
            return;
        }
        new (memory) T(NullCheckDetail::Unpassed<Arguments>(arguments)...);
    }

    static void Destruct(T* self) { self->~T(); }

    void Check(int result, const char* file, int line) {
        if (result < 0) {
            ReportBindingFailure(file, line);
            Ok = false;
        }
    }

    AngelScript::asIScriptEngine* Engine;
    const char* Name;
    bool Ok = true;
};

//! The address of a constant for a registration as a const global property; scripts can't write
//! through it
template <class T>
void* ConstantAddress(const T& value) {
    return const_cast<T*>(&value);
}

//! The object, or for null the script engine's null-pointer exception in the calling script, so
//! that no script goes on with a null reference
template <class T>
T* ReferenceOrRaise(T* object) {
    if (!object) {
        if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
            context->SetException("Null pointer access");
    }
    return object;
}

//! A native getter of a reference: the object that the accessor of the owner answers, or the
//! null-pointer exception
template <auto Accessor, class Owner>
auto* GetOrRaise(Owner* owner) {
    return ReferenceOrRaise((owner->*Accessor)());
}

//! One value of an enum, as scripts name it
struct EnumValue {
    const char* Name;
    int Value;
};

//! Registers the enum and its values; a failure is reported with the caller's file and line
bool BindEnum(AngelScript::asIScriptEngine* engine, const char* type,
              std::initializer_list<EnumValue> values, const char* file = __builtin_FILE(),
              int line = __builtin_LINE());

} // namespace Korvanesh

//! Runs one registration inside a binder; a negative result is reported and returns false
#define KORVANESH_BIND(registration)                                                               \
    do {                                                                                           \
        if ((registration) < 0) {                                                                  \
            ::Korvanesh::ReportBindingFailure(__FILE__, __LINE__);                                 \
            return false;                                                                          \
        }                                                                                          \
    } while (false)

//! Runs a binder called from inside another binder; it has reported its own failure
#define KORVANESH_BIND_ALL(binder)                                                                 \
    do {                                                                                           \
        if (!(binder))                                                                             \
            return false;                                                                          \
    } while (false)
