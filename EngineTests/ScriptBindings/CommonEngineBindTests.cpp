/*
 * Checks the bindings common to scripts: how registration stops at a failure, which access mask
 * shows which functions, the global constants, assert, and strings passed through generic natives.
 * Two cases build a bare AngelScript engine, so that they can prepare the state that registration
 * meets, and release it themselves. The others compile short scripts through ScriptFixture and
 * look at whether the module built, at return values, at the Notes the scripts leave or at the log
 * lines written since a mark.
 */
#include "ScriptBindings/CommonEngineBind.h"

#include "Application/Engine.h"
#include "Application/ServerApplication.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "Script/ScriptCalls.h"

#include "Support/CommandLine.h"
#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>
#include <angelscript/scriptstdstring.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! The generic interface of a call made by native code, with no script running: the assertion's
//! expression is false and no message is given
class NativeAssertCall : public asIScriptGeneric {
public:
    asIScriptEngine* GetEngine() const override { return nullptr; }
    asIScriptFunction* GetFunction() const override { return nullptr; }
    void* GetAuxiliary() const override { return nullptr; }
    void* GetObject() override { return nullptr; }
    int GetObjectTypeId() const override { return 0; }
    // One argument stands for a call without the message, which is why the test that uses this
    // class expects the text for a missing message.
    int GetArgCount() const override { return 1; }
    int GetArgTypeId(asUINT, asDWORD* = nullptr) const override { return asTYPEID_BOOL; }
    asBYTE GetArgByte(asUINT) override { return 0; }
    asWORD GetArgWord(asUINT) override { return 0; }
    asDWORD GetArgDWord(asUINT) override { return 0; }
    asQWORD GetArgQWord(asUINT) override { return 0; }
    float GetArgFloat(asUINT) override { return 0; }
    double GetArgDouble(asUINT) override { return 0; }
    void* GetArgAddress(asUINT) override { return nullptr; }
    void* GetArgObject(asUINT) override { return nullptr; }
    // A generic call hands out a primitive argument by the address of its value, so the callee
    // reads the condition from Expression. The index is ignored, as there is a single argument.
    void* GetAddressOfArg(asUINT) override { return &Expression; }
    int GetReturnTypeId(asDWORD* = nullptr) const override { return asTYPEID_VOID; }
    // The call returns void, so the setters refuse a value, as a real generic call does for a
    // return type that doesn't match.
    int SetReturnByte(asBYTE) override { return asINVALID_TYPE; }
    int SetReturnWord(asWORD) override { return asINVALID_TYPE; }
    int SetReturnDWord(asDWORD) override { return asINVALID_TYPE; }
    int SetReturnQWord(asQWORD) override { return asINVALID_TYPE; }
    int SetReturnFloat(float) override { return asINVALID_TYPE; }
    int SetReturnDouble(double) override { return asINVALID_TYPE; }
    int SetReturnAddress(void*) override { return asINVALID_TYPE; }
    int SetReturnObject(void*) override { return asINVALID_TYPE; }
    void* GetAddressOfReturnLocation() override { return nullptr; }

private:
    // One byte, the size of a script bool; 0 is false, which makes the assertion fail.
    asBYTE Expression = 0;
};

// The mark at the end counts, so the result has length + 1 characters: MakeText(40) gives 41. The
// length must not be negative, because the cast would turn it into a size that std::string refuses
// with an exception.
std::string MakeText(int length) {
    return std::string(static_cast<size_t>(length), 'x') + "!";
}

int TextLength(const std::string& text) {
    return static_cast<int>(text.size());
}

} // namespace

