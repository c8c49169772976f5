/*
 * Checks the file watcher from the saving of a file to the callback. A change first only marks its
 * listener; CheckFileStatus, at most once a second on the handler's clock, then calls the
 * callbacks of marked listeners on the calling thread. WatchFixture replaces that clock, so tests
 * decide when a check is due, while PollUntil waits in real time for the watcher to notice. A
 * handler must be released before it is destroyed, which the fixture does and the last test leaves
 * out.
 */
#include "Handlers/ResourceRefreshHandler.h"

#include "Handlers/IDFactory.h"

#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

//! Only a failing test waits this long for the watcher
constexpr auto Deadline = 5s;

//! Polls until the condition holds; false when the deadline passed first
bool PollUntil(const std::function<bool()>& condition) {
    // Real time, not the fixture's clock. The condition is tried before the deadline is looked at,
    // so it runs at least once.
    const auto deadline = std::chrono::steady_clock::now() + Deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

//! An initialised handler on a clock that the test moves, watching files of a fresh folder.
//! Callbacks run on the test's own thread, inside CheckFileStatus.
class WatchFixture {
public:
    // The handler reads the time through this member, so it stands still until a test moves it.
    WatchFixture() : Handler([this] { return ClockTime; }) {
        for (const char* name : {"a.txt", "b.txt", "unwatched.txt"})
            WriteWholeFile(File(name), "first");
        REQUIRE(Handler.Init());
    }

    // Destroying an unreleased handler aborts the process. One test has already called Release by
    // then, so a second call must be harmless.
    ~WatchFixture() { Handler.Release(); }

    std::string File(const std::string& name) const { return Folder.File(name); }

    // Returns the id for stopping or resetting the watch. Without a callback of its own, a watch
    // records the file name and its listener in the fixture.
    int Watch(const std::vector<std::string>& paths,
              ResourceFolderListener::Callback callback = nullptr) {
        // The pointers refer to the caller's strings and are good only for the length of this
        // call.
        std::vector<const std::string*> pointers;
        for (const auto& path : paths)
            pointers.push_back(&path);
        if (!callback)
            callback = [this](const std::string& name, ResourceFolderListener& listener) {
                Calls.push_back(name);
                LastListener = &listener;
            };

        int id = -1;
        REQUIRE(Handler.ListenForFileChanges(pointers, callback, id));
        return id;
    }

    //! Saves the way editors do: the new content is written beside the file and moved over it,
    //! which reaches the watcher as a single change of the file's name
    void SaveByRename(const std::string& path, const std::string& content = "saved") {
        WriteWholeFile(path + ".new", content);
        boost::filesystem::rename(path + ".new", path);
    }

    //! Runs checks, each one second later on the handler's clock, until the condition holds
    bool CheckUntil(const std::function<bool()>& condition) {
        return PollUntil([&] {
            ClockTime += 1s;
            Handler.CheckFileStatus();
            return condition();
        });
    }

    // Counts all calls since the fixture was made, so a test waiting for a second call passes 2,
    // not 1.
    bool CheckUntilCalls(size_t count) {
        return CheckUntil([&] { return Calls.size() >= count; });
    }

    //! Saves the file again and waits until the listener that last called back has marked it,
    //! so that a change is waiting for the next check
    void WaitForPendingChange(const std::string& path) {
        ResourceFolderListener* listener = LastListener;
        REQUIRE(listener);
        SaveByRename(path);
        REQUIRE(PollUntil([listener] { return listener->IsAFileStillUpdated(); }));
    }

    // Declared before the handler, so the id factory exists before it and is destroyed after it.
    IDFactory Ids;
    TempFolder Folder{"ResourceRefresh"};
    PreciseTimePoint ClockTime{};
    ResourceRefreshHandler Handler;

    // Needs no lock, since the callbacks run inside CheckFileStatus on the test's thread.
    std::vector<std::string> Calls;
    // Not owned by the fixture, and set only by the default callback of Watch.
    ResourceFolderListener* LastListener = nullptr;
};

} // namespace

