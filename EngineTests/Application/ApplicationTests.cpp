/*
 * Checks the ready application forms and the starting of a server process. Program completes a
 * form with a network interface, so that the tests can create clients, servers and master servers
 * and look at their role, their engine and the process-wide pointers. The server test starts a
 * shell script in place of a real server. The script reports its arguments and open descriptors
 * through a named pipe, which ReadPipe drains until the script is done.
 */
#include "Application/Application.h"

#include "Application/ClientApplication.h"
#include "Application/Engine.h"
#include "Application/MasterServerApplication.h"
#include "Application/ServerApplication.h"

#include "Support/ChildProcess.h"
#include "Support/CommandLine.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! One of the ready forms with the network interface a program supplies
template <class Form>
class Program : public Form {
public:
    using Form::Form;

protected:
    // The programs here have no interface to hand over, so there is nothing to release either.
    NetworkInterface* _GetNetworkInterface() override { return nullptr; }
    void _ReleaseNetworkInterface() override {}
};

//! Reads everything written into the named pipe until its writer closes it
std::string ReadPipe(const std::string& path) {
    // Opening a named pipe for reading blocks until some process opens it for writing, so a writer
    // has to be on its way before this call.
    const int pipe = open(path.c_str(), O_RDONLY);
    REQUIRE(pipe >= 0);

    std::string content;
    char buffer[512];
    ssize_t got;
    // Zero comes once the last writer has closed its end, a negative result on an error; both end
    // the loop.
    while ((got = read(pipe, buffer, sizeof(buffer))) > 0)
        content.append(buffer, static_cast<size_t>(got));
    close(pipe);
    return content;
}

} // namespace

TEST_CASE("Each ready application form has its network role, and the headless ones run "
          "without graphics",
          "[application]") {
    SECTION("client") {
        Program<ClientApplication> application;
        REQUIRE(PassArguments(application));
        CHECK(application.GetProgramNetType() == NETWORKED_TYPE::Client);
        CHECK_FALSE(application.GetEngine()->GetNoGui());
    }

    SECTION("server") {
        Program<ServerApplication> application;
        REQUIRE(PassArguments(application));
        CHECK(application.GetProgramNetType() == NETWORKED_TYPE::Server);
        CHECK(application.GetEngine()->GetNoGui());
    }

    SECTION("master server") {
        Program<MasterServerApplication> application;
        REQUIRE(PassArguments(application));
        CHECK(application.GetProgramNetType() == NETWORKED_TYPE::Master);
        CHECK(application.GetEngine()->GetNoGui());
    }
}

TEST_CASE("The application is the current one while it lives and destroys only an engine it "
          "made",
          "[application]") {
    {
        Program<ClientApplication> application;
        CHECK(KorvaneshApplication::Get() == &application);
        CHECK(Engine::Get() == application.GetEngine());
        CHECK(application.GetEngine()->GetOwningApplication() == &application);
    }
    CHECK(KorvaneshApplication::Get() == nullptr);
    CHECK(Engine::Get() == nullptr);

    // An engine created by the test and lent to the application. It has to outlive that
    // application and still be the current engine afterwards.
    Engine lent(nullptr);
    { Program<ClientApplication> application(&lent); }
    CHECK(Engine::Get() == &lent);

    // The missing engine ends the process with an abort, so it is tried in a child.
    const ChildResult result =
        RunInChildProcess([] { Program<ClientApplication> application(nullptr); });
    CHECK(result.Signal == SIGABRT);
    CHECK_THAT(result.Output, Catch::Matchers::Contains("no engine pointer given"));
}

TEST_CASE("A server process starts from its path, with its arguments split into words",
          "[application]") {
    TempFolder folder("ServerProcess");
    const std::string serverFolder = folder.File("server folder");
    std::filesystem::create_directories(serverFolder);

    const std::string server = serverFolder + "/start server.sh";
    // The first argument names the output and is shifted away. The other words are printed in
    // brackets, which shows where each begins and ends, and ls then lists the descriptors it
    // inherited.
    WriteWholeFile(server, "#!/bin/sh\n"
                           "out=\"$1\"\n"
                           "shift\n"
                           "{ for word in \"$@\"; do echo \"[$word]\"; done; ls /proc/self/fd; } "
                           "> \"$out\"\n");
    REQUIRE(chmod(server.c_str(), 0755) == 0);

    const std::string pipe = folder.File("output pipe");
    REQUIRE(mkfifo(pipe.c_str(), 0600) == 0);

    // A descriptor of this process that the server must not get
    const int leaked = dup2(STDERR_FILENO, 100);
    REQUIRE(leaked == 100);

    const size_t mark = TestLog().Mark();
    // Quotes keep the pipe's path and "two words" together, while runs of spaces and tabs
    // separate, so the script gets four words. The spaces in the server's own path must not split
    // it.
    KorvaneshApplication::StartServerProcess(server,
                                             "\"" + pipe + "\" plain  \"two words\"\ttabbed");
    close(leaked);
    // Has to come before ReadPipe: with no server started, nobody would open the pipe for writing
    // and the test would hang.
    REQUIRE_FALSE(TestLog().HasLineContaining("Failed to start the server process", mark));

    const std::string output = ReadPipe(pipe);
    CHECK_THAT(output, Catch::Matchers::StartsWith("[plain]\n[two words]\n[tabbed]\n"));
    // The line ends on both sides make 100 match as a whole line of the listing, not as part of
    // another number.
    CHECK_THAT(output, !Catch::Matchers::Contains("\n100\n"));
}

TEST_CASE("A server process that cannot start is logged with the system's error code",
          "[application]") {
    const size_t mark = TestLog().Mark();
    KorvaneshApplication::StartServerProcess("/nonexistent folder/server", "");
    // The failed start is already logged when the call returns, so there is nothing to wait for.
    CHECK(TestLog().HasLineContaining(
        "[ERROR] Failed to start the server process, error code: " + std::to_string(ENOENT), mark));
}
