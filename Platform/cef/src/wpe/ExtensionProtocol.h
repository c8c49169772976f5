#pragma once
// What the program and the page extension that WebKit loads into each web process both rely on.
// The extension is built apart from the library, so it takes these from here and nothing else.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

typedef struct _GVariant GVariant;
typedef struct _WebKitWebPage WebKitWebPage;

namespace cef_detail {

//! The web engine's schemes for the program's schemes: this followed by the program's scheme
constexpr std::string_view SERVED_PREFIX = "served-";

//! The form of the extension's initialization data: served schemes, log file, the program's
//! module, extra information
constexpr const char* WEB_PROCESS_DATA_FORMAT = "(asssav)";

//! The entry of the library's render side that the extension calls in the program's module
//! (cef_render_process_start in RenderProcess.cpp), with the extension's initialization data and
//! its PageMessageSender, through which the render side sends every message for a page
constexpr const char* RENDER_PROCESS_ENTRY = "cef_render_process_start";

//! The most memory that a page's web process holds resident. A thread of the process watches it
//! at the interval (the page's own scripts may never yield), and a process past the limit ends
//! at once, as one that crashed: its page is gone and the program goes on.
constexpr size_t WEB_PROCESS_MEMORY_LIMIT = size_t{768} << 20;
constexpr std::chrono::milliseconds WEB_PROCESS_MEMORY_CHECK_INTERVAL{10};

//! The extension's messages to the program for a page, beside the render side's process
//! messages: a line of the page's console, "(ussu)" (ConsoleLine.h), and the count of the page's
//! messages that were dropped since the last such count, "(t)"
constexpr const char* CONSOLE_MESSAGE_NAME = "console";
constexpr const char* DROPPED_MESSAGE_NAME = "dropped";

//! The program's question to a page's process whether it took the pieces of the page's responses
//! sent before: the extension answers it with a message of the same name as soon as it hears it,
//! which it does once the process handled every message sent before it
constexpr const char* TAKEN_MESSAGE_NAME = "taken";

//! The most bytes of a text of a page's console line (its text, its source) that cross to the
//! program. A longer text crosses as its first bytes followed by "... (" + its whole length +
//! " bytes)", within the same bound, so that however long the page made it the program reads
//! and logs a short line.
constexpr size_t MOST_SENT_TEXT = 512;

//! The most messages (console lines, calls of the page's API, queries) that a page's process
//! sends the program for one page: at most PAGE_MESSAGE_BURST of them, and PAGE_MESSAGE_BYTE_BURST
//! bytes, at once, and on average no more than PAGE_MESSAGES_PER_SECOND messages and
//! PAGE_MESSAGE_BYTES_PER_SECOND bytes a second. What passes that is dropped where the page
//! made it, and counted; the count goes to the program at most once in DROPPED_REPORT_INTERVAL.
constexpr size_t PAGE_MESSAGES_PER_SECOND = 200;
constexpr size_t PAGE_MESSAGE_BURST = 1000;
constexpr size_t PAGE_MESSAGE_BYTES_PER_SECOND = size_t{4} << 20;
constexpr size_t PAGE_MESSAGE_BYTE_BURST = size_t{8} << 20;
constexpr std::chrono::milliseconds DROPPED_REPORT_INTERVAL{1000};

//! The text when it is at most the bytes long; else its first bytes up to the bound, before a
//! character that the cut would split, followed by "... (" + its whole length + " bytes)"
inline std::string CutText(std::string_view text, size_t kept) {
    if (text.size() <= kept)
        return std::string(text);
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
        --kept;
    return std::string(text.substr(0, kept))
        .append("... (")
        .append(std::to_string(text.size()))
        .append(" bytes)");
}

//! A page's text as it crosses to the program: at most MOST_SENT_TEXT bytes, its whole length
//! said when it is cut
inline std::string TextToSend(std::string_view text) {
    // Room for the longest note of a length
    constexpr size_t NOTE = sizeof("... (18446744073709551615 bytes)") - 1;
    return text.size() <= MOST_SENT_TEXT ? std::string(text) : CutText(text, MOST_SENT_TEXT - NOTE);
}

//! What one page may still send: a bucket of messages and one of bytes, each as full as a burst
//! at the start and filled again at its rate a second; a message goes when both hold enough for
//! it, else it is dropped and counted. A message larger than the byte burst never goes. The
//! buckets count in millionths, so that every microsecond adds exactly its share.
class PageMessageBudget {
public:
    //! Whether a message of the bytes may go at the time (microseconds of a steady clock)
    bool Admit(size_t bytes, int64_t nowUs) {
        _Refill(nowUs);
        if (Messages < MILLION || bytes > PAGE_MESSAGE_BYTE_BURST || Bytes < bytes * MILLION) {
            ++Dropped;
            return false;
        }
        Messages -= MILLION;
        Bytes -= bytes * MILLION;
        return true;
    }

    //! The messages dropped since the last call
    uint64_t TakeDropped() { return std::exchange(Dropped, 0); }

private:
    static constexpr uint64_t MILLION = 1'000'000;
    //! A longer time than fills either bucket from empty: what passes it adds nothing more
    static constexpr int64_t LONGEST_REFILL_US = int64_t{3600} * 1'000'000;

    void _Refill(int64_t nowUs) {
        if (Last && nowUs > *Last) {
            const auto elapsed = static_cast<uint64_t>(std::min(nowUs - *Last, LONGEST_REFILL_US));
            Messages = std::min(PAGE_MESSAGE_BURST * MILLION,
                                Messages + elapsed * PAGE_MESSAGES_PER_SECOND);
            Bytes = std::min(PAGE_MESSAGE_BYTE_BURST * MILLION,
                             Bytes + elapsed * PAGE_MESSAGE_BYTES_PER_SECOND);
        }
        if (!Last || nowUs > *Last)
            Last = nowUs;
    }

    uint64_t Messages = PAGE_MESSAGE_BURST * MILLION;
    uint64_t Bytes = PAGE_MESSAGE_BYTE_BURST * MILLION;
    std::optional<int64_t> Last;
    uint64_t Dropped = 0;
};

//! How the render side sends a message of the name for a page to the program: through the
//! extension, which sends it as far as the page's budget lets it, taking the parameters' floating
//! reference either way
using PageMessageSender = void (*)(WebKitWebPage* page, const char* name, GVariant* parameters);

} // namespace cef_detail
