/*
 * Runs script lines against the array, grid, string and other add-ons and checks that bad indexes
 * and sizes end in a script exception, with the engine still usable. Rows of a table go through
 * AddonFixture twice, inside a module's function and as console lines, and report through
 * functions that append to the static ScriptFixture::Notes, which has to be cleared before each
 * run. Further cases look at the exact size bound, the cost of growth, the total memory of scripts
 * and the replacement of add-on declarations. The last part sorts arrays of objects, handles and
 * plain values, including comparisons that fail or change the array.
 */
#include "Script/AddonRegistration.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptContainerSizes.h"

#include "Common/Exceptions.h"
#include "Handlers/IDFactory.h"

#include "Support/ChildProcess.h"
#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <chrono>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// Takes 64 bits so that signed results such as -1 and unsigned lengths both reach the notes
// unchanged.
void Result(int64_t value) {
    ScriptFixture::Notes.push_back(std::to_string(value));
}

//! Notes an array<int> as its length, a colon and its elements
void Show(const CScriptArray& values) {
    std::string shown = std::to_string(values.GetSize()) + ":";
    // At gives an untyped pointer to the element. The cast to int holds because Show is registered
    // for array<int>. Four elements show as "4:1,2,3,4" and an empty array as "0:".
    for (asUINT i = 0; i < values.GetSize(); ++i)
        shown += (i ? "," : "") + std::to_string(*static_cast<const int*>(values.At(i)));
    ScriptFixture::Notes.push_back(shown);
}

//! Script lines run as console lines and as the body of a module's function, on one executor
//! with "void Result(int64)" and "void Show(const array<int> &in)" that note what they are given
struct AddonFixture {
    // The functions are registered before a module is compiled or a console line is run. Both use
    // the same executor, so one registration serves the two.
    AddonFixture() {
        asIScriptEngine* engine = Scripts.Executor.GetASEngine();
        REQUIRE(engine->RegisterGlobalFunction("void Result(int64 value)", asFUNCTION(Result),
                                               asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void Show(const array<int> &in values)",
                                               asFUNCTION(Show), asCALL_CDECL) >= 0);
        REQUIRE(Console.Init(&Scripts.Executor));
    }
    // The console was given the executor of Scripts, so it is released while that executor still
    // exists.
    ~AddonFixture() { Console.Release(); }

    //! Runs the code in a module's function, in a try block followed by a line that notes "next"
    std::vector<std::string> RunInModule(const std::string& code) {
        // The notes are static and would otherwise still hold those of the previous run.
        ScriptFixture::Notes.clear();
        auto module = Scripts.Module("void Run() {\n"
                                     "    try {\n" +
                                     code +
                                     "\n"
                                     "    } catch {\n"
                                     "        NoteException();\n"
                                     "    }\n"
                                     "    Note('next');\n"
                                     "}\n");
        ScriptRunningSetup setup("Run");
        // Success even for lines that throw, because the script catches the exception itself and
        // goes on to note "next".
        CHECK(Scripts.Executor.RunScript<void>(module, setup).Status ==
              SCRIPT_CALL_STATUS::Success);
        // The table makes a module for each row; deleting it here keeps them from piling up in the
        // shared engine.
        Scripts.Executor.DeleteModule(module.get());
        return ScriptFixture::Notes;
    }

    // Members are built in this order and destroyed in reverse, so the console goes before the
    // scripts it uses, and Ids outlives both.
    IDFactory Ids;
    ScriptFixture Scripts;
    ScriptConsole Console;
};

//! A line, what it notes, and the script exception it ends with (empty for none); the notes
//! before an exception are the same from both places
struct Case {
    // Has to declare whatever it uses, since it runs by itself in a function body and on the
    // console.
    std::string Code;
    // Compared exactly on the console; in a module the comparison is by beginning, as SameNotes
    // explains.
    std::vector<std::string> Notes;
    // Only the beginning of the text is needed, because some messages go on to name the bound.
    std::string Exception;
};

// Put in front of a row's code to give it a new array of four elements; the trailing space
// separates the two.
const std::string Four = "array<int> a = {1, 2, 3, 4}; ";
// insertAt accepts an index equal to the length, so 4 appends to four elements and 5 throws. A
// sort of fewer than two elements ignores its start: sortDesc(4294967295, 1) changes nothing,
// while the same start with a count of 2 throws.
const std::string OutOfBounds = "Index out of bounds";
// The limit is on bytes, not elements: 16777217 ints of 4 bytes come to 67108868 bytes and are
// refused. Copies of a value count with what it holds, so 20 copies of an array of 1000000 ints
// are 80 MB and too large, though each one alone would fit.
const std::string LargeArray = "Too large array size";
// Width times height must not be taken in 32 bits: 65536 * 65537 would wrap to 65536 cells, far
// fewer than the indexes then allow. A side of 4294967295 is refused even when the other is 0 and
// the grid would have no cells.
const std::string LargeGrid = "Too large grid size";
// Applies to resize, +, += , insert and join alike. Doubling a one-character string notes its
// lengths up to 67108864, and the next doubling is refused. Where a row catches the exception, the
// length it then notes is the one from before the call.
const std::string LargeString = "Too large string size";
//! What the translation of a standard exception thrown by the string add-on begins with
const std::string FromTheAddon = "Caught (unknown type) application exception";

