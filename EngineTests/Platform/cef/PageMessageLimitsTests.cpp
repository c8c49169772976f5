// What a page sends the program, bounded where it starts and where it waits: the budget of a page
// in its web process, the cut of its texts, the queue of its messages in the program, and the
// library's log of the lines it causes
#include "../../../Platform/cef/src/LimitedLog.h"
#include "../../../Platform/cef/src/wpe/ExtensionProtocol.h"
#include "../../../Platform/cef/src/wpe/PageMessageQueue.h"
#include "Support/BrowserLibrary.h"
#include "Support/TextCount.h"

#include <catch2/catch.hpp>

#include <glib.h>

#include <string>

using namespace cef_detail;
using Korvanesh::Test::BrowserLibrarySession;
using Korvanesh::Test::CountInText;

namespace {

constexpr int64_t SECOND_US = 1'000'000;
constexpr size_t MB = size_t{1} << 20;

//! The messages of the bytes that the budget lets go, of as many as are tried at the time
size_t Admitted(PageMessageBudget& budget, size_t tried, size_t bytes, int64_t nowUs) {
    size_t admitted = 0;
    for (size_t i = 0; i < tried; ++i)
        admitted += budget.Admit(bytes, nowUs) ? 1 : 0;
    return admitted;
}

} // namespace

TEST_CASE("A page's budget lets a burst go at once, then its rate, and counts what it drops",
          "[cef][page-messages]") {
    PageMessageBudget budget;

    SECTION("Messages") {
        CHECK(Admitted(budget, 5000, 100, 0) == PAGE_MESSAGE_BURST);
        CHECK(budget.TakeDropped() == 5000 - PAGE_MESSAGE_BURST);
        CHECK(budget.TakeDropped() == 0);
        // A second later, a second's worth; a clock that goes back gives nothing
        CHECK(Admitted(budget, 5000, 100, SECOND_US) == PAGE_MESSAGES_PER_SECOND);
        CHECK(Admitted(budget, 10, 100, SECOND_US / 2) == 0);
        CHECK(Admitted(budget, 10, 100, SECOND_US + SECOND_US / 100) == 2);
        // A minute of quiet fills it no further than a burst
        CHECK(Admitted(budget, 5000, 100, 61 * SECOND_US) == PAGE_MESSAGE_BURST);
    }

    SECTION("Bytes") {
        CHECK(budget.Admit(PAGE_MESSAGE_BYTE_BURST, 0));
        CHECK_FALSE(budget.Admit(1, 0));
        CHECK(Admitted(budget, 10, MB, SECOND_US) == PAGE_MESSAGE_BYTES_PER_SECOND / MB);
        // What no burst holds never goes, however long the page waits
        CHECK_FALSE(budget.Admit(PAGE_MESSAGE_BYTE_BURST + 1, 3600 * SECOND_US));
        CHECK(budget.Admit(PAGE_MESSAGE_BYTE_BURST, 3600 * SECOND_US));
        CHECK(budget.TakeDropped() == 1 + 10 - PAGE_MESSAGE_BYTES_PER_SECOND / MB + 1);
    }
}

