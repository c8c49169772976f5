/*
 * Exercises the script executor against a live AngelScript engine: start-up with its binders, the
 * names scripts can see, compiler messages, native exceptions, the context pool, the module
 * registry and type ids. A typical case creates an executor, adds script text to a new module and
 * then asks for the built module or runs a function, which is what triggers the build. Cases that
 * read the log take a mark beforehand and look at the lines after it, so earlier output does not
 * count. Where scripts need native helpers such as Throw and Note, ScriptFixture supplies the
 * executor and collects the notes.
 */
#include "Script/ScriptExecutor.h"

#include "Common/Types/Types.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! Reaches the context pool of an executor
class PoolProbe : public ScriptExecutor {
public:
    // The using-declarations below make the two pool members public, so a test can take and return
    // contexts directly instead of running scripts.
    PoolProbe() : ScriptExecutor(EngineScriptBinders()) {}

    using ScriptExecutor::_DoneWithContext;
    using ScriptExecutor::_GetContextForExecution;
};

} // namespace

TEST_CASE("The executor starts without an Engine and is the current one until destroyed",
          "[script]") {
    {
        // The extra scope ends the executor's life before the last check, which needs its
        // destructor to have run.
        ScriptExecutor executor{EngineScriptBinders()};
        CHECK(ScriptExecutor::Get() == &executor);
        CHECK(GetCurrentGlobalScriptExecutor() == &executor);
        REQUIRE(executor.GetASEngine() != nullptr);
        // User data slot 0 of the engine holds the owning executor, so code that has just the
        // engine pointer can find its way back.
        CHECK(executor.GetASEngine()->GetUserData(0) == &executor);

        {
            // A newer executor takes over as the current one while the first is still alive. What
            // Get() returns between the two destructions is left unchecked.
            ScriptExecutor second{EngineScriptBinders()};
            CHECK(ScriptExecutor::Get() == &second);
        }
    }
    CHECK(ScriptExecutor::Get() == nullptr);
}

TEST_CASE("The executor runs the binders it is handed in their order and under their access",
          "[script]") {
    std::vector<std::string> ran;
    // Makes a binder that records its run in ran and registers a type under its own name. The
    // engine stamps the type with the access mask in force at that moment, so the mask can be read
    // back later to see what the binder ran under.
    const auto binder = [&ran](const char* name, ScriptAccess access) {
        return ScriptBinder{name,
                            [&ran, name](asIScriptEngine* engine) {
                                ran.emplace_back(name);
                                // The no-count reference flags let a type be registered with size
                                // 0 and without addref or release behaviours. Registration returns
                                // a negative code on failure, which becomes the binder's false.
                                return engine->RegisterObjectType(name, 0,
                                                                  asOBJ_REF | asOBJ_NOCOUNT) >= 0;
                            },
                            access};
    };

    asIScriptEngine* fresh = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    REQUIRE(fresh);
    // SetDefaultAccessMask returns the mask it replaces, so setting 0 on a throwaway engine is a
    // way to read the library's own default.
    const asDWORD defaultMask = fresh->SetDefaultAccessMask(0);
    fresh->ShutDownAndRelease();

    ScriptExecutor executor({binder("Builtins", ScriptAccess::Builtin),
                             binder("EngineOwn", ScriptAccess::DefaultEngine),
                             binder("Files", ScriptAccess::FullFileSystem),
                             binder("Everyone", ScriptAccess::Nothing)});

    CHECK(ran == std::vector<std::string>{"Builtins", "EngineOwn", "Files", "Everyone"});
    const auto maskOf = [&executor](const char* name) {
        const asITypeInfo* type = executor.GetASEngine()->GetTypeInfoByName(name);
        REQUIRE(type);
        return type->GetAccessMask();
    };
    CHECK(maskOf("Builtins") == static_cast<asDWORD>(ScriptAccess::Builtin));
    CHECK(maskOf("EngineOwn") == static_cast<asDWORD>(ScriptAccess::DefaultEngine));
    CHECK(maskOf("Files") == static_cast<asDWORD>(ScriptAccess::FullFileSystem));
    // Nothing does not mean a mask of 0, which would hide the type from scripts altogether, since
    // a module sees what shares a bit with its own mask. The type keeps the engine's default mask
    // instead.
    CHECK(maskOf("Everyone") == defaultMask);
    // Without the engine's binders scripts see only the language
    CHECK(executor.GetASEngine()->GetTypeInfoByName("NamedVars") == nullptr);
}

