#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Korvanesh {

//! A source of characters for StringIterator: delivers a text one character at a time, looks
//! ahead and back, counts characters and lines, and cuts out the text between two positions.
//! Positions are in the source's own units: bytes for UTF-8 sources, elements for string sources.
//!
//! Every source gives its text in both widths: a std::string holds UTF-8 and a std::wstring
//! UTF-16, and a source converts when asked for the width it does not hold.
class StringDataIterator {
public:
    StringDataIterator() = default;
    virtual ~StringDataIterator();

    StringDataIterator(const StringDataIterator&) = delete;
    StringDataIterator& operator=(const StringDataIterator&) = delete;

    //! The character forward characters after the current one (0 is the current one)
    //! \returns false when there is no such character
    virtual bool GetNextCharCode(int& codepointreceiver, size_t forward) = 0;
    //! The character just before the current one
    //! \returns false when there is none
    virtual bool GetPreviousCharacter(int& receiver) = 0;
    //! Advances by one character, counting it and the line it may end
    virtual void MoveToNextCharacter() = 0;
    //! MoveToNextCharacter, then the new current character (-1 when it cannot be read)
    //! \returns false when the move left the text
    virtual bool MoveToNextCharacterAndPeek(int& currentreceiver);

    //! The text from startpos through endpos, both included
    //! \returns false when a position is outside the text or endpos is below startpos
    virtual bool ReturnSubString(size_t startpos, size_t endpos, std::wstring& receiver) = 0;
    virtual bool ReturnSubString(size_t startpos, size_t endpos, std::string& receiver) = 0;

    virtual size_t CurrentIteratorPosition() const = 0;
    //! The position of the text's last unit: its length minus one, which wraps for an empty text
    virtual size_t GetLastValidIteratorPosition() const = 0;
    //! True while the current position is inside the text
    virtual bool IsPositionValid() const = 0;

    //! The number of characters moved over so far
    virtual size_t GetCurrentCharacterNumber() const;
    //! 1 plus the number of line ends at or before the current character, so a line end
    //! already carries the number of the line that follows it
    virtual size_t GetCurrentLineNumber() const;

    //! Codes 10, 11, 12, 13, 0x85, 0x2028 and 0x2029 end a line
    static bool IsLineTerminator(int character) {
        return (character >= 10 && character <= 13) || character == 0x85 || character == 0x2028 ||
               character == 0x2029;
    }

protected:
    //! Counts a line when the current character ends one; a CR directly followed by an LF
    //! counts once, at the LF
    void CheckLineChange();
    //! CheckLineChange for a current character that was read already
    void CheckLineChange(int current) {
        if (IsLineTerminator(current))
            _CountLineEnd(current);
    }

    uint64_t CurrentCharacterNumber = 0;
    uint64_t CurrentLineNumber = 1;

private:
    void _CountLineEnd(int current);
};

//! Decodes UTF-8 bytes that the caller keeps alive and unchanged while the source is used.
//! Malformed UTF-8 throws the decoder's exceptions (derived from std::exception) from
//! GetNextCharCode and MoveToNextCharacter; the source then stays on the failing character.
class UTF8PointerDataIterator : public StringDataIterator {
public:
    //! Scans the bytes from begin up to, not including, end
    UTF8PointerDataIterator(const char* begin, const char* end);
    //! Scans the string's bytes in place; the length is fixed now
    explicit UTF8PointerDataIterator(const std::string& fromstr);

    bool GetNextCharCode(int& codepointreceiver, size_t forward) override;
    bool GetPreviousCharacter(int& receiver) override;
    void MoveToNextCharacter() override;
    bool MoveToNextCharacterAndPeek(int& currentreceiver) override;
    bool ReturnSubString(size_t startpos, size_t endpos, std::wstring& receiver) override;
    bool ReturnSubString(size_t startpos, size_t endpos, std::string& receiver) override;
    size_t CurrentIteratorPosition() const override {
        return static_cast<size_t>(Current - BeginPos);
    }
    size_t GetLastValidIteratorPosition() const override;
    bool IsPositionValid() const override { return Current != End; }

    //! The bytes after the current character, when that character is ASCII and was read;
    //! else nothing
    std::string_view BytesAfterCurrent() const {
        if (CurrentLength != 1)
            return {};
        return {Current + 1, static_cast<size_t>(End - Current - 1)};
    }
    //! Moves over count ASCII characters after the current one that end no line, as single
    //! moves would, and gives the new current character
    void MoveOverAscii(size_t count, int& currentreceiver) {
        Current += count;
        CurrentCharacterNumber += count;
        currentreceiver = static_cast<unsigned char>(*Current);
    }

protected:
    //! An empty range, for a derived source that sets its own with _SetRange
    UTF8PointerDataIterator() = default;
    void _SetRange(const char* begin, const char* end);

private:
    //! MoveToNextCharacterAndPeek for every case but one ASCII character after another
    bool _MoveToNextCharacterAndPeek(int& currentreceiver);
    //! Decodes the character at Current, which must be inside the text, and remembers its length
    int _DecodeCurrent();
    //! Moves past the current character; false at the end of the text
    bool _Advance();

