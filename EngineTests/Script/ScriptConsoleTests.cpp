#include "Script/ScriptConsole.h"

#include "Application/ConsoleInput.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptModule.h"

#include "Support/ScriptFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! How an answer of the console appears among the recorded log lines
std::string Said(const std::string& text) {
    return "[CONSOLE][CONSOLE] " + text;
}

void NoteNumber(int number) {
    ScriptFixture::Notes.push_back(std::to_string(number));
}

//! A console over a test executor. Scripts note numbers with "NoteNumber": strings that the
//! script engine builds on its stack are misaligned for natives.
struct ConsoleFixture {
    ConsoleFixture() {
        REQUIRE(Scripts.Executor.GetASEngine()->RegisterGlobalFunction(
                    "void NoteNumber(int number)", AngelScript::asFUNCTION(NoteNumber),
                    AngelScript::asCALL_CDECL) >= 0);
        REQUIRE(Console.Init(&Scripts.Executor));
    }
    ~ConsoleFixture() { Console.Release(); }

    //! Runs the line and returns its result; the log lines it wrote are in Lines
    int Run(const std::string& line) {
        const size_t mark = TestLog().Mark();
        const int result = Console.RunConsoleCommand(line);
        Lines = TestLog().LinesSince(mark);
        return result;
    }

    bool Logged(const std::string& line) const {
        for (const auto& logged : Lines) {
            if (logged == line)
                return true;
        }
        return false;
    }

