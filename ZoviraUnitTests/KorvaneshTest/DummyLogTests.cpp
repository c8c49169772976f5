/*
 * Feeds messages of known text and level to the kit's reporters and compares the state they leave
 * behind. The matching reporter keeps a running count per pattern, which the cases read after each
 * step and which CheckAndReset puts back to zero. The collecting reporter gathers line numbers in
 * the order the messages came. The case tagged [!shouldfail] passes only when the check inside it
 * fails.
 */
#include "KorvaneshTest/DummyLog.h"

#include <catch2/catch.hpp>

#include <regex>
#include <string>
#include <vector>

using namespace Korvanesh::Test;

TEST_CASE("A matching reporter counts each message against the patterns of its level",
          "[testkit]") {
    auto everything = [] { return MessageToMatch{std::regex(".*"), true, true, true}; };

    SECTION("writes are not information unless asked") {
        ReporterMatchMessagesRegex reporter({everything()});
        reporter.Info("information");
        reporter.Warning("a warning");
        reporter.Write("written");
        reporter.WriteLine("written as a line");
        // Only the Info and the Warning have counted so far, which gives 2.
        CHECK(reporter.MessagesToMatch[0].MatchCount == 2);

        // Switching this on counts nothing after the fact: the two earlier writes stay out, and
        // the next one takes the count from 2 to 3.
        reporter.MatchWriteAsInfo = true;
        reporter.Write("written");
        CHECK(reporter.MessagesToMatch[0].MatchCount == 3);
    }

    SECTION("one message raises every entry it matches, of the message's level only") {
        // The three flags stand for warning, information and error, in that order. The first
        // entry's pattern is found in both the error and the warning, but it takes warnings only
        // and so counts 1.
        ReporterMatchMessagesRegex reporter({
            {std::regex("file"), true, false, false},
            {std::regex("missing"), false, false, true},
            {std::regex("^file"), false, true, true},
        });
        reporter.Error("the file is missing");
        reporter.Warning("file not found");
        reporter.Info("loaded");

        std::vector<int> counts;
        for (const MessageToMatch& message : reporter.MessagesToMatch)
            counts.push_back(message.MatchCount);
        // The last entry stays at 0: "^file" fits only the warning's text, and that entry takes
        // information and errors.
        CHECK(counts == std::vector<int>{1, 1, 0});
    }

    SECTION("an entry is checked for one match and counts again from nothing") {
        ReporterMatchMessagesRegex reporter({everything()});
        reporter.Error("once");
        reporter.MessagesToMatch[0].CheckAndReset();
        CHECK(reporter.MessagesToMatch[0].MatchCount == 0);

        // A count of 1 here, not 2, shows that the check cleared the earlier match.
        reporter.Error("again");
        CHECK(reporter.MessagesToMatch[0].MatchCount == 1);
    }
}

TEST_CASE("Checking a pattern that matched twice fails the test", "[testkit][!shouldfail]") {
    // The last value presets MatchCount to 2, so no reporter is needed to reach the failing state.
    MessageToMatch message{std::regex("x"), true, true, true, 2};
    message.CheckAndReset();
}

TEST_CASE("A collecting reporter takes the line number that a message ends in", "[testkit]") {
    struct Case {
        const char* Text;
        std::vector<int> Numbers;
    };
    // The digits must follow a colon directly, with text before it and nothing but white space
    // after them. A number too big for an int gives nothing, leading zeros are dropped ("004" is
    // 4), and of two numbers only the one at the end is taken.
    const std::vector<Case> cases{
        {"Script error in file.as:12 ", {12}},
        {"file.as:7", {7}},
        {"file.as:3\t\n", {3}},
        {"file.as: 12", {}},
        {"file.as:12 and more", {}},
        {":12", {}},
        {"no number here", {}},
        {"file.as:99999999999", {}},
        {"first.as:1, then file.as:004", {4}},
    };

    for (const Case& entry : cases) {
        INFO(entry.Text);
        // A new reporter for each text, since the numbers of earlier ones would otherwise pile up.
        ReporterCollectLineNumbers reporter;
        reporter.Error(entry.Text);
        CHECK(reporter.LineNumbers == entry.Numbers);
    }
}

TEST_CASE("A collecting reporter takes a warning's line number only when asked", "[testkit]") {
    ReporterCollectLineNumbers ignoring;
    CHECK_FALSE(ignoring.CollectWarnings);
    ignoring.Warning("file.as:5");
    CHECK(ignoring.LineNumbers.empty());

    ReporterCollectLineNumbers collecting(true);
    collecting.Warning("file.as:5");
    collecting.Error("file.as:6");
    CHECK(collecting.LineNumbers == std::vector<int>{5, 6});
}
