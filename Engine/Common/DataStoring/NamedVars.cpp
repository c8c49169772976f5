/*
 * Keeps named value lists in a vector of shared pointers and finds them by exact name, going from
 * the front. Constructors fill the vector from a packet, data-dump text or existing lists, and
 * Serialize and AddDataToPacket write those two forms again. A typical public call locks Mutex,
 * gets an index from Find and hands the work to the list at that index; methods that take a Lock
 * expect it to be held already. Typed reads with a fallback run through LoadOrDefault,
 * GetValueAndConvertTo and ConvertForRead. Look-ups dereference the stored pointers unchecked, so
 * a null list must not be put in.
 */
#include "Common/DataStoring/NamedVars.h"

#include "Common/Convert.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"

#include <SFML/Network/Packet.hpp>

#include <locale>
#include <sstream>
#include <type_traits>

namespace Korvanesh {
namespace {

//! The whole text, blanks around it aside, read as a number of the kind
template <class T>
bool ReadWholeNumber(const std::string& text, T& receiver) {
    std::istringstream stream(text);
    // The classic locale fixes '.' as the decimal point, so a setting reads the same whatever the
    // global locale is.
    stream.imbue(std::locale::classic());
    T value{};
    stream >> value;
    if (stream.fail())
        return false;
    // Trailing blanks are passed over so that only real leftovers refuse the text: "12 " gives 12,
    // while "12px", or "1.5" read as an int, stops before the end and fails. The receiver is
    // written only after this check.
    stream >> std::ws;
    if (!stream.eof())
        return false;
    receiver = value;
    return true;
}

//! Converts a value for a typed read. The plain conversions turn any text into a number or a
//! bool (a text that is not one gives 0 or false), which would hide a wrong-typed setting behind
//! a made-up value; here such a text does not convert.
template <class T>
bool ConvertForRead(const VariableBlock& value, T& receiver) {
    if (!value.IsConvertibleTo<T>())
        return false;

    constexpr bool number =
        std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, double>;
    const int16_t type = value.GetBlock()->Type;
    // Only numbers and bool need the strict text check; char and std::string go straight to
    // ConvertToValue. The branches are constexpr because each helper compiles only for its own
    // kinds of T.
    if constexpr (number || std::is_same_v<T, bool>) {
        if (type == DATABLOCK_TYPE_STRING || type == DATABLOCK_TYPE_WSTRING) {
            const std::string text = value.ConvertToString();
            if constexpr (number) {
                return ReadWholeNumber(text, receiver);
            } else {
                return Convert::IsStringBool(text, &receiver);
            }
        }
    }
    receiver = value.ConvertToValue<T>();
    return true;
}

// Tells a found value from a fallback: true means the receiver holds the stored value, false means
// it holds the default. For an int, the stored text "42" gives 42, while "42px" gives the default
// and, with a reporter, an error. The reporter may be null.
template <class T>
bool LoadOrDefault(const NamedVars& vars, const std::string& name, T& receiver,
                   const T& defaultvalue, LErrorReporter* reporter,
                   const std::string& errorprefix) {
    if (vars.GetValueAndConvertTo(name, receiver))
        return true;
    if (reporter)
        reporter->Error(errorprefix + " invalid variable " + name + ", not found/wrong type");
    receiver = defaultvalue;
    return false;
}

} // namespace

// ------------------------------------ //
// Construction

NamedVars::NamedVars() = default;

NamedVars::NamedVars(sf::Packet& packet) {
    sf::Int32 count = 0;
    packet >> count;
    // The stream state is tested along with the range, since a packet too short for the count
    // leaves no usable number. A negative count is refused here as well.
    if (!packet || count < 0 || count > MAX_PACKET_VARIABLES)
        throw InvalidArgument("packet has invalid format");

    for (sf::Int32 i = 0; i < count; ++i) {
        // Every list is read in full, even one that is then dropped for having no name, because
        // reading it moves the packet on to the next. A malformed list throws out of the
        // constructor.
        auto variable = std::make_shared<NamedVariableList>(packet);
        if (!variable->GetName().empty())
            Variables.push_back(std::move(variable));
    }
}

// Copies each list and its values, so changes to one set don't show in the other. The bases are
// default-constructed: the copy starts with its own state for them instead of taking over the
// other's. No lock is taken on the other set.
NamedVars::NamedVars(const NamedVars& other) : ReferenceCounted(), ThreadSafe() {
    Variables.reserve(other.Variables.size());
    for (const auto& variable : other.Variables)
        Variables.push_back(std::make_shared<NamedVariableList>(*variable));
}

NamedVars::NamedVars(const std::string& datadump, LErrorReporter* reporter) {
    // Bad statements are reported and skipped, so a partly readable text still gives a set; a text
    // without a single statement, such as an empty one, throws.
    if (!NamedVariableList::ProcessDataDump(datadump, Variables, reporter, nullptr))
        throw InvalidArgument("datadump processing failed");
}

// Copies the pointers, not the lists: a later change to a list is seen by both the caller and this
// set.
NamedVars::NamedVars(const VariableVector& variables) : Variables(variables) {}

NamedVars::NamedVars(NamedVars* stealfrom) {
    // Swapping with the still empty vector leaves the donor without variables. A null donor gives
    // an empty set.
    if (stealfrom)
        Variables.swap(stealfrom->Variables);
}

NamedVars::NamedVars(NamedVariableList* variable) {
    // The new shared pointer takes ownership, so the list must come from new and have no other
    // owner.
    Variables.emplace_back(variable);
}

NamedVars::NamedVars(const std::shared_ptr<NamedVariableList>& variable) {
    Variables.push_back(variable);
}

NamedVars::~NamedVars() = default;

// ------------------------------------ //
// Look-ups

NamedVariableList& NamedVars::_VariableAt(size_t index) const {
    if (index >= Variables.size())
        throw InvalidArgument("NamedVars: no variable at index " + std::to_string(index));
    return *Variables[index];
}

// The throwing counterpart of Find, for callers that have no other way to report a missing name.
NamedVariableList& NamedVars::_VariableNamed(Lock& guard, const std::string& name) const {
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        throw InvalidArgument("value not found");
    return *Variables[index];
}

// Linear search that stops at the first match. Packets, files and SetVec can bring in the same
// name twice; the earlier entry then hides the later one from everything that looks up by name.
size_t NamedVars::Find(Lock& guard, const std::string& name) const {
    CheckLockHeld(guard);
    for (size_t i = 0; i < Variables.size(); ++i) {
        if (Variables[i]->CompareName(name))
            return i;
    }
    return NOT_FOUND;
}

size_t NamedVars::Find(const std::string& name) const {
    Lock guard(Mutex);
    return Find(guard, name);
}

// A missing name throws, but a list without values gives null. The pointer refers to the list's
// own value and is no longer covered by the lock after the return, so it must not be used once
// that value is replaced or removed.
const VariableBlock* NamedVars::GetValue(const std::string& name) const {
    Lock guard(Mutex);
    return _VariableNamed(guard, name).GetValueDirect();
}

VariableBlock& NamedVars::GetValueNonConst(const std::string& name) {
    Lock guard(Mutex);
    VariableBlock* value = _VariableNamed(guard, name).GetValueDirect();
    if (!value)
        throw InvalidArgument("value not found");
    return *value;
}

// Copies the first value while the lock is held, so the receiver stays usable whatever happens to
// the set later. On false the receiver is untouched.
bool NamedVars::GetValue(const std::string& name, VariableBlock& receiver) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    const VariableBlock* value = Variables[index]->GetValueDirect();
    if (!value)
        return false;
    receiver = *value;
    return true;
}