    bool LoggedContaining(const std::string& text) const {
        for (const auto& logged : Lines) {
            if (logged.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    IDFactory Ids;
    ScriptFixture Scripts;
    ScriptConsole Console;
    std::vector<std::string> Lines;
};

const std::string ExpectedHelp =
    "// ------------------ Help ------------------ //\n"
    "\t> Console commands are a custom command followed by it's parameters\n"
    "\t  or just plain AngelScript code. (Optionally starting with a '>')\n"
    "\t> Running a custom command: \">[TYPE=\"\"] [COMMAND]\" eg. \n"
    "\t  \">ADDVAR int newglobal = 25\"\n"
    "\t You can view custom commands with the \"commands\" command.\n"
    "\t> Running arbitrary commands:\n"
    " \t  \"> for(int i = 0; i < 5; i++) GlobalFunc();\"\n"
    "\t> Multiline commands are done by putting '\\' (a backwards slash) \n"
    "\tto the end of each line.\n"
    "\t> For example:\n"
    "\t >ADDFUNC void MyFunc(int i){ Print(\"Val is: \"+i); }\n"
    "\t(int i = 0; i < 10; i++){ MyFunc(i); }\n"
    "\t> Would output \"Val is: 0 Val is: 1 ...\"";

std::string Repeated(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

//! Script code nested in 60,000 parentheses
const std::string DeepParentheses = Repeated("(", 60000) + "1" + Repeated(")", 60000);

//! How the console's error line for code that the script library's compiler ended on in the child
//! starts
const std::string EndedOnTheCode =
    "[ERROR] [CONSOLE]The script library's compiler ended on this code (";

//! Why the console refuses code that uses the variable in its own declaration
std::string SelfUse(const std::string& name) {
    return "'" + name + "' is used in its own declaration, where it is not initialised yet";
}

} // namespace

TEST_CASE("The console answers its keywords and malformed lines", "[script][console]") {
    ConsoleFixture console;
    REQUIRE(ExpectedHelp.size() == 659);

    const std::string invalidType =
        "Invalid command type, if you don't know what a command type is youprobably should add "
        "space after > \nlike: \"> yourstuffhere();\" OR just don't type the '>' \nand "
        "everything should be fine.";

    const auto [line, result, answer] = GENERATE_REF(table<std::string, int, std::string>({
        {"help", 0, Said(ExpectedHelp)},
        {" \t help \r\n", 0, Said(ExpectedHelp)},
        {"commands", 0,
         Said("\t> ADDFUNC, ADDVAR, DELFUNC, DELVAR, LISTFUNC, LISTVAR, PRINTFUNC, PRINTVAR")},
        {"commands", 0,
         Said("// ------------------ Custom commands ------------------ //\nAvailable custom "
              "commands are:\n")},
        // Not a keyword: runs as code, which does not compile
        {"Help", 1, "Error in: Help"},
        {">", 1, Said(invalidType)},
        {"  >  ", 1, Said(invalidType)},
        {"", 1, Said("Invalid command format, empty command")},
        {"addvar int x = 1", 1, "Error in: addvar int x = 1"},
        // The string add-on's unchecked number formatting is not registered
        {"formatFloat(1e308, '', 4294967295, 4294967295);", 1,
         "Error in: formatFloat(1e308, '', 4294967295, 4294967295);"},
    }));

    CAPTURE(line);
    CHECK(console.Run(line) == result);
    CHECK(console.Logged(answer));
}

TEST_CASE("Variables and functions added at the console stay for later lines",
          "[script][console]") {
    ConsoleFixture console;

    SECTION("variables, with or without the '>'") {
        CHECK(console.Run(">ADDVAR int newglobal = 25") == 0);
        CHECK(console.Run("ADDVAR string greeting = 'hi'") == 0);
        CHECK(console.Run("Note(greeting); NoteNumber(newglobal);") == 0);
        CHECK(console.Run("> newglobal += 5; NoteNumber(newglobal);") == 0);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"hi", "25", "30"});

        CHECK(console.Run(">ADDVAR int newglobal = 1") == 1);
        CHECK(console.Logged(Said("Failed to add a new variable, log might have some more info")));

        CHECK(console.Run(">DELVAR newglobal") == 0);
        CHECK(console.Logged(Said("Variable removed")));
        CHECK(console.Run("NoteNumber(newglobal);") == 1);

        CHECK(console.Run(">DELVAR newglobal") == 1);
        CHECK(console.Logged(Said("Variable not found")));
    }

    SECTION("a taken name or two variables at once are refused, and nothing changes") {
        CHECK(console.Run("ADDVAR string greeting = 'hi'") == 0);
        const auto declaration =
            GENERATE(as<std::string>{}, "string greeting = 'ho'", "string greeting('ho')",
                     "int greeting", "string fresh = 'a', other", "string fresh, greeting;");
        CHECK(console.Run("ADDVAR " + declaration) == 1);
        CHECK(console.Logged(Said("Failed to add a new variable, log might have some more info")));
        CHECK(console.Run("Note(greeting);") == 0);
        CHECK(console.Run("Note(fresh);") == 1);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"hi"});
    }

    SECTION("functions, deleted by name or, when overloaded, by declaration") {
        CHECK(console.Run(">ADDFUNC void MyFunc(int i){ NoteNumber(i * 10); }") == 0);
        CHECK(console.Logged(Said("Function added")));
        CHECK(console.Run("> for(int i = 0; i < 3; i++) MyFunc(i);") == 0);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"0", "10", "20"});

        CHECK(console.Run(">ADDFUNC void MyFunc(int i) {") == 1);
        CHECK(console.Logged(Said("Failed to add the function")));

        CHECK(console.Run(">DELFUNC MyFunc") == 0);
        CHECK(console.Logged(Said("Function deleted")));
        CHECK(console.Logged(
            "[WARNING] Console: doing garbage cleanup, scripts might be running..."));
        CHECK(console.Run("MyFunc(1);") == 1);

        CHECK(console.Run(">ADDFUNC void Twice(int i){ Note('int'); }") == 0);
        CHECK(console.Run(">ADDFUNC void Twice(float f){ Note('float'); }") == 0);
        CHECK(console.Run(">DELFUNC Twice") == 1);
        CHECK(console.Logged(Said("Function not found, if you tried with just the name try full "
                                  "declaration \n\"int func(int arg1, int arg2)\"")));
        CHECK(console.Run(">DELFUNC void Twice(int)") == 0);
        CHECK(console.Run("Twice(1);") == 0);
        CHECK(ScriptFixture::Notes.back() == "float");
    }
}

