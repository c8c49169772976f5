/*
 * Checks how AppDef starts a program from its three configuration files, how it saves them and how
 * it behaves without files. The file-based tests share ProgramFiles, which gives each run a fresh
 * folder and passes GameValues and GameKeys to AppDef::GenerateAppdefine as the source of program
 * defaults. A typical test writes a user's file, generates an AppDef, then compares the file byte
 * for byte and the log lines written since a mark. Several tests keep the AppDef in an inner
 * scope, because its destruction clears the process-wide pointers and what is on disk afterwards
 * is part of the check.
 */
#include "Configuration/AppDefine.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Support/ChildProcess.h"
#include "Support/KeyDescription.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <SDL_keycode.h>
#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

#include <cstdlib>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The exact text of an engine file that was missing at the start: ten keys in this order, one
// statement to a line. The tests compare whole files with it, so a new default, another value or
// another order has to be changed here too.
const std::string DefaultEngineFile = "Vsync = 0;\n"
                                      "UseGamma = 1;\n"
                                      "OgreBoreMe = 0;\n"
                                      "FSAA = 4;\n"
                                      "FullScreen = \"no\";\n"
                                      "DisplayNumber = 0;\n"
                                      "Width = 1280;\n"
                                      "Height = 720;\n"
                                      "MaxFPS = 120;\n"
                                      "AudioDevice = \"default\";\n";

// Adds the port only when the configuration lacks a usable value, and marks the configuration as
// modified only in that branch. An unconditional mark would have the second run write a file that
// already holds everything. The caller passes the lock it holds, and both calls on the
// configuration go through it.
void GameValues(Lock& guard, GameConfiguration* configuration) {
    NamedVars* values = configuration->AccessVariables(guard);
    if (values->NeedsDefault<int>("MasterServerPort")) {
        values->AddVar("MasterServerPort", new VariableBlock(new DataBlock<int>(9000)));
        configuration->MarkModified(guard);
    }
}

// The keys are added right before forward, yet the tests expect MoveForward first in the file, so
// the saved order does not follow the order of adding.
void GameKeys(Lock& guard, KeyConfiguration* keys) {
    keys->AddKeyIfMissing(guard, "MoveRight", {"D"});
    keys->AddKeyIfMissing(guard, "MoveForward", {"W"});
}

//! The three configuration files of a program in a fresh folder
struct ProgramFiles {
    ProgramFiles()
        : Folder("AppDefine"), Engine(Folder.File("engine.txt")), Game(Folder.File("game.txt")),
          Keys(Folder.File("keys.txt")) {}

    // The caller owns the result and has to test it, since a refused start gives a null pointer.
    std::unique_ptr<AppDef> Generate() {
        return std::unique_ptr<AppDef>(
            AppDef::GenerateAppdefine(Engine, Game, Keys, GameValues, GameKeys));
    }

    // Has to stay the first member: members are initialised in the order of their declaration, and
    // the three paths below are built from Folder. When the struct dies, Folder goes last for the
    // same reason.
    TempFolder Folder;
    const std::string Engine;
    const std::string Game;
    const std::string Keys;
};

} // namespace

