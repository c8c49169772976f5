// The text scanner behind every parser. The first bytes are a program of read operations with
// their options; the rest is the text, scanned from its UTF-8 form and, when it is valid, from
// its UTF-16 form. Every operation must end, and a scan must reach the end of the text.
#include "Common/Convert.h"
#include "Common/Iterators/StringIterator.h"

#include "FuzzSupport.h"

#include <utf8.h>

using namespace Korvanesh;

namespace {

constexpr size_t PROGRAM_LENGTH = 8;

//! Runs one operation, chosen and shaped by the byte
template <class StringT>
void Step(StringIterator& itr, uint8_t code) {
    const int options = (code & 0x10 ? SCAN_OPTION_STOP_AT_LINE_END : 0) |
                        (code & 0x20 ? SCAN_OPTION_SKIP_COMMENTS : 0);
    const int choice = code >> 6;
    switch (code & 0xF) {
    case 0:
        itr.ReadQuotedString<StringT>(static_cast<QUOTE_KIND>(choice % 3), options);
        break;
    case 1:
        itr.ReadNumber<StringT>(static_cast<DECIMAL_MARK>(choice), options);
        break;
    case 2:
        itr.ReadCharacterRun<StringT>((code >> 4) | 1, options);
        break;
    case 3:
        itr.ReadUntilAssignment<StringT>(static_cast<ASSIGNMENT_MARK>(choice % 3), options);
        break;
    case 4:
        itr.ReadUntilCharacterOrNothing<StringT>(";,]}"[choice], options);
        break;
    case 5:
        itr.ReadUntilCharacterOrRest<StringT>(";,]}"[choice], options);
        break;
    case 6:
        itr.ReadUntilLineEnd<StringT>();
        break;
    case 7:
        itr.ReadUntilSequence<StringT>(choice % 2 ? "@%};" : "*/", options);
        break;
    case 8:
        itr.ReadBracketed<StringT>("[{(<"[choice], "]})>"[choice], options);
        break;
    case 9:
        itr.SkipBlanks(options);
        break;
    case 10:
        itr.SkipRun(" \t/;"[choice], options);
        break;
    case 11:
        itr.PeekCharacter(choice);
        itr.GetPreviousCharacter();
        itr.IsAtNewLine();
        break;
    default:
        itr.MoveToNext();
        break;
    }
}

template <class StringT>
void Scan(const StringT& text, const uint8_t* program, size_t length) {
    StringIterator itr(&text);
    // Each pass runs the program once and steps one character, so the scan always ends
    while (!itr.IsAtEnd()) {
        for (size_t i = 0; i < length && !itr.IsAtEnd(); ++i)
            Step<StringT>(itr, program[i]);
        itr.MoveToNext();
    }
    itr.ReadToEnd<StringT>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t length = std::min(size, PROGRAM_LENGTH);
    const std::string text = Fuzz::AsText(data + length, size - length);

    try {
        Scan(text, data, length);
    } catch (const utf8::exception&) {
        // Malformed UTF-8 ends the scan with the decoder's exception
        return 0;
    }

    if (utf8::is_valid(text.begin(), text.end()))
        Scan(Convert::Utf8ToUtf16(text), data, length);
    return 0;
}
