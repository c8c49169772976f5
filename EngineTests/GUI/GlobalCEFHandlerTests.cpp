/*
 * Checks how the engine starts, pumps, extends and shuts down the browser, and what becomes of the
 * program when the browser cannot start or has nowhere to keep its cache. A child's checks go
 * through Expect, which ends it at the first failure, and the parent then looks at the exit code
 * and output. Within a child the order is fixed: CEFFirstCheckChildProcess first, then extensions
 * and message-loop work, and CEFLastThingInProgram at the end. The tests of the cache's place
 * share StartInFolder, which sets the user's cache folder and hands the start's log lines to the
 * checks.
 */
#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "GUI/CefApplication.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/LocalFilePath.h"
#include "Support/ChildProcess.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/WorkingFolder.h"

#include "cef/Client.h"
#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <linux/capability.h>
#include <sys/syscall.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

// The browser's start is once per process, so every test that starts it does so in a child

namespace {

//! In a child: ends it with a failure line unless the condition holds
void Expect(bool condition, const std::string& what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what.c_str());
        // _exit does not flush stdio, so without this the failure line could be lost.
        std::fflush(stdout);
        // Leaves at once, without destructors or exit handlers. The nonzero code is what makes the
        // parent's check of ExitCode fail.
        _exit(3);
    }
}

//! Runs the body in a child whose working folder is the folder
ChildResult InFolder(const TempFolder& folder, const std::function<void()>& body) {
    // The folder is changed inside the child, so the test process keeps its own working folder.
    return RunInChildProcess([&] {
        WorkingFolder inside(folder.Path().string());
        body();
    });
}

// Counts the log lines since the mark that contain the text; a line counts once, however often the
// text stands in it.
int CountLines(size_t mark, const std::string& text) {
    int count = 0;
    for (const std::string& line : TestLog().LinesSince(mark))
        count += line.find(text) != std::string::npos;
    return count;
}

//! The handler of an extension's natives, made for the application
class ExtensionHandler : public CefV8Handler {
public:
    // Keeps the application that the factory was called with, so that a test can check it was the
    // right one.
    explicit ExtensionHandler(GUI::CefApplication* owner) : Owner(owner) {}
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                 CefRefPtr<CefV8Value>&, CefString&) override {
        return false;
    }
    GUI::CefApplication* Owner;
};

CefRefPtr<CefV8Handler> MakeHandler(GUI::CefApplication* owner) {
    return new ExtensionHandler(owner);
}

//! Takes messages whose first argument is its name
class NamedTaker : public GUI::ExtensionMessageHandler {
public:
    explicit NamedTaker(std::string name) : Name(std::move(name)) {}
    bool HandleProcessMessage(CefRefPtr<CefBrowser>, CefProcessId source,
                              CefRefPtr<CefProcessMessage> message) override {
        // Noted before the decision, so the list also shows the messages that were offered and
        // declined.
        Offered.push_back(message->GetArgumentList()->GetString(0).ToString());
        return source == PID_RENDERER &&
               message->GetArgumentList()->GetString(0) == CefString(Name);
    }
    std::string Name;
    std::vector<std::string> Offered;
};

// Offers a message as if it came from a render process, with the wanted taker's name as its first
// argument, and tells whether an extension took it. The browser is null, which NamedTaker does not
// look at.
bool Handled(const std::string& to) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Custom");
    message->GetArgumentList()->SetString(0, to);
    return GlobalCEFHandler::HandleCustomExtensionProcessMessage(nullptr, PID_RENDERER, message);
}

} // namespace

