/*
 * Checks how the GUI manager type looks to AngelScript. One case reads the registered type's flags
 * and counts and expects two declarations to be refused, the other binds twice on a bare engine to
 * force a failure and compares the single logged line.
 */
#include "ScriptBindings/GuiScriptBind.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

TEST_CASE("Scripts can name GuiManager but not hold, make or use one", "[script][bindings][gui]") {
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    asITypeInfo* type = engine->GetTypeInfoByDecl("GuiManager");
    REQUIRE(type);
    CHECK(type->GetFlags() == (asOBJ_REF | asOBJ_NOHANDLE));
    CHECK(type->GetSize() == 0);
    CHECK(type->GetMethodCount() == 0);
    CHECK(type->GetPropertyCount() == 0);
    CHECK(type->GetAccessMask() == 2);

    // GENERATE reruns the case once per string. The first asks for a handle, which asOBJ_NOHANDLE
    // rules out, the second for an instance, and compiling either must leave the wrapper without a
    // module.
    const std::string body =
        GENERATE(as<std::string>{}, "GuiManager@ manager;", "GuiManager manager;");
    CAPTURE(body);
    CHECK_FALSE(fixture.Module("void f() { " + body + " }", "refused.as")->GetModule());
}

TEST_CASE("A failed registration ends BindGUI with one line naming its file and line",
          "[script][bindings][gui]") {
    asIScriptEngine* bare = asCreateScriptEngine();
    REQUIRE(BindGUI(bare));

    // The name is taken now
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindGUI(bare));

    const std::string file = "Engine/ScriptBindings/GuiScriptBind.cpp";
    const int line = LineOf(file, "RegisterObjectType(\"GuiManager\"");
    REQUIRE(line > 0);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] AngelScript: Binding failed: file " + file +
                                   " on line " + std::to_string(line)});
    bare->ShutDownAndRelease();
}
