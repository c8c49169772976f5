/*
 * Checks that script code which reads a variable before it is made is turned down without harm,
 * and that code which reads variables in a workable order still builds and runs. A variable named
 * bare in its own initialiser is refused with a position and a reason. A member reached too early
 * by another path gets as far as the constructor of a global object, where an exception over the
 * null object fails the build. Results are read from GetModule, from the console's return code and
 * from the log after a mark, so a mark has to be taken before the build or command it covers.
 */
#include "Script/ScriptSelfUse.h"

#include "Handlers/IDFactory.h"
#include "Script/NullCheckedNatives.h"
#include "Script/ScriptConsole.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

// Each ended the process while its module was built, in the array, string or dictionary
// add-on's copy of a variable that was not made
TEST_CASE("A variable used in its own declaration is refused from a script module and from the "
          "console, also behind preprocessor lines and metadata, and the next code runs",
          "[script][console]") {
    const auto [code, place, reason] = GENERATE(table<std::string, std::string, std::string>({
        {"class C{array<int>a=a;}C c;", "(1, 21)", ScriptSelfUse::OwnDeclarationReason("a")},
        {"class C{string s=s;}C c;", "(1, 18)", ScriptSelfUse::OwnDeclarationReason("s")},
        {"class C{dictionary d=d;}C c;", "(1, 22)", ScriptSelfUse::OwnDeclarationReason("d")},
        {"int f(){array<int>a=a;return 0;}int x=f();", "(1, 21)",
         ScriptSelfUse::OwnDeclarationReason("a")},
        // A string lives on the script's stack, where no native can tell it is not made
        {"int f(){string s(s);return 0;}int x=f();", "(1, 18)",
         ScriptSelfUse::OwnDeclarationReason("s")},
        {"int f(){string x, s = s + 'x';return 0;}int x=f();", "(1, 23)",
         ScriptSelfUse::OwnDeclarationReason("s")},
        {"#if X\nint g() { return 1; }\n#endif\nint f(){string s = s;return 0;}int x=f();",
         "(4, 20)", ScriptSelfUse::OwnDeclarationReason("s")},
        {"[listener]\nint f(){string s = s;return 0;}int x=f();", "(2, 20)",
         ScriptSelfUse::OwnDeclarationReason("s")},
    }));
    CAPTURE(code);

    // Catch2 runs the test from the top for each row and section, so the refused code and the code
    // that follows it share this fixture, while other rows and sections get their own.
    ScriptFixture fixture;

    SECTION("a script module") {
        const auto mark = TestLog().Mark();
        auto module = fixture.Module(code, "selfuse.as");
        // GetModule sets the build going, so the build state and the log line are only worth
        // reading after it.
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] selfuse.as " + place + " : " + reason,
                                          mark));

        // Uses the array, string and dictionary add-ons once more in the same fixture, to show
        // that the refusal left them working. The result is a[0] + d['k'], that is 1 + 2 = 3.
        auto next = fixture.Module("int value() { array<int> a = {1}; string s = 'x'; dictionary "
                                   "d = {{'k', 2}}; return a[0] + int(d['k']); }");
        CHECK(RunFunction<int>(fixture, next, "value").Value == 3);
    }

    SECTION("the console") {
        // Not used by name below, but it has to live as long as the console. Being declared first,
        // it is destroyed after it.
        IDFactory ids;
        ScriptConsole console;
        REQUIRE(console.Init(&fixture.Executor));
        const auto mark = TestLog().Mark();
        CHECK(console.RunConsoleCommand(code) == ScriptConsole::RESULT_FAILED);
        // The console's line carries the reason straight after its tag and no position, so the
        // place of the row goes unchecked here.
        CHECK(TestLog().HasLineContaining("[ERROR] [CONSOLE]" + reason, mark));

        CHECK(console.RunConsoleCommand("array<int> a = {1}; Note('next ' + a[0]);") ==
              ScriptConsole::RESULT_OK);
        // Comparing the whole list, not just looking for the note, shows that the command ran
        // exactly once.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next 1"});
        console.Release();
    }
}

