/*
 * Checks DataStore: its named values with their persistence flags, the listeners told of changes,
 * the frame statistics, and above all the file that keeps values between runs. StoreFolder gives
 * each test its own folder, and the file's path follows from the current log file. A store reads
 * the file when it is created and saves when it is destroyed, so the tests put the store in an
 * inner scope and inspect file and log after it. The later tests damage, replace or edit the file
 * around that lifetime and check that a user's data isn't lost and unsaved values end up in the
 * log.
 */
#include "Configuration/DataStore.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/AutoUpdateableObject.h"
#include "Handlers/FileSystem.h"

#include "Support/ChildProcess.h"
#include "Support/NamedValueText.h"
#include "Support/NotAFile.h"
#include "Support/PersistFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Has to be created before the store, which takes the path of its file from the log's location
// when it starts.
class StoreFolder : public PersistFolder {
public:
    StoreFolder() : PersistFolder("DataStore") {}

    static std::string PersistFile() { return DataStore::GetPersistStorageFile(); }
};

// Collects what the store tells it
class Watcher : public AutoUpdateableObject {
public:
    // Describes the lists in the order in which they were received, repeats included, so a double
    // notification shows as two entries. The lists are turned into text when this is called, not
    // when they arrive.
    std::vector<std::string> Received() const {
        std::vector<std::string> result;
        for (const auto& list : UpdatedValues)
            result.push_back(Describe(*list));
        return result;
    }
};

std::shared_ptr<NamedVariableList> IntVar(const std::string& name, int value) {
    return std::make_shared<NamedVariableList>(name, new VariableBlock(new DataBlock<int>(value)));
}

//! The names in the folder, sorted
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    // The order of directory iteration is unspecified, so the names are sorted to be comparable.
    // Hidden files are included, which lets a forgotten temporary file show up.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The REQUIRE ends the test when the value is missing or can't be converted, so the initial -1
// doesn't reach a comparison.
int IntValue(const DataStore& store, const std::string& name) {
    int value = -1;
    REQUIRE(store.GetValueAndConvertTo(name, value));
    return value;
}

} // namespace

TEST_CASE("The persisted values file is named after the log file", "[datastore]") {
    TempFolder folder("PersistName");
    std::string logfile;
    std::string expected;
    // The extension of the file name goes, then an ending "Log", and "Persist.txt" is added:
    // "MyGameLog.txt" becomes "MyGamePersist.txt". The ending is matched with its capital, so
    // "mylog.txt" keeps its "log" and becomes "mylogPersist.txt".
    std::tie(logfile, expected) = GENERATE(table<std::string, std::string>({
        {"Logs/MyGameLog.txt", "Logs/MyGamePersist.txt"},
        {"game.log", "gamePersist.txt"},
        {"mylog.txt", "mylogPersist.txt"},
        {"Logs/GameLog", "Logs/GamePersist.txt"},
        {"plain", "plainPersist.txt"},
        // A dot in a folder's name is not an extension
        {"Logs.d/plain", "Logs.d/plainPersist.txt"},
    }));

    std::string result;
    {
        // This logger is the current one while it lives, so the name has to be fetched inside the
        // scope and kept for the check after it.
        Logger log(folder.File(logfile));
        result = DataStore::GetPersistStorageFile();
    }
    TestLog();
    CHECK(result == folder.File(expected));
}

