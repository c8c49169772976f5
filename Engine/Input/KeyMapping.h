#pragma once
#include <cstdint>
#include <string>

class LErrorReporter;
struct SDL_Keysym;

namespace Korvanesh {

//! Windows virtual-key codes, in which the browser takes its key events. Only the codes that the
//! conversions produce are named; letters and digits are their upper-case ASCII codes, between
//! VKEY_A and VKEY_Z and between VKEY_0 and VKEY_9.
enum KeyboardCode : int32_t {
    VKEY_UNKNOWN = 0,
    VKEY_BACK = 0x08,
    VKEY_TAB = 0x09,
    VKEY_CLEAR = 0x0C,
    VKEY_RETURN = 0x0D,
    VKEY_SHIFT = 0x10,
    VKEY_CONTROL = 0x11,
    VKEY_MENU = 0x12,
    VKEY_PAUSE = 0x13,
    VKEY_CAPITAL = 0x14,
    VKEY_KANA = 0x15,
    VKEY_KANJI = 0x19,
    VKEY_ESCAPE = 0x1B,
    VKEY_CONVERT = 0x1C,
    VKEY_NONCONVERT = 0x1D,
    VKEY_SPACE = 0x20,
    VKEY_PRIOR = 0x21,
    VKEY_NEXT = 0x22,
    VKEY_END = 0x23,
    VKEY_HOME = 0x24,
    VKEY_LEFT = 0x25,
    VKEY_UP = 0x26,
    VKEY_RIGHT = 0x27,
    VKEY_DOWN = 0x28,
    VKEY_SELECT = 0x29,
    VKEY_PRINT = 0x2A,
    VKEY_EXECUTE = 0x2B,
    VKEY_INSERT = 0x2D,
    VKEY_DELETE = 0x2E,
    VKEY_HELP = 0x2F,
    VKEY_0 = 0x30,
    VKEY_1 = 0x31,
    VKEY_2 = 0x32,
    VKEY_3 = 0x33,
    VKEY_4 = 0x34,
    VKEY_5 = 0x35,
    VKEY_6 = 0x36,
    VKEY_7 = 0x37,
    VKEY_8 = 0x38,
    VKEY_9 = 0x39,
    VKEY_A = 0x41,
    VKEY_Z = 0x5A,
    VKEY_LWIN = 0x5B,
    VKEY_RWIN = 0x5C,
    VKEY_APPS = 0x5D,
    VKEY_NUMPAD0 = 0x60,
    VKEY_MULTIPLY = 0x6A,
    VKEY_ADD = 0x6B,
    VKEY_SEPARATOR = 0x6C,
    VKEY_SUBTRACT = 0x6D,
    VKEY_DECIMAL = 0x6E,
    VKEY_DIVIDE = 0x6F,
    VKEY_F1 = 0x70,
    VKEY_NUMLOCK = 0x90,
    VKEY_SCROLL = 0x91,
    VKEY_LSHIFT = 0xA0,
    VKEY_RSHIFT = 0xA1,
    VKEY_LCONTROL = 0xA2,
    VKEY_RCONTROL = 0xA3,
    VKEY_LMENU = 0xA4,
    VKEY_RMENU = 0xA5,
    VKEY_OEM_1 = 0xBA,
    VKEY_OEM_PLUS = 0xBB,
    VKEY_OEM_COMMA = 0xBC,
    VKEY_OEM_MINUS = 0xBD,
    VKEY_OEM_PERIOD = 0xBE,
    VKEY_OEM_2 = 0xBF,
    VKEY_OEM_3 = 0xC0,
    VKEY_OEM_4 = 0xDB,
    VKEY_OEM_5 = 0xDC,
    VKEY_OEM_6 = 0xDD,
    VKEY_OEM_7 = 0xDE,
    VKEY_ALTGR = 0xE1,
    VKEY_OEM_102 = 0xE2,
    VKEY_OEM_ATTN = 0xE6,
    VKEY_EREOF = 0xF4,
};

//! Conversions between SDL key codes and the key names that configuration files use, and from
//! SDL keys and mouse buttons to the codes the browser takes. A browser key event's code is
//! GetWindowsKeyCodeWithoutLocation(GdkEventToWindowsKeyCode(SDLKeyToX11Key(key))), going
//! through the X11 key symbols. The conversions are pure and callable from any thread.
class KeyMapping {
public:
    KeyMapping() = delete;

    //! The SDL name of the key code, empty for a code SDL has no name for
    static std::string ConvertKeyCodeToString(const int32_t& code);

    //! The SDL key code of the name (SDL ignores the case of named keys). A name SDL does not
    //! know is logged as an error and gives 0, SDL's code for no key.
    static int32_t ConvertStringToKeyCode(const std::string& name);
    //! The same, reporting a name SDL does not know to the reporter
    static int32_t ConvertStringToKeyCode(const std::string& name, LErrorReporter& reporter);

    //! The X11 key symbol of the key's SDL key code: printable keys keep their code, the others
    //! are looked up; a key without a symbol gives 0xFFFFFF (X11's void symbol). SDL has no key
    //! codes for upper-case letters, so those give the void symbol too.
    static int SDLKeyToX11Key(const SDL_Keysym& key);

    //! The Windows key code of an X11 key symbol, 0 for a symbol that has none. A code from 0 to
    //! 116 without a symbol's key code is taken as an X11 hardware key code of a US keyboard.
    static KeyboardCode GdkEventToWindowsKeyCode(int code);

    //! The left and right shift, control and alt keys as the generic key; every other code as is
    static KeyboardCode GetWindowsKeyCodeWithoutLocation(KeyboardCode code);

    //! The control character that ctrl and the key type (letters give 1 to 26 with or without
    //! shift), or 0 when they type none
    static int GetControlCharacter(KeyboardCode code, bool shift);

    //! The browser's number of an SDL mouse button: left 0, middle 1, right 2; −1 for the others
    static int GetCEFButtonFromSdlMouseButton(unsigned int button);
};

} // namespace Korvanesh
