/*
 * Exercises the life of a script module: gathering segments from text or files, resolving
 * includes, building, reloading under a new name, finding listener functions and discarding.
 * Adding a segment just marks the module for building; GetModule or a call into the script then
 * compiles it, and a failed first build gives null where a failed reload keeps the old code. Cases
 * with files run inside a temporary folder and drive the file watcher by a clock they move
 * themselves. The later cases feed the compiler code it cannot survive and check that the build is
 * refused while the test program carries on.
 */
#include "Script/ScriptModule.h"

#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Script/ModuleScriptBuilder.h"
#include "Script/ScriptArgumentsProvider.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptScript.h"

#include "Support/ChildProcess.h"
#include "Support/ScriptFixture.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

// A count of zero or less gives an empty string.
std::string Repeated(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

//! Runs a function of the module that returns an int; -1 when the call fails
int RunInt(ScriptExecutor& executor, const std::shared_ptr<ScriptModule>& module,
           const std::string& function) {
    ScriptRunningSetup setup(function);
    // Several cases call functions that are expected to fail, for instance while a broken file
    // waits for its correction, so these calls are made without error reports.
    setup.ReportErrors = false;
    const auto result = executor.RunScript<int>(module, setup);
    return result.Status == SCRIPT_CALL_STATUS::Success ? result.Value : -1;
}

//! A data folder with scripts, indexed, with file watching on a clock that the test moves. The
//! test runs inside the folder.
class ModuleFileFixture : public ScriptFixture {
public:
    // The watcher reads its time through the lambda, so it moves on when a test changes ClockTime
    // and not with real time.
    ModuleFileFixture()
        : Folder("ScriptModule"), Inside(Folder.Path().string()),
          Watcher([this] { return ClockTime; }) {
        // The paths are relative and land in the temporary folder, because Inside has already
        // switched the working folder when the constructor body runs.
        std::filesystem::create_directories("Data/Scripts/lib");
        std::filesystem::create_directories("inc");
        WriteWholeFile("Data/Scripts/lib/helpers.as", "int helper() { return 20; }\n");
        WriteWholeFile("inc/near.as", "int near() { return 3; }\n");
        WriteWholeFile("Data/Scripts/main.as", "int main() { return 1; }\n");

        // The index is set up after the files are written, so that it can find helpers.as by its
        // bare name.
        REQUIRE(Index.Init(&TestLog()));
        REQUIRE(Watcher.Init());
    }

    // Runs before the members and the base with its executor are destroyed, so the watcher is shut
    // down while what it may still refer to exists.
    ~ModuleFileFixture() { Watcher.Release(); }

    // The segment is added under its canonical path, the form in which log lines and included
    // files are compared later. The id is fixed at 100, and the cases call this once per fixture.
    std::shared_ptr<ScriptModule> FileModule(const std::string& path) {
        auto module = Executor.CreateNewModule("FileModule", path, 100).lock();
        REQUIRE(module->AddScriptSegmentFromFile(Canonical(path)));
        return module;
    }

    static std::string Canonical(const std::string& path) {
        // canonical() throws for a path that does not exist, so the file has to be written first.
        // The generic form uses forward slashes.
        return std::filesystem::canonical(path).generic_string();
    }

    //! Saves the way editors do, which reaches the watcher as one change
    static void Save(const std::string& path, const std::string& content) {
        // The new text is written under another name and then moved over the old file. The
        // replacement is a single step, so a file check cannot meet a half-written script.
        WriteWholeFile(path + ".new", content);
        std::filesystem::rename(path + ".new", path);
    }

    //! Runs file checks, each one second later on the watcher's clock, until the condition holds
    //! or a deadline that only a failing test reaches
    bool CheckUntil(const std::function<bool()>& condition) {
        // The deadline runs on real time, apart from the watcher's clock. The condition is tested
        // before the deadline, so one that already holds returns at once without a file check.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Moving the test clock a whole second on each pass gets the watcher past waits
            // measured on that clock, while the pass itself sleeps for a millisecond.
            ClockTime += 1s;
            Watcher.CheckFileStatus();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The order of these members matters. Folder must exist before Inside enters it, and on
    // destruction the working folder is left before the folder is removed. ClockTime comes before
    // Watcher, whose time callback reads it.
    TempFolder Folder;
    WorkingFolder Inside;
    FileSystem Index;
    IDFactory Ids;
    PreciseTimePoint ClockTime{};
    ResourceRefreshHandler Watcher;
};

//! Supplies default settings for the automatic calls around a reload
class TestProvider : public ScriptArgumentsProvider {
public:
    // Bond and Leave open the inherited bonding calls to the tests, so a case can decide when the
    // module has a provider.
    void Bond(ScriptModule* module) { _BondWithModule(module); }
    void Leave() { _LeaveBondBridge(); }

    // Both overrides return a new default setup on each call, and the caller owns it.
    std::unique_ptr<ScriptRunningSetup> GetParametersForInit() override {
        return std::make_unique<ScriptRunningSetup>();
    }
    std::unique_ptr<ScriptRunningSetup> GetParametersForRelease() override {
        return std::make_unique<ScriptRunningSetup>();
    }
};

} // namespace

TEST_CASE("Segments of one source that start within two lines are refused", "[script]") {
    ScriptFixture fixture;

    const auto [firstfile, firstline, secondfile, secondline, accepted] =
        GENERATE(table<std::string, int, std::string, int, bool>({
            {"a.as", 10, "a.as", 12, false},
            {"a.as", 10, "a.as", 8, false},
            {"a.as", 10, "a.as", 10, false},
            {"a.as", 10, "a.as", 13, true},
            {"a.as", 10, "a.as", 7, true},
            {"a.as", 10, "b.as", 10, true},
        }));
    CAPTURE(firstfile, firstline, secondfile, secondline);

    auto module = fixture.Executor.CreateNewModule("Segments", "segments", 1).lock();
    CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_EMPTY);
    REQUIRE(module->AddScriptSegment(firstfile, firstline, "int first() { return 1; }"));
    // Set by hand, without compiling anything, so the later check can tell a refused segment,
    // which leaves the state alone, from an accepted one, which asks for a new build.
    module->SetBuildState(SCRIPTBUILDSTATE_BUILT);

    CHECK(module->AddScriptSegment(secondfile, secondline, "int second() { return 2; }") ==
          accepted);
    CHECK(module->GetScriptSegmentCount() == (accepted ? 2u : 1u));
    CHECK(module->GetBuildState() ==
          (accepted ? SCRIPTBUILDSTATE_READYTOBUILD : SCRIPTBUILDSTATE_BUILT));
    // An index past the last segment gives null.
    CHECK(module->GetScriptSegment(5) == nullptr);
}