TEST_CASE("Before the browser starts its message-loop work only logs, and nothing registers",
          "[gui]") {
    // This test runs in the test process itself, so it holds only as long as no test has started
    // the browser there.
    const size_t mark = TestLog().Mark();
    GlobalCEFHandler::DoCEFMessageLoopWork();
    CHECK(
        TestLog().LinesSince(mark) ==
        std::vector<std::string>{"[ERROR] DoCEFMessageLoopWork called before CEF is initialized"});

    CHECK_FALSE(GlobalCEFHandler::GetCEFObjects());
    // Registering needs a keeper and throws without one. After a start that had to leave the
    // browser off, the same call is accepted, as the tests further down show.
    CHECK_THROWS_AS(GlobalCEFHandler::RegisterCustomExtension(
                        std::make_shared<GUI::CustomExtension>("Name", "", nullptr, nullptr)),
                    InvalidState);
    CHECK_FALSE(GlobalCEFHandler::HandleCustomExtensionProcessMessage(
        nullptr, PID_RENDERER, CefProcessMessage::Create("Custom")));
}

TEST_CASE("The message pump leaves the browser out in no-GUI mode", "[gui]") {
    Engine engine(nullptr);
    const size_t mark = TestLog().Mark();

    // The pump in no-GUI mode logs nothing, so the lines counted at the end all come from the
    // second pump, although both share one mark.
    engine.SetNoGui(true);
    engine.MessagePump();
    CHECK(TestLog().LinesSince(mark).empty());

    engine.SetNoGui(false);
    engine.MessagePump();
    // One pump does the browser's message-loop work twice, hence two lines.
    CHECK(CountLines(mark, "DoCEFMessageLoopWork called before CEF is initialized") == 2);
}

TEST_CASE("An argument with --nogui anywhere in it keeps the browser off, and -nogui does not",
          "[gui]") {
    TempFolder folder("BrowserStart");
    // Without this folder the start aborts the program, which would end the child in the row that
    // does start.
    std::filesystem::create_directories(folder.File("Data/locales"));

    // The argument is searched for the text and not compared with it, so "x--noguiy" counts.
    // "-nogui" has a single dash and does not contain "--nogui".
    const auto [argument, started] = GENERATE(table<std::string, bool>({
        {"--nogui", false},
        {"x--noguiy", false},
        {"-nogui", true},
    }));
    CAPTURE(argument);

    // A lambda in C++17 cannot capture structured bindings by name, so both are copied into
    // captures of their own.
    const ChildResult child = InFolder(folder, [argument = argument, started = started] {
        std::string program = "EngineTests";
        std::string given = argument;
        char* argv[] = {program.data(), given.data()};
        // An arbitrary value, so that a call that writes to it shows.
        int returnValue = 77;
        std::shared_ptr<CEFApplicationKeeper> keeper;

        const bool isChild = GlobalCEFHandler::CEFFirstCheckChildProcess(2, argv, returnValue,
                                                                         keeper, "Game", nullptr);
        Expect(!isChild, "the main process is no child");
        Expect(returnValue == 77, "the return value is left alone");
        Expect((keeper != nullptr) == started, "a keeper exactly when started");
        // When the browser was kept off, both sides are null.
        Expect(GlobalCEFHandler::GetCEFObjects() == keeper.get(), "the keeper is remembered");

        const size_t mark = TestLog().Mark();
        GlobalCEFHandler::DoCEFMessageLoopWork();
        // This holds for --nogui as well: a start that was skipped on purpose is not taken for a
        // missing one, which would log an error here.
        Expect(TestLog().LinesSince(mark).empty(), "the message-loop work is silent");
        GlobalCEFHandler::CEFLastThingInProgram();
    });

    INFO(child.Output);
    CHECK(child.ExitCode == 0);
    // The notice must be in the output exactly when the browser was not started; for "-nogui" both
    // sides are false.
    CHECK((child.Output.find("Not using CEF because --nogui is specified\n") !=
           std::string::npos) == !started);
}

namespace {

//! What stands where the start-failure report goes: nothing, or each kind of what is not a file
//! of the program's own
const std::vector<std::optional<NotAFile::KIND>>& ReportPlaces() {
    static const std::vector<std::optional<NotAFile::KIND>> places = [] {
        // The empty entry comes first and stands for a free place. The kinds are taken from
        // NotAFile itself, so a new kind gets its run without a change here.
        std::vector<std::optional<NotAFile::KIND>> all = {std::nullopt};
        all.insert(all.end(), NotAFile::Kinds().begin(), NotAFile::Kinds().end());
        return all;
    }();
    return places;
}

} // namespace

