#pragma once
// Reads operator commands from the process's standard input on a thread of its own
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace Korvanesh {

//! Reads the process's standard input (or another descriptor) on a reader thread and hands each
//! line, with its line end, to a callback on that thread. A line of more than 199 bytes is
//! refused whole with a warning, never handed on in pieces; a last line without a line end is
//! handed on when the input ends. Only one ConsoleInput in a process reads at a time.
//!
//! Life cycle: created → Init → Release → destroyed. Release may return before the reader thread
//! has ended; the destructor waits for it.
class ConsoleInput {
public:
    //! The most bytes of a line, its line end included, handed to the callback
    static constexpr size_t MAX_BLOCK = 199;

    //! Reads standard input (descriptor 0) or another descriptor, which must stay open until the
    //! object is destroyed
    explicit ConsoleInput(int input = 0);
    //! Waits for the reader thread; a reader that was started must have been released
    virtual ~ConsoleInput();

    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    //! Starts the reader thread. There are no console windows to create here: with createconsole
    //! set and no terminal attached, that is logged and the input is read as it is.
    //! \returns false when the callback is empty, another ConsoleInput (or this one) already
    //! reads, or the input cannot be opened
    [[nodiscard]] bool Init(std::function<bool(const std::string&)> callback, bool createconsole);

    //! Stops the reader. With waitquit set also waits for the reader thread to end, which must
    //! not be called on that thread.
    void Release(bool waitquit);

    //! True when standard input is a terminal
    static bool IsAttachedToConsole();

    //! Hands a block of text to the callback on the reader thread; the result is not used there
    //! \exception std::bad_function_call when there is no callback
    virtual bool ProcessInput(const std::string& text);

private:
    void _RunInputThread();
    //! Adds bytes read to the line being gathered, handing on each line that they complete
    void _TakeInput(std::string_view bytes);
    //! Closes the descriptors that Init opened; the reader thread must have ended
    void _CloseDescriptors();

    const int Input;

    //! This object holds the process-wide standard input flag
    bool HoldsStdIn = false;

    std::function<bool(const std::string&)> Callback;

    //! The line read so far, and whether it is too long and its rest is dropped; only the
    //! reader thread touches them
    std::string PendingLine;
    bool RefusingLine = false;

    std::thread InputThread;
    std::atomic<bool> Reading{false};

    //! The reader's own copy of the input descriptor
    int InputHandle = -1;
    //! Written to by Release to wake the reader from its wait
    int WakeRead = -1;
    int WakeWrite = -1;
};

} // namespace Korvanesh