TEST_CASE("Segments compile at their start lines, and added segments join the module", "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Executor.CreateNewModule("Lines", "lines", 1).lock();

    SECTION("a module without segments has its empty engine module") {
        asIScriptModule* empty = module->GetModule();
        REQUIRE(empty != nullptr);
        CHECK(empty->GetFunctionCount() == 0);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_EMPTY);
    }

    SECTION("messages name the segment's own lines") {
        REQUIRE(module->AddScriptSegment("object.txt", 20, "void broken() {\n    int x = ;\n}"));
        const auto mark = TestLog().Mark();
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
        CHECK(TestLog().HasLineContaining(
            "[SCRIPT] [ERROR] object.txt (21, 13) : Expected expression value", mark));
        CHECK(TestLog().HasLineContaining("[ERROR] ScriptModule: GetModule: failed to build "
                                          "unbuilt module, " +
                                              module->GetInfoString(),
                                          mark));
    }

    SECTION("a segment added after a build compiles together with the earlier ones") {
        REQUIRE(module->AddScriptSegment("first.as", 1, "int first() { return 1; }"));
        // Builds the first segment alone. Adding the second one afterwards puts the module back to
        // ready-to-build, and the next call compiles both into one module, which is why second()
        // can call first().
        REQUIRE(module->GetModule());
        REQUIRE(module->AddScriptSegment("second.as", 1, "int second() { return first() + 1; }"));

        CHECK(RunInt(fixture.Executor, module, "first") == 1);
        CHECK(RunInt(fixture.Executor, module, "second") == 2);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_BUILT);
    }
}

TEST_CASE("Module names count up and take an R for each reload", "[script]") {
    ScriptFixture fixture;
    auto first = fixture.Executor.CreateNewModule("One", "names.as", 1).lock();
    auto second = fixture.Executor.CreateNewModule("Two", "names.as", 2).lock();

    // An engine name is made of the source, "_;" and a running number, followed by one R for each
    // successful reload.
    const std::string prefix = "names.as_;";
    REQUIRE(first->GetModuleName().rfind(prefix, 0) == 0);
    // stoi stops at the first character that is not a digit. The number depends on how many
    // modules were created before, so the case works with differences from it and not with fixed
    // values.
    const int number = std::stoi(first->GetModuleName().substr(prefix.size()));
    CHECK(second->GetModuleName() == prefix + std::to_string(number + 1));
    CHECK(first->GetInfoString() == "ScriptModule(1) One, from: names.as");

    REQUIRE(first->AddScriptSegment("names.as", 1, "int value() { return 5; }"));
    REQUIRE(first->GetModule());
    CHECK(first->ReLoadModuleCode());
    CHECK(first->ReLoadModuleCode());
    CHECK(first->GetModuleName() == prefix + std::to_string(number) + "RR");
    CHECK(RunInt(fixture.Executor, first, "value") == 5);

    // The engine keeps only the current module
    asIScriptEngine* engine = fixture.Executor.GetASEngine();
    // Both earlier names, the plain one and the one with a single R, must be gone from the engine,
    // or the code and globals of old builds would pile up with each reload.
    CHECK(engine->GetModule((prefix + std::to_string(number)).c_str(),
                            AngelScript::asGM_ONLY_IF_EXISTS) == nullptr);
    CHECK(engine->GetModule((prefix + std::to_string(number) + "R").c_str(),
                            AngelScript::asGM_ONLY_IF_EXISTS) == nullptr);
}

