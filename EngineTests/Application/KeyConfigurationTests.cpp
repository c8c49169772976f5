/*
 * Checks how KeyConfiguration maps control names to lists of keys, reads them from a text file,
 * adds a game's defaults and saves without losing the user's lines. Init reads the file, runs the
 * callback that adds missing controls and saves at once if anything was added; Release saves again
 * if a change is still pending. A file with anything unreadable in it is used as far as it goes
 * but not written. Lookups keep working after Release, so many tests release first and then check
 * both the bindings and the exact file text.
 */
#include "Configuration/KeyConfiguration.h"

#include "Common/Exceptions.h"
#include "Support/KeyDescription.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include <SDL_keycode.h>
#include <boost/filesystem/operations.hpp>
#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The defaults of a small game: one control with one key, one with two
void GameDefaults(Lock& guard, KeyConfiguration* keys) {
    // A key is given as a name with its modifiers after '+'. Controls that the file already binds
    // are left as the user set them.
    keys->AddKeyIfMissing(guard, "MoveForward", {"W"});
    keys->AddKeyIfMissing(guard, "Attack", {"Space+CTRL", "a"});
}

//! Loads the file with the game's defaults and saves it at the end as if a binding had been
//! added, as a run of the game that changed something does, and hands the configuration to check
template <class Check>
void RunWithDefaults(const std::string& path, Check check) {
    // MarkAsChanged gives Release a reason to write, so a test that finds its file untouched has
    // shown a refusal to save and not merely a lack of changes. The check runs after Release, when
    // all writing is done.
    KeyConfiguration keys(path);
    REQUIRE(keys.Init(GameDefaults));
    keys.MarkAsChanged();
    keys.Release();
    check(keys);
}

// Controls are written in order of name, not in the order they were added, so Attack precedes
// MoveForward. The key given as "a" is written as "A".
const std::string GameDefaultsFile = "Attack = [[\"Space+CTRL\"], [\"A\"]];\n"
                                     "MoveForward = [[\"W\"]];\n";

} // namespace

TEST_CASE("KeyConfiguration writes the defaults on the first run and nothing on the next",
          "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");

    const size_t mark = TestLog().Mark();
    {
        KeyConfiguration keys(path);
        CHECK(keys.Init(GameDefaults));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[INFO] Configuration file does not exist yet, using default values: " + path});
        // Read before Release, which shows that Init itself has already saved the defaults.
        CHECK(ReadWholeFile(path) == GameDefaultsFile);
        keys.Release();
    }

    // Written by hand, so that any write would show
    const std::string userFile = "// mine\nMoveForward = [\"Up+shift\", W];\n"
                                 "Attack = [[\"Space+CTRL\"], [\"A\"]];\n";
    WriteWholeFile(path, userFile);
    {
        KeyConfiguration keys(path);
        CHECK(keys.Init(GameDefaults));
        keys.Release();
        CHECK(
            keys.ResolveControlNameToKeyVector("MoveForward") ==
            KeyConfiguration::KeyList{Key<int>(SDLK_UP, KEY_MODIFIER_SHIFT), Key<int>(SDLK_w, 0)});
    }
    CHECK(ReadWholeFile(path) == userFile);
}

TEST_CASE("KeyConfiguration adds a missing control after the user's own lines", "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");

    struct Row {
        const char* Name;
        std::string UserFile;
        //! The user's text that the added control follows
        std::string Kept;
    };
    const Row rows[] = {
        {"comments and own order", "// mine\nMoveForward = [\"Up+shift\", W];\n",
         "// mine\nMoveForward = [\"Up+shift\", W];\n"},
        {"no line end at the end", "MoveForward = [[\"W\"]]; // last",
         "MoveForward = [[\"W\"]]; // last\n"},
        {"a last statement without its ';'", "// mine\nMoveForward = [[\"W\"]]",
         "// mine\nMoveForward = [[\"W\"]];\n"},
    };
    for (const Row& row : rows) {
        // Catch2 enters one section per pass, so each row gets a fresh temporary folder.
        SECTION(row.Name) {
            WriteWholeFile(path, row.UserFile);
            {
                KeyConfiguration keys(path);
                CHECK(keys.Init(GameDefaults));
            }
            const std::string written = ReadWholeFile(path);
            // Only Attack was absent, so it alone is appended, after a line end or ';' where the
            // user's text lacked one.
            CHECK(written == row.Kept + "Attack = [[\"Space+CTRL\"], [\"A\"]];\n");

            // Read back, every control is there as it was
            KeyConfiguration again(path);
            // Without a callback no default can step in, so what is found below was read from the
            // file.
            CHECK(again.Init(nullptr));
            CHECK(again.ResolveControlNameToKeyVector("Attack").size() == 2);
            CHECK(again.ResolveControlNameToKeyVector("MoveForward").size() ==
                  (std::string(row.Name) == "comments and own order" ? 2 : 1));
        }
    }
}

