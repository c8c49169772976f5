/*
 * Holds a name with an ordered list of values and turns it to and from packets and statement text
 * such as "name = [1, 2];". The list owns its values through raw pointers, so whatever replaces or
 * drops a value also deletes it, and an entry may be null where a slot was never filled. Text
 * comes in through ProcessDataDump, which cuts a dump into statements; the line constructor splits
 * each into name and value text, and ConstructValuesForObject reads that as one value or a
 * bracketed list. ToText goes the other way and picks forms that the reader takes for the same
 * value.
 */
#include "Common/DataStoring/NamedVariableList.h"

#include "Common/DataStoring/PacketFields.h"
#include "Common/Exceptions.h"
#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace Korvanesh {
namespace {

//! Deeper nesting is refused before it can exhaust the stack
constexpr int MAX_LIST_DEPTH = 64;

using OwnedValues = std::vector<std::unique_ptr<VariableBlock>>;

// Null entries are fine here, as deleting null does nothing. The vector is cleared so that a later
// call or the destructor does not delete the same values again.
void DeleteAll(std::vector<VariableBlock*>& values) {
    for (VariableBlock* value : values)
        delete value;
    values.clear();
}

// Hands the values over to a vector of raw pointers. The room is reserved first: push_back then
// cannot throw in the loop, where a released value would have no owner.
void AppendReleased(std::vector<VariableBlock*>& target, OwnedValues& values) {
    target.reserve(target.size() + values.size());
    for (auto& value : values)
        target.push_back(value.release());
    values.clear();
}

// A null entry and an empty holder count as the same type, so callers need not tell them apart.
int TypeOf(const VariableBlock* value) {
    if (!value || !value->IsValid())
        return DATABLOCK_TYPE_EMPTY;
    return value->GetBlock()->Type;
}

// Gives the index of the first byte above 32, or the size of the text when there is none. The cast
// keeps UTF-8 bytes above 127 from comparing as negative and passing for blanks.
size_t SkipLeadingBlanks(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32)
        ++start;
    return start;
}

//! True when the text holds nothing but blanks and comments
bool IsBlankOrComment(const std::string& text) {
    StringIterator itr(&text);
    itr.SkipBlanks(SCAN_OPTION_SKIP_COMMENTS);
    return itr.IsAtEnd();
}

// ------------------------------------ //
// Value texts as the reader reads them back

//! Escapes what would end or change a double-quoted text: every double quote, and a backslash
//! that is followed by a double quote, another backslash or the end of the text. Other
//! backslashes are written as they are, so texts without such characters are written unchanged.
std::string QuotedText(const std::string& text) {
    // Two backslashes and an n become three backslashes and an n: the first is doubled because a
    // backslash follows it, the second is not because an n does. The reader turns the first pair
    // back into one and leaves the third alone.
    std::string result = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char character = text[i];
        if (character == '"') {
            result += "\\\"";
        } else if (character == '\\' &&
                   (i + 1 == text.size() || text[i + 1] == '"' || text[i + 1] == '\\')) {
            // A backslash at the end of the text has to be doubled too, or it would escape the
            // closing quote.
            result += "\\\\";
        } else {
            result.push_back(character);
        }
    }
    result.push_back('"');
    return result;
}