TEST_CASE("Files become segments by their canonical path", "[script]") {
    ModuleFileFixture fixture;
    auto module = fixture.Executor.CreateNewModule("Files", "files", 1).lock();
    const std::string main = ModuleFileFixture::Canonical("Data/Scripts/main.as");

    CHECK_FALSE(module->AddScriptSegmentFromFile("Data/Scripts/missing.as"));

    REQUIRE(module->AddScriptSegmentFromFile(main));
    CHECK(module->GetScriptSegment(0)->SourceFile == main);
    CHECK(module->GetScriptSegment(0)->StartLine == 1);
    CHECK_FALSE(module->AddScriptSegmentFromFile(main));

    // A path that exists but cannot be read is refused and reported, not added as empty code
    const auto mark = TestLog().Mark();
    CHECK_FALSE(module->AddScriptSegmentFromFile("Data/Scripts/lib"));
    CHECK(TestLog().HasLineContaining("ScriptModule: AddScriptSegmentFromFile: could not read "
                                      "file: " +
                                          ModuleFileFixture::Canonical("Data/Scripts/lib"),
                                      mark));
    // Three adds were refused here, the missing file, the repeated one and the folder, and none of
    // them left a segment behind.
    CHECK(module->GetScriptSegmentCount() == 1);

    CHECK(RunInt(fixture.Executor, module, "main") == 1);
}

TEST_CASE("Script paths resolve beside a folder, in the working folder or in the index",
          "[script]") {
    ModuleFileFixture fixture;

    // The first two rows are found beside the folder and in the working folder. The third names a
    // path that does not exist, and the index finds the file by its last part. The last two have
    // no match, as the extension counts too, and give an empty path.
    const auto [file, folder, expected] = GENERATE(table<std::string, std::string, std::string>({
        {"helpers.as", "Data/Scripts/lib", "Data/Scripts/lib/helpers.as"},
        {"inc/near.as", "Data/Scripts", "inc/near.as"},
        {"some/where/helpers.as", "", "Data/Scripts/lib/helpers.as"},
        {"helpers.txt", "", ""},
        {"absent.as", "Data/Scripts", ""},
    }));
    CAPTURE(file, folder);

    // The expected paths are made canonical just when there is one, since canonical() would throw
    // for a path that is not there.
    CHECK(ScriptModule::ResolvePathToScriptFile(file, folder, true) ==
          (expected.empty() ? "" : ModuleFileFixture::Canonical(expected)));
}

TEST_CASE("Includes resolve through the working folder and the index", "[script][filewatch]") {
    ModuleFileFixture fixture;
    WriteWholeFile("Data/Scripts/includer.as", "#include \"helpers.as\"\n"
                                               "#include \"inc/near.as\"\n"
                                               "int total() { return helper() + near(); }\n");
    // helpers.as is not beside the including file and is found through the index, while
    // inc/near.as is found from the working folder. Their values 20 and 3 add up to 23.
    auto module = fixture.FileModule("Data/Scripts/includer.as");

    CHECK(RunInt(fixture.Executor, module, "total") == 23);

    // An edit of an included file rebuilds the module
    ModuleFileFixture::Save("Data/Scripts/lib/helpers.as", "int helper() { return 40; }\n");
    // The included file was not added by the test, so the new value arrives only if the build put
    // it under watch as well. The total becomes 40 + 3 = 43.
    CHECK(fixture.CheckUntil([&] { return RunInt(fixture.Executor, module, "total") == 43; }));
}

TEST_CASE("A missing include fails the build, and correcting the file rebuilds it",
          "[script][filewatch]") {
    ModuleFileFixture fixture;
    const std::string path = "Data/Scripts/broken.as";
    WriteWholeFile(path, "#include \"nowhere.as\"\nint value() { return 1; }\n");
    auto module = fixture.FileModule(path);

    const auto mark = TestLog().Mark();
    CHECK(module->GetModule() == nullptr);
    CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
    CHECK(TestLog().HasLineContaining(
        "[ERROR] ScriptModule: IncludeCallback: couldn't resolve include (even with full "
        "search), file: nowhere.as included in: " +
            ModuleFileFixture::Canonical(path) + ", while compiling " + module->GetInfoString(),
        mark));

    // The module has no working build at this point, but its file is still watched, so a corrected
    // save is enough to get it built.
    ModuleFileFixture::Save(path, "int value() { return 2; }\n");
    // RunInt gives -1 while the module is still broken, which simply lets the wait go on to the
    // next file check.
    CHECK(fixture.CheckUntil([&] { return RunInt(fixture.Executor, module, "value") == 2; }));
    CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_BUILT);
}