TEST_CASE("A binder that fails ends the start with its name and leaves no executor", "[script]") {
    bool laterRan = false;
    const std::vector<ScriptBinder> binders{
        {"BindFine", [](asIScriptEngine*) { return true; }},
        {"BindBroken", [](asIScriptEngine*) { return false; }},
        {"BindLater",
         [&laterRan](asIScriptEngine*) {
             laterRan = true;
             return true;
         }},
    };

    const size_t mark = TestLog().Mark();
    // The exception leaves the constructor, so the destructor of this executor does not run. The
    // null check below therefore shows that the failing path itself leaves no current pointer to
    // the dead object.
    CHECK_THROWS_WITH(ScriptExecutor(binders), "BindBroken failed");
    CHECK_FALSE(laterRan);
    CHECK(ScriptExecutor::Get() == nullptr);
    CHECK(
        TestLog().HasLineContaining("ScriptExecutor: Init: AngelScript: BindBroken failed", mark));
}

TEST_CASE("The language add-ons are registered for Builtin access only", "[script]") {
    ScriptExecutor executor{EngineScriptBinders()};

    for (const char* type : {"string", "array", "dictionary", "dictionaryValue", "grid", "ref",
                             "weakref", "any", "datetime", "complex"}) {
        CAPTURE(type);
        CHECK(executor.GetASEngine()->GetTypeInfoByName(type) != nullptr);
    }

    const std::string code = R"(
        int useAddOns() {
            array<string>@ parts = "a,b,c".split(",");
            dictionary values;
            values.set("joined", join(parts, "+"));
            string joined;
            values.get("joined", joined);
            any held(1);
            return int(floor(sqrt(16.0f))) + joined.length();
        }
    )";

    // CreateNewModule hands out a weak pointer and the executor keeps the module. Locking it here
    // gives the test a share for as long as it needs one.
    auto module = executor.CreateNewModule("AddOns", "addons.as", 1).lock();
    module->AddScriptSegment("addons.as", 1, code);

    // Catch runs the test case again from its top for each section, so both sections start with a
    // fresh executor and a module that has not been built yet.
    SECTION("a module with the default access uses them") {
        ScriptRunningSetup setup("useAddOns");
        const auto result = executor.RunScript<int>(module, setup);
        CHECK(result.Status == SCRIPT_CALL_STATUS::Success);
        // sqrt(16) is 4, and "a,b,c" split and joined again is "a+b+c" with 5 characters, so the
        // sum is 9. A wrong result from split, join, the dictionary or the maths functions would
        // change it.
        CHECK(result.Value == 9);
    }

    SECTION("a module without Builtin access does not see them") {
        const auto mark = TestLog().Mark();
        // The mask has to be set before the first GetModule call, because that call compiles the
        // segment. With no Builtin bit in the mask, names such as array and dictionary are unknown
        // to the compiler and the build fails.
        module->SetAccessMask(static_cast<uint32_t>(ScriptAccess::DefaultEngine));
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] addons.as", mark));
    }
}

