#pragma once
// A name with a list of typed values, and the data-dump text syntax that configuration files
// and persisted values are written in
#include "Common/DataStoring/DataBlock.h"

#include "Common/ErrorReporter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

//! The type answer of a list with no values, or of one whose values differ in kind
constexpr int DATABLOCK_TYPE_NO_COMMON = 9000;

//! A name with an ordered list of values that it owns; copying a list copies every value.
//!
//! Data-dump text is a series of statements, each a name, '=' or ':', and a value text, ended
//! by ';' outside quotes. A value text is one value (see VariableBlock's text form) or a list of
//! values in square brackets separated by commas. Comments before a name are passed over. A
//! number too large for its kind is kept as written, with a warning to the reporter.
class NamedVariableList {
public:
    //! Sane maximum of values in the packet form
    static constexpr int MAX_PACKET_VALUES = 1000;

    NamedVariableList();
    explicit NamedVariableList(const std::string& name);
    //! Keeps a copy of the value
    NamedVariableList(const std::string& name, const VariableBlock& value);
    //! Takes ownership of the value
    NamedVariableList(const std::string& name, VariableBlock* value);
    //! Takes ownership of the values and empties the vector
    NamedVariableList(const std::string& name, std::vector<VariableBlock*>& values);
    //! The block's name and a copy of its value
    explicit NamedVariableList(ScriptSafeVariableBlock* block);
    NamedVariableList(const NamedVariableList& other);
    //! Takes the other's name and values; the other is left without values
    NamedVariableList(NamedVariableList&& other) noexcept;

    //! Reads the packet form: the name, an int32 count of at most 1000, then the values
    //! \exception InvalidArgument "invalid packet format" for a malformed packet
    explicit NamedVariableList(sf::Packet& packet);

    //! Reads the packet form over this list. Its values are read over, keeping their storage
    //! where the kinds match; the ones past the count read are deleted.
    //! \exception InvalidArgument "invalid packet format" for a malformed packet; the list is
    //! then left without values
    void ReadFromPacket(sf::Packet& packet);

    //! The name and the values read from a value text (ConstructValuesForObject)
    //! \exception InvalidArgument when the value text is refused
    NamedVariableList(const std::string& name, const std::string& valuestr,
                      LErrorReporter* reporter, const PredefinedValueMap* predefined);

    //! Reads one statement without its ending ';'
    //! \exception InvalidArgument for a statement without a name or a value, or with a refused
    //! value text
    NamedVariableList(const std::string& line, LErrorReporter* reporter,
                      const PredefinedValueMap* predefined);

    ~NamedVariableList();

    NamedVariableList& operator=(const NamedVariableList& other);
    //! Deletes this list's values and takes the other's name and values, leaving it without
    //! values
    NamedVariableList& operator=(NamedVariableList&& other) noexcept;

    //! Equal names, and as many values, each pair equal
    bool operator==(const NamedVariableList& other) const;

    //! \exception InvalidArgument when there is no value at the index
    VariableBlock& operator[](int index);
    //! The first value
    //! \exception InvalidArgument when there is none
    VariableBlock& GetValue();
    //! \exception InvalidArgument when there is no value at the index
    VariableBlock& GetValue(size_t index);

    //! Null when the list is empty
    VariableBlock* GetValueDirect() const;
    //! Null when the index is past the end
    VariableBlock* GetValueDirect(size_t index) const;

    std::vector<VariableBlock*>& GetValues() { return Values; }
    const std::vector<VariableBlock*>& GetValues() const { return Values; }

    size_t GetVariableCount() const { return Values.size(); }

    //! The type code of the first value, DATABLOCK_TYPE_NO_COMMON when there is none; an empty
    //! holder counts as DATABLOCK_TYPE_EMPTY
    int GetVariableType() const;
    //! \exception InvalidArgument when the index is outside the list
    int GetVariableType(int index) const;
    //! The code that all values share, DATABLOCK_TYPE_NO_COMMON when there are none or they differ
    int GetCommonType() const;

    void GetName(std::string& name) const { name = Name; }
    const std::string& GetName() const { return Name; }
    void SetName(const std::string& name) { Name = name; }
    bool CompareName(const std::string& name) const { return Name == name; }