TEST_CASE("A failed registration ends BindEngineCommon with one line naming its file and line",
          "[script][bindings]") {
    // An engine with the string type, as the executor has it before the engine's binders, and
    // "Delegate" taken beforehand
    asIScriptEngine* bare = asCreateScriptEngine();
    RegisterStdString(bare);
    // Taking the name here makes the failure fall in the middle of the registration, which leaves
    // things before it and after it to check.
    REQUIRE(bare->RegisterObjectType("Delegate", 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindEngineCommon(bare));
    const auto lines = TestLog().LinesSince(mark);

    const std::string file = "Engine/ScriptBindings/EventsBind.cpp";
    // The expected number is looked up in the binder's source by the text of the call, so edits
    // above that call don't break the test. Rewording the call does, and the requirement below
    // then stops the test.
    const int line = LineOf(file, "delegate(engine, \"Delegate\"");
    REQUIRE(line > 0);
    CHECK(lines == std::vector<std::string>{"[ERROR] AngelScript: Binding failed: file " + file +
                                            " on line " + std::to_string(line)});

    // What came before stays registered; nothing after the failure was tried
    CHECK(bare->GetTypeInfoByName("NamedVars") != nullptr);
    CHECK(bare->GetTypeInfoByName("EventListener") != nullptr);
    CHECK(bare->GetTypeIdByDecl("DelegateCallbackFunc@") >= 0);
    CHECK(bare->GetGlobalFunctionByDecl("string GetKorvaneshVersion()") == nullptr);
    bare->ShutDownAndRelease();
}

TEST_CASE("The frame's mask and namespace helpers put back what they found", "[script][bindings]") {
    // The engine keeps the address of a registered property and not its value, so the variable has
    // to outlive the engine; static storage sees to that.
    static int inside = 1;
    asIScriptEngine* engine = asCreateScriptEngine();
    // Neither the mask 2 nor the namespace is what a new engine starts with, so a helper that went
    // back to the defaults instead of the earlier values would be caught.
    engine->SetDefaultAccessMask(2);
    REQUIRE(engine->SetDefaultNamespace("outer") >= 0);

    const auto registerInside = [engine] {
        KORVANESH_BIND(engine->RegisterGlobalProperty("const int Inside", &inside));
        return true;
    };

    // The inner namespace is added to the one in force, so the property lands in outer::inner, and
    // it takes the mask 4 that the outer helper set.
    CHECK(BindWithAccessMask(engine, 4,
                             [&] { return BindInNamespace(engine, "inner", registerInside); }));
    CHECK(std::string(engine->GetDefaultNamespace()) == "outer");
    // SetDefaultAccessMask returns the mask it replaces, so this call is the way to read it: 2
    // means the helper restored it. The mask is 1 from here on.
    CHECK(engine->SetDefaultAccessMask(1) == 2);

    REQUIRE(engine->GetGlobalPropertyCount() == 1);
    const char* name = nullptr;
    const char* space = nullptr;
    asDWORD mask = 0;
    engine->GetGlobalPropertyByIndex(0, &name, &space, nullptr, nullptr, nullptr, nullptr, &mask);
    CHECK(std::string(space) + "::" + name == "outer::inner::Inside");
    CHECK(mask == 4);

    SECTION("a failure inside is reported once and nothing is put back") {
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(BindInNamespace(engine, "again", [engine] {
            // The declaration has a type but no name, so the engine refuses it. The namespace
            // stays at the failed one, so a caller that went on registering after a failure would
            // put its entries there.
            KORVANESH_BIND(engine->RegisterGlobalProperty("const int", &inside));
            return true;
        }));
        CHECK(TestLog().LinesSince(mark).size() == 1);
        CHECK(std::string(engine->GetDefaultNamespace()) == "outer::again");
    }
    engine->ShutDownAndRelease();
}

TEST_CASE("Modules see the standard functions with Builtin and the common engine bindings with "
          "DefaultEngine",
          "[script][bindings]") {
    ScriptFixture fixture;

    // A module sees an entry when their masks share a bit. Mask 1 shows the standard functions, 2
    // the engine bindings, and 3, which has both bits, shows both.
    const auto [mask, usesBuiltin, usesEngine] = GENERATE(
        table<uint32_t, bool, bool>({{1, true, false}, {2, false, true}, {3, true, true}}));
    CAPTURE(mask);

    auto builtin = fixture.Module("float f() { return min(1.0f, 2.0f) + sign(-1.0f); }");
    // The mask is set before GetModule is asked, because names are resolved against it when the
    // script is compiled. A null module is how a failed build shows.
    builtin->SetAccessMask(mask);
    CHECK((builtin->GetModule() != nullptr) == usesBuiltin);

    // Each snippet gets a module of its own, so one missing name can't hide that another is
    // visible.
    for (const char* use :
         {"void f() { LOG_INFO(GetKorvaneshVersion()); }", "float f() { return PI + TICKSPEED; }",
          "void f() { NamedVars@ values = NamedVars(); }",
          "void f() { assert(IsInGraphicalMode()); }"}) {
        CAPTURE(use);
        auto engine = fixture.Module(use);
        engine->SetAccessMask(mask);
        CHECK((engine->GetModule() != nullptr) == usesEngine);
    }
}

TEST_CASE("The common globals", "[script][bindings]") {
    ScriptFixture fixture;
    auto module = fixture.Module(R"(
        void version() { Note(GetKorvaneshVersion()); }
        int tickSpeed() { return TICKSPEED; }
        uint8 renderQueue() { return DEFAULT_RENDER_QUEUE; }
        float pi() { return PI; }
        float epsilon() { return EPSILON; }
        float toRadians() { return DEGREES_TO_RADIANS; }
        float toDegrees() { return RADIANS_TO_DEGREES; }
        bool graphical() { return IsInGraphicalMode(); }
        void printStack() { PrintCallStack(); }
    )");

    REQUIRE(RunFunction<void>(fixture, module, "version").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"0.8.0.0"});
    CHECK(RunFunction<int>(fixture, module, "tickSpeed").Value == 50);
    CHECK(RunFunction<uint8_t>(fixture, module, "renderQueue").Value == 50);

    // The constants are compared by their bits, so even a difference in the last binary digit
    // fails, which a comparison with a tolerance would let pass.
    const std::vector<std::pair<std::string, uint32_t>> floats{
        {"pi", 0x40490FDB},
        {"epsilon", 0x322BCC77},
        {"toRadians", 0x3C8EFA35},
        {"toDegrees", 0x42652EE0},
    };
    for (const auto& [function, bits] : floats) {
        CAPTURE(function);
        CHECK(std::bit_cast<uint32_t>(RunFunction<float>(fixture, module, function).Value) == bits);
    }

    SECTION("the constants can't be changed") {
        auto changing = fixture.Module("void f() { TICKSPEED = 1; }", "constant.as");
        CHECK(changing->GetModule() == nullptr);
    }

    SECTION("IsInGraphicalMode follows the engine") {
        SECTION("no engine") {
            // Catch2 runs the test case from the top for each innermost section, so an engine or
            // server made in one of them is gone before the next begins.
            CHECK_FALSE(RunFunction<bool>(fixture, module, "graphical").Value);
        }
        SECTION("an engine with graphics") {
            // Constructing the engine is enough for the script function to find it; it isn't
            // started here.
            Engine engine(nullptr);
            CHECK(RunFunction<bool>(fixture, module, "graphical").Value);
        }
        SECTION("an engine started with nogui") {
            Engine engine(nullptr);
            REQUIRE(PassArguments(engine, {"--nogui"}));
            CHECK_FALSE(RunFunction<bool>(fixture, module, "graphical").Value);
        }
        SECTION("a server") {
            class Server : public ServerApplication {
            protected:
                NetworkInterface* _GetNetworkInterface() override { return nullptr; }
                void _ReleaseNetworkInterface() override {}
            } server;
            REQUIRE(PassArguments(server));
            CHECK_FALSE(RunFunction<bool>(fixture, module, "graphical").Value);
        }
    }

    SECTION("PrintCallStack writes the running script's stack, and without one an error") {
        size_t mark = TestLog().Mark();
        CHECK(RunFunction<void>(fixture, module, "printStack").Status ==
              SCRIPT_CALL_STATUS::Success);
        CHECK(TestLog().HasLineContaining("printStack", mark));

        mark = TestLog().Mark();
        // Called from native code with no script running on this thread, so there is no active
        // context to take a stack from.
        PrintASCallStack();
        CHECK(
            TestLog().LinesSince(mark) ==
            std::vector<std::string>{"[ERROR] PrintASCallStack couldn't retrieve active context"});
    }
}