TEST_CASE("StartCount persists across two store lifetimes", "[datastore]") {
    StoreFolder folder;

    {
        const auto mark = TestLog().Mark();
        DataStore first(true);
        CHECK(DataStore::Get() == &first);
        CHECK(first.GetValueCount("StartCount") == 0);
        // A missing file is the normal first start: it is logged as information and leaves the
        // store empty.
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[INFO] Configuration file does not exist yet, using default values: " +
                  StoreFolder::PersistFile()});

        REQUIRE(first.AddVar(IntVar("StartCount", 1)));
        // A value added by the program starts out as not persistent and would be lost at the end
        // without the next call.
        CHECK(first.GetPersistance("StartCount") == 0);
        first.SetPersistance("StartCount", true);
    }
    CHECK(DataStore::Get() == nullptr);
    // The file is written by the store's destructor, with no line end after the last statement.
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == "StartCount = 1;");

    {
        DataStore second(true);
        CHECK(IntValue(second, "StartCount") == 1);
        CHECK(second.GetPersistance("StartCount") == 1);
        // The value came from the file and so is persistent already. Setting it keeps the flag,
        // and the 2 is saved without another SetPersistance.
        CHECK(second.SetValue("StartCount", VariableBlock(new DataBlock<int>(2))));
    }

    DataStore third;
    CHECK(IntValue(third, "StartCount") == 2);
    // A store made without the argument works on the same file but does not register itself as the
    // process's store.
    CHECK(DataStore::Get() == nullptr);
}

TEST_CASE("Only persistent values are saved", "[datastore]") {
    StoreFolder folder;
    // Three values with mixed line ends, one of them a list. After the save the remaining ones are
    // written anew, separated by "\n".
    WriteWholeFile(StoreFolder::PersistFile(), "a = 1;\r\nb = \"text\";\nc = [1, 2];\n");

    {
        DataStore store;
        REQUIRE(store.GetValueCount("a") == 1);
        CHECK(store.GetPersistance("a") == 1);
        // Index 2 is "c": the values keep the order they have in the file. The unsigned suffix
        // picks the overload that takes an index.
        CHECK(store.GetPersistance(2u) == 1);

        // Taking the flag away drops "a" from the file, and "added" isn't written because it never
        // had one. That leaves "b" and "c".
        store.SetPersistance("a", false);
        REQUIRE(store.AddVar(IntVar("added", 5)));
    }
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == "b = \"text\";\nc = [1, 2];");

    DataStore reloaded;
    CHECK(reloaded.GetValueCount("a") == 0);
    CHECK(reloaded.GetValueCount("added") == 0);
    CHECK(reloaded.GetValueCount("c") == 2);
}

TEST_CASE("Adding and removing keep each value's persistence", "[datastore]") {
    StoreFolder folder;
    // Sets the store up with "first", "second" and "third" at the indexes 0, 1 and 2 and with the
    // flags 1, 1 and 0. The sections below rely on exactly this order.
    WriteWholeFile(StoreFolder::PersistFile(), "first = 1; second = 2;");
    DataStore store;
    REQUIRE(store.AddVar(IntVar("third", 3)));

    SECTION("Adding an existing name keeps the old value and flag") {
        CHECK_FALSE(store.AddVar(IntVar("first", 10)));
        CHECK(IntValue(store, "first") == 1);
        CHECK(store.GetPersistance("first") == 1);
        // A null list is refused by the return value, not by an exception.
        CHECK_FALSE(store.AddVar(nullptr));
    }

    SECTION("Removing by name") {
        // The flags have to move up together with the values. With "first" gone, index 0 is
        // "second" with flag 1 and index 1 is "third" with flag 0; a flag list left unchanged
        // would give 1 for "third".
        store.Remove("first");
        store.Remove("missing");
        CHECK(store.GetValueCount("first") == 0);
        CHECK(store.GetPersistance(0u) == 1);
        CHECK(store.GetPersistance(1u) == 0);
        CHECK(store.GetPersistance("third") == 0);
    }

    SECTION("Removing by index") {
        // The explicit size_t selects the overload for an index. Index 7 lies past the end and is
        // ignored, just as a missing name is.
        store.Remove(size_t{1});
        store.Remove(size_t{7});
        CHECK(store.GetValueCount("second") == 0);
        CHECK(store.GetPersistance("first") == 1);
        CHECK(store.GetPersistance("third") == 0);
    }

    SECTION("Persistence of what is missing") {
        // Unlike Remove, the persistence calls throw for what doesn't exist. Index 3 is the first
        // one past the three values. The messages are compared as exact text, spelling included.
        CHECK_THROWS_WITH(store.SetPersistance("missing", true),
                          "SetPersitance called for non-existent value");
        CHECK_THROWS_WITH(store.GetPersistance("missing"),
                          "GetPersistance called for non-existent value");
        CHECK_THROWS_WITH(store.SetPersistance(3u, true),
                          "SetPersitance called for non-existent value");
        CHECK_THROWS_WITH(store.GetPersistance(3u), "GetPersistance called for non-existent value");
    }
}

