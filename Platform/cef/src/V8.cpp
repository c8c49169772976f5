/*
 * Implements script values and the contexts they run in. A value with Script set stands for one of
 * the engine's, and its property access and calls go to ScriptValues; the others keep their data
 * here, array elements in Elements and named properties in Properties, with Order holding the
 * names as first added. An interceptor, where there is one, is asked before the stored properties
 * are read or set. Text that a failed call leaves in Exception is cleared by the next get, set,
 * delete or call. Entered contexts form a stack for each thread, so Enter and Exit must pair up,
 * innermost first.
 */
#include "cef/V8.h"

#include "cef/Browser.h"

#include "Library.h"
#include "wpe/ScriptValues.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace {

//! The contexts entered on this thread, innermost last
thread_local std::vector<CefRefPtr<CefV8Context>> EnteredContexts;

using cef_detail::ParseIndex;
using cef_detail::ScriptValues;

// 3.0 is whole and 3.5 is not. Truncation leaves infinity as it is, so without the first test
// infinity would pass.
bool IsWhole(double number) {
    return std::isfinite(number) && std::trunc(number) == number;
}

} // namespace

namespace cef_detail {

// Accepts an index only in its plain decimal form: "0" and "12" are indices, while "", "01" and
// "-1" stay names. Nine digits at most keep the value within an int, the largest being 999999999.
// On false, index is left as it was.
bool ParseIndex(const CefString& key, int& index) {
    const std::u16string& text = key.ToString16();
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == u'0'))
        return false;
    int value = 0;
    for (const char16_t character : text) {
        if (character < u'0' || character > u'9')
            return false;
        value = value * 10 + (character - u'0');
    }
    index = value;
    return true;
}

} // namespace cef_detail

// ------------------------------------ //
CefV8Value::~CefV8Value() {
    if (Script)
        ScriptValues::Unref(Script);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
    return new CefV8Value(KIND_UNDEFINED);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
    return new CefV8Value(KIND_NULL);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_BOOL);
    made->Bool = value;
    return made;
}

// Numbers of all three kinds are held as a double, which holds each 32-bit integer exactly. IsInt
// and IsUInt therefore go by the value, not by the function that made it: CreateDouble(3) is an
// int too.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
    return CreateDouble(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
    return CreateDouble(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_NUMBER);
    made->Number = value;
    return made;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(double time) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_DATE);
    made->Number = time;
    return made;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_STRING);
    made->Text = value;
    return made;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Interceptor> interceptor) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_OBJECT);
    made->Interceptor = std::move(interceptor);
    return made;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_ARRAY);
    for (int i = 0; i < length; ++i)
        made->Elements.push_back(CreateUndefined());
    return made;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
    CefRefPtr<CefV8Value> made = new CefV8Value(KIND_FUNCTION);
    made->Text = name;
    made->Handler = std::move(handler);
    return made;
}

// The ranges overlap but differ: 3000000000 is a UInt and not an Int, and -1 is the reverse.
bool CefV8Value::IsInt() const {
    return Kind == KIND_NUMBER && IsWhole(Number) && Number >= INT32_MIN && Number <= INT32_MAX;
}

bool CefV8Value::IsUInt() const {
    return Kind == KIND_NUMBER && IsWhole(Number) && Number >= 0 && Number <= UINT32_MAX;
}

int32_t CefV8Value::GetIntValue() const {
    // The check has to come before the cast, since casting a double outside the target's range is
    // undefined.
    return IsInt() ? static_cast<int32_t>(Number) : 0;
}

uint32_t CefV8Value::GetUIntValue() const {
    return IsUInt() ? static_cast<uint32_t>(Number) : 0;
}

bool CefV8Value::IsSame(CefRefPtr<CefV8Value> that) const {
    if (!that)
        return false;
    // One engine value is enough to leave the comparison to the engine, so this comes before the
    // tests on local data.
    if (Script || that->Script)
        return ScriptValues::IsSame(*this, *that);
    // Objects are the same by identity: two with equal contents still differ.
    if (IsObject() || that->IsObject())
        return that.get() == this;
    if (Kind != that->Kind)
        return false;
    return Bool == that->Bool && Number == that->Number && Text == that->Text;
}