TEST_CASE("Editing a module's file rebuilds it", "[script][filewatch]") {
    ModuleFileFixture fixture;
    auto module = fixture.FileModule("Data/Scripts/main.as");
    REQUIRE(RunInt(fixture.Executor, module, "main") == 1);
    // Kept to count reloads: a single R at the end of the name shows that the save was taken as
    // one change, not as several.
    const std::string name = module->GetModuleName();

    ModuleFileFixture::Save("Data/Scripts/main.as",
                            "int main() { return 2; }\nint added() { return 3; }\n");
    CHECK(fixture.CheckUntil([&] { return RunInt(fixture.Executor, module, "main") == 2; }));
    CHECK(RunInt(fixture.Executor, module, "added") == 3);
    CHECK(module->GetModuleName() == name + "R");

    SECTION("a save with a syntax error keeps the old code in use") {
        const auto mark = TestLog().Mark();
        ModuleFileFixture::Save("Data/Scripts/main.as", "int main( { return 3; }\n");
        // The result of main() stays 2 whether the reload has failed or has not been tried yet, so
        // the wait is for the log line of the failure.
        CHECK(fixture.CheckUntil([&] {
            return TestLog().HasLineContaining(
                "ScriptModule: FileChanged: failed to reload the module, " +
                    module->GetInfoString(),
                mark);
        }));
        CHECK(RunInt(fixture.Executor, module, "main") == 2);
        // A reload that fails does not add an R, since the old engine module stays in place under
        // its old name.
        CHECK(module->GetModuleName() == name + "R");
    }
}

TEST_CASE("Listener metadata names the functions that receive events", "[script]") {
    ScriptFixture fixture;
    // The functions cover a valid listener, a wrong name, a missing "@", another key, two blocks
    // on one function, a generic listener with and without a type, one event claimed twice, and
    // loose spacing with trailing text.
    auto module = fixture.Module(R"(
        [@Listener="OnInit"]
        int onInit() { return 1; }
        [@Listener="OnTik"]
        void misspelt() {}
        [Listener="OnTick"]
        void noAt() {}
        [@Other="OnTick"]
        void otherKey() {}
        [@Listener="OnHide"]
        [@Listener="OnShow"]
        void twoBlocks() {}
        [@Listener="Generic", @Type="ScoreUpdated"]
        void onScore() {}
        [@Listener="Generic"]
        void untyped() {}
        [@Listener="OnTick"]
        void firstTick() {}
        [@Listener="OnTick"]
        void secondTick() {}
        [ @Listener = 'OnRelease' rest of it ]
        void spaced() {}
    )",
                                 "listeners.as");

    const auto mark = TestLog().Mark();
    std::vector<std::shared_ptr<ValidListenerData>> listeners;
    module->GetListOfListeners(listeners);

    // The wrong event name is an error, and the missing "@" and the generic listener without a
    // type are warnings. The "@Other" key is passed over without a line.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] ScriptModule: ProcessMetadata: invalid Listener name, OnTik",
              "[WARNING] ScriptModule: unknown metadata: Listener=\"OnTick\"",
              "[WARNING] ScriptModule: ProcessMetadata: Generic listener has no type defined "
              "(expected declaration like \"[@Listener=\"Generic\", @Type=\"ScoreUpdated\"]\""});

    std::vector<std::string> found;
    for (const auto& listener : listeners) {
        found.push_back(listener->ListenerName + ":" + listener->Function->GetName() + ":" +
                        listener->GenericTypeName.value_or("-") + ":" + listener->RestOfMetadata);
    }
    // The list comes sorted by listener name. Of two functions for one event the later wins, so
    // OnTick goes to secondTick, and of two blocks on one function the first counts, so OnShow has
    // no listener. Text after the key and value is kept as the rest.
    CHECK(found == std::vector<std::string>{
                       "Generic:onScore:ScoreUpdated:",
                       "OnHide:twoBlocks:-:",
                       "OnInit:onInit:-:",
                       "OnRelease:spaced:-:rest of it",
                       "OnTick:secondTick:-:",
                   });

    const std::string scoreupdated = "ScoreUpdated";
    const std::string other = "Other";
    CHECK(module->DoesListenersContainSpecificListener("OnInit"));
    CHECK_FALSE(module->DoesListenersContainSpecificListener("OnShow"));
    CHECK(module->GetListeningFunctionName("", &scoreupdated) == "onScore");
    // Once a generic type is given, it decides the lookup and the event name is ignored: asking
    // for OnInit with this type still finds onScore.
    CHECK(module->GetListeningFunctionName("OnInit", &scoreupdated) == "onScore");
    CHECK_FALSE(module->DoesListenersContainSpecificListener("", &other));
    CHECK(module->GetListeningFunctionName("OnTick") == "secondTick");
    CHECK(module->GetListeningFunctionName("OnClick").empty());

    // The scan is made once per build
    const auto later = TestLog().Mark();
    listeners.clear();
    module->GetListOfListeners(listeners);
    CHECK(listeners.size() == 5);
    CHECK(TestLog().LinesSince(later).empty());
}

