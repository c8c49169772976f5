/*
 * Holds the data of binary, list and dictionary values, which nest in one another through the
 * variant Value. The typed setters of lists and dictionaries go through Set, which stores a deep
 * copy, so a container can't come to hold itself. The typed getters go through Find and then
 * GetOr, which gives a fallback when the entry is missing or of another type. A getter hands out
 * the held container itself, not a copy, so changes made through it show in the parent, while
 * changes to a container after it was passed to a setter don't.
 */
#include "cef/Values.h"

#include <algorithm>
#include <cstring>

// Copies the bytes, so the caller keeps its buffer. Null data is accepted only with size 0, which
// gives an empty value; with any other size the result is null.
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) {
    if (!data && size != 0)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return new CefBinaryValue(std::vector<unsigned char>(bytes, bytes + size));
}

size_t CefBinaryValue::GetData(void* buffer, size_t bufferSize, size_t dataOffset) const {
    if (!buffer || dataOffset >= Data.size())
        return 0;
    // The offset check above keeps this subtraction from wrapping. With 10 bytes held, an offset
    // of 8 and a buffer of 4, 2 bytes are copied and 2 is returned.
    const size_t count = std::min(bufferSize, Data.size() - dataOffset);
    std::memcpy(buffer, Data.data() + dataOffset, count);
    return count;
}

namespace cef_detail {

CefValueType TypeOf(const Value& value) {
    // Indexed by the variant's alternative, so the order here must match that of the alternatives
    // in Value; one added there needs its entry at the same place.
    constexpr CefValueType types[] = {VTYPE_NULL,   VTYPE_BOOL,   VTYPE_INT,        VTYPE_DOUBLE,
                                      VTYPE_STRING, VTYPE_BINARY, VTYPE_DICTIONARY, VTYPE_LIST};
    return types[value.index()];
}

// Recurses through the Copy methods of nested dictionaries and lists. Their pointers are followed
// unchecked, which relies on the typed setters refusing null. Other values are copied as the
// variant copies them, so a binary value stays shared between the copies.
Value DeepCopy(const Value& value) {
    if (const auto* dictionary = std::get_if<CefRefPtr<CefDictionaryValue>>(&value))
        return (*dictionary)->Copy();
    if (const auto* list = std::get_if<CefRefPtr<CefListValue>>(&value))
        return (*list)->Copy();
    return value;
}

namespace {

template <class T>
T GetOr(const Value* value, T fallback) {
    if (value) {
        // Matches the exact type and converts nothing: an entry stored as the int 3 reads as 0.0
        // through GetDouble.
        if (const T* held = std::get_if<T>(value))
            return *held;
    }
    return fallback;
}

} // namespace

} // namespace cef_detail

using cef_detail::GetOr;
using cef_detail::Value;

// ------------------------------------ //
CefRefPtr<CefListValue> CefListValue::Create() {
    return new CefListValue();
}

CefRefPtr<CefListValue> CefListValue::Copy() const {
    CefRefPtr<CefListValue> copy = Create();
    copy->Entries.reserve(Entries.size());
    for (const Value& entry : Entries)
        copy->Entries.push_back(cef_detail::DeepCopy(entry));
    return copy;
}

bool CefListValue::SetSize(size_t size) {
    // Entries added by growing are default values, of type VTYPE_NULL; shrinking drops entries
    // from the end.
    Entries.resize(size);
    return true;
}

bool CefListValue::Clear() {
    Entries.clear();
    return true;
}