TEST_CASE("ResourceRefreshHandler calls a changed file's listener with the file's name",
          "[filewatch]") {
    WatchFixture fixture;
    fixture.Watch({fixture.File("a.txt"), fixture.File("b.txt")});
    CHECK(ResourceRefreshHandler::Get() == &fixture.Handler);

    SECTION("once for each save") {
        fixture.SaveByRename(fixture.File("b.txt"));
        REQUIRE(fixture.CheckUntilCalls(1));
        fixture.SaveByRename(fixture.File("a.txt"));
        REQUIRE(fixture.CheckUntilCalls(2));
        // Comparing the whole list also proves that no save was reported twice.
        CHECK(fixture.Calls == std::vector<std::string>{"b.txt", "a.txt"});
    }

    SECTION("when it is rewritten in place") {
        // Writing in place can reach the watcher as several changes, so only the names are checked
        // and not the number of calls.
        for (int i = 0; i < 3; ++i)
            WriteWholeFile(fixture.File("a.txt"), "rewritten " + std::to_string(i));
        REQUIRE(fixture.CheckUntilCalls(1));
        for (const auto& name : fixture.Calls)
            CHECK(name == "a.txt");
    }
}

TEST_CASE("ResourceRefreshHandler checks at most once a second and drops reset changes",
          "[filewatch]") {
    WatchFixture fixture;
    const int id = fixture.Watch({fixture.File("a.txt")});

    fixture.SaveByRename(fixture.File("a.txt"));
    REQUIRE(fixture.CheckUntilCalls(1));
    ResourceFolderListener* listener = fixture.LastListener;
    REQUIRE(listener);
    CHECK(listener->GetID() == id);
    // Calling back has cleared the mark, so the same change is not reported again.
    CHECK_FALSE(listener->IsAFileStillUpdated());

    fixture.WaitForPendingChange(fixture.File("a.txt"));

    // The last check was less than a second ago on the handler's clock
    fixture.Handler.CheckFileStatus();
    CHECK(fixture.Calls.size() == 1);
    // A full second has now passed since the last check, so the waiting change is delivered: it
    // was held back, not lost.
    fixture.ClockTime += 1s;
    fixture.Handler.CheckFileStatus();
    CHECK(fixture.Calls.size() == 2);

    fixture.WaitForPendingChange(fixture.File("a.txt"));
    // An id that no listener has leaves the mark alone; the listener's own id below clears it, and
    // the due check then finds nothing to call.
    fixture.Handler.MarkListenersAsNotUpdated({id + 1000});
    CHECK(listener->IsAFileStillUpdated());
    fixture.Handler.MarkListenersAsNotUpdated({id});
    CHECK_FALSE(listener->IsAFileStillUpdated());
    fixture.ClockTime += 1s;
    fixture.Handler.CheckFileStatus();
    CHECK(fixture.Calls.size() == 2);
}

TEST_CASE("ResourceRefreshHandler ignores unwatched, deleted and moved-away files", "[filewatch]") {
    WatchFixture fixture;
    const std::string gone = fixture.File("gone.txt");
    // Made before the watch starts, so that its creation is not itself a change.
    WriteWholeFile(gone, "first");
    fixture.Watch({gone, fixture.File("a.txt")});

    const std::string action = GENERATE("unwatched", "deleted", "moved away");
    if (action == "unwatched") {
        WriteWholeFile(fixture.File("unwatched.txt"), "changed");
        fixture.SaveByRename(fixture.File("unwatched.txt"));
    } else {
        // Changed first, so that the watcher has seen a change it can no longer report
        WriteWholeFile(gone, "changed");
        if (action == "deleted") {
            boost::filesystem::remove(gone);
        } else {
            boost::filesystem::rename(gone, fixture.File("elsewhere.txt"));
        }
    }

    // The watcher sees a folder's changes in order, so this one comes after the others
    fixture.SaveByRename(fixture.File("a.txt"));
    REQUIRE(fixture.CheckUntilCalls(1));
    // One more due check after the first call, to catch a report of the other file that was marked
    // late.
    fixture.ClockTime += 1s;
    fixture.Handler.CheckFileStatus();
    CHECK(fixture.Calls == std::vector<std::string>{"a.txt"});
}

TEST_CASE("ResourceRefreshHandler watches each file in its own folder", "[filewatch]") {
    WatchFixture fixture;
    boost::filesystem::create_directories(fixture.File("one"));
    boost::filesystem::create_directories(fixture.File("two"));
    WriteWholeFile(fixture.File("one/x.txt"), "first");
    WriteWholeFile(fixture.File("two/y.txt"), "first");
    // One watch spans two folders. The callback gets the bare file name, without the folder it is
    // in.
    fixture.Watch({fixture.File("one/x.txt"), fixture.File("two/y.txt")});

    fixture.SaveByRename(fixture.File("two/y.txt"));
    REQUIRE(fixture.CheckUntilCalls(1));
    fixture.SaveByRename(fixture.File("one/x.txt"));
    REQUIRE(fixture.CheckUntilCalls(2));
    CHECK(fixture.Calls == std::vector<std::string>{"y.txt", "x.txt"});
}