TEST_CASE("Without Data/locales the start writes its failure report and aborts", "[gui]") {
    TempFolder folder("BrowserStartFailure");
    const std::string reportFile = "Korvanesh_start_failure_.txt";
    const std::optional<NotAFile::KIND> place = GENERATE(from_range(ReportPlaces()));
    // Filled only in the runs that put something in the way. It has to outlive the child, because
    // Untouched is asked of it afterwards.
    std::optional<NotAFile> inPlace;
    if (place)
        inPlace.emplace(*place, folder.File(reportFile));
    INFO((inPlace ? inPlace->Describe() : "nothing") << " where the report goes");

    const ChildResult child = InFolder(folder, [] {
        std::string program = "EngineTests";
        // The space shows that the report writes one line per argument and not per word, and that
        // the count stays at 2.
        std::string second = "--second argument";
        char* argv[] = {program.data(), second.data()};
        int returnValue = 0;
        std::shared_ptr<CEFApplicationKeeper> keeper;
        GlobalCEFHandler::CEFFirstCheckChildProcess(2, argv, returnValue, keeper, "Game", nullptr);
    });

    INFO(child.Output);
    // The abort comes from within CEFFirstCheckChildProcess, so the child's body has nothing after
    // that call.
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    const std::string prefix = "Error missing file or accessing cache location: ";
    CHECK_THAT(child.Output, Catch::Contains(prefix));
    // A start that fails this way leaves no cache folder behind.
    CHECK_FALSE(std::filesystem::exists(folder.File("Data/Cache/CEF")));

    if (inPlace) {
        // Never written into, nor through a link into a file of the user's
        CHECK_THAT(child.Output, Catch::Contains("Cannot write the start-failure report \"" +
                                                 reportFile + "\" (" + inPlace->Reason() + ")\n"));
        CHECK(inPlace->Untouched());
        // There is no report to read when its place was taken; the rest is for the free place.
        return;
    }
    const std::string report = ReadWholeFile(folder.File(reportFile));
    REQUIRE(report.rfind(prefix, 0) == 0);
    // The first line holds the error's wording, which is only compared with what the child
    // printed. Everything after it is known and compared exactly, down to the empty line at the
    // end.
    const size_t errorEnd = report.find('\n');
    CHECK(report.substr(errorEnd + 1) == "Args are (2)\nEngineTests\n--second argument\n\n");
    CHECK_THAT(child.Output, Catch::Contains(report.substr(0, errorEnd + 1)));
}

namespace {

//! Makes the permission bits hold for this process also when it is the superuser's: it keeps
//! none of its capabilities
void DropCapabilities() {
    // Version 3 of the interface takes two data blocks of 32 bits per set, and the 0 means the
    // calling thread. Zeroed blocks clear the effective, permitted and inheritable sets. A thread
    // cannot raise what it no longer has permitted, so this belongs in a child only.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    Expect(syscall(SYS_capset, &header, none.data()) == 0, "the capabilities are dropped");
}

//! Starts the browser in a child in the folder, with the user's cache folder set, then runs the
//! checks there; without the capabilities, the permission bits hold also for the superuser. The
//! child fails when the start ended the program or did not keep its keeper.
ChildResult
StartInFolder(const TempFolder& folder, const std::string& userCache, bool withoutCapabilities,
              const std::function<void(const std::vector<std::string>& lines)>& checks) {
    return InFolder(folder, [&] {
        // Must be set before the start, which falls back to Game/CEF below this folder when Data
        // cannot hold the cache.
        setenv("XDG_CACHE_HOME", userCache.c_str(), 1);
        if (withoutCapabilities)
            DropCapabilities();
        std::string program = "EngineTests";
        char* argv[] = {program.data()};
        int returnValue = 5;
        std::shared_ptr<CEFApplicationKeeper> keeper;
        // Taken just before the start, so that the checks see the start's lines and nothing older.
        const size_t mark = TestLog().Mark();
        Expect(!GlobalCEFHandler::CEFFirstCheckChildProcess(1, argv, returnValue, keeper, "Game",
                                                            nullptr),
               "the main process is no child");
        // A keeper is expected even where the browser stays off for want of a cache folder. That
        // differs from --nogui, which leaves the keeper null.
        Expect(keeper && GlobalCEFHandler::GetCEFObjects() == keeper.get(),
               "the keeper is remembered");
        // The lines are collected before the checks run, so what the checks log themselves is not
        // among them. The shutdown comes after them because nothing is served once it is done.
        checks(TestLog().LinesSince(mark));
        GlobalCEFHandler::CEFLastThingInProgram();
    });
}

// The path after the host is relative to the working folder, so it names the page that
// MakeBrowserFolder writes.
std::string PageURL() {
    return "http://" + std::string(GUI::LOCAL_HOST_NAME) + "/Data/page.html";
}

//! Gives the folder what the browser's start needs, and the page of PageURL
void MakeBrowserFolder(const TempFolder& folder) {
    std::filesystem::create_directories(folder.File("Data/locales"));
    WriteWholeFile(folder.File("Data/page.html"), "<p>page</p>");
}

} // namespace