// The script engine destroys an object it never made when a global declaration fails to compile
// once the module's globals are initialised (as the first variable added makes them), so a
// declaration that compiles as a local but not as a global must never reach it
TEST_CASE("A declaration that can't be a global is refused with its reason, and nothing changes",
          "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run("ADDVAR int a = 1") == 0);
    REQUIRE(console.Run("ADDVAR string greeting = 'hi'") == 0);

    const std::string selfUse = "is used in its own declaration, where a global variable is not "
                                "initialised yet";
    const auto [declaration, reason] = GENERATE_REF(table<std::string, std::string>({
        {"string s = s", "'s' " + selfUse},
        {"string u = 'x' + u", "'u' " + selfUse},
        {"array<int> v = {v.length()}", "'v' " + selfUse},
        {"string w(w)", "'w' " + selfUse},
        {"dictionary d = {{'k', function() {}}}", EndedOnTheCode},
        {"ref@ r = 'a'", "[ERROR] [CONSOLE]The type 'ref' can't be used at the console"},
        {"string NoteNumber = 'x'", "Name conflict: 'NoteNumber' is a function already"},
        {"NoteNumber(2)", "The line declares no variable"},
        {"string b = 'x'; int c", "Only one variable can be added at a time"},
        {"int deep = " + DeepParentheses, EndedOnTheCode},
    }));
    CAPTURE(declaration);

    CHECK(console.Run("ADDVAR " + declaration) == 1);
    CHECK(
        console.LoggedContaining(reason.starts_with("[") ? reason : "[ERROR] [CONSOLE]" + reason));
    CHECK(console.Logged(Said("Failed to add a new variable, log might have some more info")));
    CHECK(ScriptFixture::Notes.empty());

    // The module holds what it held, and the console goes on
    CHECK(console.Run("LISTVAR") == 0);
    std::vector<std::string> variables;
    for (const auto& line : console.Lines) {
        if (line.starts_with("\t#> "))
            variables.push_back(line);
    }
    CHECK(variables == std::vector<std::string>{"\t#> int a", "\t#> string greeting"});
    CHECK(console.Run("NoteNumber(a); Note(greeting);") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"1", "hi"});
    // A member of the same name is no use of the variable itself
    CHECK(console.Run("ADDVAR int length = greeting.length()") == 0);
}

