/*
 * Drives ConsoleInput with real pipes and pseudo-terminals and checks what its reader thread
 * delivers. InputSource holds both ends: the test types into one and the reader reads from the
 * other. The handler made by Received runs on the reader thread and posts each block to
 * MainThreadQueue, whose RunUntil executes it on the test's thread. In these tests the
 * ConsoleInput is declared after the source, the queue and the record, so it is destroyed first
 * and its thread can't outlive what it uses. Cases that change standard input or abort run in
 * child processes.
 */
#include "Application/ConsoleInput.h"

#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace std::chrono_literals;

namespace {

// Bounds the waits of RunUntil and WaitForLogLine, so that a block or log line that fails to
// arrive fails the test and doesn't hang it. A passing test goes on as soon as its condition
// holds.
constexpr auto Deadline = 10s;

//! The two ends of an input: the reader gets ReadEnd, the test writes to WriteEnd
class InputSource {
public:
    explicit InputSource(bool terminal) {
        if (terminal) {
            // The first descriptor is the controlling side, into which the test types; the second
            // is the terminal itself, as a program would see it.
            if (openpty(&WriteEnd, &ReadEnd, nullptr, nullptr, nullptr) != 0)
                throw std::runtime_error("openpty failed");
            // Line by line as typed, without the echo that nobody reads
            termios settings{};
            tcgetattr(ReadEnd, &settings);
            // Clears the echo flag alone and leaves the line mode on, so the terminal hands over a
            // line when its line end is typed. Echoed characters would pile up on the controlling
            // side, which the tests don't read.
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(ReadEnd, TCSANOW, &settings);
        } else {
            int ends[2];
            if (pipe(ends) != 0)
                throw std::runtime_error("pipe failed");
            ReadEnd = ends[0];
            WriteEnd = ends[1];
        }
    }

    ~InputSource() {
        CloseWriteEnd();
        close(ReadEnd);
    }

    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    void Type(const std::string& text) const {
        // A short write counts as a failure, since the rest of the text would be missing without a
        // word.
        REQUIRE(write(WriteEnd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
    }

    void CloseWriteEnd() {
        // The descriptor is set to -1 after closing, so the destructor can call this again when a
        // test has already closed the end.
        if (WriteEnd >= 0)
            close(WriteEnd);
        WriteEnd = -1;
    }

    int ReadEnd = -1;
    int WriteEnd = -1;
};

//! Stands in for the engine's main thread: the line handler posts work here from the reader
//! thread, and the test's thread runs it
class MainThreadQueue {
public:
    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Queue.push_back(std::move(work));
        }
        Posted.notify_one();
    }

    //! Runs posted work on the calling thread until the condition holds; false when the
    //! deadline passed first
    bool RunUntil(const std::function<bool()>& condition) {
        // Fixed once for the whole call, so a series of posted items can't each start a new wait.
        const auto deadline = std::chrono::steady_clock::now() + Deadline;
        std::unique_lock<std::mutex> lock(Mutex);
        // The condition is evaluated with the mutex held, so it must not call Post or IsEmpty on
        // this queue: the mutex is not recursive and the call would lock up.
        while (!condition()) {
            if (Queue.empty() && !Posted.wait_until(lock, deadline, [&] { return !Queue.empty(); }))
                return false;

            auto work = std::move(Queue.front());
            Queue.pop_front();
            // The work runs without the lock, so the reader thread can go on posting and the work
            // itself may use the queue.
            lock.unlock();
            work();
            lock.lock();
        }
        return true;
    }

    bool IsEmpty() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Queue.empty();
    }

private:
    std::mutex Mutex;
    std::condition_variable Posted;
    std::deque<std::function<void()>> Queue;
};

//! What reached the main thread, in order, and where the handler ran
struct Received {
    //! The engine's kind of line handler: copies the text and posts it
    std::function<bool(const std::string&)> Handler(MainThreadQueue& queue) {
        // Captures this record and the queue by address. Both have to live until the reader has
        // stopped and the posted work has run or been dropped.
        return [this, &queue](const std::string& text) {
            HandlerThreads.push_back(std::this_thread::get_id());
            // The text is copied into the posted work, because the reference is good only for the
            // duration of the handler's call.
            queue.Post([this, text] {
                Blocks.push_back(text);
                ProcessedThreads.push_back(std::this_thread::get_id());
            });
            // False lets the reader carry on, which the tests with several lines depend on.
            return false;
        };
    }

    std::string Joined() const {
        std::string all;
        for (const auto& block : Blocks)
            all += block;
        return all;
    }

