/*
 * Checks a key binding made of an SDL key code and modifier bits: reading it from text such as
 * "Up+shift+Ctrl", writing it back, and matching it against a pressed key. Parsing takes the key
 * name first and then the words after each '+', and ToText must produce text that ParseFromText
 * turns into an equal key. Unknown names are logged and kept as code 0, whereas malformed UTF-8
 * throws.
 */
#include "Input/Key.h"

#include "Common/Exceptions.h"
#include "Support/KeyDescription.h"
#include "Support/TestLog.h"

#include <SDL_keycode.h>
#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {
constexpr uint16_t SHIFT = KEY_MODIFIER_SHIFT;
constexpr uint16_t ALT = KEY_MODIFIER_ALT;
constexpr uint16_t CTRL = KEY_MODIFIER_CTRL;
constexpr uint16_t META = KEY_MODIFIER_META;
} // namespace

TEST_CASE("Key reads the text form of a key", "[input][keys]") {
    // A '+' can be part of the name or a separator: "Keypad ++ALT" is the name "Keypad +" with
    // ALT, while "A++SHIFT" is "A", an empty word and SHIFT. Blanks are not trimmed, so " SHIFT"
    // names no modifier.
    const auto [text, code, modifiers] = GENERATE(table<std::string, int32_t, uint16_t>({
        {"w", SDLK_w, 0},
        {"W", SDLK_w, 0},
        {"Up+shift+Ctrl", SDLK_UP, SHIFT | CTRL},
        {"A+WIN", SDLK_a, META},
        {"A+super", SDLK_a, META},
        {"A+gui+Meta", SDLK_a, META},
        // Words that name no modifier are passed over
        {"A+FOO", SDLK_a, 0},
        {"A+FOO+alt", SDLK_a, ALT},
        {"A+ SHIFT", SDLK_a, 0},
        {"A++SHIFT", SDLK_a, SHIFT},
        {"+", SDLK_PLUS, 0},
        {"++CTRL", SDLK_PLUS, CTRL},
        {"Keypad +", SDLK_KP_PLUS, 0},
        {"Keypad ++ALT", SDLK_KP_PLUS, ALT},
        {"Left Shift+ctrl", SDLK_LSHIFT, CTRL},
        {"", 0, 0},
        // One-character names that open a quote or escape in other text
        {"'+SHIFT", SDLK_QUOTE, SHIFT},
        {"\\+CTRL", SDLK_BACKSLASH, CTRL},
        {"\\", SDLK_BACKSLASH, 0},
    }));

    const size_t mark = TestLog().Mark();
    CHECK(Key<int>::ParseFromText(text) == Key<int>(code, modifiers));
    CHECK(TestLog().LinesSince(mark).empty());
}

TEST_CASE("Key keeps an unknown key name as code 0 and reports it", "[input][keys]") {
    const size_t mark = TestLog().Mark();
    CHECK(Key<int>::ParseFromText("NoSuchKey+shift") == Key<int>(0, SHIFT));
    CHECK(TestLog().HasLineContaining("[ERROR] Invalid SDL key name('NoSuchKey'): ", mark));
}

TEST_CASE("Key refuses text that is not UTF-8", "[input][keys]") {
    const std::string text = GENERATE(as<std::string>{}, "\xff", "\xff+SHIFT", "Up+\xfe");
    // The text is parsed twice because one macro checks the message and the other the exception
    // type. In "Up+\xfe" the bad byte sits in a modifier, so a valid name does not save the text.
    CHECK_THROWS_WITH(Key<int>::ParseFromText(text), "Key: can't parse: " + text);
    CHECK_THROWS_AS(Key<int>::ParseFromText(text), InvalidArgument);
}

TEST_CASE("Key writes its modifiers as ALT, CTRL, SHIFT, META and reads its text back",
          "[input][keys]") {
    CHECK(Key<int>(SDLK_a, SHIFT | ALT | CTRL | META).ToText() == "A+ALT+CTRL+SHIFT+META");
    CHECK(Key<int>(SDLK_UP, SHIFT).ToText() == "Up+SHIFT");

    // SDLK_KP_PLUS and SDLK_PLUS are the hard cases, since their names contain the separator.
    const Key<int> key = GENERATE(Key<int>(SDLK_w, 0), Key<int>(SDLK_KP_PLUS, ALT),
                                  Key<int>(SDLK_PLUS, CTRL | SHIFT), Key<int>(SDLK_QUOTE, SHIFT),
                                  Key<int>(SDLK_BACKSLASH, META), Key<int>(SDLK_SPACE, ALT),
                                  Key<int>(SDLK_F12, SHIFT | ALT | CTRL | META));
    CHECK(Key<int>::ParseFromText(key.ToText()) == key);
}

TEST_CASE("Key matches a pressed key that holds at least its shift, alt and ctrl bits",
          "[input][keys]") {
    // The test is one-sided: a binding without modifiers accepts a press with SHIFT, but one with
    // CTRL needs CTRL. META is not compared, so a META binding matches a press without it.
    const auto [bound, pressed, matches] = GENERATE(table<Key<int>, Key<int>, bool>({
        {Key<int>(SDLK_a, 0), Key<int>(SDLK_a, SHIFT), true},
        {Key<int>(SDLK_a, CTRL), Key<int>(SDLK_a, SHIFT), false},
        {Key<int>(SDLK_a, CTRL), Key<int>(SDLK_a, CTRL | ALT), true},
        {Key<int>(SDLK_a, META), Key<int>(SDLK_a, 0), true},
        {Key<int>(SDLK_a, 0), Key<int>(SDLK_b, 0), false},
    }));
    CHECK(bound.Match(pressed) == matches);
}
