// The conversions of outside text: UTF-8 to UTF-16 and back, numbers, truth words and type
// names. Text that converts to UTF-16 must convert back to the same UTF-8.
#include "Common/Convert.h"

#include "FuzzSupport.h"

#include <utf8.h>

using namespace Korvanesh;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = Fuzz::AsText(data, size);

    Convert::StringTo<int>(text);
    Convert::StringTo<float>(text);
    Convert::StringTo<double>(text);
    Convert::StringTo<char>(text);
    bool truth = false;
    Convert::IsStringBool(text, &truth);
    Convert::StringFromBoolToInt(text);
    Convert::StringTypeNameCheck(text);

    try {
        const std::wstring wide = Convert::Utf8ToUtf16(text);
        if (utf8::is_valid(text.begin(), text.end()))
            Fuzz::Expect(wide.empty() == text.empty(), "valid text converts");
        Convert::WstringTo<int>(wide);
        Convert::WstringTo<float>(wide);
        Convert::WstringTo<double>(wide);
        Convert::WstringTo<char>(wide);
        Convert::WstringFromBoolToInt(wide);
        if (!wide.empty())
            Fuzz::Expect(Convert::Utf16ToUtf8(wide) == text, "UTF-16 converts back to the text");
    } catch (const utf8::invalid_utf8&) {
    }

    // The bytes as UTF-16 code units, as a wide string from outside holds them
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<wchar_t>(data[i] << 8 | data[i + 1]));
    try {
        const std::string narrow = Convert::Utf16ToUtf8(units);
        Fuzz::Expect(Convert::Utf8ToUtf16(narrow) == units, "valid UTF-16 converts back");
    } catch (const utf8::invalid_utf16&) {
    }
    return 0;
}