TEST_CASE("Where Data can't hold the browser's cache it goes to the user's cache folder", "[gui]") {
    TempFolder folder("BrowserUserCache");
    MakeBrowserFolder(folder);
    const bool readOnly = GENERATE(false, true);
    // The two obstacles give different system errors, and the log line must quote the right one: a
    // file in the middle of a path gives "Not a directory", a folder without its write bit
    // "Permission denied".
    std::string reason = "Not a directory";
    if (readOnly) {
        // A read-only install
        std::filesystem::permissions(folder.File("Data"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        reason = "Permission denied";
    } else {
        WriteWholeFile(folder.File("Data/Cache"), "not a folder");
    }
    INFO((readOnly ? "Data can't be written" : "Data/Cache is a file"));
    const std::string userCache = folder.File("UserCache");
    // The log names the resolved path, and the temporary folder may itself lie behind a link. Only
    // the existing part goes through canonical, which fails on a path that does not exist; the
    // rest is added as text.
    const std::string inData =
        std::filesystem::canonical(folder.Path().string()).string() + "/Data/Cache/CEF";

    // The capabilities are dropped only in the read-only run, where a superuser would otherwise
    // write into Data in spite of its bits.
    const ChildResult child =
        StartInFolder(folder, userCache, readOnly, [&](const std::vector<std::string>& lines) {
            Expect(lines ==
                       std::vector<std::string>{"[INFO] GlobalCEFHandler: the browser's "
                                                "cache cannot be made in \"" +
                                                inData + "\" (" + reason + "), it is kept in \"" +
                                                userCache + "/Game/CEF\""},
                   "one line says where the cache is");
            Expect(std::filesystem::is_directory(userCache + "/Game/CEF"), "the cache is made");
            // The start makes all three levels, and each needs mode 0700: whoever may write into
            // an upper folder can replace the one below it.
            for (const std::string& made :
                 {userCache, userCache + "/Game", userCache + "/Game/CEF"})
                Expect(std::filesystem::status(made).permissions() ==
                           std::filesystem::perms::owner_all,
                       made + " is the user's alone");
            Expect(!std::filesystem::exists(inData), "nothing is made in Data");

            GlobalCEFHandler::DoCEFMessageLoopWork();
            Expect(CefStandIn::LoadResource(PageURL()).Body == "<p>page</p>", "the page is served");
        });
    // Entries cannot be removed from a folder without its write bit, so it is given back before
    // the temporary folder is cleaned up.
    std::filesystem::permissions(folder.File("Data"), std::filesystem::perms::owner_all);
    INFO(child.Output);
    CHECK(child.ExitCode == 0);
}

TEST_CASE("Without a cache folder anywhere the browser stays off and the program goes on",
          "[gui]") {
    TempFolder folder("BrowserNoCache");
    MakeBrowserFolder(folder);
    WriteWholeFile(folder.File("Data/Cache"), "not a folder");
    // A file where the path needs a folder, so the second place fails with the same "Not a
    // directory" as the first.
    WriteWholeFile(folder.File("blocker"), "not a folder either");
    const std::string userCache = folder.File("blocker/cache");
    const std::string inData =
        std::filesystem::canonical(folder.Path().string()).string() + "/Data/Cache/CEF";

    const ChildResult child =
        StartInFolder(folder, userCache, false, [&](const std::vector<std::string>& lines) {
            Expect(lines == std::vector<std::string>{"[ERROR] GlobalCEFHandler: the browser's "
                                                     "cache can be made neither in \"" +
                                                     inData +
                                                     "\" (Not a directory) nor in the user's "
                                                     "cache folder (\"" +
                                                     userCache +
                                                     "/Game/CEF\": Not a directory), pages "
                                                     "cannot be shown"},
                   "one line says why there are no pages");

            // The program's calls into the browser do nothing and wait on nothing
            const size_t mark = TestLog().Mark();
            GlobalCEFHandler::DoCEFMessageLoopWork();
            // Must not throw InvalidState here: the keeper exists although the browser is off, so
            // the program can make its usual calls.
            GlobalCEFHandler::RegisterCustomExtension(
                std::make_shared<GUI::CustomExtension>("Ext", "source", nullptr, nullptr));
            Expect(TestLog().LinesSince(mark).empty(), "nothing more is logged");
            Expect(!CefStandIn::LoadResource(PageURL()).Succeeded, "no page is served");
            CefWindowInfo windowless;
            windowless.SetAsWindowless(0);
            Expect(!CefBrowserHost::CreateBrowser(windowless, new CefClient(), PageURL(),
                                                  CefBrowserSettings(), nullptr, nullptr),
                   "no browser is made");
        });
    INFO(child.Output);
    CHECK_FALSE(child.Signalled);
    CHECK(child.ExitCode == 0);
    // The file in the way is neither removed nor replaced.
    CHECK(ReadWholeFile(folder.File("Data/Cache")) == "not a folder");
}

TEST_CASE("The browser's cache goes into no folder of the user's cache that another can change",
          "[gui]") {
    TempFolder folder("BrowserForeignCache");
    MakeBrowserFolder(folder);
    // Blocks the place in Data in every row, so that the start has to turn to the user's cache
    // folder, where the rows plant their obstacles.
    WriteWholeFile(folder.File("Data/Cache"), "not a folder");
    const std::string userCache = folder.File("UserCache");
    const std::string inData =
        std::filesystem::canonical(folder.Path().string()).string() + "/Data/Cache/CEF";
    // A folder of another user's, where a link may lead
    const std::string elsewhere = folder.File("Elsewhere");
    std::filesystem::create_directory(elsewhere);
    // With mode 0700 the link's target gives no ground for a refusal, so only the link itself can
    // be the reason.
    std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
    constexpr uid_t anotherUser = 4242;
    const auto owners = [](const std::string& path) {
        // lchown changes a link itself and not what it leads to, which the last row needs. It
        // fails without the right to give files away, and the row is then skipped.
        return lchown(path.c_str(), anotherUser, anotherUser) == 0;
    };
    // The permissions go to the last folder only; parents made on the way get what the umask
    // leaves. Rows that plant Game therefore narrow UserCache separately, or the refusal could
    // name UserCache instead.
    const auto folderOf = [](const std::string& path, std::filesystem::perms permissions) {
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, permissions);
    };
    const auto everyone = std::filesystem::perms::all;
    const auto usersAlone = std::filesystem::perms::owner_all;

    struct Row {
        const char* Name;
        //! Makes the folders; false when the machine cannot (a row that is skipped)
        std::function<bool()> Plant;
        // The end of the expected log line: the folder that was refused, in quotes, and the
        // reason.
        std::string Refused;
    };
    const Row rows[] = {
        {"the user's cache folder may be written by anyone",
         [&] {
             folderOf(userCache, everyone);
             return true;
         },
         "\"" + userCache + "\" may be written by others"},
        {"a folder of another user's",
         [&] {
             folderOf(userCache + "/Game", usersAlone);
             std::filesystem::permissions(userCache, usersAlone);
             return owners(userCache + "/Game");
         },
         "\"" + userCache + "/Game\" belongs to another user"},
        {"a folder that anyone may write into",
         [&] {
             folderOf(userCache + "/Game", usersAlone);
             std::filesystem::permissions(userCache, usersAlone);
             folderOf(userCache + "/Game/CEF", everyone);
             return true;
         },
         "\"" + userCache + "/Game/CEF\" may be written by others"},
        {"a link to another folder",
         [&] {
             // Below the user's cache folder a link is refused even when, as here, it is the
             // user's own.
             folderOf(userCache, usersAlone);
             std::filesystem::create_directory_symlink(elsewhere, userCache + "/Game");
             return true;
         },
         "\"" + userCache + "/Game\" is a symbolic link"},
        {"the user's cache folder as a link of another user's",
         [&] {
             // UserCache does not exist yet in this pass, so the link can take its place. The link
             // gets another owner while its target keeps this one; the next test shows that a link
             // of the user's own is accepted here.
             std::filesystem::create_directory_symlink(elsewhere, userCache);
             return owners(userCache);
         },
         "\"" + userCache + "\" is a symbolic link"},
    };
    // Catch2 runs the test case anew for each section, so every row starts with a fresh temporary
    // folder and sees nothing that another row planted.
    for (const Row& row : rows) {
        SECTION(row.Name) {
            // Runs in the test process before the child starts, so the child finds the folders
            // ready and needs no rights of its own to give them away.
            if (!row.Plant()) {
                WARN("Skipped: the test cannot give a file to another user (it is not run by the "
                     "superuser)");
                return;
            }
            std::string refusal = "[ERROR] GlobalCEFHandler: the browser's cache can be made "
                                  "neither in \"";
            refusal.append(inData).append(
                "\" (Not a directory) nor in the user's cache folder (\"");
            refusal.append(userCache).append("/Game/CEF\": ").append(row.Refused);
            refusal.append("), pages cannot be shown");
            const ChildResult child =
                StartInFolder(folder, userCache, false, [&](const std::vector<std::string>& lines) {
                    Expect(lines == std::vector<std::string>{refusal},
                           "one line says why there are no pages");
                });
            INFO(child.Output);
            // A refused folder does not end the program: the child goes on to its shutdown and
            // exits normally.
            CHECK(child.ExitCode == 0);
            // Nothing is made where a link leads
            CHECK(std::filesystem::is_empty(elsewhere));
        }
    }
}

TEST_CASE("The user's cache folder may be a link of the user's own", "[gui]") {
    TempFolder folder("BrowserLinkedCache");
    MakeBrowserFolder(folder);
    WriteWholeFile(folder.File("Data/Cache"), "not a folder");
    // A cache kept on another disk, say
    const std::string disk = folder.File("OtherDisk");
    std::filesystem::create_directory(disk);
    // The target is closed to others, so the only thing on trial is the link.
    std::filesystem::permissions(disk, std::filesystem::perms::owner_all);
    const std::string userCache = folder.File("UserCache");
    std::filesystem::create_directory_symlink(disk, userCache);

    const ChildResult child =
        StartInFolder(folder, userCache, false, [&](const std::vector<std::string>& lines) {
            // The log names the cache by the link's path and not by the folder it leads to.
            Expect(lines.size() == 1 && lines[0].find("it is kept in \"" + userCache +
                                                      "/Game/CEF\"") != std::string::npos,
                   "one line says where the cache is");
        });
    INFO(child.Output);
    CHECK(child.ExitCode == 0);
    // The folders are made through the link, so they are found under its target.
    CHECK(std::filesystem::is_directory(disk + "/Game/CEF"));
}

TEST_CASE("A started browser logs beside the program, caches in Data and serves local pages",
          "[gui]") {
    TempFolder folder("BrowserStarted");
    MakeBrowserFolder(folder);
    // The last run's log goes
    WriteWholeFile(folder.File("GameLogCEF.txt"), "[INFO] the last run's line\n");

    const ChildResult child = InFolder(folder, [] {
        std::string program = "EngineTests";
        char* argv[] = {program.data()};
        int returnValue = 5;
        // Filled by the start, and the global handler must then return this same object.
        std::shared_ptr<CEFApplicationKeeper> keeper;
        Expect(!GlobalCEFHandler::CEFFirstCheckChildProcess(1, argv, returnValue, keeper, "Game",
                                                            nullptr),
               "the main process is no child");
        Expect(keeper && keeper->GetCEFApp(), "the keeper holds the application");
        Expect(GlobalCEFHandler::GetCEFObjects() == keeper.get(), "the keeper is remembered");
        Expect(returnValue == 5, "the return value is left alone");

        const std::string workingFolder = std::filesystem::canonical(".").string();
        Expect(std::filesystem::is_directory(workingFolder + "/Data/Cache/CEF"),
               "the cache folder is made");
        // Goes through the library's own log. The comparison takes the whole file, so it also
        // shows that the line written above is gone.
        CefLog(LOGSEVERITY_WARNING, "probe");
        Expect(ReadWholeFile(workingFolder + "/GameLogCEF.txt") == "[WARNING] probe\n",
               "the browser logs to GameLogCEF.txt");

        const std::string url = PageURL();
        // The local pages are set up by the first message-loop work and not by the start. The same
        // URL fails here and loads after one turn.
        Expect(!CefStandIn::LoadResource(url).Succeeded, "no scheme before the first work");
        GlobalCEFHandler::DoCEFMessageLoopWork();
        Expect(CefStandIn::LoadResource(url).Body == "<p>page</p>", "the page is served");

        GlobalCEFHandler::CEFLastThingInProgram();
        Expect(!CefStandIn::LoadResource(url).Succeeded, "nothing is served after the shutdown");
    });

    INFO(child.Output);
    CHECK(child.ExitCode == 0);
}

// Catch2 leaves tests tagged [.] out of a plain run; this one is run by name from the test after
// it.
TEST_CASE("A browser that cannot start is reported in a new process", "[.][fresh]") {
    // The browser engine, on a machine without an EGL driver
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", 1);
    CefStandIn::Select(false);
    TempFolder folder("BrowserCannotStart");
    std::filesystem::create_directories(folder.File("Data/locales"));
    // Changes the folder of the whole process, which this test has to itself. Declared after the
    // temporary folder, so the process leaves that folder before it is deleted.
    WorkingFolder inside(folder.Path().string());

    std::string program = "EngineTests";
    char* argv[] = {program.data()};
    int returnValue = 5;
    std::shared_ptr<CEFApplicationKeeper> keeper;
    const size_t mark = TestLog().Mark();
    // A failed start also returns false: the process is still the main program and is meant to go
    // on.
    CHECK_FALSE(
        GlobalCEFHandler::CEFFirstCheckChildProcess(1, argv, returnValue, keeper, "Game", nullptr));
    // The engine's log only points to the browser's log, and the next check looks for the reason
    // there.
    CHECK(CountLines(mark, "GlobalCEFHandler: the browser did not start, pages cannot be shown "
                           "(the reason is in GameLogCEF.txt)") == 1);
    CHECK_THAT(ReadWholeFile("GameLogCEF.txt"),
               Catch::Contains("[ERROR] The browser cannot start: no EGL display can be opened"));

    // The program's extensions are still taken, and nothing waits on the browser
    GlobalCEFHandler::RegisterCustomExtension(
        std::make_shared<GUI::CustomExtension>("Ext", "source", nullptr, nullptr));
    const size_t workMark = TestLog().Mark();
    GlobalCEFHandler::DoCEFMessageLoopWork();
    CHECK(TestLog().LinesSince(workMark).empty());
    CefWindowInfo windowless;
    windowless.SetAsWindowless(0);
    // Names under .invalid are reserved and never resolve, so no host would be reached even if a
    // browser were made.
    CHECK_FALSE(CefBrowserHost::CreateBrowser(windowless, new CefClient(), "http://x.invalid/",
                                              CefBrowserSettings(), nullptr, nullptr));
    // The shutdown is part of the program's normal end, so it has to get through after a failed
    // start too.
    GlobalCEFHandler::CEFLastThingInProgram();
}

TEST_CASE("A browser that cannot start is reported and the program goes on without pages",
          "[gui]") {
    // EGL reads its drivers once per process
    CheckPassesInNewProcess("A browser that cannot start is reported in a new process");
}

TEST_CASE("Registered extensions reach the render side with their handlers and take messages in "
          "order",
          "[gui]") {
    TempFolder folder("BrowserExtensions");
    std::filesystem::create_directories(folder.File("Data/locales"));

    const ChildResult child = InFolder(folder, [] {
        std::string program = "EngineTests";
        char* argv[] = {program.data()};
        int returnValue = 0;
        std::shared_ptr<CEFApplicationKeeper> keeper;
        GlobalCEFHandler::CEFFirstCheckChildProcess(1, argv, returnValue, keeper, "Game", nullptr);

        // The test keeps its own pointers to the takers so that it can read what each was offered.
        const auto first = std::make_shared<NamedTaker>("first");
        const auto second = std::make_shared<NamedTaker>("second");
        // The three cover the combinations: First has natives and a message handler, Silent only
        // natives, Second only a message handler.
        GlobalCEFHandler::RegisterCustomExtension(
            std::make_shared<GUI::CustomExtension>("First", "source 1", &MakeHandler, first));
        GlobalCEFHandler::RegisterCustomExtension(
            std::make_shared<GUI::CustomExtension>("Silent", "source 2", &MakeHandler, nullptr));
        GlobalCEFHandler::RegisterCustomExtension(
            std::make_shared<GUI::CustomExtension>("Second", "source 3", nullptr, second));

        const size_t mark = TestLog().Mark();
        Expect(CefStandIn::StartRenderProcess(), "the render side starts");
        Expect(CountLines(mark, "[INFO] CefApplication: sending extension to renderer process: ") ==
                   3,
               "three information lines");
        // Every extension after the first brings a warning, so three extensions give two.
        Expect(CountLines(mark, "[WARNING] CefApplication: loading multiple extensions") == 2,
               "two warnings");

        // After the page API
        auto registered = CefStandIn::GetRegisteredExtensions();
        Expect(registered.size() == 4 && registered[0].Name == "Korvanesh/API",
               "the page API and three extensions registered");
        registered.erase(registered.begin());
        const char* names[] = {"First", "Silent", "Second"};
        for (size_t i = 0; i < 3; ++i) {
            Expect(registered[i].Name == names[i], "registered in order");
            Expect(registered[i].Code == "source " + std::to_string(i + 1), "with its source");
            // First and Silent, at 0 and 1, came with a factory; Second, at 2, did not and has no
            // handler.
            Expect(static_cast<bool>(registered[i].Handler) == (i < 2), "a handler with natives");
        }
        // With the page API erased, index 0 is First. The cast gives null for a missing handler as
        // well as for one of another type, and the check below covers both.
        const auto* handler = dynamic_cast<ExtensionHandler*>(registered[0].Handler.get());
        Expect(handler && handler->Owner == keeper->GetCEFApp().get(),
               "the handler is made for the application");

        // The message goes to the first taker, which notes and declines it, then past Silent to
        // the second, which takes it.
        Expect(Handled("second"), "the second extension takes its message");
        Expect(first->Offered == std::vector<std::string>{"second"} &&
                   second->Offered == std::vector<std::string>{"second"},
               "offered in order, skipping one without a handler");
        // The first taker accepts at once, so the second is not asked and still has only the one
        // entry from before.
        Expect(Handled("first") && second->Offered.size() == 1, "the first taker wins");
        // Both takers decline, so the call reports that the message was not handled.
        Expect(!Handled("nobody"), "a message nobody takes");
    });

    INFO(child.Output);
    CHECK(child.ExitCode == 0);
}
