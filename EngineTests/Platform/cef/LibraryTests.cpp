#include "Support/BrowserLibrary.h"
#include "Support/ChildProcess.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace Korvanesh::Test;

namespace {

//! Records what the library asks of the application in both processes
class RecordingApp : public CefApp,
                     public CefBrowserProcessHandler,
                     public CefRenderProcessHandler {
public:
    void OnBeforeCommandLineProcessing(const CefString& processType,
                                       CefRefPtr<CefCommandLine> commandLine) override {
        ProcessTypes.push_back(processType.ToString());
        commandLine->AppendSwitch("from-application");
    }
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    void OnContextInitialized() override { ++ContextsInitialized; }
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override {
        extraInfo->SetString(0, "sent");
        Sent = extraInfo;
    }
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override { Received = extraInfo; }
    void OnWebKitInitialized() override {
        Steps.push_back("webkit");
        Registered = CefRegisterExtension("ext", "code", nullptr);
    }

    std::vector<std::string> ProcessTypes;
    std::vector<std::string> Steps;
    int ContextsInitialized = 0;
    CefRefPtr<CefListValue> Sent;
    CefRefPtr<CefListValue> Received;
    bool Registered = false;
};

//! Serves its text in reads of at most two bytes, or misbehaves as told
class TextHandler : public CefResourceHandler {
public:
    TextHandler(std::string text, bool continueAtOnce)
        : Text(std::move(text)), Continue(continueAtOnce) {}

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
        URL = request->GetURL().ToString();
        if (Continue)
            callback->Continue();
        return true;
    }
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length, CefString&) override {
        response->SetStatus(200);
        response->SetMimeType("text/plain");
        length = static_cast<int64_t>(Text.size());
    }
    bool ReadResponse(void* data, int, int& read, CefRefPtr<CefCallback>) override {
        read = static_cast<int>(std::min<size_t>(2, Text.size() - Position));
        std::copy_n(Text.data() + Position, read, static_cast<char*>(data));
        Position += static_cast<size_t>(read);
        return read > 0;
    }
    void Cancel() override { ++Cancels; }

    std::string Text;
    bool Continue;
    size_t Position = 0;
    std::string URL;
    int Cancels = 0;
};

class TextFactory : public CefSchemeHandlerFactory {
public:
    explicit TextFactory(bool continueAtOnce) : Continue(continueAtOnce) {}

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                         const CefString& scheme, CefRefPtr<CefRequest>) override {
        Schemes.push_back(scheme.ToString());
        Last = new TextHandler("hello", Continue);
        return Last;
    }

    bool Continue;
    std::vector<std::string> Schemes;
    CefRefPtr<TextHandler> Last;
};

} // namespace

TEST_CASE("The library starts its application's context in the first message-loop work", "[cef]") {
    CHECK_FALSE(CefCommandLine::GetGlobalCommandLine());

    CefRefPtr<RecordingApp> app = new RecordingApp();
    BrowserLibrarySession session(app);
    CHECK(app->ProcessTypes == std::vector<std::string>{""});
    REQUIRE(CefCommandLine::GetGlobalCommandLine());
    CHECK(CefCommandLine::GetGlobalCommandLine()->HasSwitch("from-application"));
    CHECK_FALSE(CefInitialize(CefMainArgs(), CefSettings(), app, nullptr));

    CHECK(app->ContextsInitialized == 0);
    CefDoMessageLoopWork();
    CHECK(app->ContextsInitialized == 1);
    CefDoMessageLoopWork();
    CHECK(app->ContextsInitialized == 1);
}

TEST_CASE("Process messages arrive as copies at the next message-loop work", "[cef]") {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Note");
    message->GetArgumentList()->SetInt(0, 1);
    std::vector<int> received;
    const auto receiver = [&received](CefRefPtr<CefProcessMessage> arrived) {
        received.push_back(arrived->GetArgumentList()->GetInt(0));
    };

    CHECK_FALSE(CefStandIn::PostProcessMessage(message, receiver));

    {
        BrowserLibrarySession session;
        REQUIRE(CefStandIn::PostProcessMessage(message, receiver));
        message->GetArgumentList()->SetInt(0, 2);
        CHECK(received.empty());

        CefDoMessageLoopWork();
        CHECK(received == std::vector<int>{1});
        CefDoMessageLoopWork();
        CHECK(received.size() == 1);

        // Shutting down drops what waits
        REQUIRE(CefStandIn::PostProcessMessage(message, receiver));
    }
    CefDoMessageLoopWork();
    CHECK(received.size() == 1);

    // The stand-in starts again after a shutdown
    BrowserLibrarySession again;
    REQUIRE(CefStandIn::PostProcessMessage(message, receiver));
    CefDoMessageLoopWork();
    CHECK(received == std::vector<int>{1, 2});
}

