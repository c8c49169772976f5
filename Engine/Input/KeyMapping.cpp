#include "Input/KeyMapping.h"

#include "Common/Logger.h"

#include <SDL_error.h>
#include <SDL_keyboard.h>
#include <SDL_mouse.h>

#include <array>

namespace Korvanesh {
namespace {

//! X11's symbol for a key that has none
constexpr int X11_VOID_SYMBOL = 0xFFFFFF;

//! The Windows key code of an X11 key symbol, 0 for a symbol without one
KeyboardCode X11KeyToWindowsKeyCode(int keysym) {
    // Digits, and letters of either case as the upper-case letter
    if (keysym >= '0' && keysym <= '9')
        return static_cast<KeyboardCode>(keysym);
    if (keysym >= 'A' && keysym <= 'Z')
        return static_cast<KeyboardCode>(keysym);
    if (keysym >= 'a' && keysym <= 'z')
        return static_cast<KeyboardCode>(keysym - 'a' + 'A');

    // Keypad 0 to 9, and F1 to F24
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9)
        return static_cast<KeyboardCode>(VKEY_NUMPAD0 + (keysym - 0xFFB0));
    if (keysym >= 0xFFBE && keysym <= 0xFFD5)
        return static_cast<KeyboardCode>(VKEY_F1 + (keysym - 0xFFBE));
    // Keypad F1 to F4
    if (keysym >= 0xFF91 && keysym <= 0xFF94)
        return static_cast<KeyboardCode>(VKEY_F1 + (keysym - 0xFF91));