TEST_CASE("AppDef writes every configuration on the first run and nothing on the next",
          "[config][appdef]") {
    ProgramFiles files;

    // Log checks look only at lines after this mark, so messages of earlier tests can't satisfy or
    // spoil them.
    const size_t mark = TestLog().Mark();
    {
        auto definition = files.Generate();
        REQUIRE(definition);
        CHECK(AppDef::GetDefault() == definition.get());
        CHECK(GameConfiguration::Get() == definition->GetGameConfiguration());
        // The binding added by name as "D" comes back as the SDL key code with no modifiers.
        CHECK(definition->GetKeyConfiguration()->ResolveControlNameToFirstKey("MoveRight") ==
              Key<int>(SDLK_d, 0));
    }
    // Both global pointers are cleared once the AppDef is gone, so nothing can reach a destroyed
    // configuration through them.
    CHECK(AppDef::GetDefault() == nullptr);
    CHECK(GameConfiguration::Get() == nullptr);

    // A first start is no error
    for (const auto& path : {files.Engine, files.Game, files.Keys}) {
        CHECK(TestLog().HasLineContaining(
            "[INFO] Configuration file does not exist yet, using default values: " + path, mark));
    }
    CHECK_FALSE(TestLog().HasLineContaining("[ERROR]", mark));
    CHECK(ReadWholeFile(files.Engine) == DefaultEngineFile);
    // GameValues adds just the port; DisableSocketUnbind comes from the game configuration's own
    // defaults and stands before the program's values.
    CHECK(ReadWholeFile(files.Game) == "DisableSocketUnbind = 0;\nMasterServerPort = 9000;\n");
    CHECK(ReadWholeFile(files.Keys) == "MoveForward = [[\"W\"]];\nMoveRight = [[\"D\"]];\n");

    // Marked by hand, so that any write would show
    for (const auto& path : {files.Engine, files.Game, files.Keys})
        WriteWholeFile(path, "// kept\n" + ReadWholeFile(path));

    const size_t secondMark = TestLog().Mark();
    {
        auto definition = files.Generate();
        REQUIRE(definition);
    }
    // A start that finds three complete files logs nothing at all, not even an information line.
    CHECK(TestLog().LinesSince(secondMark).empty());
    CHECK(ReadWholeFile(files.Engine) == "// kept\n" + DefaultEngineFile);
    CHECK(ReadWholeFile(files.Game) ==
          "// kept\nDisableSocketUnbind = 0;\nMasterServerPort = 9000;\n");
    CHECK(ReadWholeFile(files.Keys) ==
          "// kept\nMoveForward = [[\"W\"]];\nMoveRight = [[\"D\"]];\n");
}

TEST_CASE("AppDef adds only the missing engine keys after the user's own lines",
          "[config][appdef]") {
    ProgramFiles files;
    // Nine of the ten default keys, with MaxFPS missing. All but OgreBoreMe differ from the
    // defaults, so a default written over a user's value would show. The last line deliberately
    // has no line end, because the generator below supplies one.
    const std::string userLines = "// my screen\nWidth = 1920;\nFullScreen = 1;\nVsync = 1;\n"
                                  "UseGamma = 0;\nOgreBoreMe = 0;  // old\nFSAA = 8;\n"
                                  "DisplayNumber = 1;\nHeight = 1080;\nAudioDevice = \"headset\";";
    // The user's last line may lack its line end
    const std::string ending = GENERATE(as<std::string>{}, "\n", "", "\r\n");
    // The file starts with a UTF-8 byte order mark, which must neither spoil the first statement
    // nor be lost when a key is added.
    WriteWholeFile(files.Engine, "\xEF\xBB\xBF" + userLines + ending);

    auto definition = files.Generate();
    REQUIRE(definition);
    // A line end is put in only where the user's last line had none. With the ending "\r\n" the
    // user's bytes stay as they are and the new line follows directly, itself ending in "\n".
    CHECK(ReadWholeFile(files.Engine) ==
          "\xEF\xBB\xBF" + userLines + ending + (ending.empty() ? "\n" : "") + "MaxFPS = 120;\n");
    int width = 0;
    CHECK(definition->GetValues()->GetValueAndConvertTo("Width", width));
    CHECK(width == 1920);
}

