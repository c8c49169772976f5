#pragma once
// The messages of a page's process that wait in the program for its main loop
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace cef_detail {

//! A page's messages as they came, oldest first, until the program's main loop takes them: at
//! most MESSAGES of them and BYTES of their parameters wait; what comes while the queue is full
//! is dropped and counted. Each pass of the main loop takes at most MESSAGES_PER_PASS, and no more
//! than BYTES_PER_PASS after the first, so that a page that sends as much as it can changes
//! neither the pace of the main loop nor what the program holds for it. The bounds hold twice
//! what a page's process lets a page send at once (ExtensionProtocol.h), so that only a page
//! that sends more than that, or a main loop held up for seconds, loses messages here.
class PageMessageQueue {
public:
    static constexpr size_t MESSAGES = 2000;
    static constexpr size_t BYTES = size_t{16} << 20;
    static constexpr size_t MESSAGES_PER_PASS = 64;
    static constexpr size_t BYTES_PER_PASS = size_t{1} << 20;

    struct VariantRelease {
        void operator()(GVariant* variant) const;
    };

    struct Message {
        std::string Name;
        std::unique_ptr<GVariant, VariantRelease> Parameters;
    };

    //! Keeps the message with a reference of its own to the parameters, unless the queue is full
    //! \returns false when the message was dropped
    bool Push(const std::string& name, GVariant* parameters);

    //! The messages that one pass of the main loop handles, taken out of the queue
    std::vector<Message> TakeForPass();

    [[nodiscard]] bool IsEmpty() const { return Waiting.empty(); }
    //! The bytes of the parameters that wait
    [[nodiscard]] size_t GetBytes() const { return Bytes; }

    //! Drops every message that waits
    void Clear();

private:
    struct Entry {
        Message Content;
        size_t Size;
    };

    std::deque<Entry> Waiting;
    size_t Bytes = 0;
};

} // namespace cef_detail