TEST_CASE("Metadata ahead of what is not a function is left unbound", "[script]") {
    ScriptFixture fixture;
    // Each text is put between two metadata blocks. The as<std::string> turns the literals into
    // strings, so the generator yields one type.
    const std::string ahead = GENERATE(as<std::string>{}, ";\n", "funcdef void Callback();\n",
                                       "import void elsewhere() from \"other\";\n",
                                       "int+ notAFunction() { return 1; }\n");
    CAPTURE(ahead);
    auto module = fixture.Module("[@Listener=\"OnInit\" [nested]]\n" + ahead +
                                 "[@Listener=\"OnTick\"]\nint value() { return 2; }\n");

    REQUIRE(module->GetModule() != nullptr);
    CHECK(RunFunction<int>(fixture, module, "value").Value == 2);
    CHECK(module->GetListeningFunctionName("OnTick") == "value");
    // The first block must not slide on to the next function. If it did, value() would be listed
    // for OnInit as well as for OnTick.
    CHECK_FALSE(module->DoesListenersContainSpecificListener("OnInit"));
}

//! How the error line of a build that the script library's compiler ended on in the child goes on
//! after the file's name
const std::string EndedOnTheCode = " (0, 0) : The script library's compiler ended on this code (";

TEST_CASE("Script text the script library cannot take is refused where it goes wrong",
          "[script][filewatch]") {
    ModuleFileFixture fixture;
    const std::string unclosed =
        " : The script text ends inside a string or comment that is never closed";

    SECTION("in a segment, at the line and column of the token") {
        // GENERATE_COPY is needed because the rows use the local variable unclosed. "string text =
        // " fills 14 columns, so the opening quotes stand at column 15, and the comment opens at
        // column 3 behind two spaces.
        const auto [code, place] = GENERATE_COPY(table<std::string, std::string>({
            {"int value() { return 2; }\nstring text = \"\"\"never closed", " (2, 15)" + unclosed},
            {"int value() { return 2; }\n  /*", " (2, 3)" + unclosed},
        }));
        CAPTURE(code);
        const auto mark = TestLog().Mark();
        auto module = fixture.Module(code, "open.as");
        CHECK(module->GetModule() == nullptr);
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] open.as" + place, mark));
    }

    SECTION("in an included file") {
        WriteWholeFile("inc/open.as", "string text = \"\"\"never closed");
        WriteWholeFile("Data/Scripts/includer.as",
                       "#include \"inc/open.as\"\nint value() { return 2; }\n");
        const auto mark = TestLog().Mark();
        auto module = fixture.FileModule("Data/Scripts/includer.as");
        CHECK(module->GetModule() == nullptr);
        // The position refers to the included file and its own first line, not to the line of the
        // include in the outer file.
        CHECK(TestLog().HasLineContaining(
            ModuleFileFixture::Canonical("inc/open.as") + " (1, 15)" + unclosed, mark));
    }

    SECTION("many template types of a few levels build") {
        // The counterpart to the deeply nested template further down: it is the number of levels
        // that is refused, so 500 globals with two levels each must still build.
        std::string code = "int value() { return 2; }\n";
        for (int i = 0; i < 500; ++i)
            code += "array<array<int>> g" + std::to_string(i) + ";\n";
        auto module = fixture.Module(code);
        CHECK(RunFunction<int>(fixture, module, "value").Value == 2);
    }

    SECTION("null compared, assigned and passed builds") {
        // These uses of null are legal and must not be caught together with the operators on null
        // that are refused below. The handle is null, so a[0] is skipped, and count() sees a null
        // argument and returns 2.
        auto module = fixture.Module("int count(array<int>@ h = null) { return h is null ? 2 : 0; "
                                     "}\nint value() { array<int>@ a = null; @a = null; "
                                     "if (a !is null) a[0] = 1; return count((null)); }\n");
        CHECK(RunFunction<int>(fixture, module, "value").Value == 2);
    }

    SECTION("closed, and with names of 99 characters, the same text builds") {
        // The longest name in these cases that still builds, one character short of the
        // hundred-character name that is refused below.
        const std::string name(99, 'n');
        auto module = fixture.Module("int value() { return 2; }\n/* closed */ string text = "
                                     "\"\"\"closed\"\"\";\nclass " +
                                     name + " {}\n" + name + " object;\n");
        CHECK(RunFunction<int>(fixture, module, "value").Value == 2);
    }
}

