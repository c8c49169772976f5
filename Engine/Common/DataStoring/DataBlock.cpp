/*
 * Holds a single value behind a type code, and reads, writes, converts, copies and compares it.
 * VariableBlock owns a DataBlock that sits either in its own Place buffer or on the heap, and
 * BlockInPlace decides how that block is destroyed. Values enter from a packet, from text or as a
 * copy, and leave through the ConvertTo methods or AddDataToPacket. VisitKind turns the run-time
 * code back into a C++ type, while the conversions switch on the code themselves.
 * ScriptSafeVariableBlock adds a script type id, which needs a lookup function installed
 * beforehand.
 */
#include "Common/DataStoring/DataBlock.h"

#include "Common/Convert.h"
#include "Common/DataStoring/PacketFields.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Iterators/StringIterator.h"
#include "Common/StringOperations.h"

#include <SFML/Network/Packet.hpp>
#include <utf8.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

namespace Korvanesh {
namespace {

// The cast is unchecked, so the caller must have matched the block's Type to T first; a wrong T is
// undefined behaviour.
template <class T>
const T& ValueOf(const DataBlockAll& block) {
    return static_cast<const DataBlock<T>&>(block).Value;
}

// Relies on the codes of the value kinds lying between those of int and double, with no other code
// among them.
bool IsValueType(int16_t type) {
    return type >= DATABLOCK_TYPE_INT && type <= DATABLOCK_TYPE_DOUBLE;
}

//! Calls visit with the std::type_identity of the value kind whose code is type
//! \returns false, calling nothing, for a code of no value kind
template <class Visit>
bool VisitKind(int16_t type, Visit&& visit) {
    // Each call compares one kind and returns true after visiting it, so the || chain below stops
    // at the first match and visit runs at most once.
    const auto visitIf = [type, &visit]<class T>(std::type_identity<T> kind) {
        if (type != DataBlockTypeCode<T>)
            return false;
        visit(kind);
        return true;
    };
    return visitIf(std::type_identity<int>()) || visitIf(std::type_identity<float>()) ||
           visitIf(std::type_identity<bool>()) || visitIf(std::type_identity<std::wstring>()) ||
           visitIf(std::type_identity<std::string>()) || visitIf(std::type_identity<char>()) ||
           visitIf(std::type_identity<double>());
}

//! Truncated toward zero; values outside the int range saturate and NaN gives 0, where a plain
//! cast would be undefined
template <class Floating>
int TruncateToInt(Floating value) {
    // NaN has to be caught first, because both comparisons below are false for it and it would
    // reach the cast.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<Floating>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // As a float the int maximum rounds up to 2147483648, so >= is needed to stop that value too;
    // the next smaller float, 2147483520, still fits an int.
    if (value >= static_cast<Floating>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

//! Undoes the escapes of the quoted form that the named-value writer produces: a backslash
//! before a double quote or a backslash stands for that character; any other backslash stays
std::string UnescapeQuoted(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the backslash and pushes the character after it, so an escaped backslash cannot
        // escape what follows: two backslashes and an n give one backslash and an n. A backslash
        // at the very end has no partner and is kept.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
            ++i;
        result.push_back(text[i]);
    }
    return result;
}

bool IsNumberCharacter(char character) {
    return (character >= '0' && character <= '9') || character == '-' || character == '+' ||
           character == '.';
}

//! A value text that reads as a number: every character a digit, '-', '+' or '.'
bool IsNumberText(const std::string& text) {
    // Only the characters are checked, not their order, so a lone minus counts as a number text.
    // "1e5" does not, because of the e.
    return !text.empty() && std::all_of(text.begin(), text.end(), IsNumberCharacter);
}

//! Calls read with the std::type_identity of the kind that a number text reads as: an int
//! without a point, a float with up to six digits after it, a double with more
template <class Read>
auto ReadAsNumberKind(const std::string& text, Read&& read) {
    // "12" reads as an int, "1.5" as a float, and "0.1234567" as a double, since 9 - 1 - 1 = 7
    // digits follow the point. The callable must return the same type for each kind, as the return
    // type is deduced from all three calls.
    const auto point = text.find('.');
    if (point == std::string::npos)
        return read(std::type_identity<int>());
    if (text.size() - point - 1 <= 6)
        return read(std::type_identity<float>());
    return read(std::type_identity<double>());
}

//! Installed by the script side, which alone knows the script engine's type ids
std::atomic<ScriptSafeVariableBlock::ScriptTypeIdLookup> TypeIdLookup{nullptr};

// Loads the pointer once, so that the null test and the call use the same function even if another
// thread replaces it in between.
int ScriptTypeIDOf(int16_t type) {
    const ScriptSafeVariableBlock::ScriptTypeIdLookup lookup =
        TypeIdLookup.load(std::memory_order_acquire);
    if (!lookup)
        throw InvalidState("ScriptSafeVariableBlock: no script side gives the script type ids");
    return lookup(type);
}

// Ends the conversion switches below for a code that no case handles. Being noreturn, it lets
// those functions finish without a return value.
[[noreturn]] void UnallowedType() {
    AssertionFailed("unallowed datatype in datablock", __FILE__, __LINE__);
}

// ------------------------------------ //
// Packet reading and writing of the value kinds

//! Slack a string read over an older one may keep beyond twice its length
constexpr size_t STRING_SPARE_BYTES = 64;

// Serves the kinds that the packet reads directly. The overloads for strings and char must stay
// above DataBlock<T>::ReadFromPacket: lookup by argument searches only the sf and std namespaces
// for them, so a later overload would not be found.
template <class T>
void ReadValue(sf::Packet& packet, T& value) {
    packet >> value;
}

//! Reading assigns, which keeps the storage of what the string held before
template <class Text>
void KeepStorageBounded(Text& text) {
    // After a 10000-character string, reading one of 10 characters leaves a capacity above 2 * 10
    // + 64 = 84, so the excess is given back. Smaller leftovers stay for the next read.
    if (text.capacity() > 2 * text.size() + STRING_SPARE_BYTES)
        text.shrink_to_fit();
}

void ReadValue(sf::Packet& packet, std::string& value) {
    packet >> value;
    KeepStorageBounded(value);
}

// Reads through sf::Int8, the one-byte form that WriteValue uses for a char.
void ReadValue(sf::Packet& packet, char& value) {
    sf::Int8 read = 0;
    packet >> read;
    value = static_cast<char>(read);
}

//! A wide string from outside must be valid UTF-16, as every text form of it relies on that
void ReadValue(sf::Packet& packet, std::wstring& value) {
    packet >> value;
    KeepStorageBounded(value);
    if (packet && !Convert::IsValidUtf16(value))
        throw InvalidArgument("invalid packet format");
}

// As with ReadValue, a kind that needs its own form has an overload, which is preferred over this
// template.
template <class T>
void WriteValue(sf::Packet& packet, const T& value) {
    packet << value;
}

// Without the cast the char would be promoted to int and written as four bytes, while the reader
// takes one.
void WriteValue(sf::Packet& packet, const char& value) {
    packet << static_cast<sf::Int8>(value);
}

} // namespace

// ------------------------------------ //
// DataBlock

template <class T>
DataBlock<T>::DataBlock(sf::Packet& packet) : Value() {
    Type = DataBlockTypeCode<T>;
    ReadFromPacket(packet);
}

// A failed extraction leaves the packet in its failed state, so one test after the read is enough.
// Value may already have changed by the time this throws.
template <class T>
void DataBlock<T>::ReadFromPacket(sf::Packet& packet) {
    ReadValue(packet, Value);
    if (!packet)
        throw InvalidArgument("invalid packet format");
}

template <class T>
void DataBlock<T>::AddDataToPacket(sf::Packet& packet) const {
    WriteValue(packet, Value);
}

// The member templates are defined in this file, so other files can link only to the kinds
// instantiated here. A new kind also needs an entry in VisitKind and a case in the conversions.
template class DataBlock<int>;
template class DataBlock<float>;
template class DataBlock<bool>;
template class DataBlock<std::wstring>;
template class DataBlock<std::string>;
template class DataBlock<char>;
template class DataBlock<double>;

// ------------------------------------ //
// VariableBlock

template <class T, class... Args>
void VariableBlock::_EmplaceBlock(Args&&... args) {
    // Does not release an earlier block, so the holder must be empty. The members are set only
    // after construction has succeeded; if the constructor throws, the holder stays empty and
    // nothing unbuilt is destroyed later.
    static_assert(sizeof(DataBlock<T>) <= PLACE_BYTES, "every value kind fits in its holder");
    BlockData = ::new (Place) DataBlock<T>(std::forward<Args>(args)...);
    BlockInPlace = true;
}

// A block in Place gets only its destructor call, since its memory belongs to the holder, while a
// heap block is deleted. Resetting both members makes a second call harmless.
void VariableBlock::_ReleaseBlock() noexcept {
    if (BlockInPlace) {
        BlockData->~DataBlockAll();
    } else {
        delete BlockData;
    }
    BlockData = nullptr;
    BlockInPlace = false;
}

// Takes ownership of a heap block or null. It must not be the block already held, which is
// destroyed before the pointer is stored.
void VariableBlock::_AdoptBlock(DataBlockAll* block) noexcept {
    _ReleaseBlock();
    BlockData = block;
}

// Takes ownership: the block must come from new, because it is deleted on release. Null makes an
// empty holder.
VariableBlock::VariableBlock(DataBlockAll* block) : BlockData(block) {}

VariableBlock::VariableBlock(sf::Packet& packet) {
    ReadFromPacket(packet);
}

// Expects a 16-bit type code and then the value, as AddDataToPacket writes them. On every failure
// the holder ends up empty.
void VariableBlock::ReadFromPacket(sf::Packet& packet) {
    sf::Int16 type = 0;
    packet >> type;
    // A packet too short for the code is malformed, not an empty holder
    if (!packet || type == DATABLOCK_TYPE_EMPTY) {
        _ReleaseBlock();
        if (!packet)
            throw InvalidArgument("invalid packet format");
        return;
    }

    bool known = false;
    // A read over an existing block can fail after changing its value, so the block is dropped
    // rather than left with unusable content.
    try {
        known = VisitKind(type, [this, type, &packet]<class T>(std::type_identity<T>) {
            // Only the holder's own blocks are of the class their code names
            if (BlockInPlace && BlockData->Type == type) {
                // Reading over the block lets a string reuse the storage it already has.
                static_cast<DataBlock<T>&>(*BlockData).ReadFromPacket(packet);
            } else {
                _ReleaseBlock();
                _EmplaceBlock<T>(packet);
            }
        });
    } catch (...) {
        _ReleaseBlock();
        throw;
    }
    // For an unknown code VisitKind has touched nothing, so the previous value is still held and
    // must be released here.
    if (!known) {
        _ReleaseBlock();
        throw InvalidArgument("invalid packet format");
    }
}

// "3000000000" has no point, so it is tried as an int, exceeds 2147483647 and gives true.
// "3000000000.0" is tried as a float, which can hold it, and gives false.
bool IsNumberOutOfRange(const std::string& text) {
    return IsNumberText(text) && ReadAsNumberKind(text, [&text]<class T>(std::type_identity<T>) {
               return !Convert::StringToInRange<T>(text);
           });
}

// Expects the holder that was read from this same text. For "3000000000" it holds a string, so the
// result is true. A quoted number gives false, because the quote character already fails
// IsNumberText.
bool IsNumberKeptAsWritten(const std::string& text, const VariableBlock& value) {
    // A number text reads as a number block unless its kind cannot hold it
    return IsNumberText(text) && value.IsValid() && value.GetBlock()->Type == DATABLOCK_TYPE_STRING;
}

VariableBlock::VariableBlock(const std::string& text, const PredefinedValueMap* predefined) {
    // _ReadText looks at the first character, so it must never get an empty text.
    if (text.empty())
        throw InvalidArgument("no data passed");
    _ReadText(text, predefined);
}

// Needs an empty holder, as each branch builds a block without releasing one. The order of the
// tests decides the kind: quotes keep "5" a string, a bare 1 is an int and not a bool, and a
// predefined name spelled like a number or a truth word is never looked up.
void VariableBlock::_ReadText(const std::string& text, const PredefinedValueMap* predefined) {
    if (text.front() == '"') {
        StringIterator itr(&text);
        auto quoted = itr.ReadQuotedString(QUOTE_KIND_DOUBLE);
        // When the iterator returns no quoted text, the value is an empty string, not an empty
        // holder.
        _EmplaceBlock<std::string>(quoted ? UnescapeQuoted(*quoted) : std::string());
        return;
    }

    if (IsNumberText(text)) {
        // Read once. A number that its kind cannot hold is kept as written, as a string of the
        // text, rather than changed into what the kind can hold.
        ReadAsNumberKind(text, [this, &text]<class T>(std::type_identity<T>) {
            if (const std::optional<T> value = Convert::StringToInRange<T>(text)) {
                _EmplaceBlock<T>(*value);
            } else {
                _EmplaceBlock<std::string>(text);
            }
        });
        return;
    }

    if (StringOperations::EqualsCaseInsensitive(text, "true")) {
        _EmplaceBlock<bool>(true);
        return;
    }
    if (StringOperations::EqualsCaseInsensitive(text, "false")) {
        _EmplaceBlock<bool>(false);
        return;
    }

    if (predefined) {
        const auto found = predefined->find(text);
        if (found != predefined->end()) {
            // The value is copied, so the map keeps its own. A name mapped to null or to an empty
            // holder leaves this holder empty instead of falling through to a string of the name.
            if (found->second && found->second->IsValid())
                _CopyBlock(*found->second->GetBlock());
            return;
        }
    }

    _EmplaceBlock<std::string>(text);
}

// Needs an empty holder. It tries to build the copy in Place first; a null result means that this
// was not done, and the copy goes on the heap instead.
void VariableBlock::_CopyBlock(const DataBlockAll& block) {
    BlockData = block.CloneInto(Place, sizeof(Place));
    BlockInPlace = BlockData != nullptr;
    if (!BlockInPlace)
        BlockData = block.Clone();
}

VariableBlock::VariableBlock(const VariableBlock& other) {
    if (other.BlockData)
        _CopyBlock(*other.BlockData);
}

// The assigned copy lives on the heap, so BlockInPlace is false afterwards and the next
// ReadFromPacket builds a new block instead of reading over this one.
VariableBlock& VariableBlock::operator=(const VariableBlock& other) {
    // Cloned first, so that a failed copy, or assigning a holder to itself, keeps the value
    _AdoptBlock(other.BlockData ? other.BlockData->Clone() : nullptr);
    return *this;
}

VariableBlock::~VariableBlock() {
    _ReleaseBlock();
}

void VariableBlock::AddDataToPacket(sf::Packet& packet) const {
    PacketFields fields(packet);
    AddDataToPacket(fields);
    // The overload may leave an int or a string gathered in fields, so they are handed to the
    // packet here. Callers that pass their own PacketFields have to flush it themselves.
    fields.Flush();
}

void VariableBlock::AddDataToPacket(PacketFields& fields) const {
    if (!BlockData) {
        fields << static_cast<int16_t>(DATABLOCK_TYPE_EMPTY);
        return;
    }

    fields << BlockData->Type;
    // The commonest kinds are gathered with their code; the others write themselves
    switch (BlockData->Type) {
    case DATABLOCK_TYPE_INT:
        // Fixed at 32 bits to match what the packet reads back for an int.
        fields << static_cast<int32_t>(ValueOf<int>(*BlockData));
        return;
    case DATABLOCK_TYPE_STRING:
        fields << ValueOf<std::string>(*BlockData);
        return;
    default:
        break;
    }

    // The type code is still gathered at this point. It has to reach the packet before the value,
    // which is written to the packet directly.
    sf::Packet& packet = fields.Flush();
    const bool known = VisitKind(BlockData->Type, [this, &packet]<class T>(std::type_identity<T>) {
        static_cast<const DataBlock<T>&>(*BlockData).AddDataToPacket(packet);
    });
    if (!known)
        throw InvalidType("unallowed datatype in datablock for writing to packet");
}

// ------------------------------------ //
// Conversion checks

bool VariableBlock::_IsConvertibleTo(int16_t target) const {
    if (!BlockData)
        return false;
    // Each value kind converts to each other one, except bool to float; bool to double is allowed.
    if (IsValueType(BlockData->Type))
        return !(BlockData->Type == DATABLOCK_TYPE_BOOL && target == DATABLOCK_TYPE_FLOAT);
    if (BlockData->Type == DATABLOCK_TYPE_NONCONVERTIBLE)
        return false;
    AssertionFailed("invalid datablock type", __FILE__, __LINE__);
}

// ------------------------------------ //
// Conversions

namespace {

//! The block of a holder that is asked to convert
const DataBlockAll& BlockToConvert(const DataBlockAll* block) {
    // Turns the null pointer of an empty holder into an exception, so the conversions can use a
    // reference without further tests.
    if (!block)
        throw InvalidType("an empty variable has no value to convert");
    return *block;
}

} // namespace

// Fractions are cut off, so 2.9 gives 2 and -2.9 gives -2. A char gives its character code: '7'
// becomes 55, while the string "7" becomes 7.
int VariableBlock::ConvertToInt() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return ValueOf<int>(block);
    case DATABLOCK_TYPE_FLOAT:
        return TruncateToInt(ValueOf<float>(block));
    case DATABLOCK_TYPE_BOOL:
        return ValueOf<bool>(block) ? 1 : 0;
    case DATABLOCK_TYPE_WSTRING:
        return Convert::WstringTo<int>(ValueOf<std::wstring>(block));
    case DATABLOCK_TYPE_STRING:
        // Reads only the leading number: "12abc" gives 12 and "abc" gives 0. A number that is too
        // large saturates, so "3000000000" gives 2147483647.
        return Convert::StringTo<int>(ValueOf<std::string>(block));
    case DATABLOCK_TYPE_CHAR:
        return ValueOf<char>(block);
    case DATABLOCK_TYPE_DOUBLE:
        return TruncateToInt(ValueOf<double>(block));
    }
    UnallowedType();
}