// Many arguments are 2147483648 or 4294967295, where signed and unsigned 32-bit arithmetic turn
// over: an end computed as 1 + 4294967295 would wrap to 0. removeRange cuts a count that runs past
// the end, so (1, 4294967295) on four elements keeps just the first. A start of 4, equal to the
// length, removes nothing, and 5 throws. The sorts don't cut: sortAsc(3, 2) throws. Lookups don't
// throw at all: find and findByRef answer -1 for a start past the end, whereas the index operator
// throws.
const std::vector<Case> Cases{
    // The lines that wrote or read out of bounds or ended the program
    {Four + "a.removeRange(1, 4294967295); Show(a);", {"1:1"}, ""},
    {Four + "a.sortAsc(2147483648, 3);", {}, OutOfBounds},
    {Four + "a.sortDesc(4294967295, 2);", {}, OutOfBounds},
    {"grid<int> g(1, 1); g.resize(65536, 65537); g[60000, 3] = 7;", {}, LargeGrid},
    {"grid<int> g(65536, 65536); g[5000, 5000] = 7;", {}, LargeGrid},
    {"array<int> a(1073741821);", {}, LargeArray},
    {"array<double> a(536870910);", {}, LargeArray},
    {"array<int8> b; b.resize(2147483648);", {}, LargeArray},
    // resize and reserve
    {Four + "a.resize(0); Show(a);", {"0:"}, ""},
    {Four + "a.resize(6); Show(a);", {"6:1,2,3,4,0,0"}, ""},
    {Four + "a.resize(2147483648);", {}, LargeArray},
    {Four + "a.resize(4294967295);", {}, LargeArray},
    {"array<int> a; a.resize(16777217);", {}, LargeArray},
    {Four + "a.reserve(0); Show(a);", {"4:1,2,3,4"}, ""},
    {Four + "a.reserve(4294967295);", {}, LargeArray},
    // insertAt, insertLast
    {Four + "a.insertAt(0, 9); Show(a);", {"5:9,1,2,3,4"}, ""},
    {Four + "a.insertAt(4, 9); Show(a);", {"5:1,2,3,4,9"}, ""},
    {Four + "a.insertAt(5, 9);", {}, OutOfBounds},
    {Four + "a.insertAt(2147483648, 9);", {}, OutOfBounds},
    {Four + "a.insertAt(4294967295, 9);", {}, OutOfBounds},
    {Four + "a.insertAt(2, a); Show(a);", {"8:1,2,1,2,3,4,3,4"}, ""},
    {Four + "a.insertAt(4294967295, a);", {}, OutOfBounds},
    {Four + "a.insertLast(5); Show(a);", {"5:1,2,3,4,5"}, ""},
    // removeAt, removeLast, removeRange
    {Four + "a.removeAt(0); Show(a);", {"3:2,3,4"}, ""},
    {Four + "a.removeAt(3); Show(a);", {"3:1,2,3"}, ""},
    {Four + "a.removeAt(4);", {}, OutOfBounds},
    {Four + "a.removeAt(2147483648);", {}, OutOfBounds},
    {Four + "a.removeAt(4294967295);", {}, OutOfBounds},
    {"array<int> e; e.removeLast();", {}, OutOfBounds},
    {Four + "a.removeRange(0, 0); Show(a);", {"4:1,2,3,4"}, ""},
    {Four + "a.removeRange(0, 4); Show(a);", {"0:"}, ""},
    {Four + "a.removeRange(3, 1); Show(a);", {"3:1,2,3"}, ""},
    {Four + "a.removeRange(4, 1); Show(a);", {"4:1,2,3,4"}, ""},
    {Four + "a.removeRange(5, 1);", {}, OutOfBounds},
    {Four + "a.removeRange(4294967295, 1);", {}, OutOfBounds},
    {Four + "a.removeRange(2147483648, 2147483648);", {}, OutOfBounds},
    // sortAsc, sortDesc, reverse
    {Four + "a.sortDesc(0, 4); Show(a);", {"4:4,3,2,1"}, ""},
    {"array<int> d = {4, 3, 2, 1}; d.sortAsc(1, 3); Show(d);", {"4:4,1,2,3"}, ""},
    {Four + "a.sortDesc(3, 1); a.sortDesc(0, 0); a.sortDesc(4294967295, 1); Show(a);",
     {"4:1,2,3,4"},
     ""},
    {Four + "a.sortAsc(3, 2);", {}, OutOfBounds},
    {Four + "a.sortAsc(1, 4294967295);", {}, OutOfBounds},
    {Four + "a.sortAsc(2147483648, 2147483648);", {}, OutOfBounds},
    // Arrays of other numbers, whole and in part
    {"array<int8> b = {3, -1, 2, -7}; b.sortAsc(); Note(b[0] + ',' + b[1] + ',' + b[2] + ',' + "
     "b[3]);",
     {"-7,-1,2,3"},
     ""},
    {"array<uint64> u = {3, 18446744073709551615, 1}; u.sortDesc(); Note(u[0] + ',' + u[1] + "
     "',' + u[2]);",
     {"18446744073709551615,3,1"},
     ""},
    {"array<double> d = {2.5, -1, 0, 7}; d.sortDesc(1, 3); Note(d[0] + ',' + d[1] + ',' + d[2] + "
     "',' + d[3]);",
     {"2.5,7,0,-1"},
     ""},
    {"array<bool> t = {true, false, true}; t.sortAsc(); Note(t[0] + ',' + t[1] + ',' + t[2]);",
     {"false,true,true"},
     ""},
    {Four + "a.reverse(); Show(a);", {"4:4,3,2,1"}, ""},
    {"array<int> e; e.reverse(); Show(e);", {"0:"}, ""},
    // find, findByRef, the index
    {Four + "Result(a.find(0, 1)); Result(a.find(3, 4)); Result(a.find(4, 1)); "
            "Result(a.find(2147483648, 1)); Result(a.find(4294967295, 1));",
     {"0", "3", "-1", "-1", "-1"},
     ""},
    {Four + "array<array<int>@> h = {@a, @a}; Result(h.findByRef(1, a)); "
            "Result(h.findByRef(2, a)); Result(h.findByRef(4294967295, a));",
     {"1", "-1", "-1"},
     ""},
    {Four + "Result(a[0]); Result(a[3]); a[4] = 1;", {"1", "4"}, OutOfBounds},
    {Four + "a[2147483648] = 1;", {}, OutOfBounds},
    {Four + "a[4294967295] = 1;", {}, OutOfBounds},
    // the constructors
    {"array<int> a(0); Show(a);", {"0:"}, ""},
    {"array<int> a(3, 7); Show(a);", {"3:7,7,7"}, ""},
    {"array<int> a = {}; Show(a);", {"0:"}, ""},
    {"array<int> a(2147483648);", {}, LargeArray},
    {"array<int> a(4294967295, 1);", {}, LargeArray},
    {"string s = 'ab'; array<string> b(3, s); Result(b.length()); Result(b[2].length());",
     {"3", "2"},
     ""},
    {Four + "array<array<int>> n(3, a); Result(n[2][3]);", {"4"}, ""},
    // Copies of a value count with what the value holds: 100 strings of a million characters
    {"string s; s.resize(1000000); array<string> b(100, s);", {}, LargeArray},
    {"string s; s.resize(1000000); grid<string> g(10, 10, s);", {}, LargeGrid},
    {"array<int> a(1000000); array<array<int>> n(20, a);", {}, LargeArray},
    // grid
    {"grid<int> g; Result(g.width()); Result(g.height());", {"0", "0"}, ""},
    {"grid<int> g(2, 3); g[1, 2] = 5; Result(g[1, 2]); g[2, 0] = 1;", {"5"}, OutOfBounds},
    {"grid<int> g(2, 3); g[0, 3] = 1;", {}, OutOfBounds},
    {"grid<int> g(2, 3); g[4294967295, 0] = 1;", {}, OutOfBounds},
    {"grid<int> g(2, 3); g[0, 2147483648] = 1;", {}, OutOfBounds},
    {"grid<int> g(4294967295, 4294967295);", {}, LargeGrid},
    {"grid<int> g(65536, 65537);", {}, LargeGrid},
    {"grid<int> g(0, 4294967295);", {}, LargeGrid},
    {"grid<int> g(2, 2, 9); Result(g[1, 1]);", {"9"}, ""},
    {"grid<int> g(2, 2, 9); g.resize(3, 1); Result(g.width()); Result(g[1, 0]); Result(g[2, 0]);",
     {"3", "9", "0"},
     ""},
    {"grid<int> g(2, 2); g.resize(0, 0); Result(g.width());", {"0"}, ""},
    // The add-on leaves new cells of numbers as the memory was, which scripts must not read
    {"array<int> old(100000, -7); old.resize(0); grid<int> g(64, 64, 9); g.resize(128, 96); "
     "grid<int> h(128, 96); int nines = 0; int others = 0; "
     "for (uint y = 0; y < 96; y++) for (uint x = 0; x < 128; x++) { "
     "if (g[x, y] == 9) nines++; else if (g[x, y] != 0) others++; if (h[x, y] != 0) others++; } "
     "Result(nines); Result(others);",
     {"4096", "0"},
     ""},
    {"grid<int> g(2, 2); g.resize(4294967295, 1);", {}, LargeGrid},
    {"grid<int> g(2, 2); g.resize(65536, 65536);", {}, LargeGrid},
    {"grid<int> g = {{1, 2}, {3, 4}}; Result(g[1, 0]); Result(g[0, 1]);", {"2", "3"}, ""},
    // string
    {"string s = 'abc'; s.resize(0); Result(s.length());", {"0"}, ""},
    {"string s = 'abc'; s.resize(5); Result(s.length()); Result(s[4]);", {"5", "0"}, ""},
    {"string s; s.resize(4294967295);", {}, LargeString},
    {"string s; s.resize(2147483648);", {}, LargeString},
    {"string s; s.resize(67108865);", {}, LargeString},
    // Appending past the bound is refused before the string changes: doubling, adding, inserting,
    // numbers either way
    {"string s = 'x'; for (int i = 0; i < 30; i++) { Result(s.length()); s += s; }",
     {"1",       "2",       "4",       "8",        "16",       "32",      "64",
      "128",     "256",     "512",     "1024",     "2048",     "4096",    "8192",
      "16384",   "32768",   "65536",   "131072",   "262144",   "524288",  "1048576",
      "2097152", "4194304", "8388608", "16777216", "33554432", "67108864"},
     LargeString},
    {"string s; s.resize(33554433); string t = s; try { s = s + t; } catch { Result(s.length()); } "
     "try { s.insert(0, t); } catch { Result(s.length()); } s += 'a'; Result(s.length()); "
     "string u = s + t;",
     {"33554433", "33554433", "33554434"},
     LargeString},
    {"string s; s.resize(67108864 - 8); try { s += 1.5e300; } catch { Result(s.length()); } "
     "try { s += -922337203685477580; } catch { Result(s.length()); } try { s = 1 + s; } "
     "catch { Result(s.length()); } try { s = s + true; } catch { Result(s.length()); } "
     "s += 'abc'; s = s; Result(s.length()); s += 7;",
     {"67108856", "67108856", "67108856", "67108856", "67108859"},
     LargeString},
    {"string s = 'abc'; s.insert(3, 'x'); Result(s.length()); s.insert(5, 'x');",
     {"4"},
     FromTheAddon},
    {"string s = 'abc'; s.insert(4294967295, 'x');", {}, FromTheAddon},
    {"string s = 'abc'; s.erase(4294967295, 1);", {}, FromTheAddon},
    {"string s = 'abc'; s.erase(3, 2147483647); Result(s.length());", {"3"}, ""},
    {"string s = 'abc'; Result(s.substr(4294967295, 2147483647).length()); "
     "Result(s.substr(2, 4294967295).length());",
     {"0", "1"},
     ""},
    {"string s = 'abc'; Result(s[2]); Result(s[3]);", {"99"}, "Out of range"},
    {"string s = 'abc'; Result(s[4294967295]);", {}, "Out of range"},
    {"string s = 'abc'; Result(s.findFirst('c', 4294967295)); Result(s.findLast('a', 2147483647));",
     {"-1", "0"},
     ""},
    {"array<string>@ p = 'a,b,,c'.split(','); Result(p.length()); Result(p[2].length()); "
     "Result(p[3].length());",
     {"4", "0", "1"},
     ""},
    {"array<string>@ p = ''.split(','); Result(p.length());", {"1"}, ""},
    {"array<string>@ p = 'abc'.split('');", {}, "Empty delimiter"},
    {"string t = ','; for (int i = 0; i < 21; i++) t += t; array<string>@ p = t.split(',');",
     {},
     LargeArray},
    {"array<string> p = {'a', 'b', 'c'}; Result(join(p, '--').length());", {"7"}, ""},
    {"array<string> e; Result(join(e, ',').length());", {"0"}, ""},
    {"string d; d.resize(1000000); array<string> p(100); string j = join(p, d);", {}, LargeString},
    // The other add-ons take no sizes or indexes; their extremes give sound results
    {"dictionary d = {{'a', 1}, {'b', 2}}; Result(d.getSize()); Result(d.getKeys().length()); "
     "d.delete('a'); Result(d.getSize());",
     {"2", "2", "1"},
     ""},
    {"datetime d(4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295); "
     "d += 9223372036854775807; d -= 9223372036854775807; Result(d.month > 0 ? 1 : 0);",
     {"1"},
     ""},
};