// The script library lets a local variable be used in its own initialiser, where a local of an
// object type is still null, and its array and dictionary copy from it and end the process; code
// converted to the handle of any type is released as one when it runs. Its compiler ends the
// process on an anonymous function passed where it can't tell the type, on operators on null and
// on code nested deeper than the thread's stack takes: the console compiles each line first in a
// child process, which ends instead. A function whose declaration fails while its body, which
// calls it, compiles is kept apart by the library, which ends the process when the engine is
// released; it fails in the child, and the console never compiles it.
TEST_CASE("Code that would end the process is not run, and nothing changes", "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run("ADDVAR int a = 1") == 0);

    const auto refused = [](const std::string& reason) { return "[ERROR] [CONSOLE]" + reason; };
    const std::string handle = refused("The type 'ref' can't be used at the console");
    const std::string unknown = " : Identifier 'Unknown' is not a data type in global namespace";
    const auto [line, logged] = GENERATE_REF(table<std::string, std::string>({
        {"array<string> s = s;", refused(SelfUse("s"))},
        {"dictionary d = d;", refused(SelfUse("d"))},
        {"string text = text + 'x';", refused(SelfUse("text"))},
        {"array<int> v(v);", refused(SelfUse("v"))},
        {"array<array<int>> nested = nested;", refused(SelfUse("nested"))},
        {"array<int>@ handle = handle;", refused(SelfUse("handle"))},
        {"const array<int> fixed = fixed;", refused(SelfUse("fixed"))},
        {"array<int>@ const pinned = pinned;", refused(SelfUse("pinned"))},
        {"int[] old = old;", refused(SelfUse("old"))},
        {"auto guess = guess;", refused(SelfUse("guess"))},
        {"grid<int> g = g;", refused(SelfUse("g"))},
        {"any value(value);", refused(SelfUse("value"))},
        {"Float3 point = point * 2;", refused(SelfUse("point"))},
        {"dictionary d = {{'k', d}};", refused(SelfUse("d"))},
        {"array<int> first = {1}, second = second;", refused(SelfUse("second"))},
        // Each name counts from its own declarator on, after one with or without an initialiser
        {"array<int>x,a=a;", refused(SelfUse("a"))},
        {"dictionary x, d = d;", refused(SelfUse("d"))},
        {"array<array<int>>@ const x, y, z = z;", refused(SelfUse("z"))},
        {"string a('x'), b(b);", refused(SelfUse("b"))},
        {"if (a == 1) for (dictionary x, d = d; false;) {}", refused(SelfUse("d"))},
        {"ADDFUNC void Fill() { array<int>x,a=a; }", refused(SelfUse("a"))},
        {"ADDFUNC void Fill() { dictionary x, d = d; }", refused(SelfUse("d"))},
        {"ADDFUNC void Fill(dictionary x, dictionary d = d) {}", refused(SelfUse("d"))},
        {"NoteNumber(a); if (a == 1) { Note('in'); { array<int> deep = {deep.length()}; } }",
         refused(SelfUse("deep"))},
        {"ADDFUNC void Fill() { dictionary d = d; }", refused(SelfUse("d"))},
        {"ADDFUNC void Fill(int n) { if (n > 0) { array<int> b = {n}, c(c); } }",
         refused(SelfUse("c"))},
        {"ADDFUNC int Fill() { NoteNumber(1); return Fill(); } void Other() { string s(s); }",
         refused(SelfUse("s"))},
        {"ref@ r = 'a';", handle},
        {"string s; ref@ r(s);", handle},
        {"Float3 point; array<ref@> all = {point};", handle},
        {"ADDFUNC void Fill(ref@ kept) {}", handle},
        // What the compiler ends on
        {"dictionary d = {{'k', function() {}}};", EndedOnTheCode},
        {"any value(function() { NoteNumber(2); });", EndedOnTheCode},
        {"~null;", EndedOnTheCode},
        {"NoteNumber(-(null));", EndedOnTheCode},
        {"ADDFUNC void Fill() { null.x = 1; }", EndedOnTheCode},
        {"NoteNumber(" + DeepParentheses + ");", EndedOnTheCode},
        {"ADDFUNC void Fill() { NoteNumber(" + DeepParentheses + "); }", EndedOnTheCode},
        // What the compiler refuses, with its messages
        {"ADDFUNC void Fill() { dictionary@ r = function() {}; }",
         "[SCRIPT] [ERROR] ConsoleAddFunc (1, 43) : Can't implicitly convert from '$func@const' "
         "to 'dictionary@&'."},
        // A function whose declaration fails while its body, which calls it, compiles
        {"ADDFUNC Unknown Fill(int n) { return Fill(n); }",
         "[SCRIPT] [ERROR] ConsoleAddFunc (1, 2)" + unknown},
        {"ADDFUNC void Fill(Unknown@ u) { Fill(u); }",
         "[SCRIPT] [ERROR] ConsoleAddFunc (1, 12)" + unknown},
        {"ADDFUNC int Fill() explicit { return Fill(); }",
         "[SCRIPT] [ERROR] ConsoleAddFunc (1, 13) : Unexpected token 'explicit'"},
        {"ADDFUNC void Fill(int& n) { Fill(n); }",
         "[SCRIPT] [ERROR] ConsoleAddFunc (1, 15) : Only object types that support object "
         "handles can use &inout. Use &in or &out instead"},
    }));
    CAPTURE(line);

    CHECK(console.Run(line) == 1);
    CHECK(console.LoggedContaining(logged));
    CHECK(console.Logged(
        Said(line.starts_with("ADDFUNC") ? "Failed to add the function" : "The line was not run")));
    // Nothing of the line ran, and the module holds what it held
    CHECK(ScriptFixture::Notes.empty());
    CHECK(console.Run("Fill();") == 1);
    // The compiler's messages go to the log again
    CHECK(console.Logged("[SCRIPT] [ERROR] ExecuteString (1, 1) : No matching symbol 'Fill'"));
    CHECK(console.Run("LISTVAR") == 0);
    CHECK(console.Logged("\t#> int a"));
    CHECK(console.Run("NoteNumber(a);") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"1"});
}

