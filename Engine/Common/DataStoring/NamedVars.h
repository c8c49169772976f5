#pragma once
// The engine's key-value collection
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/ReferenceCounted.h"
#include "Common/ThreadSafe.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

//! An ordered collection of named value lists, reference counted and guarded by its own mutex.
//! Configuration, generic events and the data store keep their values in it.
//!
//! The adding operations keep names unique; the loading operations take lists as they come, and
//! a look-up finds the first list of a name. Operations lock the collection for their own
//! duration unless they take the caller's held lock or are marked as taking no lock. Pointers and
//! references that look-ups return stay usable while the collection is not changed.
class NamedVars : public ReferenceCounted, public ThreadSafe {
public:
    using VariableVector = std::vector<std::shared_ptr<NamedVariableList>>;

    //! Sane maximum of lists in the packet form
    static constexpr int MAX_PACKET_VARIABLES = 1000;
    //! What Find gives for a missing name
    static constexpr size_t NOT_FOUND = std::numeric_limits<size_t>::max();

    NamedVars();
    //! Reads the packet form, dropping lists whose name is empty
    //! \exception InvalidArgument "packet has invalid format" for a malformed count, or the list
    //! reader's exception for a malformed list
    explicit NamedVars(sf::Packet& packet);
    //! A deep copy; does not lock the other collection
    NamedVars(const NamedVars& other);
    //! Reads a data-dump document; bad statements are reported to the reporter (may be null)
    //! \exception InvalidArgument "datadump processing failed" when it holds no statement
    NamedVars(const std::string& datadump, LErrorReporter* reporter);
    //! Shares the lists
    explicit NamedVars(const VariableVector& variables);
    //! Takes the other collection's lists, leaving it empty
    explicit NamedVars(NamedVars* stealfrom);
    //! One variable, ownership taken
    explicit NamedVars(NamedVariableList* variable);
    //! One variable, shared
    explicit NamedVars(const std::shared_ptr<NamedVariableList>& variable);

    ~NamedVars() override;

    NamedVars& operator=(const NamedVars&) = delete;

    //! Locks the collection, for the operations that take the caller's held lock
    Lock GuardLock() const { return Lock(Mutex); }

    // ------------------------------------ //
    // Look-ups

    //! The index of the first variable of the name, NOT_FOUND when there is none
    size_t Find(Lock& guard, const std::string& name) const;
    size_t Find(const std::string& name) const;

    //! The first value of the variable, null when it has none
    //! \exception InvalidArgument "value not found" for a missing name
    const VariableBlock* GetValue(const std::string& name) const;
    //! \exception InvalidArgument "value not found" for a missing name or a variable without a
    //! value
    VariableBlock& GetValueNonConst(const std::string& name);

    //! Copies the variable's first value into receiver
    //! \returns false when the name is missing or the variable has no value
    [[nodiscard]] bool GetValue(const std::string& name, VariableBlock& receiver) const;
    //! Copies the first value of the variable at the index into receiver
    //! \returns false when the index is not valid or the variable has no value
    [[nodiscard]] bool GetValue(int index, VariableBlock& receiver) const;
    //! Copies the value at the value index into receiver
    //! \returns false when the name is missing
    //! \exception InvalidArgument when the variable has no value at the index
    [[nodiscard]] bool GetValue(const std::string& name, int valueindex,
                                VariableBlock& receiver) const;

    //! The number of values of the variable, 0 when it is missing
    size_t GetValueCount(const std::string& name) const;

    std::shared_ptr<NamedVariableList> GetValueDirect(const std::string& name) const;
    NamedVariableList* GetValueDirectRaw(const std::string& name) const;
    //! Null when the index is past the end. Takes no lock.
    NamedVariableList* GetValueDirectRaw(size_t index) const;

    //! The variable's value vector, null when the name is missing
    std::vector<VariableBlock*>* GetValues(const std::string& name);
    //! Replaces the receiver's content with the variable's value pointers
    //! \returns false when the name is missing
    [[nodiscard]] bool GetValues(const std::string& name,
                                 std::vector<const VariableBlock*>& receiver) const;

    //! The type code of the variable's first value (DATABLOCK_TYPE_NO_COMMON when it has none)
    //! \exception InvalidArgument "value not found" for a missing name
    int GetVariableType(const std::string& name) const;
    //! \exception InvalidArgument for an index that is not valid
    int GetVariableType(Lock& guard, size_t index) const;
    //! The code all values of the variable share (DATABLOCK_TYPE_NO_COMMON when none or mixed)
    //! \exception InvalidArgument "value not found" for a missing name
    int GetVariableTypeOfAll(const std::string& name) const;
    //! \exception InvalidArgument for an index that is not valid
    int GetVariableTypeOfAll(Lock& guard, size_t index) const;

    //! \exception InvalidArgument for an index that is not valid
    std::string GetName(size_t index) const;
    //! \exception InvalidArgument for an index that is not valid
    bool GetName(size_t index, std::string& name) const;
    //! \exception InvalidArgument for an index that is not valid
    bool CompareName(size_t index, const std::string& name) const;