// The script library's compiler ends the process on these: it overflows the thread's stack, reads
// through a null pointer, fails an assertion or works for minutes. Each is built first in a child
// process, which ends instead; the build is refused naming its files, and the program goes on.
TEST_CASE("Code that the script library's compiler ends on is refused naming its files",
          "[script][filewatch]") {
    ModuleFileFixture fixture;
    const std::string deep =
        "int value() {\n    return " + Repeated("(", 60000) + "1" + Repeated(")", 60000) + ";\n}\n";

    SECTION("in a script file") {
        const std::vector<std::string> codes{
            deep,
            // Nested parentheses behind closers that "#if" leaves out
            "int f() {\n    return " + Repeated("(\n#if NEVER\n)\n#endif\n", 60000) + "1" +
                Repeated(")", 60000) + ";\n}\n",
            // A type whose name has a hundred characters
            "class " + std::string(100, 'n') + " {}\n",
            // Operators on a null, next to it or not
            std::string("void f() { ~null; }\n"), std::string("void f() {\n  (null).x = 1;\n}\n"),
            std::string("void f() { (true ? null : null) = 1; }\n"),
            std::string("void f() { (@null)[0]; }\n"), std::string("void f() { -@null; }\n"),
            // Behind metadata and "#if" lines, which the builder takes out first
            std::string("void f(){null\n#if A\n#endif\n=1;}"),
            // A default argument that calls its own function, and two that call each other
            std::string("void f(int a = f()) {}\nvoid g() { f(); }\n"),
            std::string("int f(int a = g()) { return a; }\nint g(int b = f()) { return b; }\n"
                        "void h() { f(); }\n"),
            std::string("class C { C(C c = C()) {} }\nvoid f() { C c; }\n"),
            // A void value in a dictionary's list
            std::string("void v() {}\ndictionary d = {{\"a\", v()}};\n"),
            // A template type whose work doubles with each level it nests
            Repeated("array<", 30) + "int" + Repeated(">", 30) + " x;\n"};
        // The generator picks an index, so the case runs once for each entry and rebuilds the list
        // each time. It needs the copying form because the size belongs to a local vector.
        const std::string& code = codes[GENERATE_COPY(range(size_t{0}, codes.size()))];
        // Some entries run to hundreds of thousands of characters, so a failure report shows just
        // the beginning.
        CAPTURE(code.substr(0, 200));
        WriteWholeFile("Data/Scripts/ends.as", code);
        const auto mark = TestLog().Mark();
        auto module = fixture.FileModule("Data/Scripts/ends.as");
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_FAILED);
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] " +
                                              ModuleFileFixture::Canonical("Data/Scripts/ends.as") +
                                              EndedOnTheCode,
                                          mark));
    }

    SECTION("behind metadata, a member read before it is made is a script exception") {
        // b is copied from a before a has been made. Creating the global c runs that constructor
        // as part of the build, so the mistake shows up as a script exception and fails the build
        // in the ordinary way.
        WriteWholeFile("Data/Scripts/member.as", "class C{[}]array<int>b=a;array<int>a={};}C c;");
        const auto mark = TestLog().Mark();
        auto module = fixture.FileModule("Data/Scripts/member.as");
        CHECK(module->GetModule() == nullptr);
        CHECK(TestLog().HasLineContaining(" : Exception 'Null pointer access' in 'C::C()'", mark));
    }

    SECTION("in an included file, named with the file that includes it") {
        WriteWholeFile("inc/deep.as", deep);
        WriteWholeFile("Data/Scripts/includer.as",
                       "#include \"inc/deep.as\"\nint other() { return 2; }\n");
        const auto mark = TestLog().Mark();
        auto module = fixture.FileModule("Data/Scripts/includer.as");
        CHECK(module->GetModule() == nullptr);
        CHECK(TestLog().HasLineContaining(
            ModuleFileFixture::Canonical("Data/Scripts/includer.as") + EndedOnTheCode, mark));
        // The error line starts with the file that the module was made from, and the included
        // file, which holds the deep code here, follows in the "built with" part.
        CHECK(TestLog().HasLineContaining(
            "), built with '" + ModuleFileFixture::Canonical("inc/deep.as") + "'", mark));
    }

    // The program goes on, and its next module builds and runs
    auto module = fixture.Module("int value() { return 2; }\n");
    CHECK(RunFunction<int>(fixture, module, "value").Value == 2);
}