TEST_CASE("Setting values changes them and tells their listeners", "[datastore]") {
    StoreFolder folder;
    Watcher watcher;
    DataStore store;
    REQUIRE(store.AddVar(IntVar("volume", 1)));
    // With an index of -1 and a false flag the listener goes by name. The one for "missing" is
    // accepted too, although there is no such value, and must stay silent.
    store.RegisterListener(&watcher, new DataListener(-1, false, "volume"));
    store.RegisterListener(&watcher, new DataListener(-1, false, "missing"));

    SECTION("By name, by value and by pointer") {
        // The name stays while the value's type may change from int to string; each overload tells
        // the listener once.
        CHECK(store.SetValue("volume", VariableBlock(new DataBlock<int>(2))));
        CHECK(store.SetValue("volume", new VariableBlock(new DataBlock<std::string>("loud"))));
        CHECK(watcher.Received() ==
              std::vector<std::string>{"volume = [int 2]", "volume = [string \"loud\"]"});
    }

    SECTION("By name with several values") {
        // On success the store takes over the blocks and empties the vector, so the caller must
        // not delete them.
        std::vector<VariableBlock*> values{new VariableBlock(new DataBlock<int>(3)),
                                           new VariableBlock(new DataBlock<int>(4))};
        CHECK(store.SetValue("volume", values));
        CHECK(values.empty());
        CHECK(store.GetValueCount("volume") == 2);
        // Two values are stored, but the listener is told once and with the first of them.
        CHECK(watcher.Received() == std::vector<std::string>{"volume = [int 3]"});
    }

    SECTION("From a list, which is left as it was") {
        // The list stays with the caller: the store takes the value 7 without emptying the list it
        // came from.
        NamedVariableList list("volume", new VariableBlock(new DataBlock<int>(7)));
        CHECK(store.SetValue(list));
        CHECK(IntValue(store, "volume") == 7);
        CHECK(Describe(list) == "volume = [int 7]");
        CHECK(watcher.Received() == std::vector<std::string>{"volume = [int 7]"});
    }

    SECTION("A missing name sets nothing and tells nobody") {
        // The calls with raw pointers take the blocks over only when they succeed. These are kept
        // in variables so that they can be deleted after the refusals.
        auto* value = new VariableBlock(new DataBlock<int>(9));
        std::vector<VariableBlock*> values{new VariableBlock(new DataBlock<int>(9))};
        NamedVariableList list("missing", new VariableBlock(new DataBlock<int>(9)));

        CHECK_FALSE(store.SetValue("missing", VariableBlock(new DataBlock<int>(9))));
        CHECK_FALSE(store.SetValue("missing", value));
        CHECK_FALSE(store.SetValue("missing", values));
        CHECK_FALSE(store.SetValue(list));

        CHECK(store.GetValueCount("missing") == 0);
        CHECK(watcher.Received().empty());
        // Ownership stays with the caller when nothing was set
        delete value;
        delete values.front();
    }

    SECTION("Telling listeners of a missing value is an error") {
        // SetValue answers a missing name with false, whereas reporting an update for one counts
        // as a misuse and throws.
        CHECK_THROWS_AS(store.ValueUpdated("missing"), InvalidArgument);
    }

    SECTION("Removed listeners are not told") {
        store.RemoveListener(&watcher, -1, "volume", false);
        CHECK(store.SetValue("volume", VariableBlock(new DataBlock<int>(2))));
        CHECK(watcher.Received().empty());
    }
}