bool NamedVars::GetValue(int index, VariableBlock& receiver) const {
    Lock guard(Mutex);
    // The sign is tested before the cast, which would turn -1 into the largest size_t.
    if (index < 0 || !IsIndexValid(static_cast<size_t>(index)))
        return false;
    const VariableBlock* value = Variables[static_cast<size_t>(index)]->GetValueDirect();
    if (!value)
        return false;
    receiver = *value;
    return true;
}

bool NamedVars::GetValue(const std::string& name, int valueindex, VariableBlock& receiver) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    // The two failures differ: an unknown name returns false, while a value index outside the list
    // throws InvalidArgument from operator[].
    receiver = (*Variables[index])[valueindex];
    return true;
}

size_t NamedVars::GetValueCount(const std::string& name) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    // Zero stands both for a missing name and for a list that holds no values.
    return index == NOT_FOUND ? 0 : Variables[index]->GetVariableCount();
}

// The shared pointer keeps the list alive even if it is removed from the set; until then, changes
// made through it are changes to the set.
std::shared_ptr<NamedVariableList> NamedVars::GetValueDirect(const std::string& name) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    return index == NOT_FOUND ? nullptr : Variables[index];
}

NamedVariableList* NamedVars::GetValueDirectRaw(const std::string& name) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    return index == NOT_FOUND ? nullptr : Variables[index].get();
}