    std::vector<std::string> Blocks;
    std::vector<std::thread::id> ProcessedThreads;
    // Written only by the reader thread, read after it ended
    std::vector<std::thread::id> HandlerThreads;
};

//! Polls the test log until a line containing the text appears; false after the deadline
bool WaitForLogLine(const std::string& text, size_t mark) {
    const auto deadline = std::chrono::steady_clock::now() + Deadline;
    // The reader thread writes its log lines directly and doesn't go through the queue, so there
    // is nothing to be notified by and the log has to be polled.
    while (!TestLog().HasLineContaining(text, mark)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_CASE("Typed lines reach the main thread one by one and a line over 199 bytes is refused",
          "[console][threading]") {
    // The sections below run once for a pipe and once for a terminal. A pipe can deliver both
    // lines of "help\nquit\n" in one read, so the splitting into lines can't be left to the input.
    const bool terminal = GENERATE(false, true);
    CAPTURE(terminal);

    InputSource source(terminal);
    MainThreadQueue mainThread;
    Received received;

    ConsoleInput input(source.ReadEnd);
    REQUIRE(input.Init(received.Handler(mainThread), false));

    SECTION("a typed line is one block with its line end") {
        source.Type("help\n");
        REQUIRE(mainThread.RunUntil([&] { return !received.Blocks.empty(); }));
        CHECK(received.Blocks == std::vector<std::string>{"help\n"});
    }

    SECTION("lines typed at once arrive one by one") {
        source.Type("help\nquit\n");
        REQUIRE(mainThread.RunUntil([&] { return received.Blocks.size() == 2; }));
        CHECK(received.Blocks == std::vector<std::string>{"help\n", "quit\n"});
    }

    SECTION("a line over 199 bytes is refused whole, one of 199 runs") {
        const size_t mark = TestLog().Mark();
        // With its line end this line is exactly MAX_BLOCK bytes long, the longest that is still
        // accepted.
        std::string longest(ConsoleInput::MAX_BLOCK - 1, 'a');
        longest += '\n';
        std::string typed;
        // Builds one line of at least 1000 bytes out of complete statements. If the reader cut it
        // into blocks, every piece could hold something that runs, so a partly delivered line
        // would be seen at once.
        for (int i = 0; typed.size() < 1000; ++i)
            typed += "Note('" + std::to_string(i) + "'); ";
        typed += '\n';
        typed += longest;
        typed += "help\n";

        source.Type(typed);
        // Three lines are typed but two blocks are awaited. The lines after the refused one must
        // arrive whole, which shows that the reader finds the next line start again.
        REQUIRE(mainThread.RunUntil([&] { return received.Blocks.size() == 2; }));
        CHECK(received.Blocks == std::vector<std::string>{longest, "help\n"});
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[WARNING] ConsoleInput: refused a typed line of more than "
                                       "199 bytes, nothing of it is run"});
    }

    // Waits for the reader thread to end. Only after this may HandlerThreads be read, as nothing
    // else guards it.
    input.Release(true);

    for (const auto& thread : received.ProcessedThreads)
        CHECK(thread == std::this_thread::get_id());
    for (const auto& thread : received.HandlerThreads)
        CHECK(thread != std::this_thread::get_id());
}

TEST_CASE("Release ends the reader while it waits for input", "[console][threading]") {
    const bool terminal = GENERATE(false, true);
    // Release is tried both with and without waiting for the reader, on both kinds of input.
    const bool waitquit = GENERATE(false, true);
    CAPTURE(terminal, waitquit);

    InputSource source(terminal);
    MainThreadQueue mainThread;
    Received received;
    const size_t mark = TestLog().Mark();

    {
        ConsoleInput input(source.ReadEnd);
        REQUIRE(input.Init(received.Handler(mainThread), true));

        // Once this arrived the reader is in its loop, waiting for more
        source.Type("ping\n");
        REQUIRE(mainThread.RunUntil([&] { return !received.Blocks.empty(); }));

        input.Release(waitquit);
        // A second Release must do no harm.
        input.Release(waitquit);

        // Without waiting, the destructor waits for the reader
    }

    // Typed after the reader is gone: the text stays in the source, and neither the queue nor the
    // record may see it.
    source.Type("late\n");
    CHECK(mainThread.IsEmpty());
    CHECK(received.Blocks == std::vector<std::string>{"ping\n"});
    // A requested stop is neither a read error nor an end of input, so it must not be logged as
    // one.
    CHECK_FALSE(TestLog().HasLineContaining("ConsoleInput: Stdin read failed", mark));
    CHECK_FALSE(TestLog().HasLineContaining("ConsoleInput: end of input", mark));
}