//! What a module notes for the case: its notes, its exception, then "next"
std::vector<std::string> NotedInModule(const Case& row) {
    // For the row that reads a[0] and a[3] and then writes a[4], the result is "1", "4", "Index
    // out of bounds", "next".
    std::vector<std::string> noted = row.Notes;
    if (!row.Exception.empty())
        noted.push_back(row.Exception);
    // Expected with or without an exception, since the line that notes it stands after the try
    // block.
    noted.push_back("next");
    return noted;
}

//! The exception texts that name a bound say it after the kind, so they are compared up to
//! their length
bool SameNotes(std::vector<std::string> noted, const std::vector<std::string>& expected) {
    // Comes first so that the loop can index both lists, and so that a missing or extra note
    // counts as a difference.
    if (noted.size() != expected.size())
        return false;
    for (size_t i = 0; i < noted.size(); ++i) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. "Too
        // large array size: it would hold more than ..." therefore matches "Too large array size",
        // while the same words further on in a text would not.
        if (noted[i].rfind(expected[i], 0) != 0)
            return false;
    }
    return true;
}

} // namespace

TEST_CASE("Add-on functions end a call with a script exception for what is out of range or too "
          "large, from a module and from the console, and the next line runs",
          "[script][addons]") {
    // One fixture serves the whole table, so each row also shows that the engine still works after
    // the exceptions of the rows before it.
    AddonFixture fixture;

    for (const Case& row : Cases) {
        INFO(row.Code);

        const std::vector<std::string> noted = fixture.RunInModule(row.Code);
        INFO("noted in a module: " << Catch::StringMaker<std::vector<std::string>>::convert(noted));
        CHECK(SameNotes(noted, NotedInModule(row)));

        // The module's run has left its notes, "next" among them, and the console run is compared
        // with the row's notes alone.
        ScriptFixture::Notes.clear();
        const size_t mark = TestLog().Mark();
        // The code runs here without a try block, so an exception ends the command: it appears in
        // the result and the log, not in the notes.
        const int result = fixture.Console.RunConsoleCommand(row.Code);
        CHECK(result ==
              (row.Exception.empty() ? ScriptConsole::RESULT_OK : ScriptConsole::RESULT_FAILED));
        CHECK(ScriptFixture::Notes == row.Notes);
        if (!row.Exception.empty())
            CHECK(TestLog().HasLineContaining("[SCRIPT][EXCEPTION] " + row.Exception, mark));
        // Shows that a failed command doesn't block the console. The note it adds is cleared in
        // the next pass.
        CHECK(fixture.Console.RunConsoleCommand("Note('next');") == ScriptConsole::RESULT_OK);
    }
}