bool CefV8Value::GetKeys(std::vector<CefString>& keys) const {
    if (!IsObject())
        return false;
    if (Script)
        return ScriptValues::GetKeys(*this, keys);
    // Indices come first, then names in the order they were added: an array of two with a property
    // "x" gives "0", "1", "x". They are appended to what keys already holds.
    for (size_t index = 0; index < Elements.size(); ++index)
        keys.emplace_back(std::to_string(index));
    keys.insert(keys.end(), Order.begin(), Order.end());
    return true;
}

bool CefV8Value::GetKeys(std::vector<CefString>& keys, size_t maximum) const {
    if (!IsObject())
        return false;
    if (Script)
        return ScriptValues::GetKeys(*this, keys, maximum);
    // Checked before anything is added, so too many keys leave the list untouched. Exactly the
    // maximum still passes.
    if (Elements.size() + Order.size() > maximum)
        return false;
    return GetKeys(keys);
}

// Looks at stored data without asking the interceptor. An array index within the length counts as
// present even when its element is undefined.
bool CefV8Value::HasValue(const CefString& key) const {
    if (Script)
        return ScriptValues::HasValue(*this, key);
    int index = 0;
    if (IsArray() && ParseIndex(key, index))
        return static_cast<size_t>(index) < Elements.size();
    return Properties.count(key) != 0;
}

// Returns true when the interceptor has dealt with the key, and the caller must then return result
// as it is, null after an exception. False sends the caller on to the stored properties.
template <class Key>
bool CefV8Value::_Intercept(const Key& key, CefRefPtr<CefV8Value>& result) {
    if (!Interceptor)
        return false;
    CefString exception;
    CefRefPtr<CefV8Value> answer;
    if (!Interceptor->Get(key, this, answer, exception))
        return false;
    if (!exception.empty()) {
        Exception = exception;
        result = nullptr;
    } else {
        result = answer ? answer : CreateUndefined();
    }
    return true;
}

// Writes allowed only when the interceptor has dealt with the key; it is false when the
// interceptor raised an exception.
template <class Key>
bool CefV8Value::_InterceptSet(const Key& key, const CefRefPtr<CefV8Value>& value, bool& allowed) {
    if (!Interceptor)
        return false;
    CefString exception;
    if (!Interceptor->Set(key, this, value, exception))
        return false;
    Exception = exception;
    allowed = exception.empty();
    return true;
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key) {
    ClearException();
    if (!IsObject())
        return nullptr;
    if (Script)
        return ScriptValues::GetValue(*this, key);
    CefRefPtr<CefV8Value> result;
    if (_Intercept(key, result))
        return result;

    int index = 0;
    // The name "7" on an array reads the same element as the index 7. An interceptor that declined
    // the name is asked once more there, by index.
    if (IsArray() && ParseIndex(key, index))
        return GetValue(index);
    const auto found = Properties.find(key);
    // A missing property gives undefined; null is kept for a value that is no object and for
    // exceptions.
    return found == Properties.end() ? CreateUndefined() : found->second;
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(int index) {
    ClearException();
    if (!IsObject() || index < 0)
        return nullptr;
    if (Script)
        return ScriptValues::GetValue(*this, CefString(std::to_string(index)));
    CefRefPtr<CefV8Value> result;
    if (_Intercept(index, result))
        return result;

    if (IsArray()) {
        return static_cast<size_t>(index) < Elements.size() ? Elements[index] : CreateUndefined();
    }
    const auto found = Properties.find(CefString(std::to_string(index)));
    return found == Properties.end() ? CreateUndefined() : found->second;
}

bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value) {
    ClearException();
    if (!IsObject() || !value)
        return false;
    if (Script)
        return ScriptValues::SetValue(*this, key, value);
    bool allowed = true;
    if (_InterceptSet(key, value, allowed))
        return allowed;

    int index = 0;
    if (IsArray() && ParseIndex(key, index))
        return SetValue(index, value);
    // A name enters Order once, so setting a, b and a again keeps the order a, b.
    if (Properties.count(key) == 0)
        Order.push_back(key);
    Properties[key] = std::move(value);
    return true;
}

