/*
 * Reads lines from a descriptor on a thread of its own and hands them to a callback. Init claims a
 * process-wide flag, copies the descriptor, opens a wake pipe and starts the thread. The thread
 * polls the pipe and the input together, and _TakeInput cuts what it reads into lines. Release
 * clears Reading and writes to the pipe to end the wait; the destructor joins a thread still
 * unjoined and gives the flag back.
 */
#include "Application/ConsoleInput.h"

#include "Common/Define.h"
#include "Common/Logger.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Korvanesh {
namespace {

//! Some ConsoleInput reads standard input
std::atomic<bool> StdInHeld{false};

std::string ErrorText(int error) {
    return std::strerror(error);
}

} // namespace

ConsoleInput::ConsoleInput(int input) : Input(input) {}

ConsoleInput::~ConsoleInput() {
    if (HoldsStdIn) {
        // Still joinable after Release(false). The flag is given back after the join, so a new
        // reader cannot overlap this one.
        if (InputThread.joinable()) {
            KORVANESH_ASSERT(!Reading, "ConsoleInput not closed properly");
            InputThread.join();
        }
        StdInHeld = false;
    }
    _CloseDescriptors();
}

bool ConsoleInput::Init(std::function<bool(const std::string&)> callback, bool createconsole) {
    if (!callback) {
        Logger::Log().Error("ConsoleInput: Init: no callback given");
        return false;
    }

    bool expected = false;
    // The exchange lets one object win even when two threads call Init together. The flag stays
    // held after Release, so a second Init on the same object also returns false until the object
    // is destroyed.
    if (!StdInHeld.compare_exchange_strong(expected, true))
        return false;
    HoldsStdIn = true;

    // Replaced only once this object holds the input, so never under a running reader
    Callback = std::move(callback);

    if (createconsole && !IsAttachedToConsole()) {
        Logger::Log().Info("ConsoleInput: Init: no terminal is attached and console windows "
                           "cannot be created on this platform, reading standard input as it is");
    }

    int wake[2];
    // Working on a copy means that closing it leaves the caller's descriptor open. Close-on-exec
    // keeps the copy and the pipe out of programs started by this process.
    InputHandle = fcntl(Input, F_DUPFD_CLOEXEC, 0);
    if (InputHandle < 0 || pipe2(wake, O_CLOEXEC) != 0) {
        Logger::Log().Error("ConsoleInput: Init: cannot open the input, error: " +
                            ErrorText(errno));
        _CloseDescriptors();
        HoldsStdIn = false;
        StdInHeld = false;
        return false;
    }
    WakeRead = wake[0];
    WakeWrite = wake[1];

    // Set before the thread starts, as the reader would otherwise see false and leave its loop at
    // once.
    Reading = true;
    InputThread = std::thread(&ConsoleInput::_RunInputThread, this);
    return true;
}

void ConsoleInput::Release(bool waitquit) {
    // The exchange lets just one call go on to wake the reader.
    if (!Reading.exchange(false))
        return;

    if (InputThread.joinable()) {
        const char wake = 1;
        if (write(WakeWrite, &wake, 1) != 1) {
            Logger::Log().Error("ConsoleInput: Release: cannot wake the reader, error: " +
                                ErrorText(errno));
        }
    }

    // The descriptors are closed after the join because the reader may still be using them;
    // without waitquit the destructor closes them.
    if (waitquit && InputThread.joinable()) {
        InputThread.join();
        _CloseDescriptors();
    }
}

bool ConsoleInput::IsAttachedToConsole() {
    return isatty(STDIN_FILENO) == 1;
}

bool ConsoleInput::ProcessInput(const std::string& text) {
    return Callback(text);
}

void ConsoleInput::_RunInputThread() {
    char buffer[MAX_BLOCK];

    // The pipe comes first and is checked first, so a release wins over input that is ready at the
    // same time. The poll has no timeout, so without the pipe a quiet input would hold the thread
    // indefinitely.
    pollfd waited[2] = {{WakeRead, POLLIN, 0}, {InputHandle, POLLIN, 0}};

    bool failed = false;
    bool ended = false;

    while (Reading) {
        if (poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }

        // Woken by Release
        if (waited[0].revents != 0)
            break;
        if (waited[1].revents == 0)
            continue;

        const ssize_t count = read(InputHandle, buffer, MAX_BLOCK);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            failed = true;
            break;
        }

        // Waiting on an input that has ended would wake up at once, forever
        if (count == 0) {
            ended = true;
            break;
        }

        _TakeInput(std::string_view(buffer, static_cast<size_t>(count)));
    }

    // An unfinished last line is handed on at the end of input, but dropped when Release or a read
    // error stopped the loop.
    if (ended && !RefusingLine && !PendingLine.empty())
        ProcessInput(PendingLine.c_str());

    if (failed) {
        Logger::Log().Warning("ConsoleInput: Stdin read failed, stopping input thread");
    } else if (ended) {
        Logger::Log().Info("ConsoleInput: end of input, stopping input thread");
    }
}

// With the bytes "ab\ncd", the first round takes 3 bytes and hands on "ab\n"; the second keeps
// "cd" in PendingLine for the next read.
void ConsoleInput::_TakeInput(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;

        if (!RefusingLine) {
            PendingLine.append(bytes.substr(0, length));
            // The line end counts: 198 characters and a newline make 199 bytes and pass, while 199
            // and a newline make 200 and are refused. RefusingLine then discards the rest up to
            // the newline, across reads if need be.
            if (PendingLine.size() > MAX_BLOCK) {
                RefusingLine = true;
                PendingLine.clear();
                Logger::Log().Warning("ConsoleInput: refused a typed line of more than " +
                                      std::to_string(MAX_BLOCK) + " bytes, nothing of it is run");
            }
        }
        bytes.remove_prefix(length);

        // The line goes on in the next read
        if (end == std::string_view::npos)
            return;

        if (!RefusingLine) {
            // The text ends at the line's first zero byte
            ProcessInput(PendingLine.c_str());
        }
        PendingLine.clear();
        RefusingLine = false;
    }
}

void ConsoleInput::_CloseDescriptors() {
    // Resetting to -1 makes a repeated call harmless, as when the destructor follows
    // Release(true). Closing an old number again could hit a descriptor opened since.
    for (int* descriptor : {&InputHandle, &WakeRead, &WakeWrite}) {
        if (*descriptor >= 0)
            close(*descriptor);
        *descriptor = -1;
    }
}

} // namespace Korvanesh
