/*
 * Checks the number translations that carry a key press from SDL to the browser: key names to SDL
 * codes and back, SDL codes to X11 symbols, X11 symbols to Windows key codes, and from there to
 * codes without a side or to control characters. Mouse buttons get a similar table. Short tables
 * go through GENERATE, which runs the test body again for each row, while long ones are vectors
 * walked in a loop. One test joins the conversion steps in the order a key event takes them, so
 * the output of one table has to be a valid input of the next.
 */
#include "Input/KeyMapping.h"

#include "Support/TestLog.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

// The way back gives SDL's own spelling and not the text that went in: both "w" and "W" become
// SDLK_w, which is written "W", and "keypad +" comes back as "Keypad +".
TEST_CASE("KeyMapping converts between SDL key names and codes", "[input][keys]") {
    const auto [name, code, spelled] = GENERATE(table<std::string, int32_t, std::string>({
        {"W", SDLK_w, "W"},
        {"w", SDLK_w, "W"},
        {"Up", SDLK_UP, "Up"},
        {"keypad +", SDLK_KP_PLUS, "Keypad +"},
        {"Space", SDLK_SPACE, "Space"},
        {"\\", SDLK_BACKSLASH, "\\"},
    }));

    // The log is shared between tests, so the mark limits the last check to lines written by these
    // two conversions.
    const size_t mark = TestLog().Mark();
    CHECK(KeyMapping::ConvertStringToKeyCode(name) == code);
    CHECK(KeyMapping::ConvertKeyCodeToString(code) == spelled);
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE("KeyMapping logs a key name SDL does not know and gives 0", "[input][keys]") {
    // The empty name counts as unknown too. as<std::string> makes the generator yield strings
    // instead of character pointers, which the concatenation below needs.
    const std::string name = GENERATE(as<std::string>{}, "", "NoSuchKey");

    const size_t mark = TestLog().Mark();
    CHECK(KeyMapping::ConvertStringToKeyCode(name) == 0);
    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    // rfind with start position 0 can match only at the beginning, so this tests a prefix and
    // leaves the text after the colon open.
    CHECK(lines[0].rfind("[ERROR] Invalid SDL key name('" + name + "'): ", 0) == 0);
}

namespace {

// Everything but the key code stays zero, so the conversion has no scancode or modifier state to
// go by.
SDL_Keysym Keysym(SDL_Keycode code) {
    SDL_Keysym key{};
    key.sym = code;
    return key;
}

// The numbering of both sides depends on the test: SDL code to X11 symbol, X11 symbol to Windows
// code, or hardware code to X11 symbol.
struct CodePair {
    int From;
    int To;
};

} // namespace

TEST_CASE("KeyMapping turns SDL keys into X11 key symbols", "[input][keys]") {
    // Two answers are special: the unknown key, SDL code 0, still gives 0xB7, while a key without
    // a symbol gives 0xFFFFFF. The caret gives 0xAFC and not its ASCII code 0x5E.
    std::vector<CodePair> rows = {
        {SDLK_UNKNOWN, 0xB7},
        {SDLK_BACKSPACE, 0xFF08},
        {SDLK_TAB, 0xFF09},
        {SDLK_RETURN, 0xFF0D},
        {SDLK_ESCAPE, 0xFF1B},
        {SDLK_CARET, 0xAFC},
        {SDLK_DELETE, 0xFFFF},
        {SDLK_CAPSLOCK, 0xFFE5},
        {SDLK_PRINTSCREEN, 0xFF61},
        {SDLK_SCROLLLOCK, 0xFF14},
        {SDLK_PAUSE, 0xFF13},
        {SDLK_INSERT, 0xFF63},
        {SDLK_HOME, 0xFF50},
        {SDLK_PAGEUP, 0xFF55},
        {SDLK_END, 0xFF57},
        {SDLK_PAGEDOWN, 0xFF56},
        {SDLK_RIGHT, 0xFF53},
        {SDLK_LEFT, 0xFF51},
        {SDLK_DOWN, 0xFF54},
        {SDLK_UP, 0xFF52},
        {SDLK_NUMLOCKCLEAR, 0xFF7F},
        {SDLK_KP_DIVIDE, 0xFFAF},
        {SDLK_KP_MULTIPLY, 0xFFAA},
        {SDLK_KP_MINUS, 0xFFAD},
        {SDLK_KP_PLUS, 0xFFAB},
        {SDLK_KP_ENTER, 0xFF8D},
        {SDLK_KP_0, 0xFFB0},
        {SDLK_KP_PERIOD, 0xFFAE},
        {SDLK_MENU, 0xFF67},
        {SDLK_CLEAR, 0xFF0B},
        {SDLK_KP_LEFTBRACE, 0x7B},
        {SDLK_KP_RIGHTBRACE, 0x7D},
        {SDLK_KP_VERTICALBAR, 0x7C},
        {SDLK_LCTRL, 0xFFE3},
        {SDLK_LSHIFT, 0xFFE1},
        {SDLK_LALT, 0xFFE9},
        {SDLK_LGUI, 0xFFEB},
        {SDLK_RCTRL, 0xFFE4},
        {SDLK_RSHIFT, 0xFFE2},
        {SDLK_RALT, 0xFFEA},
        {SDLK_RGUI, 0xFFEC},
        // Keys without a symbol, among them upper-case letters, which SDL has no codes for
        {'A', 0xFFFFFF},
        {'Z', 0xFFFFFF},
        {'{', 0xFFFFFF},
        {'~', 0xFFFFFF},
        {1, 0xFFFFFF},
        {SDLK_F13, 0xFFFFFF},
        {SDLK_KP_A, 0xFFFFFF},
        {SDLK_AUDIOPLAY, 0xFFFFFF},
    };
    // Printable ASCII codes are their own symbols. The loop leaves out 94, the caret, which has
    // its own row above, and 65 to 90, the upper-case letters, which have no symbol. The
    // neighbours 64 and 91 are included, so both edges of that gap are tested.
    for (int code = 32; code <= 122; ++code) {
        if (code != 94 && (code <= 64 || code >= 91))
            rows.push_back({code, code});
    }
    // F1 to F12 are consecutive in both numberings, so i = 11 pairs SDLK_F12 with 0xFFC9. SDLK_F13
    // does not follow SDLK_F12 in SDL and has a row above.
    for (int i = 0; i < 12; ++i)
        rows.push_back({SDLK_F1 + i, 0xFFBE + i});
    // SDL puts the keypad 0 after the 9 while X11 puts it before the 1, so only 1 to 9 share an
    // offset and 0 needs its own row.
    for (int i = 0; i < 9; ++i)
        rows.push_back({SDLK_KP_1 + i, 0xFFB1 + i});

    for (const CodePair& row : rows) {
        // All rows share one CHECK, so the captured code is what tells which row failed.
        CAPTURE(row.From);
        CHECK(KeyMapping::SDLKeyToX11Key(Keysym(row.From)) == row.To);
    }
}

TEST_CASE("KeyMapping turns X11 key symbols into Windows key codes", "[input][keys]") {
    // Several symbols lead to one Windows code because that code names a key and not a character:
    // 0x3B and 0x3A, ';' and ':', both give 186. A symbol without a key gives 0.
    std::vector<CodePair> rows = {
        {0x20, 32},
        {0xFF80, 32},
        {0x21, 49},
        {0x40, 50},
        {0x23, 51},
        {0x24, 52},
        {0x25, 53},
        {0x5E, 54},
        {0x26, 55},
        {0x2A, 56},
        {0x28, 57},
        {0x29, 48},
        {0x22, 222},
        {0x27, 222},
        {0x2B, 187},
        {0x3D, 187},
        {0xFFBD, 187},
        {0x2C, 188},
        {0x3C, 188},
        {0x2D, 189},
        {0x5F, 189},
        {0x2E, 190},
        {0x3E, 190},
        {0x2F, 191},
        {0x3F, 191},
        {0x3A, 186},
        {0x3B, 186},
        {0x5B, 219},
        {0x7B, 219},
        {0x5C, 220},
        {0x7C, 220},
        {0x5D, 221},
        {0x7D, 221},
        {0x60, 192},
        {0x7E, 192},
        {0xA6, 226},
        {0xAB, 226},
        {0xB0, 226},
        {0xBB, 226},
        {0xD9, 226},
        {0xF9, 226},
        {0xD7, 106},
        {0xFFAA, 106},
        {0xFD05, 9},
        {0xFE20, 9},
        {0xFF09, 9},
        {0xFF89, 9},
        {0xFE03, 225},
        {0xFE34, 13},
        {0xFF0A, 13},
        {0xFF0D, 13},
        {0xFF8D, 13},
        {0xFF08, 8},
        {0xFF0B, 12},
        {0xFF9D, 12},
        {0xFF13, 19},
        {0xFF14, 145},
        {0xFF1B, 27},
        {0xFF20, 230},
        {0xFF21, 25},
        {0xFF34, 25},
        {0xFF22, 29},
        {0xFF23, 28},
        {0xFF2A, 244},
        {0xFF2D, 21},
        {0xFF2E, 21},
        {0xFF31, 21},
        {0xFF50, 36},
        {0xFF95, 36},
        {0xFF51, 37},
        {0xFF96, 37},
        {0xFF52, 38},
        {0xFF97, 38},
        {0xFF53, 39},
        {0xFF98, 39},
        {0xFF54, 40},
        {0xFF99, 40},
        {0xFF55, 33},
        {0xFF9A, 33},
        {0xFF56, 34},
        {0xFF9B, 34},
        {0xFF57, 35},
        {0xFF9C, 35},
        {0xFF60, 41},
        {0xFF61, 42},
        {0xFF62, 43},
        {0xFF63, 45},
        {0xFF9E, 45},
        {0xFF67, 93},
        {0xFF6A, 47},
        {0xFF7F, 144},
        {0xFF9F, 46},
        {0xFFFF, 46},
        {0xFFAB, 107},
        {0xFFAC, 108},
        {0xFFAD, 109},
        {0xFFAE, 110},
        {0xFFAF, 111},
        {0xFFE1, 16},
        {0xFFE2, 16},
        {0xFFE3, 17},
        {0xFFE4, 17},
        {0xFFE5, 20},
        {0xFFE7, 18},
        {0xFFE8, 18},
        {0xFFE9, 18},
        {0xFFEA, 18},
        {0xFFEB, 91},
        {0xFFEC, 92},
        // Symbols without a Windows key code
        {0xAFC, 0},
        {0xFFFFFF, 0},
        {0xB7, 0},
        {0xFF90, 0},
        {0xFFD6, 0},
        {0xFFE6, 0},
        {0x7F, 0},
    };
    for (int i = 0; i <= 9; ++i)
        rows.push_back({'0' + i, '0' + i});
    // Both cases of a letter give the upper-case code: 'a' is 97 and 'A' is 65, and both become
    // 65.
    for (int i = 0; i < 26; ++i) {
        rows.push_back({'A' + i, 65 + i});
        rows.push_back({'a' + i, 65 + i});
    }
    for (int i = 0; i < 4; ++i)
        rows.push_back({0xFF91 + i, 112 + i});
    for (int i = 0; i <= 9; ++i)
        rows.push_back({0xFFB0 + i, 96 + i});
    // The last row is 0xFFBE + 23 = 0xFFD5, which gives 135. The next symbol, 0xFFD6, is listed
    // above with 0, so the end of the range is tested from both sides.
    for (int i = 0; i < 24; ++i)
        rows.push_back({0xFFBE + i, 112 + i});

    for (const CodePair& row : rows) {
        CAPTURE(row.From);
        CHECK(KeyMapping::GdkEventToWindowsKeyCode(row.From) == row.To);
    }
}

TEST_CASE("KeyMapping takes small codes without a symbol as US hardware key codes",
          "[input][keys]") {
    // Hardware code, then the key symbol that the code stands for (0 for none)
    std::vector<CodePair> rows = {{20, '-'},  {21, '='},     {34, '['},    {35, ']'}, {47, ';'},
                                  {48, '\''}, {49, '`'},     {51, '\\'},   {59, ','}, {60, '.'},
                                  {61, '/'},  {115, 0xFFEB}, {116, 0xFFEC}};
    const std::string digits = "1234567890";
    // Hardware codes follow the key row, where 0 comes after 9: code 10 is '1' and code 19 is '0'.
    for (size_t i = 0; i < digits.size(); ++i)
        rows.push_back({10 + static_cast<int>(i), digits[i]});
    const std::string upper = "qwertyuiop";
    // This row crosses the limit of 32: 'q' to 'i' have codes 24 to 31 and are checked as hardware
    // codes, while 'o' at 32 and 'p' at 33 are not.
    for (size_t i = 0; i < upper.size(); ++i)
        rows.push_back({24 + static_cast<int>(i), upper[i]});
    const std::string home = "asdfghjkl";
    for (size_t i = 0; i < home.size(); ++i)
        rows.push_back({38 + static_cast<int>(i), home[i]});
    const std::string lower = "zxcvbnm";
    for (size_t i = 0; i < lower.size(); ++i)
        rows.push_back({52 + static_cast<int>(i), lower[i]});

    std::vector<int> mapped(32, 0);
    for (const CodePair& row : rows) {
        CAPTURE(row.From);
        // The expected value comes from converting the symbol itself. It must not be 0, or a code
        // that is missing from the table would compare equal to a symbol that is missing too.
        const int expected = KeyMapping::GdkEventToWindowsKeyCode(row.To);
        CHECK(expected != 0);
        // Codes from 32 on are symbols themselves
        if (row.From < 32) {
            CHECK(KeyMapping::GdkEventToWindowsKeyCode(row.From) == expected);
            mapped[row.From] = 1;
        }
    }
    // Codes that no row marked, here 0 to 9, 22 and 23, must give 0.
    for (int code = 0; code < 32; ++code) {
        if (!mapped[code]) {
            CAPTURE(code);
            CHECK(KeyMapping::GdkEventToWindowsKeyCode(code) == 0);
        }
    }
    // "q" through the table
    CHECK(KeyMapping::GdkEventToWindowsKeyCode(24) == 81);
    CHECK(KeyMapping::GdkEventToWindowsKeyCode(-1) == 0);
    // A negative code is refused even if its positive counterpart is a symbol: 0xFFFF gives 46.
    CHECK(KeyMapping::GdkEventToWindowsKeyCode(-0xFFFF) == 0);
}

TEST_CASE("KeyMapping gives the browser's key code of an SDL key", "[input][keys]") {
    const auto [key, symbol, windows] = GENERATE(table<SDL_Keycode, int, int>({
        {SDLK_a, 0x61, 65},
        {SDLK_LSHIFT, 0xFFE1, 16},
        {SDLK_RCTRL, 0xFFE4, 17},
        {SDLK_KP_5, 0xFFB5, 101},
        {SDLK_CARET, 0xAFC, 0},
        {SDLK_RETURN, 0xFF0D, 13},
        {SDLK_F12, 0xFFC9, 123},
    }));

    // The caret shows how a gap passes through the chain: SDL gives 0xAFC, which has no Windows
    // code, so the result is 0.
    const int x11 = KeyMapping::SDLKeyToX11Key(Keysym(key));
    CHECK(x11 == symbol);
    CHECK(KeyMapping::GetWindowsKeyCodeWithoutLocation(KeyMapping::GdkEventToWindowsKeyCode(x11)) ==
          windows);
}

TEST_CASE("KeyMapping drops the side of left and right modifier keys", "[input][keys]") {
    // 160 to 165 are folded in pairs onto 16, 17 and 18. The neighbours 159 and 166 must come back
    // unchanged, which fixes both ends of the range.
    const std::vector<CodePair> rows = {{160, 16}, {161, 16}, {162, 17},  {163, 17},  {164, 18},
                                        {165, 18}, {16, 16},  {159, 159}, {166, 166}, {65, 65}};
    for (const CodePair& row : rows) {
        CAPTURE(row.From);
        CHECK(KeyMapping::GetWindowsKeyCodeWithoutLocation(static_cast<KeyboardCode>(row.From)) ==
              row.To);
    }
}

TEST_CASE("KeyMapping gives the control character that ctrl and a key type", "[input][keys]") {
    // A letter gives its code minus 64 whatever shift is, so 77 gives 13. For other keys shift
    // decides: 54 gives 30 only with it, 13 gives 10 only without it. 64 and 91 lie just outside
    // the letters and give 0.
    const auto [code, shift, character] = GENERATE(table<int, bool, int>({
        {65, false, 1},
        {65, true, 1},
        {90, false, 26},
        {90, true, 26},
        {77, false, 13},
        {54, false, 0},
        {54, true, 30},
        {189, true, 31},
        {189, false, 0},
        {13, false, 10},
        {13, true, 0},
        {219, false, 27},
        {220, false, 28},
        {221, false, 29},
        {219, true, 0},
        {64, false, 0},
        {91, false, 0},
        {48, true, 0},
    }));
    CHECK(KeyMapping::GetControlCharacter(static_cast<KeyboardCode>(code), shift) == character);
}

TEST_CASE("KeyMapping numbers SDL mouse buttons as the browser does", "[input][keys]") {
    // Only buttons 1 to 3 have a number, one lower than SDL's. Others, including 0, give -1, since
    // 0 is already a valid result.
    const auto [button, number] = GENERATE(table<unsigned int, int>({
        {1, 0},
        {2, 1},
        {3, 2},
        {4, -1},
        {5, -1},
        {0, -1},
        {255, -1},
    }));
    CHECK(KeyMapping::GetCEFButtonFromSdlMouseButton(button) == number);
}