TEST_CASE("Statistics are stored and tell the listeners of their index", "[datastore]") {
    StoreFolder folder;
    Watcher watcher;
    DataStore store;

    using Setter = void (DataStore::*)(int);
    using Getter = int (DataStore::*)() const;
    // Each row joins a setter, its getter and the index its listeners use. The test body runs once
    // per row with a new store, so a crossed pair or a wrong index is caught for the row it
    // belongs to.
    Setter setter;
    Getter getter;
    int index;
    std::tie(setter, getter, index) = GENERATE(table<Setter, Getter, int>({
        {&DataStore::SetTickTime, &DataStore::GetTickTime, 1},
        {&DataStore::SetTickCount, &DataStore::GetTickCount, 2},
        {&DataStore::SetFrameTime, &DataStore::GetFrameTime, 3},
        {&DataStore::SetFPS, &DataStore::GetFPS, 4},
        {&DataStore::SetWidth, &DataStore::GetWidth, 5},
        {&DataStore::SetHeight, &DataStore::GetHeight, 6},
        {&DataStore::SetFrameTimeMax, &DataStore::GetFrameTimeMax, 7},
        {&DataStore::SetFrameTimeMin, &DataStore::GetFrameTimeMin, 8},
        {&DataStore::SetFrameTimeAverage, &DataStore::GetFrameTimeAverage, 9},
        {&DataStore::SetFPSMin, &DataStore::GetFPSMin, 10},
        {&DataStore::SetFPSMax, &DataStore::GetFPSMax, 11},
        {&DataStore::SetFPSAverage, &DataStore::GetFPSAverage, 12},
    }));
    INFO("index " << index);

    CHECK((store.*getter)() == 0);
    store.RegisterListener(&watcher, new DataListener(index, true, ""));
    // A second listener on some other index, 2 when index 1 is under test and otherwise 1. It must
    // stay silent, so just one entry is expected at the end.
    store.RegisterListener(&watcher, new DataListener(index == 1 ? 2 : 1, true, ""));

    (store.*setter)(640);
    CHECK((store.*getter)() == 640);
    CHECK(store.GetValueFromValIndex(index) == 640);
    // For a statistic the list carries the index as its name, for example "5 = [int 640]" for the
    // width.
    CHECK(watcher.Received() == std::vector<std::string>{std::to_string(index) + " = [int 640]"});
}

TEST_CASE("Statistics without an index", "[datastore]") {
    StoreFolder folder;
    Watcher watcher;
    DataStore store;
    // Listens on the valid indexes 1 to 12 and one or more beyond either end, so a notification
    // from the two values below would be caught whatever index it used.
    for (int index = -1; index <= 13; ++index)
        store.RegisterListener(&watcher, new DataListener(index, true, ""));

    // The multiplier starts at 1, not at 0 like the other numbers.
    CHECK(store.GetGUiActive() == 0);
    CHECK(store.GetFontSizeMultiplier() == 1);
    store.SetGUiActive(1);
    store.SetFontSizeMultiplier(2);
    CHECK(store.GetGUiActive() == 1);
    CHECK(store.GetFontSizeMultiplier() == 2);
    CHECK(watcher.Received().empty());

    // Indexes next to the valid range give -1, which can't be told from a stored -1.
    for (int index : {-1, 0, 13})
        CHECK(store.GetValueFromValIndex(index) == -1);
}

