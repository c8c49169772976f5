/*
 * Checks how GameConfiguration loads a text file of named values, fills in defaults and writes
 * changes back without harming what the user wrote. Init reads the file and then lets a callback
 * add the game's values; SaveCheck, Release or the destructor writes them if something was marked
 * as modified. Values are reached only while the configuration's lock is held. Most tests compare
 * the whole file byte for byte, often after the object is gone, so that a late write would show
 * too.
 */
#include "Configuration/GameConfiguration.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A game that needs a server port
void GameValues(Lock& guard, GameConfiguration* configuration) {
    // Adds the port only where the loaded values lack a usable one, so a port set by the user
    // stays. MarkModified is what makes a later save write the addition.
    NamedVars* values = configuration->AccessVariables(guard);
    if (values->NeedsDefault<int>("DefaultServerPort")) {
        values->AddVar("DefaultServerPort", new VariableBlock(new DataBlock<int>(5000)));
        configuration->MarkModified(guard);
    }
}

// Takes the lock itself, so the caller must not hold it. A value that is absent or doesn't convert
// to int ends the test instead of returning the -1.
int ReadInt(GameConfiguration& configuration, const std::string& name) {
    Lock guard(configuration.GuardLock());
    int value = -1;
    REQUIRE(configuration.AccessVariables(guard)->GetValueAndConvertTo(name, value));
    return value;
}

} // namespace

TEST_CASE("GameConfiguration starts a missing file with the engine's and the game's values",
          "[config]") {
    TempFolder folder("GameConfiguration");
    const std::string path = folder.File("game.txt");

    const size_t mark = TestLog().Mark();
    GameConfiguration configuration(path);
    CHECK(configuration.Init(GameValues));
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[INFO] Configuration file does not exist yet, using default values: " + path});
    CHECK(ReadInt(configuration, "DisableSocketUnbind") == 0);

    configuration.SaveCheck();
    // The engine's own value comes first because it is added before the callback runs.
    CHECK(ReadWholeFile(path) == "DisableSocketUnbind = 0;\nDefaultServerPort = 5000;\n");
}

TEST_CASE("GameConfiguration leaves a complete file as it is", "[config]") {
    TempFolder folder("GameConfiguration");
    const std::string path = folder.File("game.txt");
    // Both texts hold every value, so nothing is added or marked. The second uses ':' as well as
    // '=', puts two statements on one line and gives true for an int, none of which may be
    // rewritten into the usual form.
    const std::string content =
        GENERATE(as<std::string>{}, "// mine\nDisableSocketUnbind = 1;\nDefaultServerPort = 7;\n",
                 "DefaultServerPort: 7; DisableSocketUnbind = true;");
    WriteWholeFile(path, content);

    {
        GameConfiguration configuration(path);
        CHECK(configuration.Init(GameValues));
        CHECK(ReadInt(configuration, "DefaultServerPort") == 7);
        configuration.SaveCheck();
    }
    // Read after the scope has ended, so a write by the destructor would be caught as well.
    CHECK(ReadWholeFile(path) == content);
}

TEST_CASE("GameConfiguration runs on defaults over a file it can't read and leaves it intact",
          "[config]") {
    TempFolder folder("GameConfiguration");
    const std::string path = folder.File("game.txt");
    // In the first row nothing can be read, so the port is the default 5000. In the second the
    // good line before the broken one still counts, giving 7. The third is 22 characters and a
    // zero byte, hence the explicit length 23; the whole text is then rejected and its 7 is not
    // used.
    const auto [content, port] = GENERATE(table<std::string, int>({
        {"this is not a statement", 5000},
        {"DefaultServerPort = 7;\nbroken line\n", 7},
        {std::string("DefaultServerPort = 7;\0", 23), 5000},
    }));
    WriteWholeFile(path, content);

    const size_t mark = TestLog().Mark();
    {
        GameConfiguration configuration(path);
        CHECK(configuration.Init(GameValues));
        CHECK(TestLog().HasLineContaining(
            "[ERROR] GameConfiguration: config file could not be read, leaving it unchanged and "
            "using default values for what is missing: " +
                path,
            mark));
        CHECK(ReadInt(configuration, "DefaultServerPort") == port);
        CHECK(ReadInt(configuration, "DisableSocketUnbind") == 0);
        // Defaults were added, so there is something to save, but a file that was not read cleanly
        // must not be written over.
        configuration.SaveCheck();
    }
    CHECK(ReadWholeFile(path) == content);
}

