// The reporters that pass lines on: counting, and limiting lines per time window
#include "Common/ErrorReporter.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

//! Keeps every line with its kind
class CollectingReporter final : public LErrorReporter {
public:
    // The prefix records which method was called, so one comparison of Lines checks kind, text and
    // order together.
    void Write(const std::string& text) override { Lines.push_back("write " + text); }
    void Info(const std::string& text) override { Lines.push_back("info " + text); }
    void Warning(const std::string& text) override { Lines.push_back("warning " + text); }
    void Error(const std::string& text) override { Lines.push_back("error " + text); }

    std::vector<std::string> Lines;
};

} // namespace

TEST_CASE("A rate-limited reporter passes a window's share and counts the rest", "[logging]") {
    CollectingReporter target;
    // The reporter reads its clock through the lambda over this variable, so time moves only where
    // the test adds to it.
    int64_t now = 5000;
    {
        // The limit is 3 lines per 1000 ticks. The inner scope ends the reporter before target,
        // which it writes to once more on destruction.
        RateLimitedReporter limited(
            &target, [&] { return now; }, "Peer 1", 3, 1000);

        for (int i = 0; i < 5; ++i)
            limited.Error("bad " + std::to_string(i));
        // All kinds draw on one share: this first Info is held back because errors 0 to 2 used it
        // up. With errors 3 and 4 that makes 3 suppressed.
        limited.Info("one more");
        CHECK(target.Lines ==
              std::vector<std::string>{"error bad 0", "error bad 1", "error bad 2"});
        CHECK(limited.GetSuppressed() == 3);

        // The next window opens with the count of what the last one left out
        now += 999;
        // At 5999 the window that began at 5000 is still open, so this line becomes the fourth one
        // suppressed.
        limited.Warning("still the first window");
        CHECK(target.Lines.size() == 3);
        // At 6000 exactly 1000 ticks have passed, which is already the next window.
        now += 1;
        limited.Warning("second window");
        CHECK(target.Lines.back() == "warning second window");
        CHECK(target.Lines[3] == "warning Peer 1: suppressed 4 more log lines");
        CHECK(limited.GetSuppressed() == 0);

        // The summary line takes nothing from the share: "second window", "a" and "b" fill the
        // three places and only "c" is suppressed.
        limited.Write("a");
        limited.Write("b");
        limited.Write("c");
        CHECK(limited.GetSuppressed() == 1);
    }
    // The end of the reporter tells the count that no later window told
    CHECK(target.Lines.back() == "warning Peer 1: suppressed 1 more log lines");
}

TEST_CASE("A rate-limited reporter makes a line given as a function only when it passes",
          "[logging]") {
    CollectingReporter target;
    int64_t now = 5000;
    RateLimitedReporter limited(
        &target, [&] { return now; }, "Peer 1", 1, 1000);
    int made = 0;
    // The counter shows both how often the function ran and which run made the text.
    const auto make = [&made] { return "made " + std::to_string(++made); };

    limited.LazyInfo(make);
    limited.LazyInfo(make);
    CHECK(made == 1);
    CHECK(limited.GetSuppressed() == 1);
    // The suppressed second call never ran the function, so the line passed now reads "made 2" and
    // not "made 3".
    now += 1000;
    limited.LazyInfo(make);
    CHECK(target.Lines == std::vector<std::string>{"info made 1",
                                                   "warning Peer 1: suppressed 1 more log lines",
                                                   "info made 2"});
}

TEST_CASE("A rate-limited reporter shared by threads passes exactly a window's share",
          "[logging][threading]") {
    //! Counts the lines it takes, from any thread
    class CountingTarget final : public LErrorReporter {
    public:
        void Error(const std::string&) override { ++Errors; }
        void Warning(const std::string& text) override {
            std::lock_guard<std::mutex> guard(Mutex);
            Warnings.push_back(text);
        }

        std::atomic<int> Errors{0};
        std::mutex Mutex;
        std::vector<std::string> Warnings;
    };
    CountingTarget target;
    // The clock stands at 0 while the threads run, so all 4000 lines fall into one window.
    std::atomic<int64_t> now{0};
    {
        RateLimitedReporter limited(
            &target, [&] { return now.load(); }, "Page", 50, 10'000);
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&] {
                for (int line = 0; line < 1000; ++line)
                    limited.Error("line");
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        CHECK(target.Errors == 50);
        // 4 threads times 1000 lines less the 50 passed leaves 3950.
        CHECK(limited.GetSuppressed() == 3950);

        // The next window's first line comes after the count of the last one's
        now = 10'000;
        limited.Error("next");
        CHECK(target.Errors == 51);
        CHECK(target.Warnings == std::vector<std::string>{"Page: suppressed 3950 more log lines"});
    }
    // The count was already told when the second window opened and nothing was suppressed since,
    // so destruction adds no further warning.
    CHECK(target.Warnings.size() == 1);
}
