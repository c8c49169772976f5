#pragma once
#include "Common/ReferenceCounted.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptRunningSetup.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvanesh {
class GameWorld;
} // namespace Korvanesh

namespace Korvanesh::Test {

//! Counted native objects that scripts see as the handle types "TestEvent@" and
//! "TestGenericEvent@"
class TestEvent : public ReferenceCounted {
public:
    explicit TestEvent(int value) : Value(value) {}
    int Value;
};

class TestGenericEvent : public ReferenceCounted {};

//! A native object that scripts see as the uncounted handle type "TestWorld@"
struct TestWorld {
    int Entities = 0;
};

//! An executor with the test program's script types and functions registered, always in the
//! same order, so that every fixture's executor gives them the same type ids:
//! - the handle types above with "int GetValue() const" on TestEvent and "int Entities" on
//!   TestWorld
//! - "Make<Type>" functions returning the engine's value types Float2, Float3, Float4, Int2 and
//!   Int3 by value
//! - "void Note(const string &in)", which appends to Notes
//! - "void Throw(int kind, const string &in)": throws InvalidAccess (0), InvalidArgument (1),
//!   InvalidState (2), InvalidType (3), NotFound (4), NULLPtr (5), Exception (6), a
//!   std::runtime_error (7) or an int (8)
//! - "void NoteException()": notes the active context's exception text
//! - "void SuspendScript()": suspends the calling script
class ScriptFixture {
public:
    ScriptFixture();
    //! Runs registerFirst on the script engine before the fixture's own registrations, so that
    //! what it registers gets the type ids that a program's own executor gives it (script type
    //! ids are looked up once per process)
    explicit ScriptFixture(const std::function<void(AngelScript::asIScriptEngine*)>& registerFirst);
    ~ScriptFixture();

    //! A registered module of one segment named by the section; it builds on first use
    std::shared_ptr<ScriptModule> Module(const std::string& code,
                                         const std::string& section = "test.as");

    ScriptExecutor Executor{EngineScriptBinders()};

    //! What scripts wrote with Note
    static std::vector<std::string> Notes;

private:
    int NextModuleID = 1;
};

//! Runs the module's function on the fixture's executor
template <class T>
ScriptCallResult<T> RunFunction(ScriptFixture& fixture, const std::shared_ptr<ScriptModule>& module,
                                const std::string& function) {
    ScriptRunningSetup setup(function);
    return fixture.Executor.RunScript<T>(module, setup);
}

//! Runs script code on the world, which the code sees as "GameWorld@ g" and, cast, as
//! "StandardWorld@ w"; the prelude goes before the code's function. What the code notes, and the
//! text of a script exception it ends with, come back.
std::vector<std::string> RunOnWorld(ScriptFixture& fixture, GameWorld& world,
                                    const std::string& body, const std::string& prelude = "");

//! \exception std::runtime_error for a negative registration result
void RegisterOrThrow(int result);

//! The line that __LINE__ names inside the macro call (a KORVANESH_BIND) that starts on the line of
//! the source file (from the repository root) holding the text, 0 when no line holds it. gcc
//! names a call spread over several lines by its first line, clang by the line that closes it.
//! A statement on a ClassBinder ("shape.Method<...>(") is named by its first line on both.
int LineOf(const std::string& file, const std::string& text);

//! Registers the reference type with T's AddRef and Release as its counting behaviours
//! \exception std::runtime_error when a registration fails
template <class T>
void RegisterCountedType(AngelScript::asIScriptEngine* engine, const char* name) {
    using namespace AngelScript;
    if (engine->RegisterObjectType(name, 0, asOBJ_REF) < 0 ||
        engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()",
                                        asMETHODPR(T, AddRef, () const, void),
                                        asCALL_THISCALL) < 0 ||
        engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()",
                                        asMETHODPR(T, Release, () const, void),
                                        asCALL_THISCALL) < 0) {
        throw std::runtime_error(std::string("test registration of counted type failed: ") + name);
    }
}

} // namespace Korvanesh::Test

namespace Korvanesh {

template <>
struct ScriptTypeName<Test::TestEvent*> {
    static constexpr const char* Value = "TestEvent@";
};
template <>
struct ScriptTypeName<Test::TestGenericEvent*> {
    static constexpr const char* Value = "TestGenericEvent@";
};
template <>
struct ScriptTypeName<Test::TestWorld*> {
    static constexpr const char* Value = "TestWorld@";
};

} // namespace Korvanesh