TEST_CASE("A container exactly at the bound is made, and one element more is refused",
          "[script][addons]") {
    AddonFixture fixture;
    // The number of ints that fill the bound exactly, taken from the constant so that the test
    // follows a change to it.
    const uint64_t ints = MaxScriptContainerBytes / sizeof(int);

    // The array is made and its length noted; the append of one more int then throws. Here the
    // whole message is compared, with the bound it names.
    CHECK(fixture.RunInModule("array<int> a(" + std::to_string(ints) +
                              "); Result(a.length()); a.insertLast(1);") ==
          std::vector<std::string>{std::to_string(ints),
                                   "Too large array size: it would hold more than " +
                                       std::to_string(MaxScriptContainerBytes) + " bytes",
                                   "next"});
    // With one byte for each cell, 8192 * 8192 is 67108864 bytes. One more column adds 8192 cells
    // and is refused.
    const std::vector<std::string> grid =
        fixture.RunInModule("grid<int8> g(8192, 8192); Result(g.width()); g.resize(8193, 8192);");
    // Width, exception and "next". A requirement, because the lines below index the list.
    REQUIRE(grid.size() == 3);
    CHECK(grid[0] == "8192");
    CHECK(grid[1].rfind("Too large grid size", 0) == 0);
}

TEST_CASE("Adding one element at a time takes time in proportion to the elements",
          "[script][addons]") {
    // Growing by one element each time would copy about n * n / 2 elements, some 20 billion for
    // the first 200000 appends. The second loop inserts just before the last element, so a single
    // element has to move and the cost still lies in growing the buffer.
    AddonFixture fixture;
    // The add-on alone grows the buffer to the exact length each time: this took minutes
    CHECK(fixture.RunInModule("array<int> a; for (int i = 0; i < 200000; i++) a.insertLast(i); "
                              "for (int i = 0; i < 200000; i++) a.insertAt(a.length() - 1, i); "
                              "Result(a.length());") == std::vector<std::string>{"400000", "next"});
}