TEST_CASE("AppDef keeps the comments of an engine file that can't simply be added to",
          "[config][appdef]") {
    ProgramFiles files;
    // Every key but MaxFPS; the added key would join the user's last statement
    const std::string userLines = "// my screen\nWidth = 1920;\nFullScreen = 1;\nVsync = 1;\n"
                                  "UseGamma = 0;\nOgreBoreMe = 0;\nFSAA = 8;\nDisplayNumber = 1;\n"
                                  "Height = 1080;\nAudioDevice = \"headset\"";
    // One case: the file as the user left it and the file expected after the start. Equal texts
    // mean that the file must not be touched, and the checks below use that comparison to choose
    // what they expect.
    struct Row {
        const char* Name;
        std::string UserFile;
        //! What the file holds afterwards; the user's file when it is left as it is
        std::string Written;
    };
    // Every key, Width without a value
    std::string replaced = "// mine\n" + DefaultEngineFile;
    // The 13 is the length of "Width = 1280;", so the statement is swapped whole and its
    // neighbours stay as they are. An empty list leaves the key present but without a value, which
    // can't be mended by adding a line at the end.
    replaced.replace(replaced.find("Width = 1280;"), 13, "Width = [ ];");
    // The missing ';' goes directly behind the last value when nothing but a line end follows it.
    // After a trailing comment it needs a line of its own, because on the same line it would
    // become part of the comment and the statement would stay open.
    const Row rows[] = {
        {"a last statement without its ';'", userLines, userLines + ";\nMaxFPS = 120;\n"},
        {"a last statement without its ';' and a line end", userLines + "\r\n",
         userLines + ";\r\nMaxFPS = 120;\n"},
        {"a comment after a last statement without its ';'", userLines + " // the headset",
         userLines + " // the headset\n;\nMaxFPS = 120;\n"},
        {"a value that has to be replaced", replaced, replaced},
    };
    // Catch2 runs the test case anew for each section, so each row gets a fresh ProgramFiles. The
    // sections are told apart by name, so the row names have to differ.
    for (const Row& row : rows) {
        SECTION(row.Name) {
            WriteWholeFile(files.Engine, row.UserFile);

            const size_t mark = TestLog().Mark();
            auto definition = files.Generate();
            REQUIRE(definition);
            const std::string written = ReadWholeFile(files.Engine);
            CHECK(written == row.Written);
            CHECK_FALSE(TestLog().HasLineContaining("[ERROR]", mark));
            const std::string kept =
                "[WARNING] AppDef: the engine config file cannot be amended in place (values that "
                "it holds had to be replaced), leaving it as it is and using default values for "
                "what it lacks: " +
                files.Engine;
            // The warning has to appear exactly when the file was left alone: for the row with the
            // empty Width and for no other.
            CHECK(TestLog().HasLineContaining(kept, mark) == (row.Written == row.UserFile));
            // The comparison makes sense only for an amended file. A file left as it was still has
            // the empty Width, while the running program already uses the default.
            if (row.Written != row.UserFile) {
                // Read back, the file gives what the program runs on
                NamedVars reread(written, nullptr);
                CHECK(reread.Serialize() == definition->GetValues()->Serialize());
            }
            int width = 0;
            CHECK(definition->GetValues()->GetValueAndConvertTo("Width", width));
            // The row with the empty Width runs on the default 1280; the other rows keep the
            // user's 1920.
            CHECK(width == (row.Written == row.UserFile ? 1280 : 1920));
        }
    }
}

TEST_CASE("AppDef leaves an engine configuration it can't read intact", "[config][appdef]") {
    ProgramFiles files;
    // Pairs of file content and the width the program then runs on. A broken later statement does
    // not cost the good one before it, so the second row keeps 1920. The third row is 13
    // characters and a zero byte; the length 14 is given because a plain literal would end at that
    // byte, and the whole content is then rejected.
    const auto [content, width] = GENERATE(table<std::string, int>({
        {"Width 1920", 1280},
        {"Width = 1920;\nHeight 1080;\n", 1920},
        {std::string("Width = 1920;\0", 14), 1280},
    }));
    WriteWholeFile(files.Engine, content);

    const size_t mark = TestLog().Mark();
    auto definition = files.Generate();
    REQUIRE(definition);
    CHECK(TestLog().HasLineContaining("[ERROR] AppDef: engine config file could not be read, "
                                      "leaving it unchanged and using default values for what "
                                      "is missing: " +
                                          files.Engine,
                                      mark));
    CHECK(ReadWholeFile(files.Engine) == content);

    NamedVars& values = *definition->GetValues();
    // False means that there was nothing left to add: the defaults were already filled in memory,
    // although the file was not changed.
    CHECK_FALSE(definition->FillDefaultEngineConf(values));
    int readWidth = 0;
    CHECK(values.GetValueAndConvertTo("Width", readWidth));
    CHECK(readWidth == width);
}