TEST_CASE("KeyConfiguration skips a key it can't read, keeps the rest and the file as it is",
          "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");
    // The first control keeps one of its two keys, Up. The second has no readable key left, so it
    // counts as absent and gets its default.
    const std::string userFile = "MoveForward = [\"NoSuchKey+SHIFT\", \"Up\"];\n"
                                 "Attack = [\"NoSuchKey\"];\n";
    WriteWholeFile(path, userFile);

    const size_t mark = TestLog().Mark();
    RunWithDefaults(path, [](KeyConfiguration& keys) {
        CHECK(keys.ResolveControlNameToKeyVector("MoveForward") ==
              KeyConfiguration::KeyList{Key<int>(SDLK_UP, 0)});
        // Nothing of it could be read, so the default applies
        CHECK(keys.ResolveControlNameToFirstKey("Attack") ==
              Key<int>(SDLK_SPACE, KEY_MODIFIER_CTRL));
    });

    // The exact list: one line for each skipped key with its control, then one for the file as a
    // whole.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] KeyConfiguration: Init: skipped a key that can't be read (Key: unknown key "
              "name: NoSuchKey+SHIFT) in file " +
                  path + ", control: MoveForward",
              "[ERROR] KeyConfiguration: Init: skipped a key that can't be read (Key: unknown key "
              "name: NoSuchKey) in file " +
                  path + ", control: Attack",
              "[ERROR] KeyConfiguration: key configuration file could not be read whole, leaving "
              "it unchanged and using default keys for what is missing: " +
                  path});
    // Saving what was read would drop the keys the user meant
    CHECK(ReadWholeFile(path) == userFile);
}