    void PushValue(std::unique_ptr<VariableBlock>&& value);

    //! The value at the index becomes a copy of the given one; the list grows with empty slots
    //! when the index is past its end
    //! \exception InvalidArgument for a negative index
    void SetValue(int index, const VariableBlock& value);
    //! As above, but stores the given value itself (ownership taken) and deletes the old one
    void SetValue(int index, VariableBlock* value);
    //! Deletes all values and takes the given ones (ownership taken; the vector is emptied)
    void SetValue(std::vector<VariableBlock*>& values);
    //! Deletes all values and keeps a copy of the given one
    void SetValue(const VariableBlock& value);
    //! Deletes all values and keeps the given one (ownership taken)
    void SetValue(VariableBlock* value);

    //! Moves the donor's values into the receiver, deleting the receiver's own; the receiver
    //! also takes the donor's name unless it is empty. Nothing happens when both are one list.
    static void SwitchValues(NamedVariableList& receiver, NamedVariableList& donor);

    //! Writes at most the first 1000 values, logging an error when there are more
    void AddDataToPacket(sf::Packet& packet) const;

    //! The list as a data-dump statement: the name as it stands, " = " (": " with style 1), the
    //! values and ';'. Several values, or none, are written in brackets, and each value in
    //! brackets of its own with bracketeverything. Strings are quoted, except one that holds a
    //! number too large for its kind (IsNumberOutOfRange), which is written as it was read. For a
    //! name that IsWritableName takes, reading the text back gives the same name and values, except
    //! that characters and wide strings come back as strings, a float that needs more than six
    //! digits after the point as a double of the same value, and NaN and infinities as strings.
    //! \exception InvalidType "value cannot be cast to string" for a value with no text form
    std::string ToText(int style = 0, bool bracketeverything = false) const;

    //! Whether a statement can hold the name so that it reads back the same: not empty, no blank
    //! at either end, and no control character, quote, backslash, assignment mark, ';' or
    //! comment marker, each of which the reader would take for syntax; nor a UTF-8 byte-order
    //! mark at the start, which file readers skip at the start of a file
    static bool IsWritableName(const std::string& name);
    //! \exception InvalidArgument "the name "<name>" can't be written as a statement" for a
    //! name that IsWritableName refuses
    static void RequireWritableName(const std::string& name);

    //! Reads a value text: a bracketed list replaces the values, a single value is appended
    //! \returns false, with the values deleted, when a single value came out empty
    //! \exception InvalidArgument when the text is empty or a list is refused
    bool ConstructValuesForObject(const std::string& variablestr, LErrorReporter* reporter,
                                  const PredefinedValueMap* predefined);

    //! Reads the inside of a bracketed list and appends its values to resultvalues, whose new
    //! entries the caller owns. No text gives one empty string. A nested list must hold a single
    //! value, which takes its place.
    //! \returns false, appending nothing, when a value came out empty (reported to reporter)
    //! \exception InvalidArgument for a refused element or nested list; nothing is appended
    static bool RecursiveParseList(std::vector<VariableBlock*>& resultvalues,
                                   const std::optional<std::string>& expression,
                                   LErrorReporter* reporter, const PredefinedValueMap* predefined);

    //! Reads every statement of a data-dump document and appends a list for each good one to vec.
    //! A bad statement is reported to the reporter (which may be null) and skipped, and warnings
    //! about values go to it too; text after the last ';' is read as a statement unless it holds
    //! only blanks and comments.
    //! \returns false, leaving vec unchanged, when the document holds no statement
    static bool ProcessDataDump(const std::string& data,
                                std::vector<std::shared_ptr<NamedVariableList>>& vec,
                                LErrorReporter* reporter, const PredefinedValueMap* predefined);

private:
    static bool _ParseList(std::vector<VariableBlock*>& resultvalues,
                           const std::optional<std::string>& expression, LErrorReporter* reporter,
                           const PredefinedValueMap* predefined, int depth);

    void _DeleteValues();
    //! The value at the index
    //! \exception InvalidArgument when the slot is missing or empty
    VariableBlock& _ValueAt(size_t index) const;

    std::vector<VariableBlock*> Values;
    std::string Name;
};

} // namespace Korvanesh