// Shapes of code that the script library's compiler ends the process on, found by fuzzing and by
// hand, and new ones made from them: operators on a null that is not next to them, a default
// argument that calls its own function (compiled without end at each call), a void value in a
// dictionary's list, nesting past the stack and template types whose work doubles with each
// level. The lines before the last set them up and run; the last is refused with how the compiler
// ended, and the console, its module and the test process go on.
TEST_CASE("Lines that the script library's compiler ends on are refused with how it ended",
          "[script][console]") {
    ConsoleFixture console;
    const auto lines = GENERATE_REF(
        as<std::vector<std::string>>{}, std::vector<std::string>{"(true ? null : null) = 1;"},
        std::vector<std::string>{"(@null)[0];"}, std::vector<std::string>{"-@null;"},
        std::vector<std::string>{"(@null).x = 1;"},
        std::vector<std::string>{"NoteNumber(~(((null))));"},
        std::vector<std::string>{"(false ? null : (null)) = 1;"},
        std::vector<std::string>{"ADDFUNC void Fill() { (@null)[1]; }"},
        std::vector<std::string>{"ADDFUNC void f(int a = f()) {}", "f();"},
        std::vector<std::string>{"ADDFUNC int f(int a = g()) { return a; }",
                                 "ADDFUNC int g(int b = f()) { return b; }", "NoteNumber(f());"},
        std::vector<std::string>{"ADDFUNC void v() {}", "dictionary d = {{'a', v()}};"},
        std::vector<std::string>{"ADDFUNC void v() {}", "ADDVAR dictionary d = {{'a', v()}}"},
        std::vector<std::string>{"NoteNumber(" + Repeated("-(", 30000) + "1" +
                                 Repeated(")", 30000) + ");"},
        std::vector<std::string>{Repeated("array<", 30) + "int" + Repeated(">", 30) + " x;"});
    CAPTURE(lines);

    for (size_t i = 0; i + 1 < lines.size(); ++i)
        REQUIRE(console.Run(lines[i]) == 0);
    CHECK(console.Run(lines.back()) == 1);
    CHECK(console.LoggedContaining(EndedOnTheCode));
    const std::string said =
        lines.back().starts_with("ADDVAR")
            ? "Failed to add a new variable, log might have some more info"
            : (lines.back().starts_with("ADDFUNC") ? "Failed to add the function"
                                                   : "The line was not run");
    CHECK(console.Logged(Said(said)));
    CHECK(ScriptFixture::Notes.empty());

    CHECK(console.Run("NoteNumber(7);") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"7"});
}

TEST_CASE("Code that only shares a declared variable's name runs", "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run("ADDVAR string greeting = 'hello'") == 0);

    const auto [lines, notes] = GENERATE_REF(table<std::vector<std::string>, std::string>({
        // An assignment, not a declaration
        {{"int x = 1; x = x + 1; NoteNumber(x);"}, "2"},
        {{"array<int> list = {4}; list = list; NoteNumber(list[0]);"}, "4"},
        // A member of the same name
        {{"int length = greeting.length(); NoteNumber(length);"}, "5"},
        {{"array<int> a = {7}; array<int>@ h; @h = @a; @h = h; NoteNumber(h[0]);"}, "7"},
        // A variable from before, and one of an inner scope
        {{"int n = 3; { int m = n; NoteNumber(m); } int m = n + 1; NoteNumber(m);"}, "3 4"},
        {{"dictionary d = {{'k', 8}}; dictionary e = d; NoteNumber(int(e['k']));"}, "8"},
        {{"Float3 point(1, 2, 3); Float3 other = point * 2; NoteNumber(int(other.Z));"}, "6"},
        // A name declared before in the same declaration
        {{"array<int> a = {1}, b = a; NoteNumber(b[0]);"}, "1"},
        {{"int x = 2, y = x * 3; NoteNumber(y);"}, "6"},
        {{"dictionary e, d = e; NoteNumber(d.getSize());"}, "0"},
        // A function that calls itself, and one whose parameter shares its name
        {{"ADDFUNC int Count(int n) { return n == 0 ? 0 : 1 + Count(n - 1); }",
          "NoteNumber(Count(3));"},
         "3"},
        {{"ADDFUNC int Twice(int Twice) { return Twice * 2; }", "NoteNumber(Twice(4));"}, "8"},
    }));
    CAPTURE(lines);

    for (const auto& line : lines)
        CHECK(console.Run(line) == 0);
    std::string noted;
    for (const auto& note : ScriptFixture::Notes)
        noted += (noted.empty() ? "" : " ") + note;
    CHECK(noted == notes);
}

TEST_CASE("A variable whose initialiser fails is not added", "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run("ADDVAR int zero = 0") == 0);

    CHECK(console.Run("ADDVAR int quotient = 10 / zero") == 1);
    CHECK(console.Logged(Said("Failed to add a new variable, log might have some more info")));
    CHECK(console.LoggedContaining("Failed to initialize global variable 'quotient'"));
    CHECK(console.Run("NoteNumber(quotient);") == 1);

    CHECK(console.Run("ADDVAR int quotient = 10 / (zero + 2)") == 0);
    CHECK(console.Run("NoteNumber(quotient);") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"5"});
}