// Each unreadable key once logged the whole line of its control, so that the time and the log
// grew with the square of a long line
TEST_CASE("KeyConfiguration logs a few cut lines for a file of any size and refuses one that binds "
          "no key",
          "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");

    // The names run from NoSuchKey0 to NoSuchKey999, so no two unknown keys are alike and each
    // would deserve a line of its own.
    std::string unknownKeys = "Jump = [";
    for (int i = 0; i < 1000; ++i)
        unknownKeys += (i > 0 ? ", \"NoSuchKey" : "\"NoSuchKey") + std::to_string(i) + "\"";
    unknownKeys += "];\n";
    std::string prose;
    // Grows to at least 64 KiB. The sentences contain '=', ';' and brackets, so parts of them
    // resemble statements without binding a key.
    while (prose.size() < size_t{64} * 1024) {
        prose += "Chapter " + std::to_string(prose.size()) +
                 ": the keys were lost; nobody = knew where, [they] went.\n";
    }
    const std::string longName(100'000, 'Q');

    const std::string readsUp = "MoveForward = [\"Up\"];\n";
    const std::string refused = "is not a key configuration, nothing in it binds a key";
    const std::string readPart = "could not be read whole";
    // The third column is text from the expected last log line and also tells the two outcomes
    // apart: a file with at least one good key is used in part, and one with none is refused
    // whole. The last row needs its explicit length 4 because the bytes include a zero.
    const auto [name, userFile, expected] =
        GENERATE_REF(table<std::string, std::string, std::string>({
            {"a control of 1,000 unknown keys after a good one", readsUp + unknownKeys, readPart},
            {"a key of a name 100,000 bytes long", readsUp + "Jump = [\"" + longName + "\"];\n",
             readPart},
            {"a control of 1,000 unknown keys alone", unknownKeys, refused},
            {"a text of 64 KiB", prose, refused},
            {"bytes that are not text", std::string("\x01\x02\0\xff", 4) + prose, refused},
        }));
    INFO(name);
    WriteWholeFile(path, userFile);

    const size_t mark = TestLog().Mark();
    const bool isRefused = expected == refused;
    // When the file is refused, MoveForward falls back to the default W; otherwise the Up read
    // before the bad control stands. Jump has neither a readable key nor a default, so it doesn't
    // exist in either case.
    RunWithDefaults(path, [isRefused](KeyConfiguration& keys) {
        CHECK(keys.ResolveControlNameToFirstKey("MoveForward") ==
              (isRefused ? Key<int>(SDLK_w, 0) : Key<int>(SDLK_UP, 0)));
        CHECK(keys.ResolveControlNameToFirstKey("Attack") ==
              Key<int>(SDLK_SPACE, KEY_MODIFIER_CTRL));
        CHECK(keys.ResolveControlNameToKey("Jump") == nullptr);
    });

    const std::vector<std::string> lines = TestLog().LinesSince(mark);
    size_t bytes = 0;
    for (const std::string& line : lines) {
        CAPTURE(line.size());
        // Also holds for the key name of 100,000 bytes, so a name has to be cut before it is
        // logged.
        CHECK(line.size() < 1500);
        bytes += line.size();
    }
    // Bounds the sum as well, since 1,000 short lines would each pass the check above.
    CHECK(bytes < size_t{8} * 1024);
    REQUIRE_FALSE(lines.empty());
    CHECK(lines.back().find(expected) != std::string::npos);
    if (expected == refused) {
        // A refused file gets its verdict alone, with no lines about single keys.
        CHECK(lines.size() == 1);
    } else {
        // The first lines, one that counts the rest, and the file's own
        CHECK(lines.size() <= 12);
    }
    CHECK(ReadWholeFile(path) == userFile);
}

TEST_CASE("KeyConfiguration gives a control bound to no key a key that matches nothing",
          "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");
    // An empty list is valid: the user has unbound the control on purpose, which differs from a
    // control that is absent.
    WriteWholeFile(path, "Unbound = [];\n");

    const size_t mark = TestLog().Mark();
    {
        KeyConfiguration keys(path);
        REQUIRE(keys.Init(GameDefaults));
        keys.Release();

        CHECK(keys.ResolveControlNameToKeyVector("Unbound").empty());
        // A known control without keys gives a default-made key here, whereas an unknown name
        // would throw.
        const Key<int> none = keys.ResolveControlNameToFirstKey("Unbound");
        CHECK(none == Key<int>());
        // Even code 0 without modifiers must not match, or an unbound control would react to an
        // event that carries no key code.
        CHECK_FALSE(none.Match(Key<int>(0, 0)));
        CHECK(keys.ResolveKeyToControlName(Key<int>(0, 0)).empty());
    }
    CHECK(TestLog().LinesSince(mark).empty());
    // Read cleanly, so the defaults are added, and the empty control reads back as it was
    CHECK(ReadWholeFile(path) == "Unbound = [];\n" + GameDefaultsFile);
    {
        KeyConfiguration keys(path);
        REQUIRE(keys.Init(GameDefaults));
        CHECK(keys.ResolveControlNameToKeyVector("Unbound").empty());
    }
}

TEST_CASE("KeyConfiguration reads back keys named by quotes and backslashes", "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");
    const auto defaults = [](Lock& guard, KeyConfiguration* keys) {
        // Both characters have a meaning inside quoted text, so the file has to escape them on
        // writing and undo that on reading.
        keys->AddKeyIfMissing(guard, "Quote", {"\"+SHIFT", "'"});
        keys->AddKeyIfMissing(guard, "Slash", {"\\+CTRL"});
    };

    KeyConfiguration first(path);
    // Init saves the added defaults, so the file is complete before the second configuration opens
    // it.
    REQUIRE(first.Init(defaults));

    const size_t mark = TestLog().Mark();
    KeyConfiguration second(path);
    REQUIRE(second.Init(nullptr));
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(second.ResolveControlNameToKeyVector("Quote") ==
          KeyConfiguration::KeyList{Key<int>(SDLK_QUOTEDBL, KEY_MODIFIER_SHIFT),
                                    Key<int>(SDLK_QUOTE, 0)});
    CHECK(second.ResolveControlNameToFirstKey("Slash") ==
          Key<int>(SDLK_BACKSLASH, KEY_MODIFIER_CTRL));
}