TEST_CASE("ResourceRefreshHandler stops watches and refuses missing folders", "[filewatch]") {
    WatchFixture fixture;

    SECTION("a missing folder") {
        const std::string missing = fixture.File("missing/x.txt");
        int id = -1;
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(fixture.Handler.ListenForFileChanges(
            {&missing}, [](const std::string&, ResourceFolderListener&) {}, id));
        // An id is handed out even though the call fails, so only the return value tells whether
        // the watch runs.
        CHECK(id > 0);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] ResourceFolderListener: StartListening: failed to "
                                       "open folder for reading, error: 2"});
    }

    SECTION("a stopped watch calls nothing") {
        const int stopped = fixture.Watch({fixture.File("a.txt")});
        fixture.Watch({fixture.File("b.txt")});
        fixture.SaveByRename(fixture.File("a.txt"));
        REQUIRE(fixture.CheckUntilCalls(1));
        // Leaves a change waiting, so that stopping must drop it as well as end the watch.
        fixture.WaitForPendingChange(fixture.File("a.txt"));

        // Stopping an unknown id does nothing; the two real watches go on.
        fixture.Handler.StopListeningForFileChanges(stopped + 1000);
        fixture.Handler.StopListeningForFileChanges(stopped);

        fixture.SaveByRename(fixture.File("b.txt"));
        // The checks that deliver b.txt would also deliver the waiting change of a.txt, which
        // would then show up in the list.
        REQUIRE(fixture.CheckUntilCalls(2));
        CHECK(fixture.Calls == std::vector<std::string>{"a.txt", "b.txt"});
    }

    SECTION("Release stops every watch") {
        fixture.Watch({fixture.File("a.txt")});
        fixture.SaveByRename(fixture.File("a.txt"));
        REQUIRE(fixture.CheckUntilCalls(1));
        fixture.WaitForPendingChange(fixture.File("a.txt"));

        fixture.Handler.Release();
        CHECK(ResourceRefreshHandler::Get() == nullptr);
        fixture.ClockTime += 1s;
        // Still allowed after Release, but the change that was waiting must not reach the
        // callback.
        fixture.Handler.CheckFileStatus();
        CHECK(fixture.Calls.size() == 1);
    }
}

TEST_CASE("ResourceRefreshHandler callbacks may change the watches", "[filewatch]") {
    WatchFixture fixture;
    int ownID = -1;
    int addedID = -1;
    // ownID is captured by reference because it gets its value only when Watch returns. The
    // callback cannot run before that, as it needs a CheckFileStatus.
    ownID = fixture.Watch({fixture.File("a.txt")},
                          [&](const std::string& name, ResourceFolderListener&) {
                              fixture.Calls.push_back(name);
                              fixture.Handler.MarkListenersAsNotUpdated({ownID});
                              // Ends the watch whose callback is running, so the handler must cope
                              // with its listeners changing in the middle of a check. The nested
                              // check below must come back without calling this callback again.
                              fixture.Handler.StopListeningForFileChanges(ownID);
                              addedID = fixture.Watch({fixture.File("b.txt")});
                              fixture.Handler.CheckFileStatus();
                          });

    fixture.SaveByRename(fixture.File("a.txt"));
    REQUIRE(fixture.CheckUntilCalls(1));
    CHECK(addedID > ownID);

    // The first watch is gone, so this save must stay silent and only the watch added by the
    // callback reports.
    fixture.SaveByRename(fixture.File("a.txt"));
    fixture.SaveByRename(fixture.File("b.txt"));
    REQUIRE(fixture.CheckUntilCalls(2));
    CHECK(fixture.Calls == std::vector<std::string>{"a.txt", "b.txt"});
}

TEST_CASE("ResourceRefreshHandler must be released before it is destroyed",
          "[resourcerefresh][death]") {
    // Runs in a child process because the abort would end the test program. It uses a bare
    // handler, since the fixture would release it.
    const auto child = RunInChildProcess([] {
        ResourceRefreshHandler handler;
        REQUIRE(handler.Init());
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("ResourceRefreshHandler should have been released before destructor") !=
          std::string::npos);
}
