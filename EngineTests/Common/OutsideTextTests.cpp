/*
 * Checks how OutsideTextForLog shows a string, by running one table of raw texts and expected log
 * forms.
 */
#include "Common/OutsideText.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;

TEST_CASE("Outside texts are shown in log lines cut, with their length, and on one line",
          "[logging]") {
    const std::string limit(MAX_LOGGED_OUTSIDE_TEXT, 'a');
    // "é" is two bytes, the second of which would lie past the limit
    const std::string split = limit.substr(1) + std::string("\xC3\xA9z");
    struct Row {
        std::string Text;
        std::string Shown;
    };
    // Exactly the limit passes whole, while one byte more is cut. The last row has limit + 2 bytes
    // and is cut at limit - 1, so no half character remains.
    const std::vector<Row> rows{
        {"", ""},
        {"file name.wav", "file name.wav"},
        {"one\ntwo\r\x7F\tend", "one\\x0Atwo\\x0D\\x7F\\x09end"},
        {limit, limit},
        {limit + "b", limit + "... (" + std::to_string(limit.size() + 1) + " bytes)"},
        {split, split.substr(0, MAX_LOGGED_OUTSIDE_TEXT - 1) + "... (" +
                    std::to_string(split.size()) + " bytes)"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.Text.size());
        CHECK(OutsideTextForLog(row.Text) == row.Shown);
    }
}
