/*
 * Exercises the logger against real files: header, line format, buffering, the current logger,
 * paths that cannot be used, threads and fatal ends. Most cases create a logger in a temporary
 * folder and read the file back, often while the logger is still open. Whatever aborts, or must be
 * seen on standard output, runs in a child process. Creating a logger replaces the current one, so
 * cases that do this in the test process call TestLog afterwards to make the test log current
 * again.
 */
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"

#include "Support/ChildProcess.h"
#include "Support/NotAFile.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Line ends are dropped and a final one adds no extra entry, while text without a line end still
// counts as a last line.
std::vector<std::string> ReadLines(const std::string& path) {
    std::istringstream content(ReadWholeFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(content, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST_CASE("Logger writes its header into new folders", "[logger]") {
    TempFolder folder("LoggerHeader");
    const std::string path = folder.File("first/second/log.txt");
    {
        Logger log(path);
        // The file is read while the logger is open, so the header must already have been written
        // out by the constructor.
        const auto lines = ReadLines(path);
        REQUIRE(lines.size() == 3);
        CHECK(lines[0] == "Start of Korvanesh log for korvanesh version: 0.8.0.0");
        CHECK(lines[1] == "Writing to file \"" + path + "\"");
        // The clock time, day and zone vary between runs, so only their shape is matched.
        CHECK(std::regex_match(lines[2],
                               std::regex("------------------------TIME: "
                                          "\\d\\d:\\d\\d:\\d\\d [A-Za-z]+ \\d\\d\\.\\d\\d\\.\\d{4} "
                                          "\\(.*\\)------------------------")));
        CHECK(log.GetLogFile() == path);
    }
    // The logger above was the current one and is gone by now; this brings the test log back for
    // the cases that follow.
    TestLog();
}

TEST_CASE("Logger writes each line with its level at once", "[logger]") {
    TempFolder folder("LoggerLines");
    const std::string path = folder.File("log.txt");
    {
        Logger log(path);

        // Every line is in the file as soon as the call returns
        log.Write("");
        // An empty text still produces a line of its own, otherwise the last line would be the
        // header's.
        CHECK(ReadLines(path).back().empty());
        log.Info("i");
        CHECK(ReadLines(path).back() == "[INFO] i");
        log.Warning("w");
        CHECK(ReadLines(path).back() == "[WARNING] w");
        log.Error("e");
        CHECK(ReadLines(path).back() == "[ERROR] e");
        log.WriteLine("plain");
        CHECK(ReadLines(path).back() == "plain");

        // WriteRaw adds no line end, so the next Write continues the same line and "ab" and "c"
        // become "abc".
        log.WriteRaw("ab");
        log.Write("c");
        CHECK(ReadLines(path).back() == "abc");

        const std::string before = ReadWholeFile(path);
        // Buffered text stays out of the file until Save, a later write or destruction brings it
        // there.
        log.DirectWriteBuffer("held");
        CHECK(ReadWholeFile(path) == before);
        log.Save();
        CHECK(ReadWholeFile(path) == before + "held");

        log.Info("two\nlines");
        const auto lines = ReadLines(path);
        // The buffered text had no line end of its own
        CHECK(lines[lines.size() - 2] == "held[INFO] two");
        CHECK(lines.back() == "lines");
        // Three header lines, six from the empty line through "abc", and two from the split Info
        // text, the first of which also carries "held".
        CHECK(lines.size() == 3 + 6 + 2);
    }
    TestLog();
}

TEST_CASE("Logger keeps buffered text off standard output and writes it on destruction",
          "[logger]") {
    TempFolder folder("LoggerBuffer");
    const std::string path = folder.File("log.txt");

    // The child's captured output shows what reached standard output, while the file shows what
    // was logged. The buffered text must appear only in the file, ahead of the line written after
    // it.
    const auto child = RunInChildProcess([&] {
        Logger log(path);
        log.DirectWriteBuffer("secret-buffer");
        log.Write("visible");
    });
    CHECK(child.ExitCode == 0);
    CHECK(child.Output.find("visible") != std::string::npos);
    CHECK(child.Output.find("secret-buffer") == std::string::npos);
    CHECK(ReadLines(path).back() == "secret-buffervisible");

    // Nothing is written after the buffering here, so only the logger's destructor can bring
    // "tail" into the file.
    const auto destroyed = RunInChildProcess([&] {
        Logger log(path);
        log.DirectWriteBuffer("tail");
    });
    CHECK(destroyed.ExitCode == 0);
    CHECK(ReadLines(path).back() == "tail");
}

TEST_CASE("The newest logger is the current one until it is destroyed", "[logger]") {
    TempFolder folder("LoggerCurrent");
    {
        // Held by pointers so that the test can destroy the older logger before the newer one.
        auto first = std::make_unique<Logger>(folder.File("first.txt"));
        CHECK(Logger::Get() == first.get());
        auto second = std::make_unique<Logger>(folder.File("second.txt"));
        CHECK(Logger::Get() == second.get());

        // Destroying a logger that is no longer current must leave the current one in place.
        first.reset();
        CHECK(Logger::Get() == second.get());
        second.reset();
        // Once the current logger is destroyed there is none, so Get can return null.
        CHECK(Logger::Get() == nullptr);
    }
    {
        Logger& current = TestLog();
        // A file where a folder should be makes the path impossible to create
        WriteWholeFile(folder.File("blocker"), "x");
        try {
            Logger broken(folder.File("blocker/inner/log.txt"));
            // FAIL throws a type of Catch's own, so the handler below does not swallow it.
            FAIL("the logger was created");
        } catch (const Exception& e) {
            CHECK(std::string(e.what()) == "Cannot open log file");
        }
        // A constructor that throws must not leave the failed logger registered as the current
        // one.
        CHECK(Logger::Get() == &current);
    }
}

TEST_CASE("A logger that may run without its file says so and logs to standard output",
          "[logger]") {
    TempFolder folder("LoggerWithoutFile");
    // A file where a folder should be makes the path impossible to create
    WriteWholeFile(folder.File("blocker"), "x");
    const std::string path = folder.File("blocker/log.txt");

    const auto child = RunInChildProcess([&] {
        // The std::nothrow form reports the failed open and carries on, where the plain
        // constructor throws. The logger still becomes current and still returns the path it was
        // asked for.
        Logger log(path, std::nothrow);
        CHECK(Logger::Get() == &log);
        CHECK_FALSE(log.HasFile());
        CHECK(log.GetLogFile() == path);
        log.Info("still heard");
    });

    CHECK(child.ExitCode == 0);
    CHECK_THAT(child.Output, Catch::Contains("Cannot open log file \"" + path +
                                             "\" (Not a directory), logging to standard output "
                                             "only\n") &&
                                 Catch::Contains("[INFO] still heard\n"));
    CHECK(ReadWholeFile(folder.File("blocker")) == "x");

    {
        // With a usable path this form opens its file like the plain one.
        Logger writing(folder.File("log.txt"), std::nothrow);
        CHECK(writing.HasFile());
    }
    // The test log is the current one again
    TestLog();
}

TEST_CASE("A log path that holds no regular file of its own is refused without waiting on it",
          "[logger]") {
    TempFolder folder("LoggerNotAFile");
    const std::string path = folder.File("log.txt");
    // A pipe with a reader that never reads opens for a writer at once, where one without a
    // reader would wait for good; a link would have the log cut and fill the user's file
    const NotAFile inPlace(GENERATE(from_range(NotAFile::Kinds())), path);
    // GENERATE reruns the whole case once for each kind, so a failure needs to name the kind it
    // happened with.
    INFO(inPlace.Describe());

    CHECK_THROWS_WITH(Logger(path), "Cannot open log file");
    const auto child = RunInChildProcess([&] {
        Logger log(path, std::nothrow);
        CHECK_FALSE(log.HasFile());
        log.Info("still heard");
    });

    CHECK(child.ExitCode == 0);
    CHECK_THAT(child.Output,
               Catch::Contains("Cannot open log file \"" + path + "\" (" + inPlace.Reason() +
                               "), logging to standard output only\n") &&
                   Catch::Contains("[INFO] still heard\n"));
    // Checked after both constructors have tried the path, so neither may have altered what stands
    // there.
    CHECK(inPlace.Untouched());
    TestLog();
}

TEST_CASE("A log whose file is replaced by something else loses its lines there without waiting",
          "[logger]") {
    TempFolder folder("LoggerFileReplaced");
    const std::string path = folder.File("log.txt");
    // Each kind runs the case anew, with its own folder and logger.
    const NotAFile::KIND kind = GENERATE(from_range(NotAFile::Kinds()));
    {
        Logger log(path);
        // The logger starts on a regular file, which is then removed under it so that something
        // else can take over the name.
        REQUIRE(std::remove(path.c_str()) == 0);
        const NotAFile inPlace(kind, path);
        INFO(inPlace.Describe());
        log.Info("not for what stands there");
        // HasFile stays true after the replacement, so it does not tell whether lines still reach
        // the path.
        CHECK(log.HasFile());
        CHECK(inPlace.Untouched());
    }
    TestLog();
}

TEST_CASE("A log may be thrown away into the null device", "[logger]") {
    {
        // The null device is no regular file either, yet it is accepted where the kinds above are
        // refused.
        Logger log("/dev/null");
        CHECK(log.HasFile());
        log.Info("gone");
    }
    TestLog();
}

TEST_CASE("Logger keeps lines whole when threads log at once", "[logger][threading]") {
    TempFolder folder("LoggerThreads");
    const std::string path = folder.File("log.txt");
    constexpr int linesPerThread = 200;
    {
        Logger log(path);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            // The thread number is captured by value because the loop changes it while threads
            // start; the log is shared by reference and outlives them.
            threads.emplace_back([&log, thread] {
                for (int i = 0; i < linesPerThread; ++i)
                    log.Info("thread " + std::to_string(thread) + " line " + std::to_string(i));
            });
        }
        // The threads must be joined before the scope ends, since the logger they use is destroyed
        // there.
        for (auto& thread : threads)
            thread.join();
    }
    TestLog();

    const auto lines = ReadLines(path);
    // Three header lines plus 4 times 200 make 803; a lost or split line would change the count.
    REQUIRE(lines.size() == 3 + 4 * linesPerThread);
    // Holds the line number expected next from each thread. Lines of different threads may
    // interleave freely, but each thread's own numbers must run 0, 1, 2 and so on.
    int nextLine[4] = {0, 0, 0, 0};
    for (size_t i = 3; i < lines.size(); ++i) {
        int thread = -1;
        int line = -1;
        REQUIRE(std::sscanf(lines[i].c_str(), "[INFO] thread %d line %d", &thread, &line) == 2);
        // These are REQUIRE because the number indexes nextLine below, and a bad one must stop the
        // case first.
        REQUIRE(thread >= 0);
        REQUIRE(thread < 4);
        // Each thread's lines appear in the order it wrote them
        CHECK(line == nextLine[thread]++);
    }
}

TEST_CASE("Fatal and failed assertions end the process after the log line", "[logger]") {
    TempFolder folder("LoggerFatal");
    const std::string path = folder.File("log.txt");

    const auto fatal = RunInChildProcess([&] {
        Logger log(path);
        log.Fatal("it broke");
    });
    CHECK(fatal.Signalled);
    CHECK(fatal.Signal == SIGABRT);
    // An abort runs no destructors, so the line must have reached the file before the process
    // ended.
    CHECK(ReadLines(path).back() == "[FATAL] it broke");

    // The assertion reports its own source line, so it must stay exactly three lines below this
    // one.
    constexpr int assertLine = __LINE__ + 3;
    const auto assertion = RunInChildProcess([&] {
        Logger log(path);
        KORVANESH_ASSERT(1 + 1 == 3, "arithmetic is broken");
    });
    CHECK(assertion.Signalled);
    CHECK(assertion.Signal == SIGABRT);
    const std::string expected = "[FATAL] arithmetic is broken, at: " + std::string(__FILE__) +
                                 "(" + std::to_string(assertLine) + ")";
    CHECK(ReadLines(path).back() == expected);
    // The same message goes to standard output as well as to the file.
    CHECK(assertion.Output.find(expected) != std::string::npos);
}

namespace {

//! The output of this program run again over the test cases of the filter, with its log quiet
ChildResult RunWithQuietLog(const std::string& filter) {
    return RunInChildProcess([&filter] {
        // On Linux this path names the running executable, so the child starts the same test
        // program. The strings are named variables because execv takes pointers to writable
        // characters, which must stay valid until the call.
        std::string program = "/proc/self/exe";
        std::string cases = filter;
        std::string option = "--quiet-log";
        // The first entry is the program's own name by convention, and the null pointer ends the
        // list.
        char* const arguments[] = {program.data(), cases.data(), option.data(), nullptr};
        // On success execv does not return: the new program replaces the child.
        execv(program.c_str(), arguments);
    });
}

} // namespace

// The "[.]" tag keeps this case out of default runs; it is meant to be started through
// RunWithQuietLog with its other tag as the filter.
TEST_CASE("A case under a quiet test log that passes prints nothing it logged",
          "[.][quiet-log-passes]") {
    // Each text logged in this case contains the word "line", which the case that runs it searches
    // for to prove that nothing was printed.
    Logger::Log().Info("the test log's line");
    TempFolder folder("QuietLogPasses");
    {
        Logger own(folder.File("own.txt"));
        own.Info("its own logger's line");
    }
    // A forked child reports through its output, which the case reads
    const ChildResult child = RunInChildProcess([] { Logger::Log().Info("the child's line"); });
    // The quiet log must not silence a forked child, or cases that read a child's output would
    // find nothing.
    CHECK(child.Output.find("[INFO] the child's line") != std::string::npos);
}

TEST_CASE("A case under a quiet test log that fails shows what it logged", "[.][quiet-log-fails]") {
    Logger::Log().Info("the failing case's line");
    // FAIL_CHECK records the failure without leaving the case; it is the one failed assertion
    // behind the exit code 1 expected below.
    FAIL_CHECK("the case fails");
}

TEST_CASE("A quiet test log shows the lines of failing cases only", "[logger]") {
    // A separate run of the program is needed because the quiet option is given on its command
    // line.
    const ChildResult passing = RunWithQuietLog("[quiet-log-passes]");
    INFO(passing.Output);
    CHECK(passing.ExitCode == 0);
    CHECK(passing.Output.find("All tests passed") != std::string::npos);
    CHECK(passing.Output.find("line") == std::string::npos);

    const ChildResult failing = RunWithQuietLog("[quiet-log-fails]");
    INFO(failing.Output);
    CHECK(failing.ExitCode == 1);
    // The held lines are printed between two markers, the first naming the failed case.
    CHECK(failing.Output.find("---- log of \"A case under a quiet test log that fails shows what "
                              "it logged\" ----\n[INFO] the failing case's line\n---- end of log "
                              "----") != std::string::npos);
}
