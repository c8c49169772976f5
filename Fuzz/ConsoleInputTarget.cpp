// Standard input as the engine's console reader takes it: the input (its first 64 KiB, what a pipe
// holds) is in a pipe when the reader starts, and each text the reader hands to its callback is
// kept, as the engine's callback keeps it for the main thread. Every text handed over is free of
// NUL bytes, no longer than the reader's block, and a piece of the input, the pieces in the input's
// order; an input without NUL bytes whose lines fit a block and end with a line end is handed over
// whole.
#include "Application/ConsoleInput.h"
#include "Common/Logger.h"

#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

//! What a pipe holds without a reader
constexpr size_t PipeBytes = 65536;

//! A pipe filled with the input before the reader starts, its writing end then closed
class FilledPipe {
public:
    explicit FilledPipe(const std::string& input) {
        int ends[2];
        Fuzz::Expect(pipe2(ends, O_CLOEXEC) == 0, "the pipe is made");
        ReadEnd = ends[0];
        const ssize_t written = write(ends[1], input.data(), input.size());
        Fuzz::Expect(written == static_cast<ssize_t>(input.size()), "the pipe holds the input");
        close(ends[1]);
    }
    ~FilledPipe() { close(ReadEnd); }

    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;

    //! Waits, bounded, until the reader has taken every byte out of the pipe
    [[nodiscard]] bool WaitUntilTaken() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int left = 0;
        while (ioctl(ReadEnd, FIONREAD, &left) == 0 && left > 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return left == 0;
    }

    int ReadEnd = -1;
};

//! Whether every line fits one block of the reader and the input ends with a line end
bool HasOnlyShortWholeLines(const std::string& input) {
    if (!input.empty() && input.back() != '\n')
        return false;
    std::istringstream lines(input);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() + 1 > ConsoleInput::MAX_BLOCK)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the reader logs about its input; nobody reads it here
    static Logger log("/dev/null");

    const std::string input = Fuzz::AsText(data, std::min(size, PipeBytes));
    const FilledPipe pipe(input);

    // Written by the reader thread only, read once it has ended
    std::vector<std::string> received;
    ConsoleInput reader(pipe.ReadEnd);
    Fuzz::Expect(reader.Init(
                     [&received](const std::string& text) {
                         received.push_back(text);
                         return true;
                     },
                     false),
                 "the reader starts");
    // A block taken out of the pipe is handed over before the reader looks at its stop flag
    Fuzz::Expect(pipe.WaitUntilTaken(), "the reader takes the whole input");
    reader.Release(true);

    size_t position = 0;
    std::string joined;
    for (const std::string& text : received) {
        Fuzz::Expect(text.find('\0') == std::string::npos, "a text handed over holds no NUL");
        Fuzz::Expect(text.size() <= ConsoleInput::MAX_BLOCK, "a text fits the reader's block");
        const size_t found = input.find(text, position);
        Fuzz::Expect(found != std::string::npos, "a text handed over is the input's, in order");
        position = found + text.size();
        joined += text;
    }
    if (input.find('\0') == std::string::npos && HasOnlyShortWholeLines(input))
        Fuzz::Expect(joined == input, "an input of short whole lines is handed over whole");
    return 0;
}