TEST_CASE("KeyConfiguration keeps its change when the file can't be written", "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("missing/keys.txt");

    KeyConfiguration keys(path);
    size_t mark = TestLog().Mark();
    // A failed save is logged but doesn't fail Init; the game can run on the bindings in memory.
    REQUIRE(keys.Init(GameDefaults));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] KeyConfiguration: Save: failed to write key configuration file: " + path, mark));

    boost::filesystem::create_directories(folder.File("missing"));
    // The change is still pending after the failed write, so Release writes the file once its
    // folder exists.
    keys.Release();
    CHECK(ReadWholeFile(path) == GameDefaultsFile);
}

TEST_CASE("KeyConfiguration in memory touches no file", "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    // With the empty folder as the current one, a file written under a relative name would be seen
    // at the end.
    WorkingFolder inside(folder.Path().string());

    const size_t mark = TestLog().Mark();
    {
        KeyConfiguration keys;
        CHECK(keys.Init(GameDefaults));
        CHECK(keys.ResolveControlNameToFirstKey("MoveForward") == Key<int>(SDLK_w, 0));
        keys.Release();
    }
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(boost::filesystem::is_empty(folder.Path()));
}

TEST_CASE("KeyConfiguration adds a control only when it is missing and has keys",
          "[config][keys]") {
    KeyConfiguration keys;
    const size_t mark = TestLog().Mark();
    REQUIRE(keys.Init([](Lock& guard, KeyConfiguration* configuration) {
        CHECK(configuration->AddKeyIfMissing(guard, "Jump", {"Space"}));
        // Jump is already bound, so J is turned down and Space stays. Nothing is logged for this,
        // as it is the normal case on later runs.
        CHECK_FALSE(configuration->AddKeyIfMissing(guard, "Jump", {"J"}));
        CHECK_FALSE(configuration->AddKeyIfMissing(guard, "Crouch", {}));
        // The byte 0xff can't occur in UTF-8 text, and such a key throws. A readable but unknown
        // name is merely skipped with a warning.
        CHECK_THROWS_WITH(configuration->AddKeyIfMissing(guard, "Bad", {"\xff"}),
                          "Key: can't parse: \xff");
    }));

    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] KeyConfiguration: AddKeyIfMissing: defaultkeys is "
                                   "empty, not adding one with name: Crouch"});
    CHECK(keys.ResolveControlNameToFirstKey("Jump") == Key<int>(SDLK_SPACE, 0));
    CHECK(keys.ResolveControlNameToKey("Crouch") == nullptr);
    CHECK(keys.ResolveControlNameToKey("Bad") == nullptr);
}

TEST_CASE("KeyConfiguration refuses defaults that its file could not read back", "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");

    const size_t mark = TestLog().Mark();
    {
        KeyConfiguration keys(path);
        REQUIRE(keys.Init([](Lock& guard, KeyConfiguration* configuration) {
            // One bad key doesn't spoil the rest: W remains, so the control is added and the call
            // returns true. With no key left, as in the next call, nothing is added.
            CHECK(configuration->AddKeyIfMissing(guard, "Partly", {"NoSuchKey+ALT", "W"}));
            CHECK_FALSE(configuration->AddKeyIfMissing(guard, "Unknown", {"NoSuchKey"}));
            // The keys here are fine; it is the quote in this name and the '=' in the next that a
            // line of the file couldn't hold.
            CHECK_FALSE(configuration->AddKeyIfMissing(guard, "Say \"hi\"", {"H"}));
            CHECK_FALSE(configuration->AddKeyIfMissing(guard, "a = b", {"B"}));
        }));
        keys.Release();
        CHECK(keys.ResolveControlNameToKeyVector("Partly") ==
              KeyConfiguration::KeyList{Key<int>(SDLK_w, 0)});
        CHECK(keys.ResolveControlNameToKey("Unknown") == nullptr);
        CHECK(keys.ResolveControlNameToKey("Say \"hi\"") == nullptr);
    }
    std::vector<std::string> warnings;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        // Searching backwards from position 0 tests whether the line starts with the tag. It
        // filters out other lines, such as the notice that the file doesn't exist yet.
        if (line.rfind("[WARNING]", 0) == 0)
            warnings.push_back(line);
    }
    CHECK(warnings ==
          std::vector<std::string>{
              "[WARNING] KeyConfiguration: AddKeyIfMissing: skipped the key of unknown name "
              "\"NoSuchKey+ALT\" of: Partly",
              "[WARNING] KeyConfiguration: AddKeyIfMissing: skipped the key of unknown name "
              "\"NoSuchKey\" of: Unknown",
              "[WARNING] KeyConfiguration: AddKeyIfMissing: the key file can't hold the name, not "
              "adding one with name: Say \"hi\"",
              "[WARNING] KeyConfiguration: AddKeyIfMissing: the key file can't hold the name, not "
              "adding one with name: a = b",
          });
    CHECK(ReadWholeFile(path) == "Partly = [[\"W\"]];\n");
}

