// The reporters that pass lines on: counting, and limiting lines per time window
#include "Common/ErrorReporter.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;

namespace {

//! Keeps every line with its kind
class CollectingReporter final : public LErrorReporter {
public:
    void Write(const std::string& text) override { Lines.push_back("write " + text); }
    void Info(const std::string& text) override { Lines.push_back("info " + text); }
    void Warning(const std::string& text) override { Lines.push_back("warning " + text); }
    void Error(const std::string& text) override { Lines.push_back("error " + text); }

    std::vector<std::string> Lines;
};

} // namespace

TEST_CASE("A rate-limited reporter passes a window's share and counts the rest", "[logging]") {
    CollectingReporter target;
    int64_t now = 5000;
    {
        RateLimitedReporter limited(
            &target, [&] { return now; }, "Peer 1", 3, 1000);

        for (int i = 0; i < 5; ++i)
            limited.Error("bad " + std::to_string(i));
        limited.Info("one more");
        CHECK(target.Lines ==
              std::vector<std::string>{"error bad 0", "error bad 1", "error bad 2"});
        CHECK(limited.GetSuppressed() == 3);

        // The next window opens with the count of what the last one left out
        now += 999;
        limited.Warning("still the first window");
        CHECK(target.Lines.size() == 3);
        now += 1;
        limited.Warning("second window");
        CHECK(target.Lines.back() == "warning second window");
        CHECK(target.Lines[3] == "warning Peer 1: suppressed 4 more log lines");
        CHECK(limited.GetSuppressed() == 0);

        limited.Write("a");
        limited.Write("b");
        limited.Write("c");
        CHECK(limited.GetSuppressed() == 1);
    }
    // The end of the reporter tells the count that no later window told
    CHECK(target.Lines.back() == "warning Peer 1: suppressed 1 more log lines");
}
