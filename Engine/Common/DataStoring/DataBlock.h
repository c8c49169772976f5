#pragma once
// Typed values: one value of one of seven kinds, tagged with its type code
#include "Common/ReferenceCounted.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class PacketFields;

//! Type codes of typed values; the same numbers are stored, sent in packets and returned by the
//! type queries of the named-value lists
enum DATABLOCK_TYPE : int16_t {
    //! No value; only an empty holder in a packet carries it
    DATABLOCK_TYPE_EMPTY = 0,
    DATABLOCK_TYPE_INT = 3,
    DATABLOCK_TYPE_FLOAT = 4,
    DATABLOCK_TYPE_BOOL = 5,
    //! UTF-16 code units
    DATABLOCK_TYPE_WSTRING = 6,
    //! UTF-8
    DATABLOCK_TYPE_STRING = 7,
    DATABLOCK_TYPE_CHAR = 8,
    DATABLOCK_TYPE_DOUBLE = 9,
    //! Carried by no kind of value; the conversion checks treat it as holding nothing convertible
    DATABLOCK_TYPE_NONCONVERTIBLE = 11
};

//! The type code of a value kind; only the kinds of DataBlock have one
template <class T>
inline constexpr int16_t DataBlockTypeCode = [] {
    static_assert(sizeof(T) == 0, "only the kinds of DataBlock have a type code");
    return int16_t{-1};
}();
template <>
inline constexpr int16_t DataBlockTypeCode<int> = DATABLOCK_TYPE_INT;
template <>
inline constexpr int16_t DataBlockTypeCode<float> = DATABLOCK_TYPE_FLOAT;
template <>
inline constexpr int16_t DataBlockTypeCode<bool> = DATABLOCK_TYPE_BOOL;
template <>
inline constexpr int16_t DataBlockTypeCode<std::wstring> = DATABLOCK_TYPE_WSTRING;
template <>
inline constexpr int16_t DataBlockTypeCode<std::string> = DATABLOCK_TYPE_STRING;
template <>
inline constexpr int16_t DataBlockTypeCode<char> = DATABLOCK_TYPE_CHAR;
template <>
inline constexpr int16_t DataBlockTypeCode<double> = DATABLOCK_TYPE_DOUBLE;

//! Base of the typed blocks
class DataBlockAll {
public:
    virtual ~DataBlockAll() = default;

    //! A new heap copy of the same kind, code and value; the caller owns it
    virtual DataBlockAll* Clone() const = 0;

    //! A copy as Clone makes, built at place, which has room for size bytes aligned as operator
    //! new aligns; the caller destroys it there. Null when the kind does not fit there or has no
    //! such copy; the caller then takes a Clone.
    virtual DataBlockAll* CloneInto(void* /*place*/, size_t /*size*/) const { return nullptr; }

    //! The type code; -1 while a block is being built
    int16_t Type = -1;

protected:
    DataBlockAll() = default;
    DataBlockAll(const DataBlockAll&) = default;
    DataBlockAll& operator=(const DataBlockAll&) = default;
};

//! One value of the kind T (int, float, bool, std::wstring, std::string, char or double)
template <class T>
class DataBlock final : public DataBlockAll {
public:
    explicit DataBlock(const T& value) : Value(value) { Type = DataBlockTypeCode<T>; }
    //! Takes the value over, so that a string's text is not copied
    explicit DataBlock(T&& value) : Value(std::move(value)) { Type = DataBlockTypeCode<T>; }

    //! Reads one value of T from the packet
    //! \exception InvalidArgument "invalid packet format" when the packet fails, or for a wide
    //! string that is not valid UTF-16
    explicit DataBlock(sf::Packet& packet);

    DataBlock(const DataBlock& other) = default;

    //! Reads one value of T over this one. A string keeps its storage unless that is far larger
    //! than the text read, so that a block read again and again holds no more than its text needs.
    //! \exception InvalidArgument as the packet constructor; the value is then unspecified
    void ReadFromPacket(sf::Packet& packet);

    DataBlock& operator=(const DataBlock& other) {
        Value = other.Value;
        return *this;
    }

    DataBlock* Clone() const override { return new DataBlock(*this); }