// The script library's parser and compiler take a thread's stack a level for each level that
// code nests: code of each kind nested as ordinary code never is builds and runs, and nested past
// what the stack takes it is refused, with the program going on
TEST_CASE("Code of each kind nested deep builds and runs, and past the stack it is refused",
          "[script]") {
    ScriptFixture fixture;
    // Each row holds a builder that nests its kind of code n levels deep and a function giving the
    // result to expect. For the operator chain a depth of 250 adds 250 ones to the first, so 251
    // is expected.
    const auto [kind, code, expected] =
        GENERATE(table<std::string, std::function<std::string(int)>, std::function<int(int)>>({
            {"parentheses",
             [](int n) { return "return " + Repeated("(", n) + "1" + Repeated(")", n) + ";"; },
             [](int) { return 1; }},
            {"an operator chain", [](int n) { return "return 1" + Repeated(" + 1", n) + ";"; },
             [](int n) { return n + 1; }},
            {"unary operators", [](int n) { return "return " + Repeated("- ", n) + "1;"; },
             [](int n) { return n % 2 == 0 ? 1 : -1; }},
            {"conditions",
             [](int n) {
                 // For n = 2 this makes "return true ? true ? 1 : 0 : 0;", so the innermost 1 is
                 // the value taken.
                 return "return " + Repeated("true ? ", n) + "1" + Repeated(" : 0", n) + ";";
             },
             [](int) { return 1; }},
            {"assignments", [](int n) { return "int a; return " + Repeated("a = ", n) + "1;"; },
             [](int) { return 1; }},
            {"statements", [](int n) { return Repeated("if (true) ", n) + "return 1; return 0;"; },
             [](int) { return 1; }},
            {"an else-if chain",
             [](int n) { return Repeated("if (false) {} else ", n) + "return 1; return 0;"; },
             [](int) { return 1; }},
            {"blocks", [](int n) { return Repeated("{", n) + "return 1;" + Repeated("}", n); },
             [](int) { return 1; }},
        }));
    CAPTURE(kind);

    int id = 0;
    // C++17 does not let a lambda capture a structured binding, so the builder is copied into
    // nested. The rising id gives each module of the case its own place in the executor.
    const auto module = [&, nested = code](int depth) {
        auto made = fixture.Executor.CreateNewModule("Deep", "deep.as", ++id).lock();
        made->AddScriptSegment("deep.as", 1, "int value() { " + nested(depth) + " }");
        return made;
    };

    CHECK(RunInt(fixture.Executor, module(250), "value") == expected(250));
    // The compiler goes down the stack for some kinds only
    const auto mark = TestLog().Mark();
    // Both outcomes are accepted at this depth: if the build succeeds, its result must be right,
    // and if it does not, the log must hold the refusal.
    if (const auto deepest = module(100000); deepest->GetModule())
        CHECK(RunInt(fixture.Executor, deepest, "value") == expected(100000));
    else
        CHECK(TestLog().HasLineContaining("[SCRIPT] [ERROR] deep.as (0, 0) : The script library's "
                                          "compiler ended on this code (",
                                          mark));
    // A shallow module after the deepest one shows that the executor still builds and runs code,
    // whichever way the attempt above went.
    CHECK(RunInt(fixture.Executor, module(3), "value") == expected(3));
}

TEST_CASE("A reload runs the release listener of the old code and the init listener of the new",
          "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Module(R"(
        [@Listener="OnRelease"]
        void released() { Note("release 1"); }
        [@Listener="OnInit"]
        void initialized() { Note("init 1"); }
        int version() { return 1; }
    )",
                                 "reload.as");
    REQUIRE(RunInt(fixture.Executor, module, "version") == 1);
    // A reference to the segment's own text. Assigning to it changes what the next reload
    // compiles, without a file or a watcher.
    std::string& code = *module->GetScriptSegment(0)->SourceCode;

    TestProvider provider;
    provider.Bond(module.get());

    SECTION("a new build replaces the code and its listeners") {
        code = R"(
            [@Listener="OnInit"]
            void initialized() { Note("init 2"); }
            int version() { return 2; }
        )";
        const auto mark = TestLog().Mark();
        CHECK(module->ReLoadModuleCode());
        // The order shows the hand-over: the old code is released first, while it can still run,
        // and then the new code is initialised.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"release 1", "init 2"});
        CHECK(TestLog().HasLineContaining("[INFO] Reloading " + module->GetInfoString(), mark));
        CHECK(TestLog().HasLineContaining("[INFO] ScriptModule: ran auto release", mark));
        CHECK(
            TestLog().HasLineContaining("[INFO] ScriptModule: ran auto init after restore", mark));

        CHECK(RunInt(fixture.Executor, module, "version") == 2);
        CHECK_FALSE(module->DoesListenersContainSpecificListener("OnRelease"));
        CHECK(module->GetListeningFunctionName("OnInit") == "initialized");
    }

    SECTION("code that does not build leaves the old code in use") {
        const std::string name = module->GetModuleName();
        code = "int version( { return 3; }";
        CHECK_FALSE(module->ReLoadModuleCode());
        // No "release 1" here means that the new code is compiled before the old code is told to
        // let go. A build that fails thus leaves the running code undisturbed.
        CHECK(ScriptFixture::Notes.empty());
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_BUILT);
        CHECK(module->GetModuleName() == name);
        CHECK(RunInt(fixture.Executor, module, "version") == 1);
        CHECK(module->DoesListenersContainSpecificListener("OnRelease"));
    }

    SECTION("a failing release listener skips the reload") {
        code = R"(
            [@Listener="OnRelease"]
            void released() { Throw(2, "still busy"); }
            int version() { return 3; }
        )";
        // This reload still runs the harmless release listener of the first code. The listener
        // that throws becomes part of the module now and is met by the following reload.
        REQUIRE(module->ReLoadModuleCode());
        ScriptFixture::Notes.clear();

        code = "int version() { return 4; }";
        const auto mark = TestLog().Mark();
        CHECK_FALSE(module->ReLoadModuleCode());
        CHECK(TestLog().HasLineContaining(
            "[ERROR] ScriptModule: failed to run auto release, skipping reload", mark));
        // The text for version 4 would build, but a release listener that fails stops the
        // exchange, so version 3 goes on running.
        CHECK(RunInt(fixture.Executor, module, "version") == 3);
    }

    SECTION("without a provider nothing runs around the reload") {
        // Leaving the bond takes away the source of settings for the automatic calls. The reload
        // itself goes through, with neither listener run.
        provider.Leave();
        CHECK(module->ReLoadModuleCode());
        CHECK(ScriptFixture::Notes.empty());
    }
}