TEST_CASE("The listing commands log the engine's and the console's definitions and succeed",
          "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run(">ADDVAR int newglobal = 25") == 0);
    REQUIRE(console.Run(">ADDFUNC int Doubled(int value){ return value * 2; }") == 0);

    const std::vector<std::string> variables{
        "[INFO] Global script variables: ", "[INFO] Console instance variables: ",
        "\t#> int newglobal"};
    const std::vector<std::string> functions{
        "[INFO] Global functions: ", "\t> void Note(const string&in)",
        "[INFO] Console instance functions: ", "\t> int Doubled(int)"};

    const auto [command, expected] = GENERATE_REF(table<std::string, std::vector<std::string>>({
        {"PRINTVAR", variables},
        {">LISTVAR", variables},
        {"PRINTFUNC", functions},
        {">LISTFUNC", functions},
    }));

    CAPTURE(command);
    CHECK(console.Run(command) == 0);
    for (const auto& line : expected) {
        CAPTURE(line);
        CHECK(console.Logged(line));
    }
}

TEST_CASE("Lines ending in a backslash run together with the line that completes them",
          "[script][console]") {
    ConsoleFixture console;

    SECTION("the kept lines run once, joined by line feeds") {
        CHECK(console.Run("NoteNumber(1 +\\") == 2);
        CHECK(console.Run("  20 + \\  ") == 2);
        CHECK(ScriptFixture::Notes.empty());
        CHECK(console.Run("300);") == 0);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"321"});

        CHECK(console.Run("int broken = \\") == 2);
        CHECK(console.Run("nonsense;") == 1);
        CHECK(console.Logged("Error in: int broken = \nnonsense;"));

        // Nothing is left over from either statement
        CHECK(console.Run("Note('next');") == 0);
        CHECK(ScriptFixture::Notes.back() == "next");
    }

    SECTION("keywords and custom commands leave kept lines alone") {
        CHECK(console.Run("NoteNumber(1000 +\\") == 2);
        CHECK(console.Run("help") == 0);
        CHECK(console.Run(">ADDVAR int tail = 7") == 0);
        CHECK(console.Run("tail);") == 0);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"1007"});
    }
}

TEST_CASE("Code nested past the stack is refused wherever the console reads code",
          "[script][console]") {
    ConsoleFixture console;
    REQUIRE(console.Run("ADDFUNC void Kept(int value) { NoteNumber(value); }") == 0);

    SECTION("a declaration to delete by") {
        CHECK(console.Run("DELFUNC void Kept(" + Repeated("array<", 60000) + "int" +
                          Repeated(">", 60000) + ")") == 1);
        CHECK(console.LoggedContaining(EndedOnTheCode));
        CHECK(console.Logged(Said("Function not found, if you tried with just the name try full "
                                  "declaration \n\"int func(int arg1, int arg2)\"")));
    }

    SECTION("a command continued over standard-input lines") {
        CHECK(console.Run("Kept(\\") == 2);
        for (int line = 0; line < 300; ++line)
            REQUIRE(console.Run(std::string(190, '(') + "\\") == 2);
        CHECK(console.Run("1);") == 1);
        CHECK(console.LoggedContaining(EndedOnTheCode));
        CHECK(console.Logged(Said("The line was not run")));
    }

    // The console goes on, and deep code that the compiler takes runs
    CHECK(console.Run("Kept(" + Repeated("(", 250) + "1" + Repeated(")", 250) + ");") == 0);
    CHECK(console.Run("Kept(1" + Repeated(" + 1", 1000) + ");") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"1", "1001"});
}