TEST_CASE("A page's texts cross to the program within 512 bytes, saying how long they were",
          "[cef][page-messages]") {
    const std::string euro = "\xE2\x82\xAC";
    const std::string quarterMegabyte(size_t{256} * 1024, 'x');
    struct Row {
        std::string Text;
        //! What the sent text starts with and ends with
        std::string Start;
        std::string End;
    };
    const Row rows[] = {
        {"short", "short", "short"},
        {std::string(MOST_SENT_TEXT, 'a'), std::string(MOST_SENT_TEXT, 'a'), "a"},
        {std::string(MOST_SENT_TEXT + 1, 'a'), std::string(400, 'a'), "a... (513 bytes)"},
        {quarterMegabyte, std::string(400, 'x'), "x... (262144 bytes)"},
        // Characters that a cut would split go whole
        {std::string(MOST_SENT_TEXT, 'b').insert(0, 1, 'a').append(euro), "ab", "b... (516 bytes)"},
        {std::string(100'000, 'c').insert(479, euro), std::string(479, 'c'), "... (100003 bytes)"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.Text.size());
        const std::string sent = TextToSend(row.Text);
        CHECK(sent.size() <= MOST_SENT_TEXT);
        CHECK(sent.rfind(row.Start, 0) == 0);
        CHECK(sent.ends_with(row.End));
        CHECK(g_utf8_validate(sent.data(), static_cast<gssize>(sent.size()), nullptr));
    }
    CHECK(TextToSend(std::string(100'000, 'c').insert(479, euro)) ==
          std::string(479, 'c') + "... (100003 bytes)");
}

TEST_CASE("A page's messages wait in the program within a bound, a pass of the main loop taking "
          "a bounded share",
          "[cef][page-messages]") {
    PageMessageQueue queue;
    // As a message of the engine holds its parameters: the queue takes a reference of its own
    const auto push = [&queue](size_t bytes) {
        GVariant* parameters =
            g_variant_ref_sink(g_variant_new("(s)", std::string(bytes, 't').c_str()));
        const bool kept = queue.Push("console", parameters);
        g_variant_unref(parameters);
        return kept;
    };

    SECTION("By count") {
        for (size_t i = 0; i < PageMessageQueue::MESSAGES; ++i)
            REQUIRE(push(10));
        CHECK_FALSE(push(10));

        size_t passes = 0;
        while (!queue.IsEmpty()) {
            CHECK(queue.TakeForPass().size() <= PageMessageQueue::MESSAGES_PER_PASS);
            ++passes;
        }
        CHECK(passes == (PageMessageQueue::MESSAGES + PageMessageQueue::MESSAGES_PER_PASS - 1) /
                            PageMessageQueue::MESSAGES_PER_PASS);
        CHECK(queue.GetBytes() == 0);
    }

    SECTION("By bytes") {
        // Messages of 600 KB and one of 4 MB: a pass takes one large message, or a few that fit
        // its bytes together
        for (const size_t bytes :
             {size_t{600} * 1024, size_t{600} * 1024, 4 * MB, size_t{100}, size_t{100}})
            REQUIRE(push(bytes));
        CHECK(queue.TakeForPass().size() == 1);
        CHECK(queue.TakeForPass().size() == 1);
        CHECK(queue.TakeForPass().size() == 1);
        const auto last = queue.TakeForPass();
        REQUIRE(last.size() == 2);
        CHECK(last[1].Name == "console");
        CHECK(g_variant_is_of_type(last[1].Parameters.get(), G_VARIANT_TYPE("(s)")));
        CHECK(queue.IsEmpty());

        // What waits holds no more than its bytes (each message with its text's final zero)
        size_t kept = 0;
        while (push(3 * MB))
            ++kept;
        CHECK(kept == PageMessageQueue::BYTES / (3 * MB + 1));
        queue.Clear();
        CHECK(queue.IsEmpty());
        CHECK(queue.GetBytes() == 0);
    }
}

TEST_CASE("The library's log of a page's lines passes 50 in ten minutes and counts the rest",
          "[cef][page-messages]") {
    BrowserLibrarySession session;
    auto now = std::chrono::steady_clock::time_point();
    const auto lines = [&session](const std::string& text) {
        return CountInText(session.LogText(), text);
    };
    {
        LimitedLog log("The page of browser 7", [&now] { return now; });
        for (int i = 0; i < 120; ++i)
            log.Write(LOGSEVERITY_WARNING, "not taken");
        CHECK(lines("not taken") == LimitedLog::LINES);
        CHECK(lines("left out") == 0);

        // The next window says what the last one left out, then passes its lines
        now += LimitedLog::WINDOW;
        log.Write(LOGSEVERITY_WARNING, "not taken");
        CHECK(lines("[WARNING] The page of browser 7: 70 more lines were left out") == 1);
        CHECK(lines("not taken") == LimitedLog::LINES + 1);

        // The count is said when asked for, and once
        now += LimitedLog::WINDOW / 2;
        for (int i = 0; i < 60; ++i)
            log.Write(LOGSEVERITY_ERROR, "not taken");
        log.TellLeftOut();
        log.TellLeftOut();
        CHECK(lines("The page of browser 7: 11 more lines were left out") == 1);
        for (int i = 0; i < 3; ++i)
            log.Write(LOGSEVERITY_ERROR, "not taken");
    }
    // and when the log goes
    CHECK(lines("The page of browser 7: 3 more lines were left out") == 1);
    CHECK(lines("not taken") == 2 * LimitedLog::LINES);
}