TEST_CASE("The render side starts once, with a copy of the browser process's information",
          "[cef]") {
    CHECK_FALSE(CefStandIn::StartRenderProcess());

    CefRefPtr<RecordingApp> app = new RecordingApp();
    BrowserLibrarySession session(app);
    CHECK_FALSE(CefStandIn::IsRenderProcessStarted());
    REQUIRE(CefStandIn::StartRenderProcess());
    CHECK(CefStandIn::IsRenderProcessStarted());
    CHECK_FALSE(CefStandIn::StartRenderProcess());

    REQUIRE(app->Received);
    CHECK(app->Received.get() != app->Sent.get());
    CHECK(app->Received->GetString(0) == CefString("sent"));
    CHECK(app->Steps == std::vector<std::string>{"webkit"});
    CHECK(app->Registered);

    const auto extensions = CefStandIn::GetRegisteredExtensions();
    REQUIRE(extensions.size() == 1);
    CHECK(extensions[0].Name == "ext");
    CHECK(extensions[0].Code == "code");
    CHECK_FALSE(extensions[0].Handler);
    // A name is registered once
    CHECK_FALSE(CefRegisterExtension("ext", "other", nullptr));
    CHECK_FALSE(CefRegisterExtension("", "code", nullptr));
}

TEST_CASE("The library's log keeps to its minimum severity", "[cef]") {
    BrowserLibrarySession session;
    CefLog(LOGSEVERITY_VERBOSE, "hidden");
    CefLog(LOGSEVERITY_INFO, "information");
    CefLog(LOGSEVERITY_ERROR, "failure");
    CefLog(LOGSEVERITY_DISABLE, "never");
    CHECK(session.LogText() == "[INFO] information\n[ERROR] failure\n");
}

namespace {

//! Starts the library with its log at the path, logs two lines and shuts it down, in a child
//! that a wait on the log's file would end after a minute
//! Starts the library with the log file in a child process and, unless told not to, logs two
//! lines
ChildResult LogTwoLinesInChild(const std::string& path, bool logs = true) {
    return RunInChildProcess([&path, logs] {
        alarm(60);
        CefSettings settings;
        settings.log_file = path;
        if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr))
            _exit(3);
        if (logs) {
            CefLog(LOGSEVERITY_INFO, "first");
            CefLog(LOGSEVERITY_ERROR, "second");
        }
        CefShutdown();
    });
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_CASE("The library's log refuses what is not a regular file of its own, says so once and "
          "goes on",
          "[cef]") {
    TempFolder folder("BrowserLogNotAFile");
    const std::string path = folder.File("BrowserLog.txt");
    const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
    INFO(inPlace.Describe());

    const ChildResult child = LogTwoLinesInChild(path);
    INFO(child.Output);
    CHECK_FALSE(child.Signalled);
    CHECK(child.ExitCode == 0);
    CHECK(Occurrences(child.Output, "Cannot open log file \"" + path + "\" (" + inPlace.Reason() +
                                        "), writing its lines to standard error\n") == 1);
    CHECK_THAT(child.Output,
               Catch::Contains("[INFO] first\n") && Catch::Contains("[ERROR] second\n"));
    CHECK(inPlace.Untouched());
}