TEST_CASE("An add-on that no longer registers a declaration the engine replaces stops the start",
          "[script][addons]") {
    ScriptFixture scripts;
    // Names a declaration that the registration below doesn't make, which is the situation of an
    // add-on that has changed its signatures.
    const std::vector<AddonSubstitution> substitutions{
        {"", "void gone(int)", asSFuncPtr(), 0},
    };
    // Registers a different declaration, so the expected one is never met and its replacement
    // can't take place.
    const auto registration = [](asIScriptEngine* engine) {
        engine->RegisterGlobalFunction("void kept(int64)", asFUNCTION(Result), asCALL_CDECL);
    };
    // The message names both the add-on and the declaration, which is what a maintainer needs to
    // find the entry that no longer matches.
    CHECK_THROWS_WITH(
        RegisterAddon(scripts.Executor.GetASEngine(), "test", substitutions, registration),
        "The script add-on test no longer registers \"void gone(int)\", which the engine "
        "replaces");
}

// A line that kept arrays of 60 MB each in an array of handles took the game to gigabytes
TEST_CASE("Arrays kept in an array of handles end the call with a script exception once all "
          "scripts' arrays would pass their budget, from a module and the console, and the next "
          "line runs",
          "[.][script-memory]") {
    // The "[.]" tag hides this case from a normal run. It runs when chosen by its other tag, as
    // the child process below does.
    AddonFixture fixture;
    // Under the sanitizers each of these arrays takes a second or more to make: the time bound is
    // not what this is about
    fixture.Scripts.Executor.GetRunLimits().SetMaxRunTime(std::chrono::minutes(5));
    // One array is 15000000 * 4 = 60000000 bytes and stays under the bound for a single container.
    // A hundred of them would be 6 GB, so what stops the loop is the budget for all scripts
    // together.
    const std::string keep = "array<array<int>@> kept; for (int i = 0; i < 100; i++) "
                             "kept.insertLast(array<int>(15000000, 1));";
    // Measured after the fixture is built, so that what the engine itself holds doesn't count
    // against the checks below.
    const uint64_t before = ScriptMemoryInUse();
    // One megabyte of slack, far less than a single one of the arrays, so even one that was not
    // given back would show.
    constexpr uint64_t Kept = uint64_t{1} << 20;

    const std::vector<std::string> noted = fixture.RunInModule(keep);
    // The exception ends the loop before anything else is noted, which leaves its text and "next".
    REQUIRE(noted.size() == 2);
    CHECK(noted[0] == "Out of memory");
    CHECK(noted[1] == "next");
    // What the line made is given back, but for what the script library keeps of the code it
    // compiled (types, functions)
    CHECK(ScriptMemoryInUse() < before + Kept);

    const size_t mark = TestLog().Mark();
    CHECK(fixture.Console.RunConsoleCommand(keep) == ScriptConsole::RESULT_FAILED);
    CHECK(TestLog().HasLineContaining("[SCRIPT][EXCEPTION] Out of memory", mark));
    // An array of the same size fits again, so the failed runs have returned their share of the
    // budget.
    CHECK(fixture.RunInModule("array<int> a(15000000, 1); Result(a.length());") ==
          std::vector<std::string>{"15000000", "next"});
    CHECK(ScriptMemoryInUse() < before + Kept);
}