float VariableBlock::ConvertToFloat() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        // A float has 24 significant bits, so large ints are rounded: 16777217 becomes 16777216.
        return static_cast<float>(ValueOf<int>(block));
    case DATABLOCK_TYPE_FLOAT:
        return ValueOf<float>(block);
    case DATABLOCK_TYPE_BOOL:
        // This is the one pairing of value kinds that _IsConvertibleTo refuses, so callers should
        // ask before converting.
        AssertionFailed("conversion not possible", __FILE__, __LINE__);
    case DATABLOCK_TYPE_WSTRING:
        return Convert::WstringTo<float>(ValueOf<std::wstring>(block));
    case DATABLOCK_TYPE_STRING:
        return Convert::StringTo<float>(ValueOf<std::string>(block));
    case DATABLOCK_TYPE_CHAR:
        return ValueOf<char>(block);
    case DATABLOCK_TYPE_DOUBLE:
        return static_cast<float>(ValueOf<double>(block));
    }
    UnallowedType();
}

double VariableBlock::ConvertToDouble() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return ValueOf<int>(block);
    case DATABLOCK_TYPE_FLOAT:
        return ValueOf<float>(block);
    case DATABLOCK_TYPE_BOOL:
        // Unlike ConvertToFloat, a bool is accepted here.
        return ValueOf<bool>(block) ? 1.0 : 0.0;
    case DATABLOCK_TYPE_WSTRING:
        return Convert::WstringTo<double>(ValueOf<std::wstring>(block));
    case DATABLOCK_TYPE_STRING:
        return Convert::StringTo<double>(ValueOf<std::string>(block));
    case DATABLOCK_TYPE_CHAR:
        return ValueOf<char>(block);
    case DATABLOCK_TYPE_DOUBLE:
        return ValueOf<double>(block);
    }
    UnallowedType();
}