    switch (keysym) {
    case 0x20:   // space
    case 0xFF80: // keypad space
        return VKEY_SPACE;

    // The shifted digits of a US keyboard give the digit on the same key
    case 0x21: // !
        return VKEY_1;
    case 0x40: // @
        return VKEY_2;
    case 0x23: // #
        return VKEY_3;
    case 0x24: // $
        return VKEY_4;
    case 0x25: // %
        return VKEY_5;
    case 0x5E: // ^
        return VKEY_6;
    case 0x26: // &
        return VKEY_7;
    case 0x2A: // *
        return VKEY_8;
    case 0x28: // (
        return VKEY_9;
    case 0x29: // )
        return VKEY_0;

    case 0x22: // "
    case 0x27: // '
        return VKEY_OEM_7;
    case 0x2B:   // +
    case 0x3D:   // =
    case 0xFFBD: // keypad equals
        return VKEY_OEM_PLUS;
    case 0x2C: // ,
    case 0x3C: // <
        return VKEY_OEM_COMMA;
    case 0x2D: // -
    case 0x5F: // _
        return VKEY_OEM_MINUS;
    case 0x2E: // .
    case 0x3E: // >
        return VKEY_OEM_PERIOD;
    case 0x2F: // /
    case 0x3F: // ?
        return VKEY_OEM_2;
    case 0x3A: // :
    case 0x3B: // ;
        return VKEY_OEM_1;
    case 0x5B: // [
    case 0x7B: // {
        return VKEY_OEM_4;
    case 0x5C: // backslash
    case 0x7C: // |
        return VKEY_OEM_5;
    case 0x5D: // ]
    case 0x7D: // }
        return VKEY_OEM_6;
    case 0x60: // `
    case 0x7E: // ~
        return VKEY_OEM_3;
    case 0xA6: // broken bar
    case 0xAB: // left guillemet
    case 0xB0: // degree
    case 0xBB: // right guillemet
    case 0xD9: // U with grave
    case 0xF9: // u with grave
        return VKEY_OEM_102;
    case 0xD7:   // multiplication sign
    case 0xFFAA: // keypad multiply
        return VKEY_MULTIPLY;

    case 0xFD05: // 3270 back tab
    case 0xFE20: // left tab
    case 0xFF09: // tab
    case 0xFF89: // keypad tab
        return VKEY_TAB;
    case 0xFE03: // level 3 shift
        return VKEY_ALTGR;
    case 0xFE34: // ISO enter
    case 0xFF0A: // line feed
    case 0xFF0D: // return
    case 0xFF8D: // keypad enter
        return VKEY_RETURN;
    case 0xFF08: // backspace
        return VKEY_BACK;
    case 0xFF0B: // clear
    case 0xFF9D: // keypad begin
        return VKEY_CLEAR;
    case 0xFF13: // pause
        return VKEY_PAUSE;
    case 0xFF14: // scroll lock
        return VKEY_SCROLL;
    case 0xFF1B: // escape
        return VKEY_ESCAPE;
    case 0xFF20: // multi key
        return VKEY_OEM_ATTN;
    case 0xFF21: // kanji
    case 0xFF34: // hangul hanja
        return VKEY_KANJI;
    case 0xFF22: // muhenkan
        return VKEY_NONCONVERT;
    case 0xFF23: // henkan
        return VKEY_CONVERT;
    case 0xFF2A: // zenkaku hankaku
        return VKEY_EREOF;
    case 0xFF2D: // kana lock
    case 0xFF2E: // kana shift
    case 0xFF31: // hangul
        return VKEY_KANA;

    case 0xFF50: // home
    case 0xFF95: // keypad home
        return VKEY_HOME;
    case 0xFF51: // left
    case 0xFF96:
        return VKEY_LEFT;
    case 0xFF52: // up
    case 0xFF97:
        return VKEY_UP;
    case 0xFF53: // right
    case 0xFF98:
        return VKEY_RIGHT;
    case 0xFF54: // down
    case 0xFF99:
        return VKEY_DOWN;
    case 0xFF55: // page up
    case 0xFF9A:
        return VKEY_PRIOR;
    case 0xFF56: // page down
    case 0xFF9B:
        return VKEY_NEXT;
    case 0xFF57: // end
    case 0xFF9C:
        return VKEY_END;
    case 0xFF60: // select
        return VKEY_SELECT;
    case 0xFF61: // print
        return VKEY_PRINT;
    case 0xFF62: // execute
        return VKEY_EXECUTE;
    case 0xFF63: // insert
    case 0xFF9E: // keypad insert
        return VKEY_INSERT;
    case 0xFF67: // menu
        return VKEY_APPS;
    case 0xFF6A: // help
        return VKEY_HELP;
    case 0xFF7F: // num lock
        return VKEY_NUMLOCK;
    case 0xFF9F: // keypad delete
    case 0xFFFF: // delete
        return VKEY_DELETE;

    case 0xFFAB: // keypad add
        return VKEY_ADD;
    case 0xFFAC: // keypad separator
        return VKEY_SEPARATOR;
    case 0xFFAD: // keypad subtract
        return VKEY_SUBTRACT;
    case 0xFFAE: // keypad decimal
        return VKEY_DECIMAL;
    case 0xFFAF: // keypad divide
        return VKEY_DIVIDE;

    case 0xFFE1: // shift left
    case 0xFFE2: // shift right
        return VKEY_SHIFT;
    case 0xFFE3: // control left
    case 0xFFE4: // control right
        return VKEY_CONTROL;
    case 0xFFE5: // caps lock
        return VKEY_CAPITAL;
    case 0xFFE7: // meta left
    case 0xFFE8: // meta right
    case 0xFFE9: // alt left
    case 0xFFEA: // alt right
        return VKEY_MENU;
    case 0xFFEB: // super left
        return VKEY_LWIN;
    case 0xFFEC: // super right
        return VKEY_RWIN;

    default:
        return VKEY_UNKNOWN;
    }
}

//! The key symbols of a US keyboard's X11 hardware key codes 0 to 116; 0 where there is none
constexpr std::array<int, 117> HardwareKeySymbols = [] {
    std::array<int, 117> table{};
    const char* const digits = "1234567890-=";
    for (int i = 0; i < 12; ++i)
        table[10 + i] = digits[i];
    const char* const upper = "qwertyuiop[]";
    for (int i = 0; i < 12; ++i)
        table[24 + i] = upper[i];
    const char* const home = "asdfghjkl;'`";
    for (int i = 0; i < 12; ++i)
        table[38 + i] = home[i];
    table[51] = '\\';
    const char* const lower = "zxcvbnm,./";
    for (int i = 0; i < 10; ++i)
        table[52 + i] = lower[i];
    table[115] = 0xFFEB; // super left
    table[116] = 0xFFEC; // super right
    return table;
}();

} // namespace

std::string KeyMapping::ConvertKeyCodeToString(const int32_t& code) {
    // SDL may answer from a shared buffer, so the name is copied at once
    return std::string(SDL_GetKeyName(code));
}

int32_t KeyMapping::ConvertStringToKeyCode(const std::string& name) {
    return ConvertStringToKeyCode(name, Logger::Log());
}

int32_t KeyMapping::ConvertStringToKeyCode(const std::string& name, LErrorReporter& reporter) {
    const SDL_Keycode code = SDL_GetKeyFromName(name.c_str());
    if (code == SDLK_UNKNOWN) {
        reporter.Error("Invalid SDL key name('" + name + "'): " + SDL_GetError());
        return 0;
    }
    return code;
}

