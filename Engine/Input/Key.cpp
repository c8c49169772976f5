#include "Input/Key.h"

#include "Common/Exceptions.h"
#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/StringOperations.h"
#include "Input/KeyMapping.h"

#include <utf8.h>

#include <memory>

namespace Korvanesh {
namespace {

//! Scans UTF-8 text that stays alive and unchanged while the scanner is used
std::unique_ptr<StringIterator> ScanUTF8(const std::string& text) {
    return std::make_unique<StringIterator>(std::make_unique<UTF8PointerDataIterator>(text));
}

uint16_t ModifierForWord(const std::string& word) {
    if (StringOperations::EqualsCaseInsensitive(word, "ALT"))
        return KEY_MODIFIER_ALT;
    if (StringOperations::EqualsCaseInsensitive(word, "SHIFT"))
        return KEY_MODIFIER_SHIFT;
    if (StringOperations::EqualsCaseInsensitive(word, "CTRL"))
        return KEY_MODIFIER_CTRL;
    for (const char* meta : {"WIN", "META", "SUPER", "GUI"}) {
        if (StringOperations::EqualsCaseInsensitive(word, meta))
            return KEY_MODIFIER_META;
    }
    return 0;
}

//! Splits a key text into its key name and the text of its modifiers
void SplitKeyText(const std::string& text, std::string& name, std::string& rest) {
    // A one-character name is taken as it stands. This keeps "+" itself, and keys named by a
    // quote or a backslash, which the scanner below would read as opening a quote or escaping
    // the "+" after them.
    auto firstEnd = text.begin();
    utf8::next(firstEnd, text.end());
    if (text.front() == '+' || firstEnd == text.end() || *firstEnd == '+') {
        name.assign(text.begin(), firstEnd);
        rest.assign(firstEnd, text.end());
        return;
    }

    // The name runs up to the first "+" outside quotes that is not escaped
    auto scanner = ScanUTF8(text);
    auto found = scanner->ReadUntilCharacterOrRest('+');
    if (!found)
        throw InvalidArgument("Key: can't parse: " + text);
    name = *found;

    size_t restStart = name.size();
    // A "+" followed by another one or by the end belongs to a longer name: "Keypad +"
    if (restStart < text.size() && (restStart + 1 == text.size() || text[restStart + 1] == '+')) {
        name += '+';
        ++restStart;
    }
    rest = text.substr(restStart);
}

int32_t KeyCodeForName(std::string name, LErrorReporter& reporter) {
    if (utf8::distance(name.begin(), name.end()) == 1 && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return KeyMapping::ConvertStringToKeyCode(name, reporter);
}

uint16_t ReadModifiers(const std::string& rest) {
    uint16_t modifiers = 0;
    auto scanner = ScanUTF8(rest);
    while (auto word = scanner->ReadUntilCharacterOrRest('+'))
        modifiers |= ModifierForWord(*word);
    return modifiers;
}

} // namespace

template <>
std::string Key<int>::ToText() const {
    std::string text = KeyMapping::ConvertKeyCodeToString(Code);
    if (Modifiers & KEY_MODIFIER_ALT)
        text += "+ALT";
    if (Modifiers & KEY_MODIFIER_CTRL)
        text += "+CTRL";
    if (Modifiers & KEY_MODIFIER_SHIFT)
        text += "+SHIFT";
    if (Modifiers & KEY_MODIFIER_META)
        text += "+META";
    return text;
}

template <>
Key<int> Key<int>::ParseFromText(const std::string& text) {
    return ParseFromText(text, Logger::Log());
}

template <>
Key<int> Key<int>::ParseFromText(const std::string& text, LErrorReporter& reporter) {
    if (text.empty())
        return Key<int>(0, 0);

    std::string name;
    std::string rest;
    uint16_t modifiers = 0;
    try {
        SplitKeyText(text, name, rest);
        modifiers = ReadModifiers(rest);
    } catch (const utf8::exception&) {
        throw InvalidArgument("Key: can't parse: " + text);
    }
    return Key<int>(KeyCodeForName(name, reporter), modifiers);
}

} // namespace Korvanesh
