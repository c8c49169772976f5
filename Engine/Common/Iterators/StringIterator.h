#pragma once
#include "Common/Iterators/StringDataIterator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvanesh {

enum QUOTE_KIND {
    //! The double quote, code 34
    QUOTE_KIND_DOUBLE = 0,
    //! The single quote, code 39
    QUOTE_KIND_SINGLE = 1,
    QUOTE_KIND_EITHER = 2
};

enum DECIMAL_MARK {
    DECIMAL_MARK_DOT = 0,
    DECIMAL_MARK_COMMA = 1,
    DECIMAL_MARK_EITHER = 2,
    //! Whole numbers only
    DECIMAL_MARK_NONE = 3
};

enum ASSIGNMENT_MARK {
    ASSIGNMENT_MARK_EQUALS = 0,
    ASSIGNMENT_MARK_COLON = 1,
    ASSIGNMENT_MARK_EITHER = 2
};

//! Bit flags: what ends a run of ReadCharacterRun
enum RUN_BREAK {
    //! Anything but ASCII letters and digits outside quotes, everything inside quotes
    RUN_BREAK_NOT_ALPHANUMERIC = 0x1,
    //! ASCII punctuation other than '-' and '_', outside quotes and not escaped
    RUN_BREAK_SPECIAL = 0x2,
    //! Codes of 32 or less outside quotes
    RUN_BREAK_SPACE = 0x4,
    //! The same as RUN_BREAK_SPACE
    RUN_BREAK_WHITESPACE = 0x8
};

//! Bit flags for the options argument of the read and skip operations
enum SCAN_OPTION {
    //! Stop at a line end, after stepping over it (ReadBracketed stops on it)
    SCAN_OPTION_STOP_AT_LINE_END = 0x4,
    //! Characters inside comments are passed over
    SCAN_OPTION_SKIP_COMMENTS = 0x10
};

//! The text scanner behind every parser of the engine. It walks a text one character at a time
//! from a character source and keeps track of backslash escapes, double and single quotes, and
//! line and block comments while it walks. Each read operation is one walk that finds where a
//! token starts and ends; the token is cut out of the source once at the end. A token that is not
//! there is no result (std::nullopt). State, position and line count carry over from one operation
//! to the next, so a parser reads a text as a sequence of operations.
//!
//! Quotes of one kind inside a span of the other kind are ordinary characters. A backslash
//! escapes the next character inside and outside quotes, but not inside comments. Comment
//! markers inside quotes and quotes inside comments are ignored. A line end is one of the codes
//! 10, 11, 12, 13, 0x85, 0x2028 and 0x2029; CR LF counts as one.
//!
//! Malformed UTF-8 in a UTF-8 source throws the decoder's exception out of the operation.
class StringIterator {
public:
    //! A scanner over an empty text, until ReInit gives it one
    StringIterator();
    explicit StringIterator(std::unique_ptr<StringDataIterator>&& iterator);
    //! Scans a copy of the text element by element
    explicit StringIterator(const std::string& text);
    explicit StringIterator(const std::wstring& text);
    //! Scans the caller's text element by element; it must outlive the scanner unchanged
    explicit StringIterator(const std::string* text);
    explicit StringIterator(const std::wstring* text);
    virtual ~StringIterator();

    StringIterator(const StringIterator&) = delete;
    StringIterator& operator=(const StringIterator&) = delete;

    //! Starts afresh on a new source, with no span open; a null source is an empty text
    void ReInit(std::unique_ptr<StringDataIterator>&& iterator);
    void ReInit(const std::string& text);
    void ReInit(const std::wstring& text);
    void ReInit(const std::string* text);
    void ReInit(const std::wstring* text);

    //! The text inside the next quotes of the kind; empty quotes give an empty text. Escapes
    //! stay in the text as they stand. Stops on the character after the closing quote, even when
    //! that character opens the next quoted text. A quote that is never closed gives nothing, or
    //! with SCAN_OPTION_STOP_AT_LINE_END the text up to the line end.
    template <class StringT = std::string>
    std::optional<StringT> ReadQuotedString(QUOTE_KIND kind, int options = 0) {
        const QuotedRecord record = _WalkQuotedString(kind, options);
        if (record.EmptyQuotes)
            return StringT();
        return _StartThroughEnd<StringT>(record);
    }

    //! The next number: digits, one leading sign and at most one decimal mark of the kind after
    //! the first accepted character. Anything before it is passed over; quotes play no part.
    //! Stops on the first character after the number.
    template <class StringT = std::string>
    std::optional<StringT> ReadNumber(DECIMAL_MARK mark, int options = 0) {
        return _StartThroughEndOrLast<StringT>(_WalkNumber(mark, options));
    }