    DataBlock* CloneInto(void* place, size_t size) const override {
        return size < sizeof(DataBlock) ? nullptr : ::new (place) DataBlock(*this);
    }

    //! Writes the value alone, without its type code
    void AddDataToPacket(sf::Packet& packet) const;

    //! Held in the block itself: a copy of a block is one allocation, and a string's text the
    //! string's own
    T Value;
};

extern template class DataBlock<int>;
extern template class DataBlock<float>;
extern template class DataBlock<bool>;
extern template class DataBlock<std::wstring>;
extern template class DataBlock<std::string>;
extern template class DataBlock<char>;
extern template class DataBlock<double>;

class VariableBlock;

//! Whether a value text is a number (every character a digit, '-', '+' or '.') that the kind it
//! reads as cannot hold: an int beyond 32 bits, a float or a double beyond its largest value.
//! Such a number is kept as written: it reads as a string of the text itself, which the
//! data-dump writer writes back bare.
bool IsNumberOutOfRange(const std::string& text);

//! Whether value, read from text by the text constructor, is a number kept as written
//! (IsNumberOutOfRange), told from the value without reading the number again
bool IsNumberKeptAsWritten(const std::string& text, const VariableBlock& value);

//! Registered value names that a value text may name instead of a value
using PredefinedValueMap = std::map<std::string, std::shared_ptr<VariableBlock>>;

//! Owns one typed block, or nothing. Copying a holder clones its block. A block that the holder
//! reads or copies itself is kept inside the holder, so that a value costs no allocation of its
//! own; a block handed over stays where it was made.
//!
//! The conversion checks say whether a conversion is defined; every kind converts to every
//! target except a bool to a float. The conversions themselves expect a holder whose check says
//! yes: an empty holder throws InvalidType, a bool asked for as a float ends the process.
class VariableBlock {
public:
    //! Takes ownership of the block; null gives an empty holder
    explicit VariableBlock(DataBlockAll* block = nullptr);

    //! Reads the packet form: an int16 type code, then the value
    //! \exception InvalidArgument "invalid packet format" for a short packet or a code other than
    //! 0 and 3 to 9
    explicit VariableBlock(sf::Packet& packet);

    //! Reads the packet form over this holder: a block of the same kind that the holder keeps
    //! inside itself is read over, keeping its storage; any other block is replaced
    //! \exception InvalidArgument as the packet constructor; the holder is then empty
    void ReadFromPacket(sf::Packet& packet);

    //! Reads one value from text: a double-quoted string, a number, true or false, a predefined
    //! name, or else the text itself as a string. A number that its kind cannot hold
    //! (IsNumberOutOfRange) is the text itself as a string too. Inside quotes a backslash before a
    //! double quote or another backslash stands for that character; other backslashes stay. \param
    //! predefined may be null \exception InvalidArgument "no data passed" for an empty text
    VariableBlock(const std::string& text, const PredefinedValueMap* predefined);

    VariableBlock(const VariableBlock& other);
    VariableBlock& operator=(const VariableBlock& other);
    virtual ~VariableBlock();

    //! Writes the type code (0 for an empty holder) and the value
    void AddDataToPacket(sf::Packet& packet) const;
    //! The same bytes, gathered with others where the kind allows
    void AddDataToPacket(PacketFields& fields) const;

    bool IsValid() const { return BlockData != nullptr; }

    //! The block, null for an empty holder
    DataBlockAll* GetBlock() { return BlockData; }
    [[nodiscard]] const DataBlockAll* GetBlock() const { return BlockData; }

    //! Whether the value converts to the kind T (one of the kinds of DataBlock)
    template <class T>
    bool IsConvertibleTo() const {
        return _IsConvertibleTo(DataBlockTypeCode<T>);
    }

    bool IsConvertibleToInt() const { return IsConvertibleTo<int>(); }
    bool IsConvertibleToFloat() const { return IsConvertibleTo<float>(); }
    bool IsConvertibleToDouble() const { return IsConvertibleTo<double>(); }
    bool IsConvertibleToBool() const { return IsConvertibleTo<bool>(); }
    bool IsConvertibleToChar() const { return IsConvertibleTo<char>(); }
    bool IsConvertibleToString() const { return IsConvertibleTo<std::string>(); }