TEST_CASE("Only one ConsoleInput reads at a time", "[console][threading]") {
    InputSource source(false);
    MainThreadQueue mainThread;
    Received received;

    {
        ConsoleInput first(source.ReadEnd);
        ConsoleInput second(source.ReadEnd);

        const size_t mark = TestLog().Mark();
        // An empty handler is refused before anything is taken, since the same object can still be
        // initialised below.
        CHECK_FALSE(first.Init({}, false));
        CHECK(TestLog().HasLineContaining("[ERROR] ConsoleInput: Init: no callback given", mark));

        // A record of its own for the refused calls: any entry in it would mean that their handler
        // had got through to the reader.
        Received refused;
        REQUIRE(first.Init(received.Handler(mainThread), false));
        CHECK_FALSE(first.Init(refused.Handler(mainThread), false));
        CHECK_FALSE(second.Init(refused.Handler(mainThread), false));

        // The refused calls did not replace the running reader's handler
        source.Type("one\n");
        REQUIRE(mainThread.RunUntil([&] { return !received.Blocks.empty(); }));
        CHECK(refused.HandlerThreads.empty());

        first.Release(true);
        // The input stays taken until the reader that took it is destroyed
        CHECK_FALSE(second.Init(received.Handler(mainThread), false));
    }

    // Both earlier objects are destroyed by now, so the input is free again and a new reader can
    // take it.
    ConsoleInput third(source.ReadEnd);
    CHECK(third.Init(received.Handler(mainThread), false));
    third.Release(true);
}

TEST_CASE("The reader stops at the end of its input", "[console][threading]") {
    InputSource source(false);
    MainThreadQueue mainThread;
    Received received;
    const size_t mark = TestLog().Mark();

    ConsoleInput input(source.ReadEnd);
    REQUIRE(input.Init(received.Handler(mainThread), false));

    // The last line has no line end, as from a file or a pipe
    source.Type("first\nlast words");
    source.CloseWriteEnd();

    // The blocks may still wait in the queue at this point; they are run by the next line. The log
    // line says that the reader has finished, not that its lines were processed.
    CHECK(WaitForLogLine("[INFO] ConsoleInput: end of input, stopping input thread", mark));
    REQUIRE(mainThread.RunUntil([&] { return received.Blocks.size() == 2; }));
    // The end of the input closes the last line in place of a line end, and none is added to the
    // text.
    CHECK(received.Blocks == std::vector<std::string>{"first\n", "last words"});
    CHECK_FALSE(TestLog().HasLineContaining("ConsoleInput: Stdin read failed", mark));

    input.Release(true);
}

TEST_CASE("A terminal on standard input counts as an attached console", "[console]") {
    // Standard input is replaced for the whole process, so this happens in a child. Exit code 2
    // stands for a failed setup and 1 for a wrong answer, so the two can be told apart.
    const auto attached = RunInChildProcess([] {
        int master = -1;
        int terminal = -1;
        if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0 ||
            dup2(terminal, STDIN_FILENO) < 0)
            _exit(2);
        _exit(ConsoleInput::IsAttachedToConsole() ? 0 : 1);
    });
    CHECK(attached.ExitCode == 0);

    const bool createconsole = GENERATE(false, true);
    CAPTURE(createconsole);

    // With /dev/null as standard input there is no console. Returning from the function gives exit
    // code 0, so the other codes mark the step that went wrong.
    const auto detached = RunInChildProcess([createconsole] {
        const int nothing = open("/dev/null", O_RDONLY);
        if (nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || ConsoleInput::IsAttachedToConsole())
            _exit(2);

        ConsoleInput input;
        if (!input.Init([](const std::string&) { return false; }, createconsole))
            _exit(3);
        input.Release(true);
    });
    CHECK(detached.ExitCode == 0);
    // Asking for a console window yields the message but Init still succeeds; without the request
    // the message must stay away.
    CHECK((detached.Output.find("console windows cannot be created") != std::string::npos) ==
          createconsole);
}

TEST_CASE("Destroying a reader that was never released is fatal", "[console]") {
    // The input goes out of scope while its reader still runs. That aborts the process, hence the
    // child.
    const auto child = RunInChildProcess([] {
        InputSource source(false);
        ConsoleInput input(source.ReadEnd);
        if (!input.Init([](const std::string&) { return false; }, false))
            _exit(2);
    });

    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("ConsoleInput not closed properly") != std::string::npos);
}