    //! The next run of characters that no requested RUN_BREAK ends; leading breaking characters
    //! are passed over. Stops on the first character that breaks the run.
    template <class StringT = std::string>
    std::optional<StringT> ReadCharacterRun(int runbreak, int options = 0) {
        return _StartThroughEndOrLast<StringT>(_WalkCharacterRun(runbreak, options));
    }

    //! The text before the next assignment mark that is not escaped, without blanks around it
    //! (quotes do not protect a mark). Stops on the first character after the run of marks;
    //! nothing when no mark or nothing but blanks comes first.
    template <class StringT = std::string>
    std::optional<StringT> ReadUntilAssignment(ASSIGNMENT_MARK mark, int options = 0) {
        const AssignmentRecord record = _WalkUntilAssignment(mark, options);
        if (!record.MarkFound)
            return std::nullopt;
        return _StartThroughEnd<StringT>(record);
    }

    //! The text up to the next character that is outside quotes and not escaped; characters
    //! equal to it before any other are passed over. Stops on the found character. Nothing when it
    //! is not found.
    template <class StringT = std::string>
    std::optional<StringT> ReadUntilCharacterOrNothing(int character, int options = 0) {
        const UntilCharacterRecord record = _WalkUntilCharacter(character, options);
        if (!record.Found)
            return std::nullopt;
        return _StartThroughEnd<StringT>(record);
    }

    //! As ReadUntilCharacterOrNothing, but the rest of the text when the character is not found
    template <class StringT = std::string>
    std::optional<StringT> ReadUntilCharacterOrRest(int character, int options = 0) {
        UntilCharacterRecord record = _WalkUntilCharacter(character, options);
        if (!record.Found && !record.StoppedAtLineEnd)
            record.EndFound = false;
        return _StartThroughEndOrLast<StringT>(record);
    }

    //! The rest of the line without its line end (an escaped line end does not end it); started
    //! on a line end, that line end is the first character taken. Stops on the first character of
    //! the next line.
    template <class StringT = std::string>
    std::optional<StringT> ReadUntilLineEnd() {
        return _StartThroughEndOrLast<StringT>(_WalkUntilLineEnd());
    }

    //! The text before the next occurrence of the sequence outside quotes. Stops on the last
    //! character of the sequence, or at the end; the caller tells the two apart by the character
    //! it stands on. An empty sequence reads nothing.
    template <class StringT = std::string>
    std::optional<StringT> ReadUntilSequence(const std::string& sequence, int options = 0) {
        if (sequence.empty())
            return std::nullopt;
        return _StartThroughEndOrLast<StringT>(_WalkUntilSequence(sequence, options));
    }

    //! The text between the next opening character and its matching closing one; brackets inside
    //! quotes or escaped are not counted. Stops on the closing character. Nothing for an empty or
    //! unclosed pair.
    template <class StringT = std::string>
    std::optional<StringT> ReadBracketed(int open, int close, int options = 0) {
        return _StartThroughEnd<StringT>(_WalkBracketed(open, close, options));
    }

    //! Passes over characters of code 32 or less; stops on the first other character or on an
    //! opening quote
    void SkipBlanks(int options = 0) { _WalkSkipping(' ', true, options); }

    //! Passes over a run of the character; stops on the first other character or on a quote
    void SkipRun(int character, int options = 0) { _WalkSkipping(character, false, options); }

    //! The text from the current character to the end; does not move
    template <class StringT = std::string>
    std::optional<StringT> ReadToEnd() {
        return ExtractSubString<StringT>(CurrentPosition(),
                                         DataIterator->GetLastValidIteratorPosition());
    }

    //! The source's text from first through last, both included; nothing when the source refuses
    //! the range
    template <class StringT = std::string>
    std::optional<StringT> ExtractSubString(size_t first, size_t last) {
        std::optional<StringT> result(std::in_place);
        bool cut = false;
        if (StringSource) {
            cut = StringSource->StringClassPointerIterator<std::string>::ReturnSubString(
                first, last, *result);
        } else if (Utf8Source) {
            cut = Utf8Source->UTF8PointerDataIterator::ReturnSubString(first, last, *result);
        } else {
            cut = DataIterator->ReturnSubString(first, last, *result);
        }
        if (!cut)
            result.reset();
        return result;
    }

    //! Calls step on the current character and moves on while it returns true and the text lasts
    template <class StepFunction>
    void WalkCharacters(StepFunction&& step) {
        if (IsAtEnd())
            return;
        while (step() && MoveToNext()) {
        }
    }