//! The shortest fixed-point text that reads back as the same value, or "nan", "inf", "-inf"
template <class Floating>
std::string ShortestFixed(Floating value) {
    // Long enough for the largest and the smallest double in fixed notation
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

// Counts the characters after the point, so "0.25" gives 2 and a text without a point gives 0.
size_t DigitsAfterPoint(const std::string& text) {
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : text.size() - point - 1;
}

//! At least seven digits after the point, so that the reader takes it for a double
std::string DoubleText(double value) {
    std::string text = ShortestFixed(value);
    if (!std::isfinite(value))
        return text;
    if (text.find('.') == std::string::npos)
        text += '.';
    // 0.5 becomes "0.5000000": one digit is there and six zeros are added. 3 has become "3." by
    // now and gets seven. The min keeps the unsigned subtraction from wrapping when there are more
    // than seven digits.
    text.append(7 - std::min<size_t>(7, DigitsAfterPoint(text)), '0');
    return text;
}

//! A point and at most six digits after it, so that the reader takes it for a float; a float
//! that needs more digits is written as a double of the same value
std::string FloatText(float value) {
    std::string text = ShortestFixed(value);
    if (!std::isfinite(value))
        return text;
    if (text.find('.') == std::string::npos)
        return text + ".0";
    // 0.25 stays "0.25", but the float nearest to 0.0000001 needs seven digits. It is widened to a
    // double, which is exact, and written with the digits that the double needs.
    if (DigitsAfterPoint(text) > 6)
        return DoubleText(value);
    return text;
}

// Gives the text of one value for a statement. A null entry or an empty holder has no text and
// throws InvalidType, so the block is known to exist in the switch. Chars and wide strings are
// written as quoted strings and therefore read back as strings.
std::string ValueText(const VariableBlock* value) {
    if (!value || !value->IsConvertibleToString())
        throw InvalidType("value cannot be cast to string");

    switch (value->GetBlock()->Type) {
    case DATABLOCK_TYPE_STRING:
    case DATABLOCK_TYPE_WSTRING:
    case DATABLOCK_TYPE_CHAR: {
        // A number too large for its kind was read as its text, and is written back as it was
        std::string text = value->ConvertToString();
        return IsNumberOutOfRange(text) ? text : QuotedText(text);
    }
    case DATABLOCK_TYPE_BOOL:
        return value->ConvertToBool() ? "true" : "false";
    case DATABLOCK_TYPE_FLOAT:
        return FloatText(value->ConvertToFloat());
    case DATABLOCK_TYPE_DOUBLE:
        return DoubleText(value->ConvertToDouble());
    // Of the value kinds only int is left here; its plain digits need no quotes or padding.
    default:
        return value->ConvertToString();
    }
}

//! One value from its text. A number too large for its kind is kept as written, which the
//! reporter (may be null) hears of.
std::unique_ptr<VariableBlock> ValueFromText(const std::string& text, LErrorReporter* reporter,
                                             const PredefinedValueMap* predefined) {
    // The range test looks at the text, not at the value: by now 99999999999 is a string like any
    // other.
    auto value = std::make_unique<VariableBlock>(text, predefined);
    if (reporter && IsNumberOutOfRange(text)) {
        reporter->Warning("NamedVariableList: the number " + OutsideTextForLog(text) +
                          " does not fit its type, it is kept as written");
    }
    return value;
}

} // namespace

// ------------------------------------ //
// Construction

NamedVariableList::NamedVariableList() = default;

NamedVariableList::NamedVariableList(const std::string& name) : Name(name) {}

NamedVariableList::NamedVariableList(const std::string& name, const VariableBlock& value)
    : Name(name) {
    Values.push_back(new VariableBlock(value));
}

// Takes ownership of the value. The unique_ptr deletes it if the vector cannot grow.
NamedVariableList::NamedVariableList(const std::string& name, VariableBlock* value) : Name(name) {
    PushValue(std::unique_ptr<VariableBlock>(value));
}

// Takes over the values and leaves the caller's vector empty, so that the caller does not delete
// them as well.
NamedVariableList::NamedVariableList(const std::string& name, std::vector<VariableBlock*>& values)
    : Values(std::move(values)), Name(name) {
    values.clear();
}

// The cast to a const reference picks the constructor that copies. Passing the pointer on would
// pick the one that takes ownership, while the script block stays with its holder. The block must
// not be null.
NamedVariableList::NamedVariableList(ScriptSafeVariableBlock* block)
    : NamedVariableList(block->GetName(), static_cast<const VariableBlock&>(*block)) {}

NamedVariableList::NamedVariableList(const NamedVariableList& other) : Name(other.Name) {
    // Straight into the list's own vector; what was copied before a failure is deleted, as no
    // destructor runs for a constructor that throws
    Values.reserve(other.Values.size());
    try {
        for (const VariableBlock* value : other.Values)
            Values.push_back(value ? new VariableBlock(*value) : nullptr);
    } catch (...) {
        _DeleteValues();
        throw;
    }
}

// The moved vector leaves the other list without values, so its destructor deletes nothing that
// now belongs here.
NamedVariableList::NamedVariableList(NamedVariableList&& other) noexcept
    : Values(std::move(other.Values)), Name(std::move(other.Name)) {}