// Picks the hidden case above by its tag. The limit is 3 * 2^29 bytes, 1.5 GB, well below the 6 GB
// the line would take without a budget. It applies to a child process, so running into it doesn't
// end the other tests.
TEST_CASE("The arrays of all scripts stay within their budget, in a process of its own under a "
          "memory limit",
          "[script][addons]") {
    // Without the budget the line takes six gigabytes
    CheckPassesInNewProcessWithin("[script-memory]", size_t{3} << 29);
}

namespace {

//! The memory of scripts in megabytes, for a script
int64_t ScriptMegabytes() {
    // The shift divides by 2^20 and drops the rest, so a difference of two results can be off by
    // almost one megabyte.
    return static_cast<int64_t>(ScriptMemoryInUse() >> 20);
}

} // namespace

TEST_CASE("The objects of scripts and those that containers make for their elements count in the "
          "memory of scripts while they are held",
          "[script][addons]") {
    AddonFixture fixture;
    // Registered before the module below is compiled, because its code calls the function.
    REQUIRE(fixture.Scripts.Executor.GetASEngine()->RegisterGlobalFunction(
                "int64 ScriptMegabytes()", asFUNCTION(ScriptMegabytes), asCALL_CDECL) >= 0);
    // Taken before the module exists, so the last check covers the module's own memory as well as
    // its objects.
    const uint64_t before = ScriptMemoryInUse();

    // 20,000 objects of 64 numbers each (about 5 MB) kept in an array of handles, the same number
    // in a grid, and 20,000 strings made by an array for its elements: each counted while held
    auto module = fixture.Scripts.Module(
        "class Cell { array<int> unused; int64 a0, a1, a2, a3, a4, a5, a6, a7, b0, b1, b2, b3, b4, "
        "b5, b6, b7, c0, c1, c2, c3, c4, c5, c6, c7, d0, d1, d2, d3, d4, d5, d6, d7, e0, e1, e2, "
        "e3, e4, e5, e6, e7, f0, f1, f2, f3, f4, f5, f6, f7, g0, g1, g2, g3, g4, g5, g6, g7, h0, "
        "h1, h2, h3, h4, h5, h6, h7; }\n"
        "void Run() {\n"
        "    int64 start = ScriptMegabytes();\n"
        "    array<Cell@> cells;\n"
        "    for (int i = 0; i < 20000; i++) cells.insertLast(Cell());\n"
        "    Result(ScriptMegabytes() - start >= 10 ? 1 : 0);\n"
        "    grid<Cell> g(200, 100);\n"
        "    Result(ScriptMegabytes() - start >= 20 ? 1 : 0);\n"
        "    array<string> texts(200000);\n"
        "    Result(ScriptMegabytes() - start >= 25 ? 1 : 0);\n"
        "}\n");
    // A Cell holds 64 numbers of 8 bytes, so 20000 of them take 10240000 bytes, just under 10 MB;
    // the array member and the object's own overhead carry them past the first threshold. The grid
    // has 200 * 100 = 20000 more. The thresholds count from the same start, so each one also needs
    // the earlier containers to be still held.
    ScriptFixture::Notes.clear();
    ScriptRunningSetup setup("Run");
    CHECK(fixture.Scripts.Executor.RunScript<void>(module, setup).Status ==
          SCRIPT_CALL_STATUS::Success);
    // One note for each threshold: the handles, then the grid, then the strings.
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"1", "1", "1"});
    // The order matters: the module is deleted and the last pointer to it dropped before the
    // collector runs, so that what the module still referred to can be freed. GarbageCollect does
    // a full cycle by default.
    fixture.Scripts.Executor.DeleteModule(module.get());
    module.reset();
    fixture.Scripts.Executor.GetASEngine()->GarbageCollect();
    // Back to the starting level within one megabyte, while the containers had taken more than
    // twenty.
    CHECK(ScriptMemoryInUse() < before + (uint64_t{1} << 20));
}