// Takes no lock, unlike the look-up by name above, so keeping the set unchanged during the call is
// up to the caller.
NamedVariableList* NamedVars::GetValueDirectRaw(size_t index) const {
    return IsIndexValid(index) ? Variables[index].get() : nullptr;
}

// Hands out the list's own vector, which holds owning raw pointers: whoever erases or overwrites
// an entry through it must delete the old value, and whatever is put in will be deleted by the
// list.
std::vector<VariableBlock*>* NamedVars::GetValues(const std::string& name) {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    return index == NOT_FOUND ? nullptr : &Variables[index]->GetValues();
}

bool NamedVars::GetValues(const std::string& name,
                          std::vector<const VariableBlock*>& receiver) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    const auto& values = Variables[index]->GetValues();
    // Replaces what the receiver held. The values still belong to the list, and an entry can be
    // null where the list was grown with empty slots.
    receiver.assign(values.begin(), values.end());
    return true;
}

int NamedVars::GetVariableType(const std::string& name) const {
    Lock guard(Mutex);
    return _VariableNamed(guard, name).GetVariableType();
}

int NamedVars::GetVariableType(Lock& guard, size_t index) const {
    CheckLockHeld(guard);
    return _VariableAt(index).GetVariableType();
}

// Looks at all values where GetVariableType looks at the first only: for a list holding 1 and "a",
// that one gives the int code and this one DATABLOCK_TYPE_NO_COMMON.
int NamedVars::GetVariableTypeOfAll(const std::string& name) const {
    Lock guard(Mutex);
    return _VariableNamed(guard, name).GetCommonType();
}

int NamedVars::GetVariableTypeOfAll(Lock& guard, size_t index) const {
    CheckLockHeld(guard);
    return _VariableAt(index).GetCommonType();
}

std::string NamedVars::GetName(size_t index) const {
    Lock guard(Mutex);
    return _VariableAt(index).GetName();
}

bool NamedVars::GetName(size_t index, std::string& name) const {
    Lock guard(Mutex);
    _VariableAt(index).GetName(name);
    // The result is true whenever the call returns, as a bad index throws instead.
    return true;
}

bool NamedVars::CompareName(size_t index, const std::string& name) const {
    Lock guard(Mutex);
    return _VariableAt(index).CompareName(name);
}

// ------------------------------------ //
// Changes

bool NamedVars::Add(const std::shared_ptr<NamedVariableList>& variable) {
    Lock guard(Mutex);
    const size_t index = Find(guard, variable->GetName());
    if (index != NOT_FOUND) {
        // Replaces in place, so the order is kept: adding a new b to a, b, c leaves a, b, c, while
        // AddVar gives a, c, b. False means replaced, not failed.
        Variables[index] = variable;
        return false;
    }
    Variables.push_back(variable);
    return true;
}

void NamedVars::AddVar(const std::shared_ptr<NamedVariableList>& variable) {
    Lock guard(Mutex);
    // Removes only the first entry of that name, then appends, so the new list ends up last.
    RemoveIfExists(variable->GetName(), guard);
    Variables.push_back(variable);
}

void NamedVars::AddVar(NamedVariableList* variable) {
    AddVar(std::shared_ptr<NamedVariableList>(variable));
}

void NamedVars::AddVar(const std::string& name, VariableBlock* value) {
    AddVar(std::make_shared<NamedVariableList>(name, value));
}