namespace {

//! How the code should have it: refused for a null object where a native met one, or built
enum class Outcome { NullObject, Builds };

//! The shapes of class members used before they are made, of the last rounds: each ended the
//! process in an add-on's copy, assignment or comparison of a null object
const std::vector<std::pair<std::string, Outcome>> MemberShapes{
    {"class C{array<int>a=this.a;}C c;", Outcome::NullObject},
    {"class C{string s=this.s;}C c;", Outcome::NullObject},
    {"class C{dictionary d=this.d;}C c;", Outcome::NullObject},
    {"class C { array<int> a = b; array<int> b = {1}; } C c;", Outcome::NullObject},
    {"class C {\n  string a = this.b + 'x';\n  string b = 'y';\n}\nC c;", Outcome::NullObject},
    {"class C { string a = 'x' + b; string b = 'y'; } C c;", Outcome::NullObject},
    {"class C { bool e = b == 'y'; int n = b.findFirst(b); string b = 'y'; } C c;",
     Outcome::NullObject},
    {"class C { array<int> a = copy(); array<int> b = {1};\n"
     "  array<int> copy() { return b; } } C c;",
     Outcome::NullObject},
    {"class C { array<int> a = b; array<int> b { get { return c; } } array<int> c = {1}; } C c;",
     Outcome::NullObject},
    {"class B { array<int> fill() { return make(); } array<int> make() { return {}; } }\n"
     "class C : B { array<int> a = fill(); array<int> b = {1};\n"
     "  array<int> make() override { return b; } } C c;",
     Outcome::NullObject},
    {"class C { array<int> a = g(this); array<int> b = {1}; }\n"
     "array<int> g(C@ c) { return c.b; } C c;",
     Outcome::NullObject},
    {"class B { B() { fill(); } void fill() {} }\n"
     "class D : B { array<int> a = {1}; void fill() override { array<int> c = a; } } D d;",
     Outcome::NullObject},
    {"class B { array<int> x = {1}; }\n"
     "class D : B { array<int> a; D() { a = x; super(); } } D d;",
     Outcome::NullObject},
    {"mixin class M { array<int> b = {1}; } class C : M { array<int> a = b; } C c;",
     Outcome::NullObject},
    {"namespace N { class C { private array<int> a = b; protected array<int> b = {1}; } }\n"
     "N::C c;",
     Outcome::NullObject},
    {"class C { dictionary d = {{'k', 1}}; bool e = d.exists(k); string k = 'k'; } C c;",
     Outcome::NullObject},
    {"class C { any a(b); array<int> b = {1}; } C c;", Outcome::NullObject},
    {"class C { ref@ r = b; array<int> b = {1}; } C c;", Outcome::Builds},
    {"class C { int n = find(); array<string> l = {'a'}; string s = 'a';\n"
     "  int find() { return l.find(s); } } C c;",
     Outcome::NullObject},
    {"class C { Float3 a = b; Float3 b = Float3(1); } C c;", Outcome::NullObject},
    {"class B {} class D : B { array<int> a = {1}; D() { if (true) return; super(); } } D d;",
     Outcome::Builds},
};

} // namespace

// The global "C c;" or "D d;" at the end of a shape makes the constructor run while the module is
// built, which is why a run-time exception shows up as a failed build. In "array<int> a = b;
// array<int> b = {1};" the initialiser of a runs first, b is still null, and the copy meets it.
TEST_CASE("Class members used before they are made are refused by the natives they reach, or "
          "harmless, from a module and the console, also behind preprocessor lines and metadata",
          "[script][console]") {
    // Text put in front of a shape: nothing, a preprocessor block, or metadata that attaches to
    // the shape's first declaration. With 21 shapes this makes 63 module builds.
    const std::vector<std::string> wrappings{"", "#if X\nint g() { return 1; }\n#endif\n",
                                             "[listener]\n"};
    // Fixture and console serve the whole loop, so damage left by one refused shape would show in
    // the ones after it.
    ScriptFixture fixture;
    IDFactory ids;
    ScriptConsole console;
    REQUIRE(console.Init(&fixture.Executor));

    for (const auto& [shape, outcome] : MemberShapes) {
        for (const std::string& before : wrappings) {
            const std::string code = before + shape;
            INFO(code);
            const auto mark = TestLog().Mark();
            auto module = fixture.Module(code, "members.as");
            if (outcome == Outcome::NullObject) {
                CHECK(module->GetModule() == nullptr);
                // A failed build alone could also come from a plain compile error, so the
                // exception's text is looked for too.
                CHECK(TestLog().HasLineContaining(NullObjectException, mark));
            } else {
                // These shapes never hand a null object to a native that needs one. In the last,
                // the constructor returns before super(), and nothing reads a afterwards.
                CHECK(module->GetModule() != nullptr);
            }
            // The next round makes a module with the same name, so this one is taken out of the
            // executor first.
            fixture.Executor.DeleteModule(module.get());
        }

        // The console declares no classes: the line fails to compile
        INFO(shape);
        CHECK(console.RunConsoleCommand(shape) == ScriptConsole::RESULT_FAILED);
        // Notes is static and outlives each round. Without the clearing, the second shape would
        // find "next 1" twice and the comparison below would fail.
        ScriptFixture::Notes.clear();
        CHECK(console.RunConsoleCommand("array<int> a = {1}; Note('next ' + a[0]);") ==
              ScriptConsole::RESULT_OK);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"next 1"});
    }
    console.Release();
}

// The counterpart to the refusals: orders of initialisation that look similar but are valid, so a
// check that refuses too much fails here.
TEST_CASE("Code that uses variables once they are initialised builds and runs", "[script]") {
    // Expected values are picked to tell the right source from a near one. With p.b = {7} and the
    // object's own b = {8}, 7 proves that the other object was read; with x = {5} assigned after
    // super(), 5 proves that the body ran after the initialiser {1}. The base's fill() adds one
    // item to {9}, giving a length of 2.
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

// Making d runs B's constructor first, and its call to fill() goes to D::fill() while a is still
// null. Here a method is called on the null object itself, so the message is the script engine's
// own "Null pointer access", together with the function it happened in.
TEST_CASE("A base class in one section that calls an override reading a member of a derived "
          "class in another fails the module's build with the exception",
          "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Executor.CreateNewModule("Test", "derived.as", 1).lock();
    // The segments are added one by one under their own section names, and both have to be in
    // place before GetModule builds them together.
    REQUIRE(module->AddScriptSegment("base.as", 5,
                                     "class B {\n  B() { fill(); }\n  void fill() {}\n}\n"));
    REQUIRE(module->AddScriptSegment(
        "derived.as", 1,
        "class D : B {\n  array<int> a = {1};\n  void fill() override { a.insertLast(2); }\n}\n"
        "D d;\n"));

    const auto mark = TestLog().Mark();
    CHECK(module->GetModule() == nullptr);
    CHECK(TestLog().HasLineContaining("Exception 'Null pointer access' in 'void D::fill()'", mark));
}