TEST_CASE("KeyConfiguration leaves out a control whose name its file can't hold",
          "[config][keys]") {
    TempFolder folder("KeyConfiguration");
    const std::string path = folder.File("keys.txt");
    // The first control's name ends in a backslash, which the file can't hold on writing, although
    // this text can be read.
    WriteWholeFile(path, "Say\\ = [\"H\"];\nMoveForward = [\"Up\"];\n");

    const size_t mark = TestLog().Mark();
    {
        KeyConfiguration keys(path);
        REQUIRE(keys.Init(nullptr));
        // Gives Release a reason to save. The file must still stay as it is, because writing the
        // bindings in memory would drop the skipped control.
        keys.MarkAsChanged();
        keys.Release();
        CHECK(keys.ResolveControlNameToKey("Say\\") == nullptr);
    }
    CHECK(TestLog().HasLineContaining("[ERROR] KeyConfiguration: Init: skipped a control whose "
                                      "name the key file can't hold in file " +
                                          path + ": Say\\",
                                      mark));
    CHECK(ReadWholeFile(path) == "Say\\ = [\"H\"];\nMoveForward = [\"Up\"];\n");
}

TEST_CASE("KeyConfiguration finds controls by name and by pressed key", "[config][keys]") {
    KeyConfiguration keys;
    REQUIRE(keys.Init([](Lock& guard, KeyConfiguration* configuration) {
        configuration->AddKeyIfMissing(guard, "Plain", {"B", "A"});
        configuration->AddKeyIfMissing(guard, "WithCtrl", {"C+CTRL"});
        configuration->AddKeyIfMissing(guard, "WithMeta", {"D+META"});
    }));

    // A control matches when the pressed key has at least its modifiers. So A with SHIFT finds
    // Plain, C with CTRL and ALT finds WithCtrl, and C with SHIFT alone finds nothing. META is not
    // demanded: D without it still finds WithMeta.
    const auto [pressed, control] = GENERATE(table<Key<int>, std::string>({
        {Key<int>(SDLK_a, KEY_MODIFIER_SHIFT), "Plain"},
        {Key<int>(SDLK_c, KEY_MODIFIER_SHIFT), ""},
        {Key<int>(SDLK_c, KEY_MODIFIER_CTRL | KEY_MODIFIER_ALT), "WithCtrl"},
        {Key<int>(SDLK_d, 0), "WithMeta"},
        {Key<int>(SDLK_e, 0), ""},
    }));
    CHECK(keys.ResolveKeyToControlName(pressed) == control);

    // This lookup returns a pointer that is null for an unknown name, so it suits controls that
    // may be absent. The two below throw instead.
    CHECK(keys.ResolveControlNameToKey("Plain")->size() == 2);
    CHECK_THROWS_WITH(keys.ResolveControlNameToFirstKey("Missing"),
                      "Key with name \"Missing\" not found");
    CHECK_THROWS_AS(keys.ResolveControlNameToKeyVector("Missing"), InvalidArgument);
}