    int ConvertToInt() const;
    float ConvertToFloat() const;
    double ConvertToDouble() const;
    bool ConvertToBool() const;
    char ConvertToChar() const;
    //! A wide string gives its UTF-8 form with U+FFFD for each unpaired surrogate
    std::string ConvertToString() const;
    //! A string that is not valid UTF-8 gives U+FFFD for each invalid or incomplete sequence
    std::wstring ConvertToWstring() const;

    //! The value converted to T when its check says yes, else the default of T. Provided for
    //! char, int, float, double, bool and std::string.
    template <class T>
    T ConvertToValue() const;

    //! Both hold a block of the same code with equal values; an empty holder equals nothing
    bool operator==(const VariableBlock& other) const;

protected:
    //! Replaces the block with the given heap block, whose ownership is taken; null empties the
    //! holder
    void _AdoptBlock(DataBlockAll* block) noexcept;

private:
    //! Room for the block of every value kind
    static constexpr size_t PLACE_BYTES = 48;

    bool _IsConvertibleTo(int16_t target) const;
    //! Builds a DataBlock<T> in Place from the arguments; the holder must be empty
    template <class T, class... Args>
    void _EmplaceBlock(Args&&... args);
    void _ReleaseBlock() noexcept;
    //! Reads the text form into the empty holder
    void _ReadText(const std::string& text, const PredefinedValueMap* predefined);
    //! Copies the block into the empty holder, inside it where it fits
    void _CopyBlock(const DataBlockAll& block);

    //! Points into Place when BlockInPlace, else to a heap block; null for an empty holder
    DataBlockAll* BlockData = nullptr;
    bool BlockInPlace = false;
    alignas(__STDCPP_DEFAULT_NEW_ALIGNMENT__) std::byte Place[PLACE_BYTES];
};

template <>
char VariableBlock::ConvertToValue<char>() const;
template <>
int VariableBlock::ConvertToValue<int>() const;
template <>
float VariableBlock::ConvertToValue<float>() const;
template <>
double VariableBlock::ConvertToValue<double>() const;
template <>
bool VariableBlock::ConvertToValue<bool>() const;
template <>
std::string VariableBlock::ConvertToValue<std::string>() const;

//! "Empty Variable" for an empty holder, the value as a string when it converts to one, else
//! "No Text Presentation"
std::ostream& operator<<(std::ostream& stream, const VariableBlock& value);

//! A value with a name
class NamedVariableBlock : public VariableBlock {
public:
    //! Takes ownership of the block
    NamedVariableBlock(DataBlockAll* block, const std::string& name);

    const std::string& GetName() const { return Name; }

protected:
    std::string Name;
};

//! A named value handed to scripts, reference counted, with the script engine's type id of its
//! value's kind
class ScriptSafeVariableBlock : public NamedVariableBlock, public ReferenceCounted {
public:
    //! Copies the value and keeps the name; a wide string becomes its UTF-8 form (empty when it
    //! does not convert)
    //! \exception InvalidArgument "cannot convert non-named, generic type block to script safe
    //! block" for an empty holder or a kind that scripts have no type for
    //! \exception InvalidState for a string while no script executor exists, as the id of the
    //! script string type is only known to a running script engine; the executor resolves it
    //! once for the process
    ScriptSafeVariableBlock(VariableBlock* copyfrom, const std::string& name);

    //! Takes ownership of the block, which must not be null, and leaves the type id unset (-1), as
    //! for blocks that scripts create
    ScriptSafeVariableBlock(DataBlockAll* block, const std::string& name);

    //! True when the type id is set
    bool IsValidType() const { return ASTypeID > 0; }

    //! The script engine's type id of a value kind (a DATABLOCK_TYPE_ value), throwing as the
    //! copying constructor documents for a kind without one
    using ScriptTypeIdLookup = int (*)(int16_t type);
    //! The script side installs its lookup when the library loads; the copying constructor
    //! throws InvalidState while none is installed
    static void SetScriptTypeIdLookup(ScriptTypeIdLookup lookup);

private:
    int ASTypeID = -1;
};

} // namespace Korvanesh