bool CefListValue::Remove(size_t index) {
    if (index >= Entries.size())
        return false;
    // Later entries move down by one, so the indexes a caller kept past this one no longer fit.
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

// The pointer leads into Entries, so it holds only until the list next changes.
const Value* CefListValue::Find(size_t index) const {
    return index < Entries.size() ? &Entries[index] : nullptr;
}

bool CefListValue::Set(size_t index, Value value) {
    // Copied first: the value may be this list
    Value copy = cef_detail::DeepCopy(value);
    // Writing past the end grows the list: setting index 4 of a list of 2 makes its size 5, with
    // entries 2 and 3 of type VTYPE_NULL.
    if (index >= Entries.size())
        Entries.resize(index + 1);
    Entries[index] = std::move(copy);
    return true;
}

CefValueType CefListValue::GetType(size_t index) const {
    const Value* value = Find(index);
    // VTYPE_INVALID means that there is no such entry, while an entry set to null gives
    // VTYPE_NULL.
    return value ? cef_detail::TypeOf(*value) : VTYPE_INVALID;
}

bool CefListValue::GetBool(size_t index) const {
    return GetOr(Find(index), false);
}
int CefListValue::GetInt(size_t index) const {
    return GetOr(Find(index), 0);
}
double CefListValue::GetDouble(size_t index) const {
    return GetOr(Find(index), 0.0);
}
CefString CefListValue::GetString(size_t index) const {
    return GetOr(Find(index), CefString());
}
CefRefPtr<CefBinaryValue> CefListValue::GetBinary(size_t index) const {
    return GetOr(Find(index), CefRefPtr<CefBinaryValue>());
}
CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const {
    return GetOr(Find(index), CefRefPtr<CefDictionaryValue>());
}
CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const {
    return GetOr(Find(index), CefRefPtr<CefListValue>());
}

bool CefListValue::SetNull(size_t index) {
    return Set(index, std::monostate());
}
bool CefListValue::SetBool(size_t index, bool value) {
    return Set(index, value);
}
bool CefListValue::SetInt(size_t index, int value) {
    return Set(index, value);
}
bool CefListValue::SetDouble(size_t index, double value) {
    return Set(index, value);
}
bool CefListValue::SetString(size_t index, const CefString& value) {
    return Set(index, value);
}
bool CefListValue::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
    // A null pointer returns false before Set runs, so the list neither grows nor loses its old
    // entry.
    return value && Set(index, std::move(value));
}
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
    return value && Set(index, std::move(value));
}
bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value) {
    return value && Set(index, std::move(value));
}

// ------------------------------------ //
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
    return new CefDictionaryValue();
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Copy() const {
    CefRefPtr<CefDictionaryValue> copy = Create();
    for (const auto& [key, value] : Values)
        copy->Values.emplace(key, cef_detail::DeepCopy(value));
    return copy;
}

bool CefDictionaryValue::Clear() {
    Values.clear();
    return true;
}

bool CefDictionaryValue::GetKeys(KeyList& keys) const {
    // Keys are appended; what the caller's list already held stays in front of them.
    for (const auto& entry : Values)
        keys.push_back(entry.first);
    return true;
}

bool CefDictionaryValue::Remove(const CefString& key) {
    // False when the key was not there.
    return Values.erase(key) != 0;
}

const Value* CefDictionaryValue::Find(const CefString& key) const {
    const auto found = Values.find(key);
    return found != Values.end() ? &found->second : nullptr;
}

bool CefDictionaryValue::Set(const CefString& key, Value value) {
    // Copied first: the value may be this dictionary
    Value copy = cef_detail::DeepCopy(value);
    // Adds the key or replaces its old value, whatever type that had.
    Values[key] = std::move(copy);
    return true;
}

CefValueType CefDictionaryValue::GetType(const CefString& key) const {
    const Value* value = Find(key);
    return value ? cef_detail::TypeOf(*value) : VTYPE_INVALID;
}

bool CefDictionaryValue::GetBool(const CefString& key) const {
    return GetOr(Find(key), false);
}
int CefDictionaryValue::GetInt(const CefString& key) const {
    return GetOr(Find(key), 0);
}
double CefDictionaryValue::GetDouble(const CefString& key) const {
    return GetOr(Find(key), 0.0);
}
CefString CefDictionaryValue::GetString(const CefString& key) const {
    return GetOr(Find(key), CefString());
}
CefRefPtr<CefBinaryValue> CefDictionaryValue::GetBinary(const CefString& key) const {
    return GetOr(Find(key), CefRefPtr<CefBinaryValue>());
}
CefRefPtr<CefDictionaryValue> CefDictionaryValue::GetDictionary(const CefString& key) const {
    return GetOr(Find(key), CefRefPtr<CefDictionaryValue>());
}
CefRefPtr<CefListValue> CefDictionaryValue::GetList(const CefString& key) const {
    return GetOr(Find(key), CefRefPtr<CefListValue>());
}

bool CefDictionaryValue::SetNull(const CefString& key) {
    return Set(key, std::monostate());
}
bool CefDictionaryValue::SetBool(const CefString& key, bool value) {
    return Set(key, value);
}
bool CefDictionaryValue::SetInt(const CefString& key, int value) {
    return Set(key, value);
}
bool CefDictionaryValue::SetDouble(const CefString& key, double value) {
    return Set(key, value);
}
bool CefDictionaryValue::SetString(const CefString& key, const CefString& value) {
    return Set(key, value);
}
bool CefDictionaryValue::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
    // As in the list, null is refused before Set, so an existing value under the key stays.
    return value && Set(key, std::move(value));
}
bool CefDictionaryValue::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
    return value && Set(key, std::move(value));
}
bool CefDictionaryValue::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
    return value && Set(key, std::move(value));
}