TEST_CASE("assert", "[script][bindings]") {
    ScriptFixture fixture;
    // The two failing assertions sit in separate try blocks, as the exception from the first would
    // otherwise skip the second. The second message is joined at run time, so a temporary string
    // goes through the call as well.
    auto module = fixture.Module(R"(
        void holds() { assert(true); assert(true, "never shown"); }
        void fails() {
            try { assert(1 > 2); } catch { NoteException(); }
            try { assert(false, "the " + "reason"); } catch { NoteException(); }
        }
    )");

    size_t mark = TestLog().Mark();
    REQUIRE(RunFunction<void>(fixture, module, "holds").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(TestLog().LinesSince(mark).empty());

    REQUIRE(RunFunction<void>(fixture, module, "fails").Status == SCRIPT_CALL_STATUS::Success);
    // The mark is still the one from before holds, which logged nothing. Comparing the whole list
    // also shows that an exception caught by the script adds no line of its own.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[SCRIPT] [ASSERT] FAILED. Message: No message specified in assert() call",
              "[SCRIPT] [ASSERT] FAILED. Message: the reason"});
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"Assertion failed: No message specified in assert() call",
                                   "Assertion failed: the reason"});

    SECTION("without a script running and without an application it only logs") {
        mark = TestLog().Mark();
        NativeAssertCall call;
        // With no active context there is nothing to raise the exception in, so the failure ends
        // in a second log line instead.
        AngelScriptAssertWrapper(&call);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[SCRIPT] [ASSERT] FAILED. Message: No message specified in assert() call",
                  "[ERROR] Assertion couldn't retrieve active context"});
    }
}