    //! Takes no lock
    size_t GetVariableCount() const { return Variables.size(); }
    //! Takes no lock
    bool IsIndexValid(size_t index) const { return index < Variables.size(); }
    //! The variables themselves. Takes no lock.
    VariableVector* GetVec() { return &Variables; }

    // ------------------------------------ //
    // Changes

    //! Replaces a variable of the same name in its place, or appends
    //! \returns true when the list was appended
    bool Add(const std::shared_ptr<NamedVariableList>& variable);
    //! Removes a variable of the same name, then appends
    void AddVar(const std::shared_ptr<NamedVariableList>& variable);
    //! As above, taking ownership
    void AddVar(NamedVariableList* variable);
    //! As above with a new list of the name holding the value (ownership taken)
    void AddVar(const std::string& name, VariableBlock* value);
    //! As AddVar with a new list named by the block, holding a copy of its value. Releases one
    //! reference of the block in every case.
    //! \returns false when the block is null
    bool AddValue(ScriptSafeVariableBlock* value);

    //! When a variable of the list's name exists, the list's values move into it (it keeps its
    //! name and place) and the list is left with no name and no values; otherwise a copy of the
    //! list is appended
    bool SetValue(NamedVariableList& variable);
    //! The variable's values become one copy of the value
    //! \returns false when the name is missing
    bool SetValue(const std::string& name, const VariableBlock& value);
    //! The variable's values become the value; ownership is taken only when the name exists
    bool SetValue(const std::string& name, VariableBlock* value);
    //! The variable's values become these; ownership is taken (and the vector emptied) only when
    //! the name exists
    bool SetValue(const std::string& name, std::vector<VariableBlock*>& values);

    //! Renames the first variable of the name; nothing when it is missing
    void SetName(const std::string& oldname, const std::string& newname);
    //! \exception InvalidArgument for an index that is not valid
    void SetName(Lock& guard, size_t index, const std::string& newname);

    //! Removes the first variable of the name; nothing when it is missing
    void Remove(const std::string& name);
    //! \exception InvalidArgument for an index that is not valid
    void Remove(size_t index);
    void RemoveIfExists(const std::string& name, Lock& guard);

    //! The variables become the given lists, shared with the caller
    void SetVec(const VariableVector& variables);

    // ------------------------------------ //
    // Text and packets

    //! Appends every list of a data-dump file (FileSystem::LoadDataDump) as it comes, so a name
    //! that the file holds twice is held twice
    //! \returns false when the file cannot be read, is empty or holds no statement
    [[nodiscard]] bool LoadVarsFromFile(const std::string& file, LErrorReporter* reporter);

    //! One line per variable: the prefix, its data-dump statement and "\n". Takes no lock.
    //! \exception InvalidArgument as NamedVariableList::RequireWritableName
    //! \exception InvalidType as NamedVariableList::ToText
    std::string Serialize(const std::string& lineprefix = "") const;

    //! Writes the count and the lists; more than 1000 are truncated with a logged error
    void AddDataToPacket(sf::Packet& packet) const;

    //! A new script block named by the name, copied from the variable's first value (the caller
    //! owns its reference); null when the name is missing or the value has no script form
    ScriptSafeVariableBlock* GetSingleValueByName(const std::string& name);

    // ------------------------------------ //
    // Typed reads

    //! Stores the variable's first value converted to T when it converts. A text converts to a
    //! number only when all of it is a number of that kind, and to a bool only when it is "true",
    //! "false", "1" or "0". Provided for int, float, double, bool, char and std::string.
    //! \returns false, leaving receiver untouched, when the name is missing or the value does
    //! not convert
    template <class T>
    bool GetValueAndConvertTo(const std::string& name, T& receiver) const;

    //! GetValueAndConvertTo, or the default: then reporter (may be null) gets the error
    //! prefix + " invalid variable " + name + ", not found/wrong type"
    bool LoadIntOrDefault(const std::string& name, int& receiver, int defaultvalue,
                          LErrorReporter* reporter, const std::string& errorprefix) const;
    bool LoadBoolOrDefault(const std::string& name, bool& receiver, bool defaultvalue,
                           LErrorReporter* reporter, const std::string& errorprefix) const;
    bool GetStringOrDefault(const std::string& name, std::string& receiver,
                            const std::string& defaultvalue, LErrorReporter* reporter,
                            const std::string& errorprefix) const;

    //! True when the variable is missing, has no values, or holds a value that has no conversion
    //! to T. Provided for the same types as GetValueAndConvertTo.
    template <class T>
    bool NeedsDefault(const std::string& name) const;

private:
    //! The variable at the index
    //! \exception InvalidArgument for an index that is not valid
    NamedVariableList& _VariableAt(size_t index) const;
    //! The variable of the name
    //! \exception InvalidArgument "value not found" for a missing name
    NamedVariableList& _VariableNamed(Lock& guard, const std::string& name) const;

    VariableVector Variables;
};

} // namespace Korvanesh