namespace {

//! Classes with opCmp (P's compares by its value only, which shows a stable order), one without,
//! and what their arrays hold as text
const std::string SortedClasses = R"(
class V { int v; V() {} V(int x) { v = x; } int opCmp(const V &in o) const { return v - o.v; } }
class P { int v; int tag; P(int x, int t) { v = x; tag = t; }
    int opCmp(const P &in o) const { return v - o.v; } }
class W { int v; W(int x) { v = x; }
    int opCmp(const W &in o) const { return v * o.v == 0 ? 1 / (v * o.v) : v - o.v; } }
class N {}
array<V@> g;
array<string> ws;
string Values(const array<V> &in a) {
    string s; for (uint i = 0; i < a.length(); i++) s += (i > 0 ? ',' : '') + a[i].v; return s; }
string Handles(const array<V@> &in a) {
    string s;
    for (uint i = 0; i < a.length(); i++) s += (i > 0 ? ',' : '') + (a[i] is null ? 'null' : '' + a[i].v);
    return s; }
string Tags(const array<P@> &in a) {
    string s; for (uint i = 0; i < a.length(); i++) s += (i > 0 ? ',' : '') + a[i].tag; return s; }
string Words(const array<string> &in a) { return join(a, ','); }
)";

//! A sort and what the function notes; an exception notes its text
struct SortCase {
    // Placed in a try block inside Run, after the classes and helpers above, so it can use them
    // directly.
    std::string Code;
    // Compared exactly, including the texts of exceptions.
    std::vector<std::string> Notes;
};

