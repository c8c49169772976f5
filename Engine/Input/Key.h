#pragma once
// A key binding: a key code with modifier bits
#include <cstdint>
#include <string>

class LErrorReporter;

namespace Korvanesh {

//! Modifier bits of key input. Windows hand all five to input receivers; a Key binding uses the
//! first four.
enum KEY_MODIFIER : int {
    KEY_MODIFIER_SHIFT = 1,
    KEY_MODIFIER_ALT = 2,
    KEY_MODIFIER_CTRL = 4,
    KEY_MODIFIER_META = 8,
    KEY_MODIFIER_CAPSLOCK = 16
};

//! A key code with the modifier bits (KEY_MODIFIER_SHIFT to KEY_MODIFIER_META) held with it.
//! The engine uses Key<int> with SDL key codes.
template <class T>
class Key {
public:
    Key() = default;
    Key(T code, uint16_t modifiers) : Modifiers(modifiers), Code(code) {}

    //! True when this bound key matches a pressed key: equal codes, and every shift, alt and
    //! ctrl bit of this key set in the pressed one. Extra modifiers of the pressed key and the
    //! meta bit of this key do not matter.
    //! A key without a code (a control bound to no key) matches nothing.
    bool Match(const Key& pressed) const {
        constexpr uint16_t checked = KEY_MODIFIER_SHIFT | KEY_MODIFIER_ALT | KEY_MODIFIER_CTRL;
        return Code != T() && Code == pressed.Code &&
               (Modifiers & checked & ~pressed.Modifiers) == 0;
    }

    bool operator==(const Key& other) const = default;

    //! The text form: the key's SDL name followed by "+ALT", "+CTRL", "+SHIFT" and "+META" for
    //! the bits that are set, in that order
    std::string ToText() const;

    //! Reads the text form. The key name comes first and is looked up in SDL, a one-character
    //! name after upper-casing a to z; then "+" separated modifier words (ALT, SHIFT, CTRL and
    //! WIN, META, SUPER or GUI for meta) in any case; other words are ignored. A "+" right after
    //! a longer name that is followed by another "+" or the end belongs to the name, so
    //! "Keypad ++ALT" is the key Keypad + with alt. An empty text is code 0 without modifiers,
    //! and a name SDL does not know gives code 0 and an error line.
    //! \exception InvalidArgument "Key: can't parse: " and the text, for a text that is not
    //! valid UTF-8
    static Key ParseFromText(const std::string& text);
    //! The same, reporting a name SDL does not know to the reporter
    static Key ParseFromText(const std::string& text, LErrorReporter& reporter);

    uint16_t Modifiers = 0;
    T Code = 0;
};

template <>
std::string Key<int>::ToText() const;
template <>
Key<int> Key<int>::ParseFromText(const std::string& text);
template <>
Key<int> Key<int>::ParseFromText(const std::string& text, LErrorReporter& reporter);

} // namespace Korvanesh