bool NamedVars::AddValue(ScriptSafeVariableBlock* value) {
    if (!value)
        return false;
    // The script handed its reference over
    const boost::intrusive_ptr<ScriptSafeVariableBlock> reference(value, false);
    // The list copies the name and value out of the block, so the adopted reference can be
    // released on leaving, which also happens if this throws.
    AddVar(std::make_shared<NamedVariableList>(value));
    return true;
}

// A new name stores a copy and leaves the argument as it was; a known name moves the values out of
// the argument, which ends up with neither name nor values.
bool NamedVars::SetValue(NamedVariableList& variable) {
    Lock guard(Mutex);
    const size_t index = Find(guard, variable.GetName());
    if (index == NOT_FOUND) {
        Variables.push_back(std::make_shared<NamedVariableList>(variable));
        return true;
    }

    NamedVariableList& existing = *Variables[index];
    // The argument can be the stored list itself, for instance one obtained from GetValueDirect.
    // Without this return, the next line would wipe its name.
    if (&existing == &variable)
        return true;
    // With an empty donor name, SwitchValues moves the values only and the stored list keeps its
    // name.
    variable.SetName("");
    NamedVariableList::SwitchValues(existing, variable);
    return true;
}

bool NamedVars::SetValue(const std::string& name, const VariableBlock& value) {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    Variables[index]->SetValue(value);
    return true;
}

// Ownership of the value passes only when this returns true; for an unknown name the caller still
// has to delete it. The vector form below follows the same rule and empties the vector only on
// success.
bool NamedVars::SetValue(const std::string& name, VariableBlock* value) {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    Variables[index]->SetValue(value);
    return true;
}

bool NamedVars::SetValue(const std::string& name, std::vector<VariableBlock*>& values) {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    Variables[index]->SetValue(values);
    return true;
}

void NamedVars::SetName(const std::string& oldname, const std::string& newname) {
    Lock guard(Mutex);
    const size_t index = Find(guard, oldname);
    // An unknown old name is ignored without notice, and the new name isn't compared with those of
    // other entries.
    if (index != NOT_FOUND)
        Variables[index]->SetName(newname);
}

void NamedVars::SetName(Lock& guard, size_t index, const std::string& newname) {
    CheckLockHeld(guard);
    _VariableAt(index).SetName(newname);
}

void NamedVars::Remove(const std::string& name) {
    Lock guard(Mutex);
    RemoveIfExists(name, guard);
}

void NamedVars::Remove(size_t index) {
    Lock guard(Mutex);
    // Called only for its range check, which throws before erase could be given an iterator past
    // the end. Entries after the removed one move down by one index.
    _VariableAt(index);
    Variables.erase(Variables.begin() + static_cast<std::ptrdiff_t>(index));
}

void NamedVars::RemoveIfExists(const std::string& name, Lock& guard) {
    const size_t index = Find(guard, name);
    if (index != NOT_FOUND)
        Variables.erase(Variables.begin() + static_cast<std::ptrdiff_t>(index));
}

void NamedVars::SetVec(const VariableVector& variables) {
    Lock guard(Mutex);
    // Shares the given lists with the caller and drops this set's hold on its old ones.
    Variables = variables;
}

// ------------------------------------ //
// Text and packets

bool NamedVars::LoadVarsFromFile(const std::string& file, LErrorReporter* reporter) {
    VariableVector loaded;
    // Loads into a local vector before locking, so other threads aren't held up by file access and
    // a failed load changes nothing.
    if (!FileSystem::LoadDataDump(file, loaded, reporter))
        return false;

    Lock guard(Mutex);
    // Appends without comparing names: if the set already holds "width", a "width" from the file
    // is stored too, but look-ups keep finding the earlier one.
    Variables.insert(Variables.end(), loaded.begin(), loaded.end());
    return true;
}

std::string NamedVars::Serialize(const std::string& lineprefix) const {
    std::string text;
    for (const auto& variable : Variables) {
        // Throws for a name that would not read back the same, so no partial text is returned.
        // Each variable then gets the prefix, its statement and a line break.
        NamedVariableList::RequireWritableName(variable->GetName());
        text += lineprefix + variable->ToText(0, false) + "\n";
    }
    return text;
}