TEST_CASE("AppDef runs on defaults when the game configuration can't be read", "[config][appdef]") {
    ProgramFiles files;
    WriteWholeFile(files.Game, "not a statement");

    const size_t mark = TestLog().Mark();
    {
        auto definition = files.Generate();
        REQUIRE(definition);
        // Declared after the AppDef and so released before it. The destructor may then run without
        // this thread still holding the configuration's lock.
        Lock guard = definition->GetGameConfiguration()->GuardLock();
        int port = 0;
        CHECK(definition->GetGameConfiguration()->AccessVariables(guard)->GetValueAndConvertTo(
            "MasterServerPort", port));
        CHECK(port == 9000);
    }
    CHECK(TestLog().HasLineContaining("[ERROR] GameConfiguration: config file could not be read, "
                                      "leaving it unchanged and using default values for what is "
                                      "missing: " +
                                          files.Game,
                                      mark));
    // Read after the AppDef is gone, so neither the start nor the save at the end may have
    // overwritten the user's text.
    CHECK(ReadWholeFile(files.Game) == "not a statement");
    // One unreadable file doesn't hold up the others: the missing key file is still created with
    // its defaults.
    CHECK(ReadWholeFile(files.Keys) == "MoveForward = [[\"W\"]];\nMoveRight = [[\"D\"]];\n");
}

TEST_CASE("AppDef refuses to start before the main log exists", "[config][appdef]") {
    ProgramFiles files;
    // Runs in a child process because taking away the main log here would take it from the tests
    // that follow.
    const auto child = RunInChildProcess([&] {
        // The logger is created and destroyed at once, which leaves the child without a main log
        // when Generate is called.
        std::make_unique<Logger>(files.Folder.File("log.txt")).reset();
        // A refusal is both a null result and no AppDef left behind as the default one.
        const bool refused = !files.Generate() && !AppDef::GetDefault();
        std::exit(refused ? 0 : 1);
    });

    CHECK(child.ExitCode == 0);
    CHECK(child.Output.find("Error: main log hasn't been created before AppDef: "
                            "GenerateAppdefine\n") != std::string::npos);
    CHECK_FALSE(boost::filesystem::exists(files.Engine));
    CHECK_FALSE(boost::filesystem::exists(files.Game));
}

TEST_CASE("AppDef fills the window details from the engine configuration", "[config][appdef]") {
    AppDef definition;
    // Any distinct non-null value will do as a handle here, since the test only compares it with
    // what was stored.
    auto* icon = reinterpret_cast<HICON>(&definition);

    SECTION("an empty configuration gives the defaults with a complaint for each") {
        const size_t mark = TestLog().Mark();
        definition.StoreWindowDetails("Title", false, icon, nullptr);

        const auto& details = definition.GetWindowDetails();
        CHECK(details.Title == "Title");
        CHECK(details.Icon == icon);
        CHECK(details.Width == 1280);
        CHECK(details.Height == 720);
        CHECK(details.FullScreen == "no");
        CHECK(details.FSAA == 4);
        CHECK(details.DisplayNumber == 0);
        CHECK_FALSE(details.Vsync);
        // The fallback for a missing UseGamma is off, while the default configuration turns it on.
        // The section below therefore expects true from the same call once the defaults are filled
        // in.
        CHECK_FALSE(details.UseGamma);

        std::vector<std::string> complaints;
        // The names stand in the order in which the variables are read, because the complaints are
        // compared as a whole list. One complaint too many, too few or out of turn fails the
        // check.
        for (const char* name :
             {"Width", "Height", "FullScreen", "FSAA", "DisplayNumber", "Vsync", "UseGamma"}) {
            complaints.push_back(std::string("[ERROR] Create window:  invalid variable ") + name +
                                 ", not found/wrong type");
        }
        CHECK(TestLog().LinesSince(mark) == complaints);
    }

    SECTION("the default configuration is read without complaints") {
        // The first call fills the empty configuration; the second must find nothing missing and
        // return false.
        definition.FillDefaultEngineConf(*definition.GetValues());
        CHECK_FALSE(definition.FillDefaultEngineConf(*definition.GetValues()));

        const size_t mark = TestLog().Mark();
        definition.StoreWindowDetails("Title", false, nullptr, nullptr);
        CHECK(TestLog().LinesSince(mark).empty());
        CHECK(definition.GetWindowDetails().UseGamma);
        CHECK(definition.GetWindowDetails().Width == 1280);
        CHECK(definition.GetWindowDetails().Height == 720);
    }
}