TEST_CASE("GameConfiguration adds the missing values after the user's own lines", "[config]") {
    TempFolder folder("GameConfiguration");
    const std::string path = folder.File("game.txt");
    const std::string userFile = "// my port\nDefaultServerPort = 7; // not the default\n";
    WriteWholeFile(path, userFile);

    {
        // There is no SaveCheck here: leaving the scope is enough to write the added value.
        GameConfiguration configuration(path);
        REQUIRE(configuration.Init(GameValues));
    }
    CHECK(ReadWholeFile(path) == userFile + "DisableSocketUnbind = 0;\n");
}

TEST_CASE("GameConfiguration keeps the user's text of a file that can't simply be added to",
          "[config]") {
    TempFolder folder("GameConfiguration");
    const std::string path = folder.File("game.txt");

    SECTION("a last statement without its ';' gets it, and the values follow") {
        // Without the added ';' the appended text would run into this statement and both would be
        // unreadable.
        WriteWholeFile(path, "// my port\nDefaultServerPort = 7");
        {
            GameConfiguration configuration(path);
            REQUIRE(configuration.Init(GameValues));
        }
        CHECK(ReadWholeFile(path) ==
              "// my port\nDefaultServerPort = 7;\nDisableSocketUnbind = 0;\n");
    }

    SECTION("a value that had to be replaced leaves the file as it is, which a line says") {
        // An empty list can't serve as an int, so the default 0 replaces it in memory. Appending
        // can't express a replacement, so the file is left alone and one warning says so.
        const std::string userFile =
            "// mine\nDisableSocketUnbind = [ ];\nDefaultServerPort = 7;\n";
        WriteWholeFile(path, userFile);
        const size_t mark = TestLog().Mark();
        {
            GameConfiguration configuration(path);
            REQUIRE(configuration.Init(GameValues));
            CHECK(ReadInt(configuration, "DisableSocketUnbind") == 0);
        }
        CHECK(ReadWholeFile(path) == userFile);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[WARNING] GameConfiguration: SaveCheck: the file cannot be "
                                       "amended in place (values that it holds had to be "
                                       "replaced), leaving it as it is: " +
                                       path});
    }
}

TEST_CASE("GameConfiguration keeps its change when the file can't be written", "[config]") {
    TempFolder folder("GameConfiguration");
    // The folder doesn't exist yet, so opening the file for writing fails.
    const std::string path = folder.File("missing/game.txt");

    GameConfiguration configuration(path);
    // A null callback is allowed and leaves just the engine's own values.
    REQUIRE(configuration.Init(nullptr));

    const size_t mark = TestLog().Mark();
    configuration.SaveCheck();
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameConfiguration: SaveCheck: failed to write file: " + path, mark));

    boost::filesystem::create_directories(folder.File("missing"));
    // The failed save kept the modified mark, so Release tries again and succeeds now that the
    // folder is there.
    configuration.Release();
    CHECK(ReadWholeFile(path) == "DisableSocketUnbind = 0;\n");

    Lock guard(configuration.GuardLock());
    // After Release the lock can still be taken, but the values are gone, so callers get null.
    CHECK(configuration.AccessVariables(guard) == nullptr);
}

TEST_CASE("GameConfiguration in memory touches no file", "[config]") {
    TempFolder folder("GameConfiguration");
    // Makes the empty temporary folder the current one, so that a file written under a relative
    // name would turn up in it.
    WorkingFolder inside(folder.Path().string());

    {
        GameConfiguration configuration;
        CHECK(configuration.Init(nullptr));
        CHECK(ReadInt(configuration, "DisableSocketUnbind") == 0);
        configuration.SaveCheck();
        configuration.Release();
    }
    CHECK(boost::filesystem::is_empty(folder.Path()));
}

TEST_CASE("GameConfiguration's instance is the newest living one", "[config]") {
    auto older = std::make_unique<GameConfiguration>();
    auto newer = std::make_unique<GameConfiguration>();
    CHECK(GameConfiguration::Get() == newer.get());

    // Destroying an older configuration must not clear the instance pointer, which belongs to the
    // newer one by then.
    older.reset();
    CHECK(GameConfiguration::Get() == newer.get());

    newer.reset();
    CHECK(GameConfiguration::Get() == nullptr);
}