NamedVariableList::NamedVariableList(sf::Packet& packet) {
    ReadFromPacket(packet);
}

// Reads the name, a count and that many values over the present content, reusing the blocks
// already there. On failure the list ends up without values, but the name may already have been
// replaced.
void NamedVariableList::ReadFromPacket(sf::Packet& packet) {
    sf::Int32 count = 0;
    packet >> Name >> count;
    // The count comes from outside, so a negative or oversized one is refused before any value is
    // touched by it.
    if (!packet || count < 0 || count > MAX_PACKET_VALUES) {
        _DeleteValues();
        throw InvalidArgument("invalid packet format");
    }

    const auto wanted = static_cast<size_t>(count);
    try {
        // With five values held and three in the packet, the last two are deleted and the first
        // three are read over.
        while (Values.size() > wanted) {
            delete Values.back();
            Values.pop_back();
        }
        for (VariableBlock*& value : Values) {
            if (value) {
                value->ReadFromPacket(packet);
            } else {
                // If this throws, the slot stays null, so the cleanup below deletes nothing twice.
                value = new VariableBlock(packet);
            }
        }
        // Not reserved by the count: the packet is outside input
        while (Values.size() < wanted)
            PushValue(std::make_unique<VariableBlock>(packet));
    } catch (...) {
        _DeleteValues();
        throw;
    }
}

NamedVariableList::NamedVariableList(const std::string& name, const std::string& valuestr,
                                     LErrorReporter* reporter, const PredefinedValueMap* predefined)
    : Name(name) {
    // A failed read leaves no values behind
    if (!ConstructValuesForObject(valuestr, reporter, predefined))
        throw InvalidArgument("invalid variable string, parsing failed");
}

NamedVariableList::NamedVariableList(const std::string& line, LErrorReporter* reporter,
                                     const PredefinedValueMap* predefined) {
    StringIterator itr(&line);

    // Comment lines before the name are not part of it
    itr.SkipBlanks(SCAN_OPTION_SKIP_COMMENTS);
    // Either assignment mark ends the name, which covers both styles that ToText writes.
    auto name = itr.ReadUntilAssignment(ASSIGNMENT_MARK_EITHER);
    if (!name || name->empty())
        throw InvalidArgument("invalid data on line (invalid name)");

    // The value text must start at its first character: ConstructValuesForObject knows a list by a
    // '[' right at the front.
    itr.SkipBlanks();
    // ProcessDataDump passes statements already cut before their ';', so the rest of the line is
    // accepted as well.
    auto valuestr = itr.ReadUntilCharacterOrRest(';');
    if (!valuestr || valuestr->empty())
        throw InvalidArgument("invalid data on line (no variable data)");

    Name = std::move(*name);
    // A failed read leaves no values behind
    if (!ConstructValuesForObject(*valuestr, reporter, predefined))
        throw InvalidArgument("invalid variable string, parsing failed");
}

NamedVariableList::~NamedVariableList() {
    _DeleteValues();
}

// The copy is made before the old values go, so a failure while cloning leaves this list as it
// was. After the swap the temporary holds no values to delete.
NamedVariableList& NamedVariableList::operator=(const NamedVariableList& other) {
    if (this == &other)
        return *this;
    NamedVariableList copy(other);
    _DeleteValues();
    Name = copy.Name;
    Values.swap(copy.Values);
    return *this;
}

// The old values are deleted before the swap, so the other list receives an empty vector and not
// values it would have to delete.
NamedVariableList& NamedVariableList::operator=(NamedVariableList&& other) noexcept {
    if (this == &other)
        return *this;
    _DeleteValues();
    Name = std::move(other.Name);
    Values.swap(other.Values);
    return *this;
}

// A null entry equals nothing, not even another null, and an empty holder behaves the same way. A
// list containing either is therefore unequal even to itself.
bool NamedVariableList::operator==(const NamedVariableList& other) const {
    if (Name != other.Name || Values.size() != other.Values.size())
        return false;
    for (size_t i = 0; i < Values.size(); ++i) {
        if (!Values[i] || !other.Values[i] || !(*Values[i] == *other.Values[i]))
            return false;
    }
    return true;
}