// The string add-on's number formatting sizes its buffer by the width and precision a script
// asks for and writes into it unchecked: formatFloat(1e50) writes 52 bytes into 51
TEST_CASE("Scripts get no number formatting or parsing functions of the string add-on",
          "[script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    const std::vector<std::string> leftOut{"formatInt", "formatUInt", "formatFloat",
                                           "parseInt",  "parseUInt",  "parseFloat"};
    // Looks at what is registered in the engine itself, whatever the access mask. The scripts
    // further down then check the same from the side of the compiler.
    for (asUINT i = 0; i < executor.GetASEngine()->GetGlobalFunctionCount(); ++i) {
        const std::string name = executor.GetASEngine()->GetGlobalFunctionByIndex(i)->GetName();
        CAPTURE(name);
        CHECK(std::find(leftOut.begin(), leftOut.end(), name) == leftOut.end());
    }

    // A script that names one, in a function or in a global's initialiser, does not build
    const auto [code, name] = GENERATE(table<std::string, std::string>({
        {"void f() { string s = formatFloat(1e50); }", "formatFloat"},
        {"void f() { string s = formatFloat(1e308); }", "formatFloat"},
        {"void f() { string s = formatFloat(1e308, '', 4294967295, 4294967295); }", "formatFloat"},
        {"void f() { string s = formatInt(1, '', 4294967266); }", "formatInt"},
        {"void f() { string s = formatUInt(1, '', 4294967266); }", "formatUInt"},
        {"string s = formatFloat(1e50);", "formatFloat"},
        {"funcdef string Format(double, const string &in, uint, uint);\n"
         "Format@ format = @formatFloat;",
         "formatFloat"},
        {"void f() { int64 i = parseInt('1'); uint64 u = parseUInt('1'); }", "parseInt"},
        {"double d = parseFloat('1.5');", "parseFloat"},
    }));
    CAPTURE(code);
    auto module = executor.CreateNewModule("Formats", "formats.as", 1).lock();
    module->AddScriptSegment("formats.as", 1, code);
    const auto mark = TestLog().Mark();
    CHECK(module->GetModule() == nullptr);
    CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] formats.as", mark));
    // The compiler quotes the name it cannot resolve. Looking for the quoted name ties the failure
    // to the missing function and not to some other mistake in the script; the row that uses two
    // functions is checked for the first one.
    CHECK(TestLog().HasLineContaining("'" + name + "'", mark));
}

TEST_CASE("Compiler messages reach the log as one plain line each", "[script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Messages", "messages.as", 1).lock();
    module->AddScriptSegment("messages.as", 1,
                             "void lossy() {\n"
                             "    int x = 3.5;\n"
                             "}\n"
                             "void broken() {\n"
                             "    int y = ;\n"
                             "}\n");

    const auto mark = TestLog().Mark();
    CHECK(module->GetModule() == nullptr);

    const auto lines = TestLog().LinesSince(mark);
    // Positions are row and column counted from 1. In "    int x = 3.5;" four spaces and "int x =
    // " fill 12 columns, so the value stands at 13, and the stray semicolon of the second function
    // falls on the same column.
    const std::vector<std::string> expected{
        "[SCRIPT] [INFO] messages.as (1, 1) : Compiling void lossy()",
        "[SCRIPT] [WARNING] messages.as (2, 13) : Implicit conversion of value is not exact",
        "[SCRIPT] [INFO] messages.as (4, 1) : Compiling void broken()",
        "[SCRIPT] [ERROR] messages.as (5, 13) : Expected expression value",
        "[SCRIPT] [ERROR] messages.as (5, 13) : Instead found ';'",
    };
    // A failed build logs further lines after the compiler's, so the comparison covers the first
    // five. The size check keeps lines.begin() + 5 inside the vector.
    REQUIRE(lines.size() >= expected.size());
    CHECK(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()) == expected);
}

TEST_CASE("A native exception becomes a script exception that scripts can catch", "[script]") {
    ScriptFixture fixture;
    // If Throw came back normally, "not thrown" would be among the notes and the comparison would
    // fail. NoteException records the text that the script engine holds for the caught exception.
    auto module = fixture.Module(R"(
        void catchIt(int kind) {
            try {
                Throw(kind, "bad thing");
                Note("not thrown");
            } catch {
                NoteException();
            }
        }
    )");

    // Kinds 0 to 5 carry their class name in the text, 6 has the shorter wording of the base
    // class, and 7 is reported as an unknown type that still keeps its message.
    const auto [kind, text] = GENERATE(table<int, std::string>({
        {0, "Caught Korvanesh::InvalidAccess exception: bad thing"},
        {1, "Caught Korvanesh::InvalidArgument exception: bad thing"},
        {2, "Caught Korvanesh::InvalidState exception: bad thing"},
        {3, "Caught Korvanesh::InvalidType exception: bad thing"},
        {4, "Caught Korvanesh::NotFound exception: bad thing"},
        {5, "Caught Korvanesh::NULLPtr exception: bad thing"},
        {6, "Caught Korvanesh::Exception: bad thing"},
        {7, "Caught (unknown type) application exception: bad thing"},
    }));
    CAPTURE(kind);

    ScriptRunningSetup setup("catchIt");
    // The status is Success although native code threw, because the script's own catch block ended
    // the exception before it could leave the call.
    CHECK(fixture.Executor.RunScript<void>(module, setup, kind).Status ==
          SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{text});
}