TEST_CASE("Listeners of one object are told in order and removed", "[datastore]") {
    StoreFolder folder;
    Watcher watcher;
    DataStore store;
    store.RegisterListener(&watcher, new DataListener(5, true, ""));
    store.RegisterListener(&watcher, new DataListener(5, true, ""));

    SECTION("Every matching listener is told with the same list") {
        store.SetWidth(800);
        CHECK(watcher.Received() == std::vector<std::string>{"5 = [int 800]", "5 = [int 800]"});
    }

    SECTION("Removing one listener of an index") {
        // With a false last argument just one of the two equal listeners goes, and the other is
        // still told.
        store.RemoveListener(&watcher, 5, "", false);
        store.SetWidth(800);
        CHECK(watcher.Received().size() == 1);
    }

    SECTION("Removing all listeners of the object") {
        // With a true last argument the index -1 and the empty name don't narrow anything down:
        // every listener of the object is removed.
        store.RemoveListener(&watcher, -1, "", true);
        store.SetWidth(800);
        CHECK(watcher.Received().empty());
    }

    SECTION("A listener needs an object") {
        // A refused registration must leave the two existing listeners in place, which the count
        // at the end confirms.
        CHECK_THROWS_AS(store.RegisterListener(nullptr, new DataListener(5, true, "")),
                        InvalidArgument);
        CHECK_THROWS_AS(store.RegisterListener(&watcher, nullptr), InvalidArgument);
        store.SetWidth(800);
        CHECK(watcher.Received().size() == 2);
    }
}

TEST_CASE("A listener may stop listening while it is told", "[datastore]") {
    StoreFolder folder;

    class Quitter : public AutoUpdateableObject {
    public:
        explicit Quitter(DataStore& store) : Store(store) {}
        bool OnUpdate(const std::shared_ptr<NamedVariableList>& updated) override {
            ++Calls;
            // Removes both listeners of this object while the store is still in the middle of
            // telling them, so the store can't simply walk a list that changes beneath it.
            Store.RemoveListener(this, -1, "", true);
            return AutoUpdateableObject::OnUpdate(updated);
        }
        DataStore& Store;
        int Calls = 0;
    };

    DataStore store;
    Quitter quitter(store);
    store.RegisterListener(&quitter, new DataListener(6, true, ""));
    store.RegisterListener(&quitter, new DataListener(6, true, ""));

    store.SetHeight(600);
    store.SetHeight(700);
    // Two listeners match the first SetHeight, but the first one told removes both, so the second
    // must not be called any more. The second SetHeight finds nobody, which leaves one call.
    CHECK(quitter.Calls == 1);
}

TEST_CASE("The process's store is the one registered last", "[datastore]") {
    StoreFolder folder;
    {
        // Follows the global pointer: a store without the argument leaves it alone, the second
        // registered store replaces the first, and when that one dies the pointer becomes null
        // although the first still lives.
        DataStore first(true);
        {
            DataStore unregistered;
            CHECK(DataStore::Get() == &first);
        }
        CHECK(DataStore::Get() == &first);
        {
            DataStore second(true);
            CHECK(DataStore::Get() == &second);
        }
        // The dead store is forgotten; the older one was replaced before
        CHECK(DataStore::Get() == nullptr);
    }

    // An explicit false is not a way to ask for an unregistered store; it aborts, so it is tried
    // in a child.
    const auto result = RunInChildProcess([] { DataStore refused(false); });
    CHECK(result.Signalled);
    CHECK(result.Signal == SIGABRT);
    CHECK_THAT(result.Output, Catch::Contains("this shouldn't be called with false"));
}