// ------------------------------------ //
// Values

VariableBlock& NamedVariableList::_ValueAt(size_t index) const {
    if (index >= Values.size() || !Values[index])
        throw InvalidArgument("NamedVariableList: no value at index " + std::to_string(index));
    return *Values[index];
}

VariableBlock& NamedVariableList::operator[](int index) {
    // Checked before the cast, which would turn -1 into a huge index.
    if (index < 0)
        throw InvalidArgument("NamedVariableList: negative value index");
    return _ValueAt(static_cast<size_t>(index));
}

VariableBlock& NamedVariableList::GetValue() {
    return _ValueAt(0);
}

VariableBlock& NamedVariableList::GetValue(size_t index) {
    return _ValueAt(index);
}

VariableBlock* NamedVariableList::GetValueDirect() const {
    return GetValueDirect(0);
}

// The unchecked counterpart of GetValue: null means either no such index or a null entry. The list
// still owns the block that is returned.
VariableBlock* NamedVariableList::GetValueDirect(size_t index) const {
    return index < Values.size() ? Values[index] : nullptr;
}

// Looks at the first value alone; GetCommonType is the one that compares them all. An empty list
// gives the no-common code here, whereas the overload with an index throws.
int NamedVariableList::GetVariableType() const {
    if (Values.empty())
        return DATABLOCK_TYPE_NO_COMMON;
    return TypeOf(Values.front());
}

int NamedVariableList::GetVariableType(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= Values.size())
        throw InvalidArgument("NamedVariableList: value index out of range");
    return TypeOf(Values[static_cast<size_t>(index)]);
}

// Gives the type shared by the whole list, or the no-common code for an empty or mixed list. Null
// entries and empty holders take part as the empty type, so an int next to a null is mixed.
int NamedVariableList::GetCommonType() const {
    if (Values.empty())
        return DATABLOCK_TYPE_NO_COMMON;
    const int type = TypeOf(Values.front());
    for (const VariableBlock* value : Values) {
        if (TypeOf(value) != type)
            return DATABLOCK_TYPE_NO_COMMON;
    }
    return type;
}

void NamedVariableList::PushValue(std::unique_ptr<VariableBlock>&& value) {
    // Stored first and released after: if push_back throws, the unique_ptr still owns the value.
    Values.push_back(value.get());
    value.release();
}

void NamedVariableList::SetValue(int index, const VariableBlock& value) {
    SetValue(index, new VariableBlock(value));
}

void NamedVariableList::SetValue(int index, VariableBlock* value) {
    // Owned from the first line on, so that a bad index or a failed resize deletes the value that
    // was handed over.
    std::unique_ptr<VariableBlock> owned(value);
    if (index < 0)
        throw InvalidArgument("NamedVariableList: negative value index");

    const auto slot = static_cast<size_t>(index);
    // Setting index 3 in a list of one value grows it to four entries, with null at 1 and 2 until
    // they are set.
    if (slot >= Values.size())
        Values.resize(slot + 1, nullptr);

    delete Values[slot];
    Values[slot] = owned.release();
}

// Takes ownership of the given values. The swap gives the caller the vector just emptied, so
// nothing is left there to delete.
void NamedVariableList::SetValue(std::vector<VariableBlock*>& values) {
    _DeleteValues();
    Values.swap(values);
}

void NamedVariableList::SetValue(const VariableBlock& value) {
    // Copied first: the value may be one of ours
    SetValue(new VariableBlock(value));
}

// Replaces the whole list with this one value and takes ownership of it. It must not be a block
// that the list already holds, as those are deleted before it is stored.
void NamedVariableList::SetValue(VariableBlock* value) {
    std::unique_ptr<VariableBlock> owned(value);
    _DeleteValues();
    PushValue(std::move(owned));
}

// Moves the donor's values to the receiver, whose own are deleted; the donor is left with none.
// The receiver keeps its name when the donor has an empty one, and the donor's name does not
// change.
void NamedVariableList::SwitchValues(NamedVariableList& receiver, NamedVariableList& donor) {
    if (&receiver == &donor)
        return;
    if (!donor.Name.empty())
        receiver.Name = donor.Name;
    receiver._DeleteValues();
    receiver.Values.swap(donor.Values);
}