// Numbers are true when they are not zero, so 0.5 is true although ConvertToInt makes it 0. Text
// is true only for "true" in any letter case or "1", so the string "2" is false while the int 2 is
// true.
bool VariableBlock::ConvertToBool() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return ValueOf<int>(block) != 0;
    case DATABLOCK_TYPE_FLOAT:
        return ValueOf<float>(block) != 0;
    case DATABLOCK_TYPE_BOOL:
        return ValueOf<bool>(block);
    case DATABLOCK_TYPE_WSTRING:
        return Convert::WstringFromBoolToInt(ValueOf<std::wstring>(block)) == 1;
    case DATABLOCK_TYPE_STRING:
        return Convert::StringFromBoolToInt(ValueOf<std::string>(block)) == 1;
    case DATABLOCK_TYPE_CHAR:
        return ValueOf<char>(block) != 0;
    case DATABLOCK_TYPE_DOUBLE:
        return ValueOf<double>(block) != 0;
    }
    UnallowedType();
}

char VariableBlock::ConvertToChar() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return static_cast<char>(ValueOf<int>(block));
    case DATABLOCK_TYPE_FLOAT:
        // Goes through int because casting a float beyond the char range directly is undefined.
        // The int then keeps its low 8 bits: 321.7 becomes 321, then 321 - 256 = 65, which is 'A'.
        return static_cast<char>(TruncateToInt(ValueOf<float>(block)));
    case DATABLOCK_TYPE_BOOL:
        return ValueOf<bool>(block) ? 1 : 0;
    case DATABLOCK_TYPE_WSTRING:
        return Convert::WstringTo<char>(ValueOf<std::wstring>(block));
    case DATABLOCK_TYPE_STRING:
        // Takes the first non-blank character and does not read a number, so "65" gives '6'.
        return Convert::StringTo<char>(ValueOf<std::string>(block));
    case DATABLOCK_TYPE_CHAR:
        return ValueOf<char>(block);
    case DATABLOCK_TYPE_DOUBLE:
        return static_cast<char>(TruncateToInt(ValueOf<double>(block)));
    }
    UnallowedType();
}