TEST_CASE("A continued command past its bound is dropped with one line and the console reads on",
          "[script][console][threading]") {
    ConsoleFixture console;

    // Lines as standard input hands them over, fed through a pipe: a command continued over
    // lines of 190 bytes that count one each, up to the bytes asked for, then a line of its own
    int ends[2];
    REQUIRE(pipe(ends) == 0);
    const auto feed = [&ends](size_t bytes) {
        const std::string line = "n += 1;" + std::string(180, ' ') + "\\\n";
        size_t written = 0;
        const auto write = [&ends, &written](const std::string& text) {
            written += text.size();
            return ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        };
        bool sound = write("int n = 0;\\\n");
        while (sound && written + line.size() < bytes)
            sound = write(line);
        return sound && write("NoteNumber(n);\n") && write("NoteNumber(7);\n");
    };

    const size_t bytes = GENERATE(ScriptConsole::MAX_CONTINUED_COMMAND - 1024, 4 * 1024 * 1024);
    CAPTURE(bytes);

    // The lines run on this thread, as the engine runs them on its main thread
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    ConsoleInput input(ends[0]);
    REQUIRE(input.Init(
        [&](const std::string& line) {
            const std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
            arrived.notify_one();
            return true;
        },
        false));

    const size_t mark = TestLog().Mark();
    std::future<bool> writer = std::async(std::launch::async, feed, bytes);
    bool seen = false;
    while (!seen) {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, std::chrono::seconds(60), [&] { return !lines.empty(); }))
            break;
        const std::string line = std::move(lines.front());
        lines.pop_front();
        guard.unlock();
        console.Console.RunConsoleCommand(line);
        seen = line == "NoteNumber(7);\n";
    }
    // The writer returns before its end of the pipe closes
    const bool written = seen && writer.get();
    close(ends[1]);
    input.Release(true);
    close(ends[0]);
    REQUIRE(seen);
    CHECK(written);

    const std::string dropped =
        Said("A command continued over lines ending in a backslash grew past 65536 bytes and is "
             "dropped, with its lines up to the first that does not end in one");
    size_t drops = 0;
    for (const auto& line : TestLog().LinesSince(mark))
        drops += line == dropped ? 1 : 0;

    if (bytes < ScriptConsole::MAX_CONTINUED_COMMAND) {
        // Under the bound the command runs whole
        CHECK(drops == 0);
        CHECK(ScriptFixture::Notes.size() == 2);
        CHECK(ScriptFixture::Notes.back() == "7");
    } else {
        CHECK(drops == 1);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"7"});
        CHECK_FALSE(TestLog().HasLineContaining("Error in: ", mark));
    }
}

TEST_CASE("A script exception is printed and the console goes on", "[script][console]") {
    ConsoleFixture console;

    CHECK(console.Run("int[] values(2);\\") == 2);
    CHECK(console.Run("values[5] = 1;") == 1);
    CHECK(console.LoggedContaining("[ERROR] [CONSOLE][SCRIPT][EXCEPTION] Index out of bounds"));
    CHECK(console.Logged(
        Said("Command caused an exception, more info is in the log, \ndepending on the exception "
             "it may or may not have been your command, \nbut rather a bug in someone else's "
             "code...")));

    CHECK(console.Run("Note('still here');") == 0);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"still here"});
}

TEST_CASE("exit, quit and q ask the application to close", "[script][console]") {
    ConsoleFixture console;
    const std::string word = GENERATE("exit", "quit", " q ");
    CAPTURE(word);

    {
        TestApplication application;
        CHECK(console.Run(word) == 0);
        CHECK(console.Logged(Said("Marking the program as closing")));
        CHECK(application.CloseRequested());
    }

    CHECK(console.Run(word) == 0);
    CHECK(console.Logged("[WARNING] ScriptConsole: there is no application to close"));
}

TEST_CASE("Empty lines get a hint from the sixth on", "[script][console]") {
    ConsoleFixture console;
    const std::string hint =
        Said("You seem to be spamming empty lines, maybe you'd like to close the console? "
             "\"quit\" \nor \"help\" might help you on your quest.");

    for (int line = 1; line <= 7; ++line) {
        CAPTURE(line);
        CHECK(console.Run(" ") == 1);
        CHECK(console.Logged(Said("Invalid command format, empty command")));
        CHECK(console.Logged(hint) == (line >= 6));
    }
}

TEST_CASE("A released console deletes its module and runs nothing", "[script][console]") {
    IDFactory ids;
    ScriptFixture scripts;
    ScriptConsole console;

    CHECK_FALSE(console.Init(nullptr));

    REQUIRE(console.Init(&scripts.Executor));
    REQUIRE(console.RunConsoleCommand(">ADDVAR int value = 1") == 0);
    // The console's module has the factory's first id
    REQUIRE_FALSE(scripts.Executor.GetModule(1).expired());

    console.Release();
    CHECK(scripts.Executor.GetModule(1).expired());

    const size_t mark = TestLog().Mark();
    CHECK(console.RunConsoleCommand("Note('value');") == 1);
    CHECK(TestLog().HasLineContaining("ScriptConsole: the console module is not available", mark));
    CHECK(ScriptFixture::Notes.empty());
}