TEST_CASE("A failed save is reported and keeps the previous file", "[datastore]") {
    StoreFolder folder;
    WriteWholeFile(StoreFolder::PersistFile(), "StartCount = 5;");

    // Files can't grow past a few bytes in the child, as on a full disk
    const auto child = RunInChildProcess([] {
        // Passing the size limit normally kills the process with this signal. With the signal
        // ignored the write fails with an error, which is what the store has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Four bytes are fewer than "StartCount = 6;" needs, so the save breaks off. Reading the
        // old file isn't affected by this limit.
        const rlimit limit{4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        DataStore store;
        REQUIRE(store.SetValue("StartCount", VariableBlock(new DataBlock<int>(6))));
    });

    CHECK(child.ExitCode == 0);
    // The log names the file and also holds the value that could not be saved, so the 6 can still
    // be recovered by hand.
    CHECK_THAT(child.Output, Catch::Contains("[ERROR] DataStore: failed to write persisted values "
                                             "to \"" +
                                             StoreFolder::PersistFile() + "\"") &&
                                 Catch::Contains("StartCount = 6;"));
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == "StartCount = 5;");
    // Nothing of the new file is left beside the old one
    CHECK(FileNames(std::filesystem::path(StoreFolder::PersistFile()).parent_path()) ==
          std::vector<std::string>{"EngineTestLog.txt", "EngineTestPersist.txt"});
}

TEST_CASE("A persisted values file that can't be read is kept and its values are logged",
          "[datastore]") {
    StoreFolder folder;
    // The contents are text behind a zero byte, text with a zero byte after each character, and
    // text behind the bytes FF FE. The lengths of 16 are given because a literal would end at its
    // first zero byte. The 5 is written as \x35 because "\0" followed by a 5 would be read as one
    // octal escape.
    const std::string content =
        GENERATE(as<std::string>{}, std::string("\0StartCount = 5;", 16),
                 std::string("S\0t\0a\0r\0t\0=\0\x35\0;\0", 16), "\xFF\xFEStartCount = 5;");
    WriteWholeFile(StoreFolder::PersistFile(), content);

    const auto mark = TestLog().Mark();
    {
        DataStore store;
        CHECK(store.GetValueCount("StartCount") == 0);
        // Succeeds because nothing was loaded: the name is free although the file contains it in
        // some form.
        REQUIRE(store.AddVar(IntVar("StartCount", 1)));
        store.SetPersistance("StartCount", true);
    }

    CHECK(TestLog().HasLineContaining("[ERROR] FileSystem: LoadDataDump: file is not text", mark));
    CHECK(TestLog().HasLineContaining("[ERROR] DataStore: persisted values file could not be "
                                      "read whole, leaving it unchanged: " +
                                          StoreFolder::PersistFile(),
                                      mark));
    // The file stays as it is, so the value that would have been saved goes to the log.
    CHECK(TestLog().HasLineContaining("StartCount = 1;", mark));
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == content);
}

TEST_CASE("A persisted values file that is a link is read but never written through",
          "[datastore]") {
    StoreFolder folder;
    const std::string file = StoreFolder::PersistFile();
    // The test runs once for each kind of link, placed where the store expects its file. The
    // reason and the description tell the kinds apart for the checks below.
    const NotAFile link(GENERATE(from_range(NotAFile::LinkKinds())), file);
    INFO(link.Describe());
    const bool hard = link.Reason() == "it is a hard link, not a file of its own";
    const bool dangling = link.Describe() == "a symbolic link to a missing file";

    const auto mark = TestLog().Mark();
    {
        DataStore store;
        // What the link leads to is read
        CHECK(store.GetValueCount("Own") == (dangling ? 0 : 1));
        // The value is added for a dangling link as well, so a save is due in each case and has to
        // decide what to do with the link.
        REQUIRE(store.AddVar(IntVar("StartCount", 6)));
        store.SetPersistance("StartCount", true);
    }

    CHECK(link.UsersFileUntouched());
    // A hard link can be saved over because the new file replaces the name and not the content,
    // and the user's other name still leads to the old data. A symbolic link is refused and stays
    // a link, with the values logged.
    if (hard) {
        // Saved as a file of its own, which the user's other name does not share
        CHECK(ReadWholeFile(file) == "Own = \"the user's own text\";\nStartCount = 6;");
    } else {
        CHECK(link.Untouched());
        CHECK(TestLog().HasLineContaining("[ERROR] FileSystem: cannot write \"" + file +
                                              "\" (it is a symbolic link, not a regular file)",
                                          mark));
        CHECK(TestLog().HasLineContaining("StartCount = 6;", mark));
    }
}