    const char* BeginPos = nullptr;
    const char* Current = nullptr;
    const char* End = nullptr;
    //! Bytes of the current character once it was decoded (and so found well-formed); 0 before
    size_t CurrentLength = 0;
};

inline bool UTF8PointerDataIterator::MoveToNextCharacterAndPeek(int& currentreceiver) {
    // From a decoded ASCII character to another one
    if (CurrentLength == 1 && End - Current > 1 && static_cast<unsigned char>(Current[1]) < 0x80) {
        ++Current;
        ++CurrentCharacterNumber;
        currentreceiver = static_cast<unsigned char>(*Current);
        CheckLineChange(currentreceiver);
        return true;
    }
    return _MoveToNextCharacterAndPeek(currentreceiver);
}

//! Decodes its own copy of a UTF-8 string
class UTF8DataIterator : public UTF8PointerDataIterator {
public:
    explicit UTF8DataIterator(const std::string& str);

private:
    std::string OurString;
};

//! Delivers the elements of a string that the caller owns, one by one: a byte of a std::string
//! as its value 0-255, a unit of a std::wstring as its low 16 bits (surrogates are not
//! combined). A null string is an empty text. The length is fixed at construction; reading an
//! element that the string no longer holds throws std::out_of_range.
template <class StringType>
class StringClassPointerIterator : public StringDataIterator {
public:
    explicit StringClassPointerIterator(const StringType* text);

    bool GetNextCharCode(int& codepointreceiver, size_t forward) override;
    bool GetPreviousCharacter(int& receiver) override;
    void MoveToNextCharacter() override;
    bool MoveToNextCharacterAndPeek(int& currentreceiver) override;
    bool ReturnSubString(size_t startpos, size_t endpos, std::wstring& receiver) override;
    bool ReturnSubString(size_t startpos, size_t endpos, std::string& receiver) override;
    size_t CurrentIteratorPosition() const override { return Current; }
    size_t GetLastValidIteratorPosition() const override;
    bool IsPositionValid() const override { return Current < Size; }

    //! The elements after the current one that the string still holds; nothing when the
    //! current position is outside the text
    std::basic_string_view<typename StringType::value_type> ElementsAfterCurrent() const {
        // Never past what the string holds now: a single move there throws
        const size_t limit = std::min(Size, Text ? Text->size() : 0);
        if (Current + 1 >= limit)
            return {};
        return {Text->data() + Current + 1, limit - Current - 1};
    }
    //! Moves over count elements after the current one that end no line, as single moves would,
    //! and gives the new current character
    void MoveOverElements(size_t count, int& currentreceiver) {
        Current += count;
        CurrentCharacterNumber += count;
        currentreceiver = _Code((*Text)[Current]);
    }

protected:
    //! A null text, for a derived source that sets its own with _SetText
    StringClassPointerIterator() = default;
    void _SetText(const StringType* text);

private:
    //! The code of an element: a byte as 0-255, a wide unit as its low 16 bits
    static int _Code(typename StringType::value_type element) {
        if constexpr (sizeof(element) == 1) {
            return static_cast<unsigned char>(element);
        } else {
            return static_cast<uint16_t>(element);
        }
    }

    //! The text from startpos through endpos, converted when the receiver has the other width
    template <class ReceiverType>
    bool _Cut(size_t startpos, size_t endpos, ReceiverType& receiver) const;

    const StringType* Text = nullptr;
    size_t Current = 0;
    size_t Size = 0;
};

template <class StringType>
inline bool
StringClassPointerIterator<StringType>::MoveToNextCharacterAndPeek(int& currentreceiver) {
    if (Current >= Size)
        return false;

    ++Current;
    ++CurrentCharacterNumber;
    if (Current >= Size)
        return false;

    currentreceiver = _Code(Text->at(Current));
    CheckLineChange(currentreceiver);
    return true;
}

//! Delivers the elements of its own copy of a string, as StringClassPointerIterator does
template <class StringType>
class StringClassDataIterator : public StringClassPointerIterator<StringType> {
public:
    explicit StringClassDataIterator(const StringType& text);

private:
    StringType OurString;
};

extern template class StringClassPointerIterator<std::string>;
extern template class StringClassPointerIterator<std::wstring>;
extern template class StringClassDataIterator<std::string>;
extern template class StringClassDataIterator<std::wstring>;

} // namespace Korvanesh
