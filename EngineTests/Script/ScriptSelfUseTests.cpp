#include "Script/ScriptSelfUse.h"

#include "Handlers/IDFactory.h"
#include "Script/ScriptConsole.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Why a member is refused in the initialiser of another, or in its own
std::string InInitialiser(const std::string& member, const std::string& initialised) {
    return "'" + member + "' is used in the initialiser of '" + initialised +
           "', where it is not initialised yet";
}

} // namespace

// Each ended the process while its module was built, in the array, string or dictionary
// add-on's copy of a null object
TEST_CASE("A variable used before it is initialised is refused from a script module and from the "
          "console, and the next code runs",
          "[script][console]") {
    const auto [code, place, reason] = GENERATE(table<std::string, std::string, std::string>({
        {"class C{array<int>a=a;}C c;", "(1, 21)", ScriptSelfUse::OwnDeclarationReason("a")},
        {"class C{string s=s;}C c;", "(1, 18)", ScriptSelfUse::OwnDeclarationReason("s")},
        {"class C{dictionary d=d;}C c;", "(1, 22)", ScriptSelfUse::OwnDeclarationReason("d")},
        {"int f(){array<int>a=a;return 0;}int x=f();", "(1, 21)",
         ScriptSelfUse::OwnDeclarationReason("a")},
        {"class C{array<int>a=this.a;}C c;", "(1, 21)", InInitialiser("a", "C::a")},
        {"class C{string s=this.s;}C c;", "(1, 18)", InInitialiser("s", "C::s")},
        {"class C{dictionary d=this.d;}C c;", "(1, 22)", InInitialiser("d", "C::d")},
        {"class C { array<int> a = b; array<int> b = {1}; } C c;", "(1, 26)",
         InInitialiser("b", "C::a")},
        {"class C {\n  string a = this.b + 'x';\n  string b = 'y';\n}\nC c;", "(2, 14)",
         InInitialiser("b", "C::a")},
    }));
    CAPTURE(code);

    ScriptFixture fixture;

    SECTION("a script module") {
        const auto mark = TestLog().Mark();
        auto module = fixture.Module(code, "selfuse.as");
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] selfuse.as " + place + " : " + reason,
                                          mark));

        auto next = fixture.Module("int value() { array<int> a = {1}; string s = 'x'; dictionary "
                                   "d = {{'k', 2}}; return a[0] + int(d['k']); }");
        CHECK(RunFunction<int>(fixture, next, "value").Value == 3);
    }

    SECTION("the console") {
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        const auto mark = TestLog().Mark();
        CHECK(console.RunConsoleCommand(code) == ScriptConsole::RESULT_FAILED);
        CHECK(TestLog().HasLineContaining("[ERROR] [CONSOLE]" + reason, mark));

        CHECK(console.RunConsoleCommand("array<int> a = {1}; Note('next ' + a[0]);") ==
              ScriptConsole::RESULT_OK);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next 1"});
        console.Release();
    }
}

// What runs while a member is not initialised reaches it in more ways than by its name
TEST_CASE("Construction code that reaches a member before its initialiser ran is refused where it "
          "starts",
          "[script]") {
    const auto [code, place, reason] = GENERATE(table<std::string, std::string, std::string>({
        // A method, a property's accessor and a method of a base class that runs an override
        {"class C { array<int> a = copy(); array<int> b = {1};\n"
         "  array<int> copy() { return b; } } C c;",
         "(1, 26)",
         "'b' is used by 'C::copy', which the initialiser of 'C::a' calls where it is not "
         "initialised yet"},
        {"class C { array<int> a = b; array<int> b { get { return c; } } array<int> c = {1}; } C "
         "c;",
         "(1, 26)",
         "'c' is used by 'C::b', which the initialiser of 'C::a' calls where it is not "
         "initialised yet"},
        {"class B { array<int> fill() { return make(); } array<int> make() { return {}; } }\n"
         "class C : B { array<int> a = fill(); array<int> b = {1};\n"
         "  array<int> make() override { return b; } } C c;",
         "(2, 30)",
         "'b' is used by 'B::fill', which the initialiser of 'C::a' calls where it is not "
         "initialised yet"},
        // "this" handed out, where nothing can follow it
        {"class C { array<int> a = g(this); array<int> b = {1}; }\n"
         "array<int> g(C@ c) { return c.b; } C c;",
         "(1, 28)",
         "'this' is handed out in the initialiser of 'C::a', where 'a' is not "
         "initialised yet"},
        // A derived class's members wait for the base's constructor, which may run overrides
        {"class B { B() { fill(); } void fill() {} }\n"
         "class D : B { array<int> a = {1}; void fill() override { array<int> c = a; } } D d;",
         "(1, 17)",
         "'a' is used by 'D::fill', which the constructor of 'B' calls where it is not "
         "initialised yet"},
        // Before "super", the base classes' members are not there, nor the class's initialised
        // ones; returning before it leaves them so
        {"class B { array<int> x = {1}; }\n"
         "class D : B { array<int> a; D() { a = x; super(); } } D d;",
         "(2, 39)",
         "'x' is used in the constructor of 'D' before its 'super' call, where it is not "
         "initialised yet"},
        {"class B {} class D : B { array<int> a = {1}; D() { if (true) return; super(); } } D d;",
         "(1, 62)",
         "The constructor of 'D' returns before its 'super' call, which leaves the object's "
         "members not initialised"},
        // A mixin's members come after the class's own
        {"mixin class M { array<int> b = {1}; } class C : M { array<int> a = b; } C c;", "(1, 68)",
         InInitialiser("b", "C::a")},
        {"namespace N { class C { private array<int> a = b; protected array<int> b = {1}; } }",
         "(1, 48)", InInitialiser("b", "C::a")},
    }));
    CAPTURE(code);

    ScriptFixture fixture;
    const auto mark = TestLog().Mark();
    auto module = fixture.Module(code, "construction.as");
    CHECK(module->GetModule() == nullptr);
    CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] construction.as " + place + " : " + reason,
                                      mark));
}