TEST_CASE("A store's start removes the new file of a save that was killed, and nothing else",
          "[datastore]") {
    StoreFolder folder;
    const std::filesystem::path file = StoreFolder::PersistFile();
    WriteWholeFile(file, "StartCount = 5;");
    // A save killed before its rename, and a file of another program's
    const std::filesystem::path left =
        file.parent_path() / ".EngineTestPersist.txt.korvanesh-new.q7Zx0P";
    WriteWholeFile(left, "StartCount = 6;");
    const std::filesystem::path other = file.parent_path() / ".EngineTestPersist.txt.mine";
    WriteWholeFile(other, "mine");

    {
        DataStore store;
        CHECK(IntValue(store, "StartCount") == 5);
        // Checked while the store is alive, so the removal belongs to the start and not to the
        // save. The 6 in the abandoned file isn't taken over: the finished file with its 5 counts.
        CHECK_FALSE(std::filesystem::exists(left));
    }
    CHECK(ReadWholeFile(other) == "mine");
    CHECK(ReadWholeFile(file) == "StartCount = 5;");
}

TEST_CASE("A persistent value whose name can't be written is reported and left out",
          "[datastore]") {
    StoreFolder folder;
    WriteWholeFile(StoreFolder::PersistFile(), "kept = 1;");

    const auto mark = TestLog().Mark();
    {
        DataStore store;
        // The store accepts a name with quotation marks in memory; the trouble comes only when it
        // has to be written as text at the save.
        REQUIRE(store.AddVar(IntVar("say \"hi\"", 2)));
        store.SetPersistance("say \"hi\"", true);
    }

    CHECK(TestLog().HasLineContaining(
        "[ERROR] DataStore: failed to serialize value \"say \"hi\"\": ", mark));
    // One value that can't be written must not cost the others, so "kept" is still there.
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == "kept = 1;");
}

TEST_CASE("An edit of the persisted values made while the program runs survives the save",
          "[datastore]") {
    StoreFolder folder;
    const std::string file = StoreFolder::PersistFile();
    WriteWholeFile(file, "StartCount = 5;\nBestScore = 10;\nTitle = \"Cell\";\nOld = 1;");

    // The edit, and what the save leaves: the program's changes over the edited values
    const auto [name, edited, saved] = GENERATE(table<std::string, std::string, std::string>({
        {"new values", "StartCount = 5;\nBestScore = 99;\nTitle = \"Newer\";\nOld = 1;",
         "StartCount = 6;\nBestScore = 99;\nTitle = \"Newer\";\nAdded = 2;"},
        {"another order, a value more and one less",
         "Mine = 3;\nTitle = \"Cell\";\nStartCount = 7;\nOld = 4;",
         "Mine = 3;\nTitle = \"Cell\";\nStartCount = 6;\nAdded = 2;"},
        {"a name twice", "BestScore = 1;\nStartCount = 5;\nBestScore = 2;",
         "BestScore = 1;\nStartCount = 6;\nBestScore = 2;\nAdded = 2;"},
    }));
    INFO(name);

    const auto mark = TestLog().Mark();
    {
        DataStore store;
        REQUIRE(store.SetValue("StartCount", VariableBlock(new DataBlock<int>(6))));
        store.Remove("Old");
        REQUIRE(store.AddVar(IntVar("Added", 2)));
        store.SetPersistance("Added", true);

        // The edit has to come after the store has read the file and before the scope ends, as the
        // save happens there.
        WriteWholeFile(file, edited);
    }

    CHECK(ReadWholeFile(file) == saved);
    // The whole list is compared: saving over an edit is worth one line of information and no
    // warning or error.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] DataStore: persisted values file \"" + file +
                                   "\" was changed since it was read, saving only the values this "
                                   "program changed over its new content"});
}