TEST_CASE("A thrown value that is no exception keeps the script engine's own text", "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Module(R"(
        void catchIt() {
            try { Throw(8, "ignored"); } catch { NoteException(); }
        }
    )");

    // Kind 8 throws something that has no message to read, so the "ignored" text passed to Throw
    // is lost and the engine's general wording is what the script sees.
    ScriptRunningSetup setup("catchIt");
    CHECK(fixture.Executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"Caught an exception from the application"});
}

TEST_CASE("The context pool hands back the last returned context and keeps at most 1000",
          "[script]") {
    PoolProbe executor;

    std::vector<asIScriptContext*> taken;
    // Takes one context more than the pool keeps. Nothing is returned during the loop, so these
    // are 1001 different contexts.
    for (int i = 0; i < 1001; ++i) {
        taken.push_back(executor._GetContextForExecution());
        REQUIRE(taken.back() != nullptr);
    }

    // Returned in rising order, which leaves taken[999] as the latest one in the pool and
    // taken[1000] still outside it.
    for (int i = 0; i < 1000; ++i)
        executor._DoneWithContext(taken[i]);

    // The pool is full: the next context is released, not kept
    asIScriptContext* extra = taken[1000];
    // The additional reference keeps the context alive through its return to the full pool.
    // Release then reports the count that is left: 0 if the pool dropped its reference, 1 if it
    // had kept the context.
    extra->AddRef();
    executor._DoneWithContext(extra);
    CHECK(extra->Release() == 0);

    // The pool works as a stack: 999 was returned last and comes out first, then 998, and a
    // context that goes back is the next to be handed out.
    CHECK(executor._GetContextForExecution() == taken[999]);
    CHECK(executor._GetContextForExecution() == taken[998]);
    executor._DoneWithContext(taken[998]);
    CHECK(executor._GetContextForExecution() == taken[998]);

    // These two are the contexts still out at this point. Returning them leaves none outside the
    // pool when the executor is destroyed.
    executor._DoneWithContext(taken[998]);
    executor._DoneWithContext(taken[999]);
}

TEST_CASE("Modules are registered, found and deleted by id and name", "[script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    const auto first = executor.CreateNewModule("First", "first.as", 7);
    const auto second = executor.CreateNewModule("Second", "second.as", 8);

    CHECK(executor.GetModule(7).lock() == first.lock());
    CHECK(executor.GetModule(9).expired());
    // The lookup key is the generated engine name of the module, not the source name it was
    // created with, so "second.as" finds nothing.
    CHECK(executor.GetModuleByAngelScriptName(second.lock()->GetModuleName().c_str()).lock() ==
          second.lock());
    CHECK(executor.GetModuleByAngelScriptName("second.as").expired());

    SECTION("a module shared outside the executor is kept until only the executor holds it") {
        // The handle does not count as an outside owner: the module can be deleted further down
        // while the handle still exists, and the handle then gives null.
        ScriptScript handle(first);
        CHECK(handle.GetModuleID() == 7);

        {
            // A shared pointer held outside the executor blocks the deletion. The scope drops it
            // again, after which the same call succeeds.
            const auto kept = handle.GetModuleSafe();
            CHECK_FALSE(executor.DeleteModuleIfNoExternalReferences(7));
            CHECK(handle.GetModule() == kept.get());
        }

        CHECK(executor.DeleteModuleIfNoExternalReferences(7));
        CHECK(executor.GetModule(7).expired());
        CHECK(handle.GetModule() == nullptr);
        CHECK(handle.GetModuleSafe() == nullptr);
        CHECK_FALSE(executor.DeleteModuleIfNoExternalReferences(7));
    }

    SECTION("a deleted module that others still share is released from the script engine") {
        const auto kept = second.lock();
        const std::string name = kept->GetModuleName();
        REQUIRE(executor.GetASEngine()->GetModule(name.c_str(), asGM_ONLY_IF_EXISTS));

        // Unlike the conditional delete above, this removes the module from the executor and from
        // the script engine even though kept still shares the object.
        kept->DeleteThisModule();
        CHECK(executor.GetModule(8).expired());
        CHECK(executor.GetASEngine()->GetModule(name.c_str(), asGM_ONLY_IF_EXISTS) == nullptr);

        const auto mark = TestLog().Mark();
        // The object outlives its engine module, so asking for it again must not rebuild it: the
        // lookup fails, is logged and leaves the state at discarded.
        CHECK(kept->GetModule() == nullptr);
        CHECK(kept->GetBuildState() == SCRIPTBUILDSTATE_DISCARDED);
        CHECK(TestLog().HasLineContaining(
            "ScriptModule: GetModule: module is no longer anywhere to be found in the AS engine",
            mark));
    }
}

