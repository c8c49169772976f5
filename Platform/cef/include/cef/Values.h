#pragma once
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <cstddef>
#include <map>
#include <variant>
#include <vector>

//! The type of an entry of a list or dictionary; VTYPE_INVALID for one that does not exist
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};
using CefValueType = cef_value_type_t;

//! Bytes, copied in when created and never changed
class CefBinaryValue : public virtual CefBaseRefCounted {
public:
    //! A copy of the bytes; null when data is null and size is not 0
    static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size);

    size_t GetSize() const { return Data.size(); }
    //! Copies bytes from the offset into the buffer, at most its size
    //! \returns the bytes copied, 0 when the offset is at or past the end
    size_t GetData(void* buffer, size_t bufferSize, size_t dataOffset) const;

private:
    explicit CefBinaryValue(std::vector<unsigned char> data) : Data(std::move(data)) {}

    const std::vector<unsigned char> Data;
};

class CefDictionaryValue;
class CefListValue;

namespace cef_detail {

//! What a list entry or dictionary value holds; monostate is the null value. A list or
//! dictionary set into another is copied, so that containers never share or contain themselves;
//! getters give the contained one, through which it can be changed.
using Value = std::variant<std::monostate, bool, int, double, CefString, CefRefPtr<CefBinaryValue>,
                           CefRefPtr<CefDictionaryValue>, CefRefPtr<CefListValue>>;

CefValueType TypeOf(const Value& value);
Value DeepCopy(const Value& value);

} // namespace cef_detail

//! An ordered list of values. Getters of an entry of another type (or out of range) give false,
//! 0, an empty text or null; setters past the end grow the list with null entries. One thread at
//! a time.
class CefListValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create();

    //! A deep copy
    CefRefPtr<CefListValue> Copy() const;

    bool SetSize(size_t size);
    size_t GetSize() const { return Entries.size(); }
    bool Clear();
    bool Remove(size_t index);
    CefValueType GetType(size_t index) const;

    bool GetBool(size_t index) const;
    int GetInt(size_t index) const;
    double GetDouble(size_t index) const;
    CefString GetString(size_t index) const;
    CefRefPtr<CefBinaryValue> GetBinary(size_t index) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
    CefRefPtr<CefListValue> GetList(size_t index) const;

    bool SetNull(size_t index);
    bool SetBool(size_t index, bool value);
    bool SetInt(size_t index, int value);
    bool SetDouble(size_t index, double value);
    bool SetString(size_t index, const CefString& value);
    //! False for a null value
    bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
    bool SetList(size_t index, CefRefPtr<CefListValue> value);

private:
    CefListValue() = default;

    const cef_detail::Value* Find(size_t index) const;
    bool Set(size_t index, cef_detail::Value value);

    std::vector<cef_detail::Value> Entries;
};

//! Values by text key, kept in key order. Getters of a missing key or another type give false, 0,
//! an empty text or null; setters add or replace. One thread at a time.
class CefDictionaryValue : public virtual CefBaseRefCounted {
public:
    using KeyList = std::vector<CefString>;

    static CefRefPtr<CefDictionaryValue> Create();

    //! A deep copy
    CefRefPtr<CefDictionaryValue> Copy() const;

    size_t GetSize() const { return Values.size(); }
    bool Clear();
    bool HasKey(const CefString& key) const { return Values.count(key) != 0; }
    //! Appends the keys in order to the list
    bool GetKeys(KeyList& keys) const;
    bool Remove(const CefString& key);
    CefValueType GetType(const CefString& key) const;

    bool GetBool(const CefString& key) const;
    int GetInt(const CefString& key) const;
    double GetDouble(const CefString& key) const;
    CefString GetString(const CefString& key) const;
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const;
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const;
    CefRefPtr<CefListValue> GetList(const CefString& key) const;

    bool SetNull(const CefString& key);
    bool SetBool(const CefString& key, bool value);
    bool SetInt(const CefString& key, int value);
    bool SetDouble(const CefString& key, double value);
    bool SetString(const CefString& key, const CefString& value);
    //! False for a null value
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value);
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value);
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value);

private:
    CefDictionaryValue() = default;

    const cef_detail::Value* Find(const CefString& key) const;
    bool Set(const CefString& key, cef_detail::Value value);

    std::map<CefString, cef_detail::Value> Values;
};