void NamedVars::AddDataToPacket(sf::Packet& packet) const {
    Lock guard(Mutex);
    size_t count = Variables.size();
    if (count > MAX_PACKET_VARIABLES) {
        Logger::Log().Error("NamedVars: AddDataToPacket: too many variables (sane maximum is 1000 "
                            "variables), got " +
                            std::to_string(count) + " variables, truncated to first 1000");
        // The packet constructor refuses a larger count, so the list is cut here, and the count
        // written below must be the reduced one to match the lists that follow.
        count = MAX_PACKET_VARIABLES;
    }

    packet << static_cast<sf::Int32>(count);
    for (size_t i = 0; i < count; ++i)
        Variables[i]->AddDataToPacket(packet);
}

ScriptSafeVariableBlock* NamedVars::GetSingleValueByName(const std::string& name) {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return nullptr;
    // An Exception while building the block becomes null, the same answer as for an unknown name,
    // so the caller has one failure to test for. On success the caller receives a new object.
    try {
        return new ScriptSafeVariableBlock(Variables[index]->GetValueDirect(), name);
    } catch (const Exception&) {
        return nullptr;
    }
}

// ------------------------------------ //
// Typed reads

template <class T>
bool NamedVars::GetValueAndConvertTo(const std::string& name, T& receiver) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return false;
    const VariableBlock* value = Variables[index]->GetValueDirect();
    if (!value)
        return false;
    // Only the first value of the list is converted; further values are ignored.
    return ConvertForRead(*value, receiver);
}

bool NamedVars::LoadIntOrDefault(const std::string& name, int& receiver, int defaultvalue,
                                 LErrorReporter* reporter, const std::string& errorprefix) const {
    return LoadOrDefault(*this, name, receiver, defaultvalue, reporter, errorprefix);
}

bool NamedVars::LoadBoolOrDefault(const std::string& name, bool& receiver, bool defaultvalue,
                                  LErrorReporter* reporter, const std::string& errorprefix) const {
    return LoadOrDefault(*this, name, receiver, defaultvalue, reporter, errorprefix);
}

bool NamedVars::GetStringOrDefault(const std::string& name, std::string& receiver,
                                   const std::string& defaultvalue, LErrorReporter* reporter,
                                   const std::string& errorprefix) const {
    return LoadOrDefault(*this, name, receiver, defaultvalue, reporter, errorprefix);
}

// Checks every value, not just the first, and an empty slot also counts as needing the default. It
// asks IsConvertibleTo alone, without ConvertForRead's check of the text, so false here is no
// promise that a typed read will succeed.
template <class T>
bool NamedVars::NeedsDefault(const std::string& name) const {
    Lock guard(Mutex);
    const size_t index = Find(guard, name);
    if (index == NOT_FOUND)
        return true;

    const auto& values = Variables[index]->GetValues();
    if (values.empty())
        return true;
    for (const VariableBlock* value : values) {
        if (!value || !value->IsConvertibleTo<T>())
            return true;
    }
    return false;
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here; supporting another type takes a new line for it.
template bool NamedVars::GetValueAndConvertTo<int>(const std::string&, int&) const;
template bool NamedVars::GetValueAndConvertTo<float>(const std::string&, float&) const;
template bool NamedVars::GetValueAndConvertTo<double>(const std::string&, double&) const;
template bool NamedVars::GetValueAndConvertTo<bool>(const std::string&, bool&) const;
template bool NamedVars::GetValueAndConvertTo<char>(const std::string&, char&) const;
template bool NamedVars::GetValueAndConvertTo<std::string>(const std::string&, std::string&) const;

template bool NamedVars::NeedsDefault<int>(const std::string&) const;
template bool NamedVars::NeedsDefault<float>(const std::string&) const;
template bool NamedVars::NeedsDefault<double>(const std::string&) const;
template bool NamedVars::NeedsDefault<bool>(const std::string&) const;
template bool NamedVars::NeedsDefault<char>(const std::string&) const;
template bool NamedVars::NeedsDefault<std::string>(const std::string&) const;

} // namespace Korvanesh
