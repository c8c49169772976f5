#include "Input/KeyMapping.h"

#include "Support/TestLog.h"

#include <SDL_keycode.h>
#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("KeyMapping converts between SDL key names and codes", "[input][keys]") {
    const auto [name, code, spelled] = GENERATE(table<std::string, int32_t, std::string>({
        {"W", SDLK_w, "W"},
        {"w", SDLK_w, "W"},
        {"Up", SDLK_UP, "Up"},
        {"keypad +", SDLK_KP_PLUS, "Keypad +"},
        {"Space", SDLK_SPACE, "Space"},
        {"\\", SDLK_BACKSLASH, "\\"},
    }));

    const size_t mark = TestLog().Mark();
    CHECK(KeyMapping::ConvertStringToKeyCode(name) == code);
    CHECK(KeyMapping::ConvertKeyCodeToString(code) == spelled);
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE("KeyMapping logs a key name SDL does not know and gives 0", "[input][keys]") {
    const std::string name = GENERATE(as<std::string>{}, "", "NoSuchKey");

    const size_t mark = TestLog().Mark();
    CHECK(KeyMapping::ConvertStringToKeyCode(name) == 0);
    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].rfind("[ERROR] Invalid SDL key name('" + name + "'): ", 0) == 0);
}