void NamedVariableList::_DeleteValues() {
    DeleteAll(Values);
}

// ------------------------------------ //
// Packets

void NamedVariableList::AddDataToPacket(sf::Packet& packet) const {
    size_t count = Values.size();
    // ReadFromPacket refuses a larger count, so a longer list is cut to what the reading side
    // accepts.
    if (count > MAX_PACKET_VALUES) {
        Logger::Log().Error("NamedVariableList: AddToPacket: too many elements (sane maximum is "
                            "1000 values), got " +
                            std::to_string(count) + " values, truncated to first 1000");
        count = MAX_PACKET_VALUES;
    }

    PacketFields fields(packet);
    fields << Name << static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        if (Values[i]) {
            Values[i]->AddDataToPacket(fields);
        } else {
            // A null entry still has to fill its place, as the count was already written. It goes
            // out as an empty holder and comes back as one, not as null.
            VariableBlock().AddDataToPacket(fields);
        }
    }
    fields.Flush();
}

// ------------------------------------ //
// Text

bool NamedVariableList::IsWritableName(const std::string& name) {
    // The casts let names start or end with UTF-8 bytes above 127. Blanks inside a name are
    // allowed.
    if (name.empty() || static_cast<unsigned char>(name.front()) <= 32 ||
        static_cast<unsigned char>(name.back()) <= 32 || name.starts_with("\xEF\xBB\xBF"))
        return false;

    for (size_t i = 0; i < name.size(); ++i) {
        const char character = name[i];
        if (static_cast<unsigned char>(character) < 32 || character == 127 ||
            std::string_view("\"'\\=:;").find(character) != std::string_view::npos)
            return false;
        if (character == '/' && i + 1 < name.size() && (name[i + 1] == '/' || name[i + 1] == '*'))
            return false;
    }
    return true;
}

void NamedVariableList::RequireWritableName(const std::string& name) {
    if (!IsWritableName(name))
        throw InvalidArgument("the name \"" + name + "\" can't be written as a statement");
}

// Two ints 5 and 6 named Size give "Size = [5, 6];", or "Size = [[5], [6]];" with
// bracketeverything. A single 5 gives "Size = 5;" and no values give "Size = [ ];". A null or
// empty value throws InvalidType through ValueText.
std::string NamedVariableList::ToText(int style, bool bracketeverything) const {
    std::string text = Name + (style == 1 ? ": " : " = ");

    const bool enclosed = bracketeverything || Values.size() != 1;
    if (enclosed)
        text += '[';
    // Empty brackets would read back as one empty string; a blank inside reads as no values
    if (Values.empty())
        text += ' ';

    for (size_t i = 0; i < Values.size(); ++i) {
        if (i != 0)
            text += ", ";
        if (bracketeverything) {
            text += '[' + ValueText(Values[i]) + ']';
        } else {
            text += ValueText(Values[i]);
        }
    }

    text += enclosed ? "];" : ";";
    return text;
}

// Throws InvalidArgument for an empty text or a list that cannot be read, and returns false when a
// single value comes out invalid.
bool NamedVariableList::ConstructValuesForObject(const std::string& variablestr,
                                                 LErrorReporter* reporter,
                                                 const PredefinedValueMap* predefined) {
    if (variablestr.empty())
        throw InvalidArgument("invalid variable string, 0 length");

    if (variablestr.front() == '[') {
        StringIterator itr(&variablestr);
        // Filled apart from the list's own values, which are replaced only once the whole
        // expression has been read. A failed list leaves them as they were.
        std::vector<VariableBlock*> parsed;
        if (!_ParseList(parsed, itr.ReadBracketed('[', ']'), reporter, predefined, 1))
            throw InvalidArgument("NamedVariableList could not parse top level bracket expression");
        _DeleteValues();
        Values.swap(parsed);
        return true;
    }

    auto value = ValueFromText(variablestr, reporter, predefined);
    if (!value->IsValid()) {
        _DeleteValues();
        return false;
    }
    PushValue(std::move(value));
    return true;
}