TEST_CASE("The module of a function is found by the function's module name", "[script]") {
    ScriptExecutor executor{EngineScriptBinders()};
    auto module = executor.CreateNewModule("Owner", "owner.as", 1).lock();
    module->AddScriptSegment("owner.as", 1, "void owned() {}");
    asIScriptModule* built = module->GetModule();
    REQUIRE(built);

    CHECK(executor.GetScriptModuleByFunction(built->GetFunctionByName("owned"), true) == module);

    // Functions of engine modules that the executor does not know
    const auto orphan = [&](const char* name) {
        // Creates the module straight in the script engine, past CreateNewModule, so the executor
        // has no record of it.
        asIScriptModule* unknown = executor.GetASEngine()->GetModule(name, asGM_ALWAYS_CREATE);
        REQUIRE(unknown->AddScriptSection("orphan", "void orphan() {}") >= 0);
        REQUIRE(unknown->Build() >= 0);
        return unknown->GetFunctionByName("orphan");
    };

    // One mark serves the whole rest of the case. The log must stay empty until the last lookup,
    // so the final comparison also proves that exactly one warning was written.
    const auto mark = TestLog().Mark();

    // For a module name this short the lookup gives null without a log line, even though the
    // second argument asks for reporting. The longer name below does get its warning when that
    // argument is true.
    asIScriptFunction* shortname = orphan("x");
    CHECK(executor.GetScriptModuleByFunction(shortname, true) == nullptr);
    CHECK(TestLog().LinesSince(mark).empty());

    asIScriptFunction* unregistered = orphan("unregistered");
    CHECK(executor.GetScriptModuleByFunction(unregistered, false) == nullptr);
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(executor.GetScriptModuleByFunction(unregistered, true) == nullptr);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] ScriptExecutor: GetScriptModuleByFunction: the "
                                   "module is no longer available: unregistered"});
}

TEST_CASE("Type declarations resolve to the script engine's type ids", "[script]") {
    ScriptFixture fixture;
    ScriptExecutor& executor = fixture.Executor;

    CHECK(executor.GetTypeInfo(-1) == nullptr);
    CHECK(executor.ResolveStringToASID("int") == asTYPEID_INT32);
    CHECK(ResolveProxy("double", &executor) == asTYPEID_DOUBLE);
    CHECK(executor.ResolveStringToASID("NoSuchType") < 0);

    // A handle type has an id of its own, yet its type info is that of the object type, so the
    // name comes back without the "@".
    const int handle = executor.ResolveStringToASID("TestEvent@");
    REQUIRE(handle > 0);
    REQUIRE(executor.GetTypeInfo(handle) != nullptr);
    CHECK(std::string(executor.GetTypeInfo(handle)->GetName()) == "TestEvent");
}

TEST_CASE("RunReleaseRefOnObject runs the type's release behaviour", "[script]") {
    ScriptFixture fixture;
    ScriptExecutor& executor = fixture.Executor;

    // The extra reference lets the event survive the release made through the engine. The count
    // can then be read as 1, and the Release further down gives up the last reference.
    auto* event = new TestEvent(1);
    event->AddRef();

    const auto mark = TestLog().Mark();
    executor.RunReleaseRefOnObject(event, executor.ResolveStringToASID("TestEvent"));
    CHECK(event->GetRefCount() == 1);
    CHECK(TestLog().HasLineContaining(
        "ScriptExecutor: RunReleaseRefOnObject: Found asBEHAVE_RELEASE, calling it", mark));
    event->Release();

    // Float3 has no release behaviour registered, so the call throws instead of passing over the
    // object silently.
    Float3 value(1, 2, 3);
    CHECK_THROWS_WITH(
        executor.RunReleaseRefOnObject(&value, executor.ResolveStringToASID("Float3")),
        "Didn't find release ref behaviour on object type");
}