int KeyMapping::SDLKeyToX11Key(const SDL_Keysym& key) {
    const SDL_Keycode code = key.sym;

    // Space, digits, punctuation and lower-case letters are their Latin-1 symbol
    if ((code >= 32 && code <= 64) || (code >= 91 && code <= 93) || (code >= 95 && code <= 122))
        return code;

    // Ranges of keys whose SDL scan codes and X11 symbols run in the same order
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return 0xFFBE + (code - SDLK_F1);
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9)
        return 0xFFB1 + (code - SDLK_KP_1);

    switch (code) {
    case SDLK_UNKNOWN:
        return 0xB7;
    case SDLK_BACKSPACE:
        return 0xFF08;
    case SDLK_TAB:
        return 0xFF09;
    case SDLK_RETURN:
        return 0xFF0D;
    case SDLK_ESCAPE:
        return 0xFF1B;
    case SDLK_CARET:
        return 0xAFC;
    case SDLK_DELETE:
        return 0xFFFF;
    case SDLK_CAPSLOCK:
        return 0xFFE5;
    case SDLK_PRINTSCREEN:
        return 0xFF61;
    case SDLK_SCROLLLOCK:
        return 0xFF14;
    case SDLK_PAUSE:
        return 0xFF13;
    case SDLK_INSERT:
        return 0xFF63;
    case SDLK_HOME:
        return 0xFF50;
    case SDLK_PAGEUP:
        return 0xFF55;
    case SDLK_END:
        return 0xFF57;
    case SDLK_PAGEDOWN:
        return 0xFF56;
    case SDLK_RIGHT:
        return 0xFF53;
    case SDLK_LEFT:
        return 0xFF51;
    case SDLK_DOWN:
        return 0xFF54;
    case SDLK_UP:
        return 0xFF52;
    case SDLK_NUMLOCKCLEAR:
        return 0xFF7F;
    case SDLK_KP_DIVIDE:
        return 0xFFAF;
    case SDLK_KP_MULTIPLY:
        return 0xFFAA;
    case SDLK_KP_MINUS:
        return 0xFFAD;
    case SDLK_KP_PLUS:
        return 0xFFAB;
    case SDLK_KP_ENTER:
        return 0xFF8D;
    case SDLK_KP_0:
        return 0xFFB0;
    case SDLK_KP_PERIOD:
        return 0xFFAE;
    case SDLK_MENU:
        return 0xFF67;
    case SDLK_CLEAR:
        return 0xFF0B;
    case SDLK_KP_LEFTBRACE:
        return 0x7B;
    case SDLK_KP_RIGHTBRACE:
        return 0x7D;
    case SDLK_KP_VERTICALBAR:
        return 0x7C;
    case SDLK_LCTRL:
        return 0xFFE3;
    case SDLK_LSHIFT:
        return 0xFFE1;
    case SDLK_LALT:
        return 0xFFE9;
    case SDLK_LGUI:
        return 0xFFEB;
    case SDLK_RCTRL:
        return 0xFFE4;
    case SDLK_RSHIFT:
        return 0xFFE2;
    case SDLK_RALT:
        return 0xFFEA;
    case SDLK_RGUI:
        return 0xFFEC;
    default:
        return X11_VOID_SYMBOL;
    }
}

KeyboardCode KeyMapping::GdkEventToWindowsKeyCode(int code) {
    const KeyboardCode fromSymbol = X11KeyToWindowsKeyCode(code);
    if (fromSymbol != VKEY_UNKNOWN)
        return fromSymbol;

    // Compared unsigned, so that negative codes are not hardware key codes
    if (static_cast<unsigned int>(code) < HardwareKeySymbols.size()) {
        const int symbol = HardwareKeySymbols[static_cast<size_t>(code)];
        if (symbol != 0)
            return X11KeyToWindowsKeyCode(symbol);
    }
    return VKEY_UNKNOWN;
}

KeyboardCode KeyMapping::GetWindowsKeyCodeWithoutLocation(KeyboardCode code) {
    switch (code) {
    case VKEY_LSHIFT:
    case VKEY_RSHIFT:
        return VKEY_SHIFT;
    case VKEY_LCONTROL:
    case VKEY_RCONTROL:
        return VKEY_CONTROL;
    case VKEY_LMENU:
    case VKEY_RMENU:
        return VKEY_MENU;
    default:
        return code;
    }
}

int KeyMapping::GetControlCharacter(KeyboardCode code, bool shift) {
    if (code >= VKEY_A && code <= VKEY_Z)
        return code - VKEY_A + 1;

    if (shift) {
        switch (code) {
        case VKEY_6:
            return 0x1E; // record separator
        case VKEY_OEM_MINUS:
            return 0x1F; // unit separator
        default:
            return 0;
        }
    }

    switch (code) {
    case VKEY_RETURN:
        return 0x0A; // line feed
    case VKEY_OEM_4:
        return 0x1B; // escape
    case VKEY_OEM_5:
        return 0x1C; // file separator
    case VKEY_OEM_6:
        return 0x1D; // group separator
    default:
        return 0;
    }
}

int KeyMapping::GetCEFButtonFromSdlMouseButton(unsigned int button) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_MIDDLE:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    default:
        return -1;
    }
}

} // namespace Korvanesh