TEST_CASE("Strings cross between scripts and generic natives wherever the script stack puts them",
          "[script][bindings]") {
    // The script engine places strings on its stack at four-byte alignment; the variables ahead
    // of them shift them by four bytes or not. Under the sanitizers, a native that touched a
    // misplaced std::string would end the run.
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();
    // Both natives are registered before the modules below are compiled, since a script can name
    // just those functions that the engine knows at that time.
    REQUIRE(engine->RegisterGlobalFunction("string MakeText(int length)",
                                           KORVANESH_GENERIC(MakeText)) >= 0);
    REQUIRE(engine->RegisterGlobalFunction("int TextLength(const string &in text)",
                                           KORVANESH_GENERIC(TextLength)) >= 0);

    // An int takes four bytes on the script stack, so none to three of them shift the strings by
    // 0, 4, 8 or 12 bytes, giving both alignments relative to eight. The bool tries a smaller type
    // in the same place.
    for (const std::string filler : {"", "int a = 1;", "int a = 1; int b = 2;",
                                     "int a = 1; int b = 2; int c = 3;", "bool a = true;"}) {
        CAPTURE(filler);
        auto module = fixture.Module("int f() { " + filler + R"(
                string made = MakeText(40);
                string joined = made + "-" + MakeText(3);
                joined += made;
                string copy = joined;
                return TextLength(copy) * 1000 + TextLength(MakeText(2) + "ab");
            })");
        const auto result = RunFunction<int>(fixture, module, "f");
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        // made has 41 characters, and joined starts with 41 + 1 + 4 = 46 and grows by another 41
        // to 87. The last text has 3 + 2 = 5, so the result is 87005; the factor 1000 keeps the
        // two lengths apart.
        CHECK(result.Value == (41 + 1 + 4 + 41) * 1000 + 5);
    }
}