bool CefV8Value::SetValue(int index, CefRefPtr<CefV8Value> value) {
    ClearException();
    if (!IsObject() || !value || index < 0)
        return false;
    if (Script)
        return ScriptValues::SetValue(*this, CefString(std::to_string(index)), value);
    bool allowed = true;
    if (_InterceptSet(index, value, allowed))
        return allowed;

    // On other objects the index is stored as a name. The two forms cannot call each other
    // endlessly: the one by name passes on to this one for arrays only.
    if (!IsArray())
        return SetValue(CefString(std::to_string(index)), std::move(value));
    // Fills the gap up to the index: setting 5 on an array of two makes it six long, with 2 to 4
    // undefined.
    while (Elements.size() <= static_cast<size_t>(index))
        Elements.push_back(CreateUndefined());
    Elements[index] = std::move(value);
    return true;
}

bool CefV8Value::DeleteValue(const CefString& key) {
    ClearException();
    if (!IsObject())
        return false;
    if (Script)
        return ScriptValues::DeleteValue(*this, key);
    int index = 0;
    if (IsArray() && ParseIndex(key, index)) {
        // The slot is emptied, not removed, so the length and the later indices stay. An index
        // past the end succeeds without a change.
        if (static_cast<size_t>(index) < Elements.size())
            Elements[index] = CreateUndefined();
        return true;
    }
    // Looked for from the newest: an object taken apart from its last key on costs no search
    if (Properties.erase(key) != 0)
        Order.erase(std::prev(std::find(Order.rbegin(), Order.rend(), key).base()));
    return true;
}

int CefV8Value::GetArrayLength() const {
    if (IsArray() && Script)
        return ScriptValues::GetArrayLength(*this);
    return IsArray() ? static_cast<int>(Elements.size()) : 0;
}

bool CefV8Value::SetUserData(CefRefPtr<CefBaseRefCounted> userData) {
    if (!IsObject())
        return false;
    UserData = std::move(userData);
    return true;
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                  const CefV8ValueList& arguments) {
    ClearException();
    if (IsFunction() && Script)
        return ScriptValues::Call(*this, object, arguments);
    if (!IsFunction() || !Handler)
        return nullptr;

    // The function may drop the last other reference to itself
    CefRefPtr<CefV8Value> self(this);
    CefRefPtr<CefV8Value> result;
    CefString exception;
    // A handler that returns false gives null with no exception; one that sets an exception gives
    // null and leaves its text in Exception. A handled call without a result gives undefined, so
    // callers can tell it from a failure.
    if (!Handler->Execute(Text, object, arguments, result, exception))
        return nullptr;
    if (!exception.empty()) {
        Exception = exception;
        return nullptr;
    }
    return result ? result : CreateUndefined();
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList& arguments) {
    // A released context refuses to be entered, and the function then does not run.
    if (!context || !context->Enter())
        return nullptr;
    CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
    // Exit takes off only the innermost context, so a handler that enters contexts of its own must
    // leave them before it returns.
    context->Exit();
    return result;
}

// ------------------------------------ //
CefV8Context::CefV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
    : Browser(std::move(browser)), Frame(std::move(frame)),
      Global(CefV8Value::CreateObject(nullptr)) {}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
    return EnteredContexts.empty() ? nullptr : EnteredContexts.back();
}

bool CefV8Context::InContext() {
    return !EnteredContexts.empty();
}

bool CefV8Context::Enter() {
    if (!Valid)
        return false;
    // The stack holds a reference, so the context lives while it is entered. It may be entered
    // again while inside, and each entry needs its own Exit.
    EnteredContexts.emplace_back(this);
    return true;
}

bool CefV8Context::Exit() {
    // Valid is not asked here, so a context released while entered can still be left.
    if (EnteredContexts.empty() || EnteredContexts.back().get() != this)
        return false;
    EnteredContexts.pop_back();
    return true;
}

namespace cef_detail {

CefRefPtr<CefV8Context> ContextAccess::Create(CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame) {
    return new CefV8Context(std::move(browser), std::move(frame));
}

void ContextAccess::Release(const CefRefPtr<CefV8Context>& context) {
    if (!context)
        return;
    // Marked first, so that nothing set off by the clearing below can enter the context again.
    context->Valid = false;
    // What the page held goes with it; the global object's functions may hold the context's
    // users, which hold the context
    CefRefPtr<CefV8Value> global = std::move(context->Global);
    // The local reference keeps the global object until the function returns, so what it alone
    // held is destroyed after the context's own fields have been cleared.
    context->Global = nullptr;
    context->Browser = nullptr;
    context->Frame = nullptr;
}

} // namespace cef_detail