    //! The character forward characters ahead (0 is the current one), -1 when there is none
    int PeekCharacter(size_t forward) {
        if (forward == 0 && CurrentStored)
            return CurrentCharacter;
        return _ReadCharacter(forward);
    }
    //! The character before the current one, 0 when there is none
    int GetPreviousCharacter();
    //! Advances one character and tracks the spans it opens or closes
    //! \returns false when the end was reached
    bool MoveToNext() {
        // A source that throws leaves the current character to be read again
        CurrentStored = false;
        const bool moved = _StepSource();
        if (!moved)
            CurrentCharacter = -1;
        CurrentStored = true;
        if (moved)
            _UpdateScanState();
        return moved;
    }
    //! Steps over the current character and, when it is a CR followed by an LF, over the LF too
    void SkipLineEnd();
    //! True on a line end that is not escaped
    bool IsAtNewLine();

    //! True from an opening quote of either kind through its closing quote
    bool IsInsideQuotes() const { return CurrentFlags & SCAN_STATE_IN_QUOTES; }
    //! True from the "/*" of a block comment through its "*/"
    bool IsInsideBlockComment() const { return CurrentFlags & SCAN_STATE_IN_BLOCK_COMMENT; }

    size_t CurrentPosition() const {
        if (StringSource)
            return StringSource->StringClassPointerIterator<std::string>::CurrentIteratorPosition();
        if (Utf8Source)
            return Utf8Source->UTF8PointerDataIterator::CurrentIteratorPosition();
        return DataIterator->CurrentIteratorPosition();
    }
    size_t LineNumber() const { return DataIterator->GetCurrentLineNumber(); }
    bool IsAtEnd() const {
        if (StringSource)
            return !StringSource->StringClassPointerIterator<std::string>::IsPositionValid();
        if (Utf8Source)
            return !Utf8Source->UTF8PointerDataIterator::IsPositionValid();
        return !DataIterator->IsPositionValid();
    }

private:
    enum SCAN_STATE : uint32_t {
        SCAN_STATE_ESCAPE = 0x0001,
        SCAN_STATE_IN_QUOTES = 0x0004,
        SCAN_STATE_IN_DOUBLE_QUOTES = 0x0008,
        SCAN_STATE_IN_SINGLE_QUOTES = 0x0010,
        SCAN_STATE_SINGLE_QUOTES_ENDING = 0x0020,
        SCAN_STATE_DOUBLE_QUOTES_ENDING = 0x0040,
        SCAN_STATE_ESCAPED_CHARACTER = 0x0080,
        SCAN_STATE_IN_COMMENT = 0x0200,
        SCAN_STATE_IN_LINE_COMMENT = 0x0400,
        SCAN_STATE_IN_BLOCK_COMMENT = 0x0800,
        SCAN_STATE_LINE_COMMENT_ENDING = 0x1000,
        SCAN_STATE_BLOCK_COMMENT_ENDING = 0x2000,
    };

    //! Where a token starts and ends, both positions included
    struct TokenRecord {
        bool StartFound = false;
        size_t Start = 0;
        bool EndFound = false;
        size_t End = 0;
        //! The token ends with the current character; set to its last unit on the next step
        bool EndAfterCurrent = false;
    };

    struct QuotedRecord : TokenRecord {
        bool OpeningQuoteSeen = false;
        bool EmptyQuotes = false;
    };

    struct NumberRecord : TokenRecord {
        int Accepted = 0;
        bool DecimalMarkSeen = false;
        bool SignSeen = false;
    };

    struct AssignmentRecord : TokenRecord {
        bool MarkFound = false;
    };

    struct UntilCharacterRecord : TokenRecord {
        bool Found = false;
        bool StoppedAtLineEnd = false;
    };

    struct SequenceRecord : TokenRecord {
        size_t Matched = 0;
    };

    struct BracketRecord : TokenRecord {
        int Depth = 0;
    };

    template <class StringT>
    std::optional<StringT> _StartThroughEnd(const TokenRecord& record) {
        if (!record.StartFound || !record.EndFound)
            return std::nullopt;
        return ExtractSubString<StringT>(record.Start, record.End);
    }

    template <class StringT>
    std::optional<StringT> _StartThroughEndOrLast(const TokenRecord& record) {
        if (!record.StartFound)
            return std::nullopt;
        const bool endKnown = record.EndFound && !record.EndAfterCurrent;
        return ExtractSubString<StringT>(
            record.Start, endKnown ? record.End : DataIterator->GetLastValidIteratorPosition());
    }