std::string VariableBlock::ConvertToString() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return Convert::ToString(ValueOf<int>(block));
    // Keeps six significant digits: 1234567 is written as "1.23457e+06".
    case DATABLOCK_TYPE_FLOAT:
        return Convert::ToString(ValueOf<float>(block));
    case DATABLOCK_TYPE_BOOL:
        return ValueOf<bool>(block) ? "1" : "0";
    case DATABLOCK_TYPE_WSTRING:
        // The replacing form is used so that an unpaired surrogate shows as U+FFFD instead of
        // throwing.
        return Convert::Utf16ToUtf8Replacing(ValueOf<std::wstring>(block));
    case DATABLOCK_TYPE_STRING:
        return ValueOf<std::string>(block);
    case DATABLOCK_TYPE_CHAR:
        return std::string(1, ValueOf<char>(block));
    case DATABLOCK_TYPE_DOUBLE:
        return Convert::ToString(ValueOf<double>(block));
    }
    UnallowedType();
}

std::wstring VariableBlock::ConvertToWstring() const {
    const DataBlockAll& block = BlockToConvert(BlockData);
    switch (block.Type) {
    case DATABLOCK_TYPE_INT:
        return std::to_wstring(ValueOf<int>(block));
    case DATABLOCK_TYPE_FLOAT:
        // Writes six digits after the point, so 1.5 gives "1.500000" where ConvertToString gives
        // "1.5".
        return std::to_wstring(ValueOf<float>(block));
    case DATABLOCK_TYPE_BOOL:
        return ValueOf<bool>(block) ? L"1" : L"0";
    case DATABLOCK_TYPE_WSTRING:
        return ValueOf<std::wstring>(block);
    case DATABLOCK_TYPE_STRING:
        return Convert::Utf8ToUtf16Replacing(ValueOf<std::string>(block));
    case DATABLOCK_TYPE_CHAR:
        // Writes the character code as a number: 'A' gives "65", whereas ConvertToString gives
        // "A".
        return std::to_wstring(static_cast<int>(ValueOf<char>(block)));
    case DATABLOCK_TYPE_DOUBLE:
        return std::to_wstring(ValueOf<double>(block));
    }
    UnallowedType();
}