// Appends the values of one bracket content to resultvalues as raw pointers that the caller then
// owns. Nesting is counted from this call, which is level 1.
bool NamedVariableList::RecursiveParseList(std::vector<VariableBlock*>& resultvalues,
                                           const std::optional<std::string>& expression,
                                           LErrorReporter* reporter,
                                           const PredefinedValueMap* predefined) {
    return _ParseList(resultvalues, expression, reporter, predefined, 1);
}

bool NamedVariableList::_ParseList(std::vector<VariableBlock*>& resultvalues,
                                   const std::optional<std::string>& expression,
                                   LErrorReporter* reporter, const PredefinedValueMap* predefined,
                                   int depth) {
    if (depth > MAX_LIST_DEPTH)
        throw InvalidArgument("NamedVariableList: lists nested too deeply");

    // No expression at all stands for a single empty string, unlike a blank one, which adds no
    // values.
    if (!expression) {
        resultvalues.push_back(new VariableBlock(new DataBlock<std::string>(std::string())));
        return true;
    }

    // Values collect here and move to resultvalues at the very end, so an early return or an
    // exception deletes them and appends nothing.
    OwnedValues values;
    StringIterator itr(&*expression);
    itr.SkipBlanks();

    while (!itr.IsAtEnd()) {
        auto element = itr.ReadUntilCharacterOrRest(',');
        if (!element)
            break;

        const size_t start = SkipLeadingBlanks(*element);
        // Blank elements are skipped, so "1, ,2" gives two values.
        if (start == element->size())
            continue;
        if (start > 0)
            element->erase(0, start);
        const std::string& text = *element;

        if (text.front() == '[') {
            StringIterator nested(&text);
            std::vector<VariableBlock*> inner;
            if (!_ParseList(inner, nested.ReadBracketed('[', ']'), reporter, predefined, depth + 1))
                throw InvalidArgument("Sub expression parsing failed");

            OwnedValues owned;
            for (VariableBlock* value : inner)
                owned.emplace_back(value);
            // Inner brackets are unwrapped into this list: "[1], [2]" gives 1 and 2, and a blank
            // inner list adds nothing. An inner list of two or more values is refused.
            if (owned.size() > 1)
                throw InvalidArgument("NamedVars recursive parsing is not done");
            for (auto& value : owned)
                values.push_back(std::move(value));
            continue;
        }

        auto value = ValueFromText(text, reporter, predefined);
        if (!value->IsValid()) {
            if (reporter)
                reporter->Error("VariableBlock invalid value: " + text);
            return false;
        }
        values.push_back(std::move(value));
    }

    AppendReleased(resultvalues, values);
    return true;
}

// Works in two passes, first splitting and then building. Lists are added after what vec already
// holds, in the order of the text, and equal names are not merged. The result is false when there
// was no statement at all; it is true even if statements failed to parse.
bool NamedVariableList::ProcessDataDump(const std::string& data,
                                        std::vector<std::shared_ptr<NamedVariableList>>& vec,
                                        LErrorReporter* reporter,
                                        const PredefinedValueMap* predefined) {
    std::vector<std::string> statements;
    StringIterator itr(&data);
    while (!itr.IsAtEnd()) {
        auto statement = itr.ReadUntilCharacterOrRest(';');
        if (!statement)
            break;

        // The scanner ends on the ';' it found; at the end there was none. A last statement
        // without its ';' is read like the others, unless it is only blanks and comments.
        if (itr.IsAtEnd() && IsBlankOrComment(*statement))
            break;
        statements.push_back(std::move(*statement));
    }

    if (statements.empty())
        return false;

    vec.reserve(vec.size() + statements.size());
    for (const std::string& statement : statements) {
        // Caught for each statement, so an invalid one is reported and left out while the rest are
        // still read. Exceptions other than InvalidArgument end the whole call.
        try {
            auto list = std::make_shared<NamedVariableList>(statement, reporter, predefined);
            if (!list->Name.empty())
                vec.push_back(std::move(list));
        } catch (const InvalidArgument& exception) {
            if (reporter) {
                reporter->Error(
                    "NamedVar: ProcessDataDump: contains invalid line, line (with only ASCII "
                    "characters): " +
                    statement + "\nEND");
                exception.Print(reporter);
            }
        }
    }
    return true;
}

} // namespace Korvanesh