TEST_CASE("Persisted values removed while the program runs keep only the program's changes",
          "[datastore]") {
    StoreFolder folder;
    const std::string file = StoreFolder::PersistFile();
    WriteWholeFile(file, "StartCount = 5;\nBestScore = 10;");
    {
        DataStore store;
        REQUIRE(store.SetValue("StartCount", VariableBlock(new DataBlock<int>(6))));
        std::filesystem::remove(file);
    }
    // BestScore was read but not changed by the program, so its removal by the user stands and it
    // isn't written back.
    CHECK(ReadWholeFile(file) == "StartCount = 6;");
}

TEST_CASE("Persisted values made unreadable while the program runs are kept as they are",
          "[datastore]") {
    StoreFolder folder;
    const std::string file = StoreFolder::PersistFile();
    WriteWholeFile(file, "StartCount = 5;");

    // Each row spoils the file in its own way while the store is alive and gives the reason
    // expected in the log.
    const auto [name, spoil, problem] =
        GENERATE(table<std::string, std::function<void(const std::string&)>, std::string>({
            {"not text",
             [](const std::string& path) {
                 WriteWholeFile(path, std::string("StartCount = 9;\0", 16));
             },
             "was changed since it was read and does not read whole now"},
            {"a named pipe",
             [](const std::string& path) {
                 // The old file has to go first, since mkfifo fails on a name that exists. Opening
                 // the pipe to read it would wait for a writer, so the save has to notice what it
                 // is beforehand.
                 std::filesystem::remove(path);
                 REQUIRE(mkfifo(path.c_str(), 0644) == 0);
             },
             "can't be read now (it is a named pipe, not a regular file)"},
            {"too large",
             [](const std::string& path) {
                 // One byte over the limit is the smallest size that must be refused. The message
                 // names the limit itself, 4194304 bytes.
                 std::filesystem::resize_file(path, FileSystem::USER_FILE_SIZE_LIMIT + 1);
             },
             "can't be read now (it holds more than 4194304 bytes)"},
        }));
    INFO(name);

    const auto mark = TestLog().Mark();
    std::string spoilt;
    {
        DataStore store;
        REQUIRE(store.SetValue("StartCount", VariableBlock(new DataBlock<int>(6))));
        spoil(file);
        // The named pipe is left out, because reading it here would block for want of a writer.
        // The text then stays empty, and the check at the end takes that as the sign of the pipe.
        if (std::filesystem::is_regular_file(file))
            spoilt = ReadWholeFile(file);
    }

    CHECK(TestLog().HasLineContaining("[ERROR] DataStore: persisted values file \"" + file + "\" " +
                                          problem + ", so it is kept as it is, values not saved:",
                                      mark));
    CHECK(TestLog().HasLineContaining("StartCount = 6;", mark));
    if (spoilt.empty()) {
        CHECK(std::filesystem::is_fifo(file));
    } else {
        CHECK(ReadWholeFile(file) == spoilt);
    }
}

TEST_CASE("Persisted numbers too large for their type are saved as they were written",
          "[datastore]") {
    StoreFolder folder;
    // 2147483647 is the largest value of a 32-bit int, so Fits is held as a number. StartCount is
    // one more and Other far beyond it, so StartCount is kept as a string. On saving the digits
    // come back without quotation marks, exactly as they stood.
    const std::string content =
        "StartCount = 2147483648;\nOther = 99999999999999999999999;\nFits = 2147483647;";
    WriteWholeFile(StoreFolder::PersistFile(), content);
    {
        DataStore store;
        CHECK(store.GetVariableType("StartCount") == DATABLOCK_TYPE_STRING);
        CHECK(store.GetVariableType("Fits") == DATABLOCK_TYPE_INT);
    }
    CHECK(ReadWholeFile(StoreFolder::PersistFile()) == content);
}