// The ConvertToValue forms test first and fall back to a zero or empty value, so an empty holder
// gives a default here where the ConvertTo methods throw.
template <>
char VariableBlock::ConvertToValue<char>() const {
    return IsConvertibleToChar() ? ConvertToChar() : char();
}

template <>
int VariableBlock::ConvertToValue<int>() const {
    return IsConvertibleToInt() ? ConvertToInt() : 0;
}

template <>
float VariableBlock::ConvertToValue<float>() const {
    // A bool block gives 0.0f here, even when it holds true, and never reaches the assertion in
    // ConvertToFloat.
    return IsConvertibleToFloat() ? ConvertToFloat() : 0.0f;
}

template <>
double VariableBlock::ConvertToValue<double>() const {
    return IsConvertibleToDouble() ? ConvertToDouble() : 0.0;
}

template <>
bool VariableBlock::ConvertToValue<bool>() const {
    return IsConvertibleToBool() ? ConvertToBool() : false;
}

template <>
std::string VariableBlock::ConvertToValue<std::string>() const {
    return IsConvertibleToString() ? ConvertToString() : std::string();
}

// Compares without converting, so an int 1 and a float 1.0 differ. Empty holders equal nothing,
// not even each other.
bool VariableBlock::operator==(const VariableBlock& other) const {
    if (!BlockData || !other.BlockData || BlockData->Type != other.BlockData->Type)
        return false;

    bool equal = false;
    const bool known =
        VisitKind(BlockData->Type, [this, &other, &equal]<class T>(std::type_identity<T>) {
            equal = ValueOf<T>(*BlockData) == ValueOf<T>(*other.BlockData);
        });
    if (!known)
        UnallowedType();
    return equal;
}