TEST_CASE("A module marked invalid or released gives nothing", "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Module("int value() { return 1; }");
    REQUIRE(module->GetModule());

    SECTION("marked invalid") {
        module->SetAsInvalid();
        // Null even though the module was built a moment ago: the mark outweighs an existing
        // build, and a reload does not lift it.
        CHECK(module->GetModule() == nullptr);
        CHECK_FALSE(module->ReLoadModuleCode());
    }

    SECTION("released, also after new segments") {
        module->Release();
        // The released module still accepts a segment, but this must not bring it back: GetModule
        // gives null and the state stays at discarded.
        REQUIRE(module->AddScriptSegment("late.as", 1, "int late() { return 2; }"));
        CHECK(module->GetModule() == nullptr);
        CHECK(module->GetBuildState() == SCRIPTBUILDSTATE_DISCARDED);
        CHECK_FALSE(module->ReLoadModuleCode());
    }
}

TEST_CASE("The globals of a build go when it is rebuilt or released, also right after a call",
          "[script]") {
    ScriptFixture fixture;
    // The destructor of the global leaves a note, which makes the moment visible at which a
    // build's globals are destroyed.
    auto module = fixture.Module(R"(
        class Holder { ~Holder() { Note("gone"); } }
        Holder held;
        int version() { return 1; }
    )",
                                 "held.as");
    // Calls by name, found again after the rebuild; the contexts they used go back to the pool
    REQUIRE(RunInt(fixture.Executor, module, "version") == 1);
    REQUIRE(RunInt(fixture.Executor, module, "version") == 1);
    // Clears what was noted so far, so each section counts just the destructions it causes itself.
    ScriptFixture::Notes.clear();

    SECTION("rebuilt") {
        REQUIRE(module->AddScriptSegment("more.as", 1, "int more() { return 2; }"));
        CHECK(RunInt(fixture.Executor, module, "more") == 2);
        // Exactly one note: the global of the old build is gone, while the one made by the rebuild
        // is still alive. A context or function that held on to the old build would delay the
        // note.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"gone"});
        CHECK(RunInt(fixture.Executor, module, "version") == 1);
    }

    SECTION("reloaded") {
        REQUIRE(module->ReLoadModuleCode());
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"gone"});
        CHECK(RunInt(fixture.Executor, module, "version") == 1);
    }

    SECTION("released") {
        module->Release();
        // The note must be there straight after Release, before anything else is called.
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"gone"});
        CHECK(RunInt(fixture.Executor, module, "version") == -1);
    }
}

TEST_CASE("A module lists its functions and hands out handles to itself", "[script]") {
    ScriptFixture fixture;
    auto module = fixture.Module("int first() { return 1; }\nvoid second(int a) {}\n");

    const auto mark = TestLog().Mark();
    module->PrintFunctionsInModule();
    // Each function is listed by its name with the full declaration in parentheses, between a
    // heading with the module's name and an end line.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Test instance functions: ", "> first(int first())",
                                   "> second(void second(int))", "[END]"});

    const auto handle = module->GetScriptInstance();
    CHECK(handle->GetModule() == module.get());
    CHECK(handle->GetModuleID() == module->GetID());
}

TEST_CASE("A bridge that names another module is a broken invariant", "[script]") {
    // The broken invariant aborts the process, so the case runs in a child and the test program
    // survives to look at how it ended.
    const auto child = RunInChildProcess([] {
        ScriptFixture fixture;
        auto first = fixture.Module("void a() {}");
        auto second = fixture.Module("void b() {}");

        auto bridge = std::make_shared<ScriptArgumentsProviderBridge>();
        // The bridge is tied to the second module and then handed to the first, which is the
        // mismatch that OnAddedToBridge checks for.
        bridge->SetModule(second.get());
        first->OnAddedToBridge(bridge);
    });

    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK_THAT(child.Output, Catch::Contains("OnAddedToBridge it's not ours!"));
}