// Null handles sort before all values going up and after them going down. A sort by a less
// function takes start and count, but a start past the end does nothing where sortAsc throws.
// Traced for {4, 3, 2, 1, 0}: sorting three from index 1 gives 4, 1, 2, 3, 0; sorting from index 3
// gives 4, 1, 2, 0, 3; a start of 9 changes nothing, hence "41203". W divides by zero when it is
// compared with a zero value, and "301" shows the old order.
const std::vector<SortCase> SortCases{
    // Objects and handles by opCmp, whole and in part, ascending and descending
    {"array<V> a = {V(3), V(1), V(2)}; a.sortAsc(); Note(Values(a)); a.sortDesc(); "
     "Note(Values(a));",
     {"1,2,3", "3,2,1"}},
    {"array<V> a = {V(5), V(3), V(4), V(1)}; a.sortAsc(1, 2); Note(Values(a));", {"5,3,4,1"}},
    {"array<V@> h = {V(2), null, V(1), null, V(3)}; h.sortAsc(); Note(Handles(h)); h.sortDesc(); "
     "Note(Handles(h));",
     {"null,null,1,2,3", "3,2,1,null,null"}},
    {"array<V@> h = {V(5), V(3), null, V(1), V(0)}; h.sortAsc(1, 3); Note(Handles(h));",
     {"5,null,1,3,0"}},
    {"array<V@> h = {V(5), V(3)}; h.sortAsc(1, 2);", {"Index out of bounds"}},
    // Equal elements keep their order
    {"array<P@> p = {P(1, 0), P(0, 1), P(1, 2), P(0, 3)}; p.sortAsc(); Note(Tags(p)); "
     "p.sortDesc(); Note(Tags(p));",
     {"1,3,0,2", "0,2,1,3"}},
    {"array<string> s = {'b', 'c', 'a', 'b'}; s.sortDesc(); Note(Words(s));", {"c,b,b,a"}},
    // A failed comparison ends the sort with the array as it was
    {"array<W@> w = {W(3), W(0), W(1)}; try { w.sortAsc(); } catch { NoteException(); } "
     "Note('' + w[0].v + w[1].v + w[2].v);",
     {"Divide by zero", "301"}},
    {"array<N@> n = {N(), N()}; n.sortAsc();", {"Type 'N' does not have a matching opCmp method"}},
    // By a less function: handles, objects, numbers and strings, in part
    {"array<V@> h = {V(2), V(1), V(3)}; h.sort(function(a, b) { return a.v > b.v; }); "
     "Note(Handles(h));",
     {"3,2,1"}},
    {"array<V> a = {V(2), V(1), V(3)}; a.sort(function(a, b) { return a.v < b.v; }); "
     "Note(Values(a));",
     {"1,2,3"}},
    {"array<int> n = {4, 3, 2, 1, 0}; n.sort(function(a, b) { return a < b; }, 1, 3); "
     "n.sort(function(a, b) { return a < b; }, 3); n.sort(function(a, b) { return a < b; }, 9); "
     "Note('' + n[0] + n[1] + n[2] + n[3] + n[4]);",
     {"41203"}},
    {"array<string> s = {'b', 'c', 'a'}; s.sort(function(a, b) { return a < b; }); "
     "Note(Words(s));",
     {"a,b,c"}},
    {"array<V@> h = {V(2), null, V(1)}; try { h.sort(function(a, b) { return a.v < b.v; }); } "
     "catch { NoteException(); } Note(Handles(h));",
     {"Null pointer access", "2,null,1"}},
    // A less function that changes the array
    {"g = {V(2), V(1), V(3)}; g.sort(function(a, b) { g.removeLast(); return a.v < b.v; });",
     {"The array was changed while it was sorted"}},
    {"g = {V(2), V(1), V(3)}; g.sort(function(a, b) { @g[0] = V(9); return a.v < b.v; });",
     {"The array was changed while it was sorted"}},
    // ... and frees the values it compares: the sort compares copies of its own
    {"ws = {'b', 'c', 'a', 'd'}; ws.sort(function(a, b) { ws.resize(0); return a < b; });",
     {"The array was changed while it was sorted"}},
};

} // namespace

TEST_CASE("Arrays of objects and handles sort by opCmp or a less function, stably, and a "
          "comparison that fails leaves the array as it was",
          "[script][addons]") {
    // No console is needed here; each row runs in a module of its own.
    ScriptFixture fixture;
    for (const SortCase& row : SortCases) {
        INFO(row.Code);
        ScriptFixture::Notes.clear();
        // The classes are compiled again for each row, so the globals g and ws start out empty and
        // a row that empties or overwrites them can't affect the next.
        auto module = fixture.Module(SortedClasses + "void Run() { try { " + row.Code +
                                     " } catch { NoteException(); } }");
        // A row that doesn't compile stops the test here; otherwise the run below would fail
        // without showing why.
        REQUIRE(module->GetModule() != nullptr);
        ScriptRunningSetup setup("Run");
        // The script catches its own exceptions, so a run that reports anything else has failed
        // outside the tested line.
        CHECK(fixture.Executor.RunScript<void>(module, setup).Status ==
              SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == row.Notes);
        // Removes the module with its globals before the next row compiles the same class names
        // again.
        fixture.Executor.DeleteModule(module.get());
    }
}