    // The walks of the read and skip operations, each with its step function, kept in the
    // scanner's own source so that the steps compile into the loops
    QuotedRecord _WalkQuotedString(QUOTE_KIND kind, int options);
    NumberRecord _WalkNumber(DECIMAL_MARK mark, int options);
    TokenRecord _WalkCharacterRun(int runbreak, int options);
    AssignmentRecord _WalkUntilAssignment(ASSIGNMENT_MARK mark, int options);
    UntilCharacterRecord _WalkUntilCharacter(int character, int options);
    TokenRecord _WalkUntilLineEnd();
    SequenceRecord _WalkUntilSequence(const std::string& sequence, int options);
    BracketRecord _WalkBracketed(int open, int close, int options);
    void _WalkSkipping(int character, bool blanks, int options);

    bool _FindQuotedStringCallback(QuotedRecord& record, QUOTE_KIND kind, int options);
    bool _FindNumberCallback(NumberRecord& record, DECIMAL_MARK mark, int options);
    bool _FindCharacterSequenceCallback(TokenRecord& record, int runbreak, int options);
    bool CheckUntilEquality(AssignmentRecord& record, ASSIGNMENT_MARK mark, int options);
    bool _FindUntilCharacterCallback(UntilCharacterRecord& record, int character, int options);
    bool _FindUntilLineEndCallback(TokenRecord& record);
    bool _FindUntilSequenceCallback(SequenceRecord& record, const std::string& sequence,
                                    int options);
    bool _FindBracketedCallback(BracketRecord& record, int open, int close, int options);
    bool _SkipCharacterCallback(int character, bool blanks, int options);

    //! Flags that change within a character or two; every other flag is a span lasting over
    //! many characters
    static constexpr uint32_t TransientFlags =
        SCAN_STATE_ESCAPE | SCAN_STATE_ESCAPED_CHARACTER | SCAN_STATE_SINGLE_QUOTES_ENDING |
        SCAN_STATE_DOUBLE_QUOTES_ENDING | SCAN_STATE_LINE_COMMENT_ENDING |
        SCAN_STATE_BLOCK_COMMENT_ENDING;
    //! Spans that, met outside a line comment, need a check only at the characters that open
    //! or close a span
    static constexpr uint32_t SteadySpans = SCAN_STATE_IN_QUOTES | SCAN_STATE_IN_DOUBLE_QUOTES |
                                            SCAN_STATE_IN_SINGLE_QUOTES | SCAN_STATE_IN_COMMENT |
                                            SCAN_STATE_IN_BLOCK_COMMENT;

    int _ReadCharacter(size_t forward);

    //! Moves the source on and reads its new current character; the built-in sources without a
    //! virtual call
    bool _StepSource() {
        if (StringSource) {
            return StringSource
                ->StringClassPointerIterator<std::string>::MoveToNextCharacterAndPeek(
                    CurrentCharacter);
        }
        if (Utf8Source)
            return Utf8Source->UTF8PointerDataIterator::MoveToNextCharacterAndPeek(
                CurrentCharacter);
        return DataIterator->MoveToNextCharacterAndPeek(CurrentCharacter);
    }

    void _Install(std::unique_ptr<StringDataIterator>&& iterator);
    //! Applies what the current character opens or closes
    void _UpdateScanState() {
        // Inside steady spans or none, only these characters can open or close one
        const int current = CurrentCharacter;
        if (!(CurrentFlags & ~SteadySpans) && current != '"' && current != '\'' && current != '/' &&
            current != '\\')
            return;
        _ClearEndedSpans();
        _HandleSpecialCharacters();
    }
    void _ClearEndedSpans();
    void _HandleSpecialCharacters();
    //! For a step that passes over every character that neither opens nor closes a span nor
    //! ends a line, and for which also holds: moves over the run of such characters after the
    //! current one at once, when the source is a built-in kind and no span is changing. Escaped
    //! characters belong to the run when also holds for them and for the backslash.
    //! \returns the number of characters moved over
    template <class Also>
    size_t _MoveOverPlainRun(Also also);

    bool _IsAtLineEndToStop(int options);
    bool _IsInSkippedComment(int options) const;
    //! On a line end that the options stop at: ends an open token before it, steps over it and
    //! returns true
    bool _StoppedAtLineEnd(TokenRecord& record, int options);
    //! Sets a pending end to the last unit of the previous character
    void _ResolvePendingEnd(TokenRecord& record) const;
    void _StartHere(TokenRecord& record) const;
    void _EndBeforeHere(TokenRecord& record) const;

    std::unique_ptr<StringDataIterator> DataIterator;
    //! DataIterator, when it is exactly one of the built-in kinds
    StringClassPointerIterator<std::string>* StringSource = nullptr;
    UTF8PointerDataIterator* Utf8Source = nullptr;
    uint32_t CurrentFlags = 0;

    //! The current character, read once per position; -1 when there is none
    int CurrentCharacter = -1;
    bool CurrentStored = false;
};

} // namespace Korvanesh