TEST_CASE("The library's log starts afresh at each start of the program's library", "[cef]") {
    TempFolder folder("BrowserLogAfresh");
    const std::string path = folder.File("BrowserLog.txt");
    WriteWholeFile(path, "[INFO] a line of the last run, longer than this run's lines\n");

    for (int run = 0; run < 2; ++run) {
        const ChildResult child = LogTwoLinesInChild(path);
        CHECK(child.ExitCode == 0);
        CHECK(child.Output.empty());
        CHECK(ReadWholeFile(path) == "[INFO] first\n[ERROR] second\n");
    }

    // A start without a line empties the last run's file, and makes none where there was none
    for (int run = 0; run < 2; ++run) {
        INFO("run " << run);
        const ChildResult child = LogTwoLinesInChild(path, false);
        CHECK(child.ExitCode == 0);
        CHECK(child.Output.empty());
        if (run == 0) {
            CHECK(ReadWholeFile(path).empty());
            std::filesystem::remove(path);
        } else {
            CHECK_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST_CASE("The library's log may be thrown away into the null device", "[cef]") {
    const ChildResult child = LogTwoLinesInChild("/dev/null");
    CHECK_FALSE(child.Signalled);
    CHECK(child.ExitCode == 0);
    CHECK(child.Output.empty());
}

TEST_CASE("Resources load through the factory of their scheme and host", "[cef]") {
    CHECK_FALSE(CefRegisterSchemeHandlerFactory("http", "host.invalid", new TextFactory(true)));

    BrowserLibrarySession session;
    CefRefPtr<TextFactory> factory = new TextFactory(true);
    REQUIRE(CefRegisterSchemeHandlerFactory("HTTP", "Host.Invalid", factory));

    SECTION("the handler's response, read in many pieces") {
        const auto loaded = CefStandIn::LoadResource("http://host.INVALID/page.txt?x=1");
        CHECK(loaded.Succeeded);
        CHECK(loaded.Status == 200);
        CHECK(loaded.MimeType == "text/plain");
        CHECK(loaded.Body == "hello");
        CHECK(factory->Schemes == std::vector<std::string>{"http"});
        CHECK(factory->Last->URL == "http://host.INVALID/page.txt?x=1");
    }

    SECTION("other hosts and schemes have no factory") {
        CHECK_FALSE(CefStandIn::LoadResource("http://other.invalid/page.txt").Succeeded);
        CHECK_FALSE(CefStandIn::LoadResource("https://host.invalid/page.txt").Succeeded);
        CHECK_FALSE(CefStandIn::LoadResource("no scheme").Succeeded);
        CHECK(factory->Schemes.empty());
    }

    SECTION("the host under a port or with a user is another origin, which no factory serves") {
        // Not even one for every host: each port would be an origin of its own
        REQUIRE(CefRegisterSchemeHandlerFactory("http", "", new TextFactory(true)));
        for (const char* url : {"http://host.invalid:80/page.txt", "http://host.invalid:1001/",
                                "http://host.invalid:/", "http://user@host.invalid/page.txt",
                                "http://user:secret@host.invalid/", "http://[::1]/page.txt"}) {
            CAPTURE(url);
            const auto loaded = CefStandIn::LoadResource(url);
            CHECK_FALSE(loaded.Served);
            CHECK_FALSE(loaded.Succeeded);
        }
        CHECK(factory->Schemes.empty());
    }

    SECTION("a factory for every host serves the hosts without one of their own") {
        REQUIRE(CefRegisterSchemeHandlerFactory("http", "", new TextFactory(true)));
        CHECK(CefStandIn::LoadResource("http://other.invalid/").Succeeded);
        CHECK(CefStandIn::LoadResource("http://host.invalid/").Succeeded);
        CHECK(factory->Schemes.size() == 1);
    }

    SECTION("a null factory removes the registration") {
        REQUIRE(CefRegisterSchemeHandlerFactory("http", "host.invalid", nullptr));
        CHECK_FALSE(CefStandIn::LoadResource("http://host.invalid/").Succeeded);
    }

    SECTION("a handler that would make the library wait fails its request") {
        CefRefPtr<TextFactory> waiting = new TextFactory(false);
        REQUIRE(CefRegisterSchemeHandlerFactory("http", "host.invalid", waiting));
        CHECK_FALSE(CefStandIn::LoadResource("http://host.invalid/").Succeeded);
        CHECK(waiting->Last->Cancels == 1);
        CHECK_THAT(session.LogText(), Catch::Contains("[ERROR] Resource handler for "
                                                      "http://host.invalid/ did not continue"));
    }
}