TEST_CASE("Code that uses variables once they are initialised builds and runs", "[script]") {
    const auto [code, expected] = GENERATE(table<std::string, int>({
        // Members initialised from earlier members, from later ones without an initialiser, and
        // through a method that reads only earlier ones
        {"class C { array<int> a = {1}; array<int> b = a; } int value() { C c; return c.b[0]; }",
         1},
        {"class C { array<int> a = b; array<int> b; } int value() { C c; return int(c.a.length()); "
         "}",
         0},
        {"class C { array<int> items = {1, 2}; uint count = size();\n"
         "  uint size() { return items.length(); } } int value() { C c; return int(c.count); }",
         2},
        // A derived class's initialisers run once its base is constructed, its constructor's body
        // once its members are
        {"class B { array<int> x = {3}; } class D : B { array<int> a = x; }\n"
         "int value() { D d; return d.a[0]; }",
         3},
        {"class B { array<int> x = {5}; } class D : B { array<int> a = {1};\n"
         "  D() { super(); a = x; } } int value() { D d; return d.a[0]; }",
         5},
        {"class C { array<int> a = {4}; array<int> b; C() { b = a; } }\n"
         "int value() { C c; return c.b[0]; }",
         4},
        {"class B { array<int> x = {9}; B() { fill(); } void fill() { x.insertLast(1); } }\n"
         "class D : B { array<int> a = {1}; } int value() { D d; return int(d.x.length()); }",
         2},
        // Another object's member, and a member read through "this" into a local of its name
        {"class P { array<int> b = {7}; } class C { P p; array<int> a = p.b; array<int> b = {8}; "
         "}\n"
         "int value() { C c; return c.a[0]; }",
         7},
        {"class C { array<int> a = {6}; int first() { array<int> a = this.a; return a[0]; } }\n"
         "int value() { C c; return c.first(); }",
         6},
        // Names in a scope are not the variable being declared
        {"namespace N { array<int> a = {10}; } int value() { array<int> a = N::a; return a[0]; }",
         10},
    }));
    CAPTURE(code);

    ScriptFixture fixture;
    auto module = fixture.Module(code);
    REQUIRE(module->GetModule() != nullptr);
    CHECK(RunFunction<int>(fixture, module, "value").Value == expected);
}

TEST_CASE("The sections of a module are checked together, each use at its own line", "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Executor.CreateNewModule("Test", "derived.as", 1).lock();
    REQUIRE(module->AddScriptSegment("base.as", 5,
                                     "class B {\n  B() { fill(); }\n  void fill() {}\n}\n"));
    REQUIRE(module->AddScriptSegment(
        "derived.as", 1,
        "class D : B {\n  array<int> a = {1};\n  void fill() override { a.insertLast(2); }\n}\n"
        "D d;\n"));

    const auto mark = TestLog().Mark();
    CHECK(module->GetModule() == nullptr);
    CHECK(TestLog().HasLineContaining(
        "[SCRIPT] [ERROR] base.as (6, 9) : 'a' is used by 'D::fill', which the constructor of 'B' "
        "calls where it is not initialised yet",
        mark));
}

// Each class is checked with the classes it derives from and those derived from it: a chain of
// derived classes costs the check the square of its length
TEST_CASE("Classes that derive from each other too deeply for the check are refused", "[script]") {
    std::ostringstream code;
    code << "class C0 { int v0 = 0; int m0() { return v0; } }\n";
    for (int i = 1; i < 300; ++i) {
        code << "class C" << i << " : C" << i - 1 << " { int v" << i << " = m" << i - 1
             << "(); int m" << i << "() { return v" << i << "; } }\n";
    }

    ScriptSelfUse check;
    ScriptFixture fixture;
    check.AddSection(fixture.Executor.GetASEngine(), "chain.as", code.str());
    const auto found = check.Find();
    REQUIRE(found);
    CHECK(found->Reason == "The code's classes are too many or derive from each other too deeply "
                           "for the check for members used before they are initialised (" +
                               std::to_string(ScriptSelfUse::MaxWork) + " steps)");
    CHECK(found->Section == "chain.as");
}
