// The library's own log line of a page's console line that no client took
#include "../../../Platform/cef/src/wpe/ConsoleLine.h"

#include <catch2/catch.hpp>

#include <string>

using namespace cef_detail;

TEST_CASE("A console line that no client takes is logged with its text cut after 512 bytes",
          "[cef]") {
    const std::string euro = "\xE2\x82\xAC";
    const auto logged = [](const std::string& text) {
        return ConsoleLineForLog({LOGSEVERITY_ERROR, text, "page.html", 7});
    };

    CHECK(logged("short") == "Console: short (page.html:7)");
    CHECK(logged(std::string(512, 'a')) == "Console: " + std::string(512, 'a') + " (page.html:7)");
    CHECK(logged(std::string(1 << 20, 'a')) ==
          "Console: " + std::string(512, 'a') + "... (1048576 bytes) (page.html:7)");
    // A character that the cut would split goes whole
    const std::string split = std::string(511, 'a') + euro + "b";
    CHECK(logged(split) == "Console: " + std::string(511, 'a') + "... (515 bytes) (page.html:7)");
}