TEST_CASE("AppDef keeps the identification and the master-server settings", "[appdef]") {
    AppDef definition;
    CHECK(definition.GetEngineVersion().empty());
    // An AppDef made directly, not through GenerateAppdefine, does not become the default one.
    CHECK(AppDef::GetDefault() == nullptr);

    definition.SetApplicationIdentification("a", "b", "c");
    std::string first, second, third;
    definition.GetGameIdentificationData(first, second, third);
    CHECK(std::vector<std::string>{first, second, third} ==
          std::vector<std::string>{"a", "b", "c"});
    // The engine version is empty until the identification has been set.
    CHECK(definition.GetEngineVersion() == "0.8.0.0");

    MasterServerInformation info;
    info.MasterListHost = "host";
    info.MasterListFile = "list.txt";
    info.IsListed = true;
    definition.SetMasterServerParameters(info);
    // Hands the stored settings back to their own setter. The fields must survive this even if the
    // getter returns a reference to the very object being assigned.
    definition.SetMasterServerParameters(definition.GetMasterServerInfo());
    CHECK(definition.GetMasterServerInfo().MasterListHost == "host");
    CHECK(definition.GetMasterServerInfo().MasterListFile == "list.txt");
    CHECK(definition.GetMasterServerInfo().IsListed);
}

TEST_CASE("AppDef replaces its configurations with in-memory ones", "[config][appdef]") {
    TempFolder folder("AppDefine");
    // Makes the temporary folder the working folder, so that a configuration saved under a
    // relative or default name would land there and fail the emptiness check at the end.
    WorkingFolder inside(folder.Path().string());
    {
        AppDef definition;
        // The second round replaces configurations that are themselves in memory, and the global
        // pointer has to move on to the new one each time.
        for (int round = 0; round < 2; ++round) {
            definition.ReplaceGameAndKeyConfigInMemory(GameValues, GameKeys);
            CHECK(GameConfiguration::Get() == definition.GetGameConfiguration());
            CHECK(definition.GetKeyConfiguration()->ResolveControlNameToFirstKey("MoveForward") ==
                  Key<int>(SDLK_w, 0));
        }
    }
    CHECK(GameConfiguration::Get() == nullptr);
    CHECK(boost::filesystem::is_empty(folder.Path()));
}

TEST_CASE("AppDef saves changed file-backed configurations before replacing them",
          "[config][appdef]") {
    ProgramFiles files;
    auto definition = files.Generate();
    REQUIRE(definition);
    // With the file gone, its presence at the end can only come from a save made by the
    // replacement.
    boost::filesystem::remove(files.Keys);

    // Without this mark there would be no change to save, as the key file was already written by
    // Generate.
    definition->GetKeyConfiguration()->MarkAsChanged();
    definition->ReplaceGameAndKeyConfigInMemory(GameValues, GameKeys);

    CHECK(boost::filesystem::exists(files.Keys));
}
