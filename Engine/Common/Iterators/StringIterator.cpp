/*
 * Scans a text one character at a time and notes, in CurrentFlags, whether the current character
 * is escaped, quoted or in a comment. ReInit hands a source to _Install, which resets the state
 * and applies what the first character opens. From then on _ClearEndedSpans drops the spans that
 * are over and _HandleSpecialCharacters opens or marks those that the new character affects. The
 * _Walk functions run a step function per character, which reads those flags, fills a record with
 * start and end positions and returns false to stop. Between steps, _MoveOverPlainRun may jump
 * over characters that could not change the flags.
 */
#include "Common/Iterators/StringIterator.h"

#include <array>
#include <typeinfo>

namespace Korvanesh {
namespace {

bool IsASCIIAlphanumeric(int character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
           (character >= 'a' && character <= 'z');
}

//! ASCII punctuation except the hyphen and the underscore
bool IsSpecialCharacter(int character) {
    // Both lie inside the ranges below (the hyphen is 45, the underscore 95), so they have to be
    // ruled out first.
    if (character == '-' || character == '_')
        return false;
    return (character >= 33 && character <= 47) || (character >= 58 && character <= 64) ||
           (character >= 91 && character <= 96) || (character >= 123 && character <= 126);
}

bool IsDecimalMark(int character, DECIMAL_MARK mark) {
    switch (mark) {
    case DECIMAL_MARK_DOT:
        return character == '.';
    case DECIMAL_MARK_COMMA:
        return character == ',';
    case DECIMAL_MARK_EITHER:
        return character == '.' || character == ',';
    case DECIMAL_MARK_NONE:
        return false;
    }
    // Reached by a value outside the enumeration, which then matches no character.
    return false;
}

bool IsAssignmentMark(int character, ASSIGNMENT_MARK mark) {
    switch (mark) {
    case ASSIGNMENT_MARK_EQUALS:
        return character == '=';
    case ASSIGNMENT_MARK_COLON:
        return character == ':';
    case ASSIGNMENT_MARK_EITHER:
        return character == '=' || character == ':';
    }
    return false;
}

//! For each kind of span the scanner can be in, the ASCII characters that, met there, change no
//! span and end no line: outside any span, inside double quotes, inside single quotes, inside a
//! comment
enum PLAIN_TABLE { PLAIN_OUTSIDE = 0, PLAIN_DOUBLE_QUOTES, PLAIN_SINGLE_QUOTES, PLAIN_COMMENT };

//! Indexed by byte; no character from 128 up is plain
constexpr auto PlainCharacters = [] {
    // The braces set every entry to false and the loop ends at 127, so bytes from 128 up stay
    // false. That also keeps the line ends 0x85, 0x2028 and 0x2029 out of a run, although endsLine
    // tests just 10 to 13.
    std::array<std::array<bool, 256>, 4> plain{};
    for (size_t character = 0; character < 128; ++character) {
        const bool endsLine = character >= 10 && character <= 13;
        plain[PLAIN_OUTSIDE][character] = !endsLine && character != '"' && character != '\'' &&
                                          character != '/' && character != '\\';
        // Inside quotes only their own quote and an escape count; a comment marker does not
        plain[PLAIN_DOUBLE_QUOTES][character] = !endsLine && character != '"' && character != '\\';
        plain[PLAIN_SINGLE_QUOTES][character] = !endsLine && character != '\'' && character != '\\';
        // Inside comments a slash can open or close one; quotes and escapes do nothing
        plain[PLAIN_COMMENT][character] = !endsLine && character != '/';
    }
    return plain;
}();

//! A character that an escape can take in a run: ASCII and no line end
bool IsEscapableInRun(unsigned char character) {
    // A line end has to go through a single move, because the bulk moves of the sources advance
    // the character count but not the line count.
    return character < 128 && !(character >= 10 && character <= 13);
}

} // namespace

StringIterator::StringIterator() : StringIterator(std::string()) {}

StringIterator::StringIterator(std::unique_ptr<StringDataIterator>&& iterator) {
    ReInit(std::move(iterator));
}

StringIterator::StringIterator(const std::string& text) {
    ReInit(text);
}

StringIterator::StringIterator(const std::wstring& text) {
    ReInit(text);
}

// Unlike the reference overloads, this one scans the caller's string in place: the string must
// outlive the scan and keep its length, which the source fixes when it is built. A null pointer is
// an empty text.
StringIterator::StringIterator(const std::string* text) {
    ReInit(text);
}

StringIterator::StringIterator(const std::wstring* text) {
    ReInit(text);
}

StringIterator::~StringIterator() = default;

// A null source is replaced by an empty text, so that DataIterator can be dereferenced without a
// check everywhere else.
void StringIterator::ReInit(std::unique_ptr<StringDataIterator>&& iterator) {
    _Install(iterator ? std::move(iterator)
                      : std::make_unique<StringClassDataIterator<std::string>>(std::string()));
}

void StringIterator::ReInit(const std::string& text) {
    _Install(std::make_unique<StringClassDataIterator<std::string>>(text));
}

void StringIterator::ReInit(const std::wstring& text) {
    _Install(std::make_unique<StringClassDataIterator<std::wstring>>(text));
}

void StringIterator::ReInit(const std::string* text) {
    _Install(std::make_unique<StringClassPointerIterator<std::string>>(text));
}

void StringIterator::ReInit(const std::wstring* text) {
    _Install(std::make_unique<StringClassPointerIterator<std::wstring>>(text));
}

void StringIterator::_Install(std::unique_ptr<StringDataIterator>&& iterator) {
    DataIterator = std::move(iterator);

    // Only the exact kinds: a derived source may step differently
    StringSource = nullptr;
    // At most one of the two pointers is set below. With a wide string or a foreign source both
    // stay null, and _MoveOverPlainRun then takes nothing and leaves the work to single moves.
    Utf8Source = nullptr;
    // Through a reference to a polymorphic class, typeid gives the type of the object itself, not
    // StringDataIterator.
    const StringDataIterator& source = *DataIterator;
    const std::type_info& kind = typeid(source);
    if (kind == typeid(StringClassPointerIterator<std::string>) ||
        kind == typeid(StringClassDataIterator<std::string>)) {
        StringSource = static_cast<StringClassPointerIterator<std::string>*>(DataIterator.get());
    } else if (kind == typeid(UTF8PointerDataIterator) || kind == typeid(UTF8DataIterator)) {
        Utf8Source = static_cast<UTF8PointerDataIterator*>(DataIterator.get());
    }

    // The old text's state has to go before _HandleSpecialCharacters runs: a leftover escape would
    // make it return at once, and a stored character would belong to the previous source.
    CurrentFlags = 0;
    CurrentCharacter = -1;
    CurrentStored = false;

    // The first character is never moved onto, so what it opens is applied here, once
    if (!IsAtEnd())
        _HandleSpecialCharacters();
}

// ------------------------------------ //
// Characters and moving

int StringIterator::_ReadCharacter(size_t forward) {
    // The current character is kept in CurrentCharacter, while a look further ahead is handed back
    // without touching it. A failed read is stored as well, as -1.
    if (forward == 0) {
        if (!DataIterator->GetNextCharCode(CurrentCharacter, 0))
            CurrentCharacter = -1;
        CurrentStored = true;
        return CurrentCharacter;
    }

    int character = -1;
    if (!DataIterator->GetNextCharCode(character, forward))
        return -1;
    return character;
}

// Gives 0 when nothing precedes the current character, where _ReadCharacter gives -1 for a missing
// one.
int StringIterator::GetPreviousCharacter() {
    int character = 0;
    if (!DataIterator->GetPreviousCharacter(character))
        return 0;
    return character;
}

// Both characters are read before the first move, since afterwards offset 0 means another
// character. CR LF takes two moves and ends on the character after the LF; a lone CR or LF takes
// one.
void StringIterator::SkipLineEnd() {
    const int current = PeekCharacter(0);
    const int next = PeekCharacter(1);

    MoveToNext();
    if (current == '\r' && next == '\n')
        MoveToNext();
}

// An escaped line end does not count, so a backslash before an LF joins the two lines for the
// steps that stop at line ends. Quotes make no difference here.
bool StringIterator::IsAtNewLine() {
    return !(CurrentFlags & SCAN_STATE_ESCAPE) &&
           StringDataIterator::IsLineTerminator(PeekCharacter(0));
}

// ------------------------------------ //
// Scan state

void StringIterator::_ClearEndedSpans() {
    // An escape lasts for two characters. On the backslash just SCAN_STATE_ESCAPE is set; the next
    // call, for the character after it, adds SCAN_STATE_ESCAPED_CHARACTER; the call after that
    // removes both.
    if (CurrentFlags & SCAN_STATE_ESCAPE) {
        if (CurrentFlags & SCAN_STATE_ESCAPED_CHARACTER) {
            CurrentFlags &= ~(SCAN_STATE_ESCAPE | SCAN_STATE_ESCAPED_CHARACTER);
        } else {
            CurrentFlags |= SCAN_STATE_ESCAPED_CHARACTER;
        }
    }

    // The closing quote itself still counts as quoted: it was marked as ending when it became
    // current, and the span is dropped one call later. The shared SCAN_STATE_IN_QUOTES flag can be
    // judged only after both kinds were cleared.
    if (CurrentFlags & SCAN_STATE_DOUBLE_QUOTES_ENDING)
        CurrentFlags &= ~(SCAN_STATE_DOUBLE_QUOTES_ENDING | SCAN_STATE_IN_DOUBLE_QUOTES);
    if (CurrentFlags & SCAN_STATE_SINGLE_QUOTES_ENDING)
        CurrentFlags &= ~(SCAN_STATE_SINGLE_QUOTES_ENDING | SCAN_STATE_IN_SINGLE_QUOTES);
    if (!(CurrentFlags & (SCAN_STATE_IN_DOUBLE_QUOTES | SCAN_STATE_IN_SINGLE_QUOTES)))
        CurrentFlags &= ~SCAN_STATE_IN_QUOTES;

    // The same delay keeps the line end of a line comment, and the closing slash of a block
    // comment, inside the comment.
    if (CurrentFlags & SCAN_STATE_LINE_COMMENT_ENDING)
        CurrentFlags &= ~(SCAN_STATE_LINE_COMMENT_ENDING | SCAN_STATE_IN_LINE_COMMENT);
    if (CurrentFlags & SCAN_STATE_BLOCK_COMMENT_ENDING)
        CurrentFlags &= ~(SCAN_STATE_BLOCK_COMMENT_ENDING | SCAN_STATE_IN_BLOCK_COMMENT);
    if (!(CurrentFlags & (SCAN_STATE_IN_LINE_COMMENT | SCAN_STATE_IN_BLOCK_COMMENT)))
        CurrentFlags &= ~SCAN_STATE_IN_COMMENT;
}

// Expects the flags of the previous character to be cleared already. If an ending quote were still
// marked as open, a quote right after it would be taken for another closing one.
void StringIterator::_HandleSpecialCharacters() {
    // An escaped character is never special
    if (CurrentFlags & SCAN_STATE_ESCAPE)
        return;

    const int current = PeekCharacter(0);
    switch (current) {
    case '"':
        if (CurrentFlags & SCAN_STATE_IN_COMMENT)
            break;
        // A quote closes a span of its own kind, opens one outside quotes, and is plain text
        // inside the other kind: in "it's" the apostrophe changes nothing.
        if (CurrentFlags & SCAN_STATE_IN_DOUBLE_QUOTES) {
            CurrentFlags |= SCAN_STATE_DOUBLE_QUOTES_ENDING;
        } else if (!(CurrentFlags & SCAN_STATE_IN_SINGLE_QUOTES)) {
            CurrentFlags |= SCAN_STATE_IN_QUOTES | SCAN_STATE_IN_DOUBLE_QUOTES;
        }
        break;
    case '\'':
        if (CurrentFlags & SCAN_STATE_IN_COMMENT)
            break;
        if (CurrentFlags & SCAN_STATE_IN_SINGLE_QUOTES) {
            CurrentFlags |= SCAN_STATE_SINGLE_QUOTES_ENDING;
        } else if (!(CurrentFlags & SCAN_STATE_IN_DOUBLE_QUOTES)) {
            CurrentFlags |= SCAN_STATE_IN_QUOTES | SCAN_STATE_IN_SINGLE_QUOTES;
        }
        break;
    case '/': {
        // Inside quotes a slash is text, so "a//b" opens no comment.
        if (CurrentFlags & SCAN_STATE_IN_QUOTES)
            break;
        const int next = PeekCharacter(1);
        if (next == '/') {
            if (!(CurrentFlags & SCAN_STATE_IN_LINE_COMMENT))
                CurrentFlags |= SCAN_STATE_IN_COMMENT | SCAN_STATE_IN_LINE_COMMENT;
        } else if (next == '*') {
            if (!(CurrentFlags & SCAN_STATE_IN_BLOCK_COMMENT))
                CurrentFlags |= SCAN_STATE_IN_COMMENT | SCAN_STATE_IN_BLOCK_COMMENT;
        } else if ((CurrentFlags & SCAN_STATE_IN_BLOCK_COMMENT) && GetPreviousCharacter() == '*') {
            CurrentFlags |= SCAN_STATE_BLOCK_COMMENT_ENDING;
        }
        break;
    }
    case '\\':
        // In a comment a backslash is text. Elsewhere, quotes included, it shields the next
        // character, so the middle quote in "a\"b" does not close the text.
        if (!(CurrentFlags & SCAN_STATE_IN_COMMENT))
            CurrentFlags |= SCAN_STATE_ESCAPE;
        break;
    default:
        break;
    }

    if ((CurrentFlags & SCAN_STATE_IN_LINE_COMMENT) && IsAtNewLine())
        CurrentFlags |= SCAN_STATE_LINE_COMMENT_ENDING;
}

// ------------------------------------ //
// Walks

template <class Also>
size_t StringIterator::_MoveOverPlainRun(Also also) {
    // Takes as many characters after the current one as can be passed without a change of state,
    // makes the last of them current and returns their number. The jump bypasses _ClearEndedSpans
    // and _HandleSpecialCharacters, so a state in TransientFlags leaves the next character to a
    // single move. The filter also must accept just characters for which the caller's step
    // function would do nothing, or nothing the caller does not make up for afterwards.
    if (!CurrentStored || (CurrentFlags & TransientFlags))
        return 0;

    std::string_view ahead;
    if (StringSource) {
        ahead = StringSource->ElementsAfterCurrent();
    } else if (Utf8Source) {
        ahead = Utf8Source->BytesAfterCurrent();
    } else {
        return 0;
    }

    // Comments are tested first because quotes have no meaning in them; the table has to match the
    // span that the current character is in.
    PLAIN_TABLE table = PLAIN_OUTSIDE;
    if (CurrentFlags & SCAN_STATE_IN_COMMENT) {
        table = PLAIN_COMMENT;
    } else if (CurrentFlags & SCAN_STATE_IN_DOUBLE_QUOTES) {
        table = PLAIN_DOUBLE_QUOTES;
    } else if (CurrentFlags & SCAN_STATE_IN_SINGLE_QUOTES) {
        table = PLAIN_SINGLE_QUOTES;
    }
    const std::array<bool, 256>& plainHere = PlainCharacters[table];
    const auto plain = [&](size_t at) {
        const auto character = static_cast<unsigned char>(ahead[at]);
        return plainHere[character] && also(character);
    };
    // Outside comments a backslash escapes the next character
    const bool escapes = table != PLAIN_COMMENT && also('\\');

    size_t taken = 0;
    uint32_t escapeOnLast = 0;
    while (taken < ahead.size()) {
        if (plain(taken)) {
            ++taken;
            continue;
        }
        // A backslash that is the last element ahead is left to a single move, as there is nothing
        // after it to judge. The same goes for one whose escaped character is a line end, is not
        // ASCII or fails the filter: the run stops before the backslash.
        if (escapes && ahead[taken] == '\\' && taken + 1 < ahead.size()) {
            const auto escaped = static_cast<unsigned char>(ahead[taken + 1]);
            if (IsEscapableInRun(escaped) && also(escaped)) {
                taken += 2;
                // A plain character after the escaped one leaves the spans as they were;
                // else the run stops on the escaped character
                if (taken < ahead.size() && plain(taken)) {
                    // With a\"b" ahead inside double quotes, a makes 1, the escaped quote 3 and b
                    // 4; the closing quote then stops the run on b. Without the b, the run stops
                    // at 3, on the escaped quote.
                    ++taken;
                    continue;
                }
                escapeOnLast = SCAN_STATE_ESCAPE | SCAN_STATE_ESCAPED_CHARACTER;
            }
        }
        break;
    }
    if (taken == 0)
        return 0;

    if (StringSource) {
        StringSource->MoveOverElements(taken, CurrentCharacter);
    } else {
        Utf8Source->MoveOverAscii(taken, CurrentCharacter);
    }
    // The run ended on an escaped character, so the flags are set as two single moves would have
    // left them. Without them that character, a quote for example, would look unescaped to the
    // step function.
    CurrentFlags |= escapeOnLast;
    return taken;
}

//! Any character
constexpr auto AnyCharacter = [](int) { return true; };

// No run is tried before the text starts, since the opening quote has to be seen by the step
// function, nor once its end is found, since the walk must stop on the very next character.
StringIterator::QuotedRecord StringIterator::_WalkQuotedString(QUOTE_KIND kind, int options) {
    QuotedRecord record;
    WalkCharacters([&] {
        if (!_FindQuotedStringCallback(record, kind, options))
            return false;
        // Inside the text only a quote or a line end can end it
        if (record.StartFound && !record.EndFound && (CurrentFlags & SCAN_STATE_IN_QUOTES))
            _MoveOverPlainRun(AnyCharacter);
        return true;
    });
    return record;
}

StringIterator::NumberRecord StringIterator::_WalkNumber(DECIMAL_MARK mark, int options) {
    NumberRecord record;
    // Signs and decimal marks are left out because the step function has to judge them. In 12.5
    // with a dot as mark, the step takes 1 and the run 2, then the step takes the dot and the run
    // 5, which makes Accepted 4.
    const auto isDigit = [](int character) { return character >= '0' && character <= '9'; };
    WalkCharacters([&] {
        if (!_FindNumberCallback(record, mark, options))
            return false;
        // Every further digit is accepted
        if (record.StartFound && !_IsInSkippedComment(options))
            record.Accepted += static_cast<int>(_MoveOverPlainRun(isDigit));
        return true;
    });
    return record;
}

StringIterator::TokenRecord StringIterator::_WalkCharacterRun(int runbreak, int options) {
    TokenRecord record;
    WalkCharacters([&] { return _FindCharacterSequenceCallback(record, runbreak, options); });
    return record;
}

StringIterator::AssignmentRecord StringIterator::_WalkUntilAssignment(ASSIGNMENT_MARK mark,
                                                                      int options) {
    AssignmentRecord record;
    // The marks that end the name, looked up once
    const int firstMark = mark == ASSIGNMENT_MARK_COLON ? ':' : '=';
    // With a single kind of mark both variables hold the same character; for
    // ASSIGNMENT_MARK_EITHER they are the equals sign and the colon.
    const int secondMark = mark == ASSIGNMENT_MARK_EQUALS ? '=' : ':';
    // Blanks end the run too, so that CheckUntilEquality sees them and the name's end is not
    // carried over trailing ones.
    const auto inName = [firstMark, secondMark](int character) {
        return character > 32 && character != firstMark && character != secondMark;
    };
    // For "abc =" the step on a sets the start to 0, the run moves to c at 2 and the end becomes
    // 1, just as single moves would leave it. EndAfterCurrent stays set, so the step on the blank
    // at 3 corrects the end to 2.
    WalkCharacters([&] {
        if (!CheckUntilEquality(record, mark, options))
            return false;
        // Each further character of the name moves the name's end to the character before it
        if (record.EndAfterCurrent && _MoveOverPlainRun(inName))
            _EndBeforeHere(record);
        return true;
    });
    return record;
}

StringIterator::UntilCharacterRecord StringIterator::_WalkUntilCharacter(int character,
                                                                         int options) {
    UntilCharacterRecord record;
    // The filter knows nothing of quotes: a quoted target stops the run as well, and the step
    // function then passes over it.
    const auto notTarget = [character](int other) { return other != character; };
    WalkCharacters([&] {
        if (!_FindUntilCharacterCallback(record, character, options))
            return false;
        if (record.StartFound)
            _MoveOverPlainRun(notTarget);
        return true;
    });
    return record;
}

StringIterator::TokenRecord StringIterator::_WalkUntilLineEnd() {
    TokenRecord record;
    WalkCharacters([&] {
        if (!_FindUntilLineEndCallback(record))
            return false;
        _MoveOverPlainRun(AnyCharacter);
        return true;
    });
    return record;
}

StringIterator::SequenceRecord StringIterator::_WalkUntilSequence(const std::string& sequence,
                                                                  int options) {
    SequenceRecord record;
    WalkCharacters([&] { return _FindUntilSequenceCallback(record, sequence, options); });
    return record;
}

StringIterator::BracketRecord StringIterator::_WalkBracketed(int open, int close, int options) {
    BracketRecord record;
    WalkCharacters([&] { return _FindBracketedCallback(record, open, close, options); });
    return record;
}

// Ends on the first character that is not to be skipped and leaves it current, or after the line
// end when the options stop there.
void StringIterator::_WalkSkipping(int character, bool blanks, int options) {
    WalkCharacters([&] {
        if (!_SkipCharacterCallback(character, blanks, options))
            return false;
        // Inside a skipped comment only a line end or a comment's end can stop the walk
        if (_IsInSkippedComment(options))
            _MoveOverPlainRun(AnyCharacter);
        return true;
    });
}

// ------------------------------------ //
// Step helpers

bool StringIterator::_IsAtLineEndToStop(int options) {
    return (options & SCAN_OPTION_STOP_AT_LINE_END) && IsAtNewLine();
}

bool StringIterator::_IsInSkippedComment(int options) const {
    // The delimiters count as part of the comment: the flag is set on the opening slash and is
    // dropped only after the closing slash or the line end.
    return (options & SCAN_OPTION_SKIP_COMMENTS) && (CurrentFlags & SCAN_STATE_IN_COMMENT);
}

bool StringIterator::_StoppedAtLineEnd(TokenRecord& record, int options) {
    if (!_IsAtLineEndToStop(options))
        return false;
    // The end has to be taken before SkipLineEnd changes the position. For "ab" and an LF, the end
    // is 1 and the scan goes on at 3.
    if (record.StartFound)
        _EndBeforeHere(record);
    SkipLineEnd();
    return true;
}

// Finishes an end that the previous step left open. A character can take several units, so its
// last one is known only from the position after it: a two-byte character at 3 is followed by
// position 5, which gives the end 4.
void StringIterator::_ResolvePendingEnd(TokenRecord& record) const {
    if (!record.EndAfterCurrent)
        return;
    record.EndAfterCurrent = false;
    _EndBeforeHere(record);
}

// Later calls change nothing, so a step function can call this for each character it accepts.
void StringIterator::_StartHere(TokenRecord& record) const {
    if (record.StartFound)
        return;
    record.StartFound = true;
    record.Start = CurrentPosition();
}

void StringIterator::_EndBeforeHere(TokenRecord& record) const {
    // The last unit of the previous character, so that a cut holds whole characters
    record.EndFound = true;
    // The end is inclusive, as ReturnSubString expects. The callers must have passed at least one
    // character, or the subtraction would wrap at position 0.
    record.End = CurrentPosition() - 1;
}

// ------------------------------------ //
// Step functions

bool StringIterator::_FindQuotedStringCallback(QuotedRecord& record, QUOTE_KIND kind, int options) {
    if (_IsAtLineEndToStop(options)) {
        // An unclosed text ends with its line
        if (record.StartFound && !record.EndFound)
            _EndBeforeHere(record);
        SkipLineEnd();
        return false;
    }

    // On the character after the closing quote, even when it opens the next quoted text
    if (record.EndFound || record.EmptyQuotes)
        return false;

    // For one kind of quote, text in the other kind counts as being outside and is passed over.
    // Any other value of kind accepts both.
    uint32_t span = SCAN_STATE_IN_QUOTES;
    if (kind == QUOTE_KIND_DOUBLE) {
        span = SCAN_STATE_IN_DOUBLE_QUOTES;
    } else if (kind == QUOTE_KIND_SINGLE) {
        span = SCAN_STATE_IN_SINGLE_QUOTES;
    }

    // Before the opening quote
    if (!(CurrentFlags & span))
        return true;

    const int current = PeekCharacter(0);
    // Compares the character with the quote of the span it is in, so the other kind of quote falls
    // through and becomes part of the text.
    const bool spanQuote = ((CurrentFlags & SCAN_STATE_IN_DOUBLE_QUOTES) && current == '"') ||
                           ((CurrentFlags & SCAN_STATE_IN_SINGLE_QUOTES) && current == '\'');

    if (spanQuote && !(CurrentFlags & SCAN_STATE_ESCAPE)) {
        if (CurrentFlags & (SCAN_STATE_DOUBLE_QUOTES_ENDING | SCAN_STATE_SINGLE_QUOTES_ENDING)) {
            // The walk does not stop here but one character later, which leaves the scan behind
            // the closing quote. A closing quote with neither a text nor an opening quote before
            // it belongs to a span the walk began at the end of, and the search goes on.
            if (record.StartFound) {
                _EndBeforeHere(record);
            } else if (record.OpeningQuoteSeen) {
                record.EmptyQuotes = true;
            }
        } else {
            record.OpeningQuoteSeen = true;
        }
        return true;
    }

    // Also reached when the walk began inside a quoted text; the text then starts at the current
    // character.
    _StartHere(record);
    return true;
}

bool StringIterator::_FindNumberCallback(NumberRecord& record, DECIMAL_MARK mark, int options) {
    if (_StoppedAtLineEnd(record, options))
        return false;

    bool accepted = false;
    if (!_IsInSkippedComment(options)) {
        const int current = PeekCharacter(0);
        if (current >= '0' && current <= '9') {
            accepted = true;
        } else if (current == '+' || current == '-') {
            // A sign can only come first: in 1-2 the number ends before the hyphen.
            accepted = record.Accepted == 0 && !record.SignSeen;
            record.SignSeen = true;
        } else if (IsDecimalMark(current, mark)) {
            // A mark needs something accepted before it and is taken once. With a dot as mark, .5
            // starts at the 5, and 1.2.3 ends before the second dot with the end at 2.
            accepted = !record.DecimalMarkSeen && record.Accepted > 0;
            record.DecimalMarkSeen = record.DecimalMarkSeen || accepted;
        }
    }

    if (accepted) {
        ++record.Accepted;
        _StartHere(record);
        return true;
    }

    // The character that ended the number stays current, so the next walk begins with it.
    if (record.StartFound) {
        _EndBeforeHere(record);
        return false;
    }
    return true;
}

bool StringIterator::_FindCharacterSequenceCallback(TokenRecord& record, int runbreak,
                                                    int options) {
    if (_StoppedAtLineEnd(record, options))
        return false;

    // Stays true in a skipped comment, so a comment ends a run just as a breaking character does.
    bool breaks = true;
    if (!_IsInSkippedComment(options)) {
        const int current = PeekCharacter(0);
        const bool inQuotes = CurrentFlags & SCAN_STATE_IN_QUOTES;
        breaks = false;

        // Several bits of runbreak can be set together, and one match is enough. Quotes protect
        // blanks and punctuation from breaking a run, but with RUN_BREAK_NOT_ALPHANUMERIC
        // everything quoted breaks it.
        if ((runbreak & (RUN_BREAK_SPACE | RUN_BREAK_WHITESPACE)) && !inQuotes && current <= 32)
            breaks = true;
        if ((runbreak & RUN_BREAK_NOT_ALPHANUMERIC) && (inQuotes || !IsASCIIAlphanumeric(current)))
            breaks = true;
        // The escape flag is already set on the backslash itself, so neither it nor the character
        // it escapes breaks the run here.
        if ((runbreak & RUN_BREAK_SPECIAL) && !inQuotes && !(CurrentFlags & SCAN_STATE_ESCAPE) &&
            IsSpecialCharacter(current))
            breaks = true;
    }

    if (!breaks) {
        _StartHere(record);
        return true;
    }

    // Leading breaking characters are passed over
    if (!record.StartFound)
        return true;

    _EndBeforeHere(record);
    return false;
}

bool StringIterator::CheckUntilEquality(AssignmentRecord& record, ASSIGNMENT_MARK mark,
                                        int options) {
    // Has to come first: the position is now just past the last character of the name, and
    // SkipLineEnd below would lose it.
    _ResolvePendingEnd(record);

    if (_IsAtLineEndToStop(options)) {
        SkipLineEnd();
        return false;
    }

    const bool skipped = _IsInSkippedComment(options);
    const int current = PeekCharacter(0);

    // A run of marks is passed as a whole, so for "a == b" the walk stops on the blank after the
    // second mark.
    if (!skipped && IsAssignmentMark(current, mark) && !(CurrentFlags & SCAN_STATE_ESCAPE)) {
        record.MarkFound = true;
        return true;
    }

    // On the first character after the run of marks
    if (record.MarkFound)
        return false;

    if (skipped || current <= 32)
        return true;

    // The name ends with the last character that is not blank
    _StartHere(record);
    // Set again for each further character, so blanks inside a name are kept and trailing ones are
    // not: "a b =" gives 0 to 2.
    record.EndAfterCurrent = true;
    return true;
}

bool StringIterator::_FindUntilCharacterCallback(UntilCharacterRecord& record, int character,
                                                 int options) {
    if (_StoppedAtLineEnd(record, options)) {
        // Tells the caller that the text was ended by its line and not by the character it looked
        // for.
        record.StoppedAtLineEnd = true;
        return false;
    }

    const bool isTarget = !(CurrentFlags & (SCAN_STATE_IN_QUOTES | SCAN_STATE_ESCAPE)) &&
                          !_IsInSkippedComment(options) && PeekCharacter(0) == character;

    if (!isTarget) {
        _StartHere(record);
        return true;
    }

    // The character before any other is passed over
    if (!record.StartFound)
        return true;

    record.Found = true;
    _EndBeforeHere(record);
    return false;
}

bool StringIterator::_FindUntilLineEndCallback(TokenRecord& record) {
    // A line end counts only after the start was set, so one on which the walk begins becomes the
    // first character of the text.
    if (record.StartFound && IsAtNewLine()) {
        _EndBeforeHere(record);
        SkipLineEnd();
        return false;
    }

    _StartHere(record);
    return true;
}

bool StringIterator::_FindUntilSequenceCallback(SequenceRecord& record, const std::string& sequence,
                                                int options) {
    // Fixes the end before the current character is compared. When it begins the sequence, the end
    // already lies just before it: for "ab--" and the sequence "--" it is 1 and stays there while
    // the second hyphen matches.
    _ResolvePendingEnd(record);

    if (_StoppedAtLineEnd(record, options))
        return false;

    // The cast is needed because sources deliver bytes as 0 to 255, while a plain char can be
    // negative.
    if (!(CurrentFlags & SCAN_STATE_IN_QUOTES) && !_IsInSkippedComment(options) &&
        PeekCharacter(0) == static_cast<unsigned char>(sequence[record.Matched])) {
        ++record.Matched;
        // Stops on the last character of the sequence
        return record.Matched < sequence.size();
    }

    // The character that broke a partial match is not compared with the start again
    record.Matched = 0;
    // After a broken match the end is moved on again, so the characters that had matched become
    // part of the text: in "a-b" the hyphen is kept when "--" is sought.
    _StartHere(record);
    record.EndAfterCurrent = true;
    return true;
}

bool StringIterator::_FindBracketedCallback(BracketRecord& record, int open, int close,
                                            int options) {
    if (!(CurrentFlags & (SCAN_STATE_ESCAPE | SCAN_STATE_IN_QUOTES))) {
        // Unlike _StoppedAtLineEnd, this sets no end and leaves the line end as the current
        // character.
        if (_IsAtLineEndToStop(options))
            return false;

        const int current = PeekCharacter(0);
        if (current == open) {
            // The outermost opening character is not taken
            if (record.Depth++ < 1)
                return true;
        } else if (current == close) {
            // Only the closing character of the outermost pair ends the text. In "(a(b)c)" the
            // depth goes 1, 2, 1, 0, giving 1 to 5. For "()" an end is recorded without a start.
            if (record.Depth-- == 1) {
                _EndBeforeHere(record);
                return false;
            }
        }
    }

    if (!record.StartFound && record.Depth >= 1)
        _StartHere(record);
    return true;
}

bool StringIterator::_SkipCharacterCallback(int character, bool blanks, int options) {
    if (_IsAtLineEndToStop(options)) {
        SkipLineEnd();
        return false;
    }

    if (_IsInSkippedComment(options))
        return true;

    // Also on an opening quote
    if (CurrentFlags & SCAN_STATE_IN_QUOTES)
        return false;

    const int current = PeekCharacter(0);
    // Control characters count as blanks, and so do line ends from 10 to 13 when the options do
    // not stop there.
    return (blanks && current <= 32) || current == character;
}

} // namespace Korvanesh
