/*
 * Walks text character by character while keeping character and line numbers, and cuts pieces out
 * by position. The UTF-8 classes move a pointer over bytes and decode code points, while the
 * string-class iterators index a string and treat one element as one character. Setting the text
 * checks its first character for a line end; in the UTF-8 classes each move then checks the
 * character it arrives at. The classes that own a copy of the text set it only once the copy
 * exists.
 */
#include "Common/Iterators/StringDataIterator.h"

#include "Common/Convert.h"

#include <utf8.h>

#include <type_traits>
#include <utility>

namespace Korvanesh {
namespace {

// The other width of a cut. A failed conversion, which the converter has logged, refuses the
// cut instead of handing out an empty text.
bool ConvertCut(const std::string& cut, std::wstring& receiver) {
    // The receiver is overwritten even when the cut is then refused.
    receiver = Convert::Utf8ToUtf16(cut);
    return !receiver.empty() || cut.empty();
}

bool ConvertCut(const std::wstring& cut, std::string& receiver) {
    receiver = Convert::Utf16ToUtf8(cut);
    return true;
}

} // namespace

// ------------------------------------ //
// StringDataIterator

StringDataIterator::~StringDataIterator() = default;

size_t StringDataIterator::GetCurrentCharacterNumber() const {
    return CurrentCharacterNumber;
}

size_t StringDataIterator::GetCurrentLineNumber() const {
    return CurrentLineNumber;
}

bool StringDataIterator::MoveToNextCharacterAndPeek(int& currentreceiver) {
    MoveToNextCharacter();
    if (!IsPositionValid())
        return false;

    // The position is valid but no code could be read there; -1 marks that, and the move still
    // counts as done.
    if (!GetNextCharCode(currentreceiver, 0))
        currentreceiver = -1;
    return true;
}

void StringDataIterator::CheckLineChange() {
    int current = -1;
    if (GetNextCharCode(current, 0))
        CheckLineChange(current);
}

void StringDataIterator::_CountLineEnd(int current) {
    // A '\r' directly before '\n' is left for the '\n' to count, so "a\r\nb" gains one line and
    // not two, while a lone '\r' counts by itself. The look-ahead is relative to the current
    // position, so this must run while the iterator stands on the character passed in.
    if (current == '\r') {
        int next = -1;
        if (GetNextCharCode(next, 1) && next == '\n')
            return;
    }
    ++CurrentLineNumber;
}

// ------------------------------------ //
// UTF8PointerDataIterator

UTF8PointerDataIterator::UTF8PointerDataIterator(const char* begin, const char* end) {
    _SetRange(begin, end);
}

UTF8PointerDataIterator::UTF8PointerDataIterator(const std::string& fromstr) {
    // Points into the caller's string without copying it, so the string must stay alive and
    // unchanged while the iterator is used.
    _SetRange(fromstr.data(), fromstr.data() + fromstr.size());
}

void UTF8PointerDataIterator::_SetRange(const char* begin, const char* end) {
    BeginPos = begin;
    Current = begin;
    // A null begin makes the range empty whatever end is, so the other methods only need to
    // compare Current with End.
    End = begin ? end : begin;
    CurrentLength = 0;

    if (Current != End)
        CheckLineChange();
}

// Needs Current to be before End. Leaves the character's byte length in CurrentLength for the next
// _Advance: for the bytes C3 A9 it returns 0xE9 and stores 2. A malformed sequence throws from
// utf8::next before the length is stored.
int UTF8PointerDataIterator::_DecodeCurrent() {
    const auto lead = static_cast<unsigned char>(*Current);
    if (lead < 0x80) {
        CurrentLength = 1;
        return lead;
    }

    const char* after = Current;
    const auto code = static_cast<int>(utf8::next(after, End));
    CurrentLength = static_cast<size_t>(after - Current);
    return code;
}

bool UTF8PointerDataIterator::_Advance() {
    if (Current == End)
        return false;

    // A character decoded before is known to be whole; any other is checked while passed over
    if (CurrentLength > 0) {
        Current += CurrentLength;
    } else {
        // Advancing a copy leaves Current in place when utf8::next throws.
        const char* position = Current;
        utf8::next(position, End);
        Current = position;
    }
    // Zero means not decoded yet; a stale length would make the next move skip the wrong number of
    // bytes.
    CurrentLength = 0;
    ++CurrentCharacterNumber;
    return Current != End;
}

bool UTF8PointerDataIterator::GetNextCharCode(int& codepointreceiver, size_t forward) {
    if (Current == End)
        return false;

    if (forward == 0) {
        codepointreceiver = _DecodeCurrent();
        return true;
    }

    // Each character takes at least one byte, so this many steps cannot end on a character. The
    // walk still checks for the end: with "éa", 3 bytes, a forward of 2 passes this test but
    // arrives at End.
    if (forward >= static_cast<size_t>(End - Current))
        return false;

    const char* position = Current;
    for (size_t i = 0; i < forward; ++i) {
        if (position == End)
            return false;
        utf8::next(position, End);
    }
    if (position == End)
        return false;

    codepointreceiver = static_cast<int>(utf8::peek_next(position, End));
    return true;
}

bool UTF8PointerDataIterator::GetPreviousCharacter(int& receiver) {
    if (Current == BeginPos)
        return false;

    const char* position = Current;
    try {
        // Steps back on a copy, so the iterator does not move. Malformed bytes before it give
        // false here, while the forward reads let the exception through.
        receiver = static_cast<int>(utf8::prior(position, BeginPos));
    } catch (const utf8::invalid_utf8&) {
        return false;
    } catch (const utf8::not_enough_room&) {
        return false;
    }
    return true;
}

void UTF8PointerDataIterator::MoveToNextCharacter() {
    // Decoding on arrival also stores the length, so the next move need not decode the character
    // again.
    if (_Advance())
        CheckLineChange(_DecodeCurrent());
}

bool UTF8PointerDataIterator::_MoveToNextCharacterAndPeek(int& currentreceiver) {
    if (!_Advance())
        return false;

    currentreceiver = _DecodeCurrent();
    CheckLineChange(currentreceiver);
    return true;
}

bool UTF8PointerDataIterator::ReturnSubString(size_t startpos, size_t endpos,
                                              std::string& receiver) {
    const auto length = static_cast<size_t>(End - BeginPos);
    // Positions are byte offsets and both ends are included, hence the + 1 below: 1 to 2 of "abcd"
    // gives "bc". An empty text refuses every cut.
    if (startpos >= length || endpos >= length || endpos < startpos)
        return false;

    receiver.assign(BeginPos + startpos, BeginPos + endpos + 1);
    return true;
}

bool UTF8PointerDataIterator::ReturnSubString(size_t startpos, size_t endpos,
                                              std::wstring& receiver) {
    std::string cut;
    if (!ReturnSubString(startpos, endpos, cut))
        return false;
    return ConvertCut(cut, receiver);
}

size_t UTF8PointerDataIterator::GetLastValidIteratorPosition() const {
    return static_cast<size_t>(End - BeginPos) - 1;
}

// ------------------------------------ //
// UTF8DataIterator

UTF8DataIterator::UTF8DataIterator(const std::string& str) : OurString(str) {
    // The base is constructed before OurString, so the range can be set only here, and on the copy
    // rather than on str.
    _SetRange(OurString.data(), OurString.data() + OurString.size());
}

// ------------------------------------ //
// StringClassPointerIterator

template <class StringType>
StringClassPointerIterator<StringType>::StringClassPointerIterator(const StringType* text) {
    _SetText(text);
}

template <class StringType>
void StringClassPointerIterator<StringType>::_SetText(const StringType* text) {
    Text = text;
    Current = 0;
    Size = text ? text->size() : 0;

    if (Size > 0)
        CheckLineChange();
}

template <class StringType>
bool StringClassPointerIterator<StringType>::GetNextCharCode(int& codepointreceiver,
                                                             size_t forward) {
    // Testing forward against Size first keeps Size - forward from wrapping. With Size 3 and
    // Current 1, a forward of 1 reads index 2 and a forward of 2 is refused.
    if (forward >= Size || Current >= Size - forward)
        return false;

    codepointreceiver = _Code(Text->at(Current + forward));
    return true;
}

template <class StringType>
bool StringClassPointerIterator<StringType>::GetPreviousCharacter(int& receiver) {
    // Current equal to Size is allowed, so the last character can still be read after moving past
    // it.
    if (Current < 1 || Current > Size)
        return false;

    receiver = _Code(Text->at(Current - 1));
    return true;
}

template <class StringType>
void StringClassPointerIterator<StringType>::MoveToNextCharacter() {
    int current = -1;
    MoveToNextCharacterAndPeek(current);
}

template <class StringType>
template <class ReceiverType>
bool StringClassPointerIterator<StringType>::_Cut(size_t startpos, size_t endpos,
                                                  ReceiverType& receiver) const {
    if (startpos >= Size || endpos >= Size || endpos < startpos)
        return false;

    // Never more than the string holds now
    StringType cut = Text->substr(startpos, endpos - startpos + 1);
    // Chosen at compile time: a receiver of the text's own type takes the cut by move, the other
    // width goes through ConvertCut.
    if constexpr (std::is_same_v<StringType, ReceiverType>) {
        receiver = std::move(cut);
        return true;
    } else {
        return ConvertCut(cut, receiver);
    }
}

template <class StringType>
bool StringClassPointerIterator<StringType>::ReturnSubString(size_t startpos, size_t endpos,
                                                             std::string& receiver) {
    return _Cut(startpos, endpos, receiver);
}

template <class StringType>
bool StringClassPointerIterator<StringType>::ReturnSubString(size_t startpos, size_t endpos,
                                                             std::wstring& receiver) {
    return _Cut(startpos, endpos, receiver);
}

template <class StringType>
size_t StringClassPointerIterator<StringType>::GetLastValidIteratorPosition() const {
    return Size - 1;
}

// ------------------------------------ //
// StringClassDataIterator

template <class StringType>
StringClassDataIterator<StringType>::StringClassDataIterator(const StringType& text)
    : OurString(text) {
    // The base class depends on StringType, so its method is found only through this->.
    this->_SetText(&OurString);
}

// The template bodies are in this source file, so other sources can link only against the string
// types instantiated here.
template class StringClassPointerIterator<std::string>;
template class StringClassPointerIterator<std::wstring>;
template class StringClassDataIterator<std::string>;
template class StringClassDataIterator<std::wstring>;

} // namespace Korvanesh