// Tests for an empty holder first, since ConvertToString would throw for it. A block that refuses
// conversion gets a fixed text.
std::ostream& operator<<(std::ostream& stream, const VariableBlock& value) {
    if (!value.IsValid())
        return stream << "Empty Variable";
    if (value.IsConvertibleToString())
        return stream << value.ConvertToString();
    return stream << "No Text Presentation";
}

// ------------------------------------ //
// NamedVariableBlock

NamedVariableBlock::NamedVariableBlock(DataBlockAll* block, const std::string& name)
    : VariableBlock(block), Name(name) {}

// ------------------------------------ //
// ScriptSafeVariableBlock

ScriptSafeVariableBlock::ScriptSafeVariableBlock(VariableBlock* copyfrom, const std::string& name)
    : NamedVariableBlock(nullptr, name) {
    if (!copyfrom || !copyfrom->IsValid())
        throw InvalidArgument("cannot convert non-named, generic type block to script safe block");

    const DataBlockAll& source = *copyfrom->GetBlock();
    if (source.Type == DATABLOCK_TYPE_WSTRING) {
        // Scripts have no wide strings
        std::string text;
        try {
            text = Convert::Utf16ToUtf8(ValueOf<std::wstring>(source));
        } catch (const utf8::exception&) {
            // The strict conversion throws for an unpaired surrogate, and the script then gets an
            // empty string rather than replacement characters.
            text.clear();
        }
        _AdoptBlock(new DataBlock<std::string>(std::move(text)));
    } else {
        // A clone, so the source holder keeps its own block and stays independent of this one.
        _AdoptBlock(source.Clone());
    }

    // Uses the type of the block now held, so a wide source gets the id of a string. Throws
    // InvalidState when no lookup has been installed.
    ASTypeID = ScriptTypeIDOf(GetBlock()->Type);
}

// Has to run before the first block is built from a VariableBlock. The release store pairs with
// the acquire load in ScriptTypeIDOf, so a thread that sees the function also sees what was
// written before it was installed.
void ScriptSafeVariableBlock::SetScriptTypeIdLookup(ScriptTypeIdLookup lookup) {
    TypeIdLookup.store(lookup, std::memory_order_release);
}

// Takes ownership of the block through the base class before the test below; a null block leaves
// nothing to release when the constructor throws.
ScriptSafeVariableBlock::ScriptSafeVariableBlock(DataBlockAll* block, const std::string& name)
    : NamedVariableBlock(block, name) {
    if (!block)
        throw InvalidArgument("cannot convert non-named, generic type block to script safe block");
}

} // namespace Korvanesh
