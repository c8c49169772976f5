#include "GUI/BrowserValueConversions.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvanesh::GUI {
namespace {

//! How deep objects and arrays nest before the rest is left out
constexpr size_t MAX_SCRIPT_VALUE_DEPTH = 32;

//! The furthest a date can lie from 1970 in either direction, in milliseconds, as pages count
constexpr double MAX_DATE_MILLISECONDS = 8.64e15;

//! A date's UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ"; one beyond the dates pages know, or not a
//! number, is "Invalid Date"
std::string DateText(double milliseconds) {
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > MAX_DATE_MILLISECONDS)
        return "Invalid Date";
    const double seconds = std::floor(milliseconds / 1000);
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts))
        return "Invalid Date";
    char text[64];
    const int rest = static_cast<int>(milliseconds - seconds * 1000);
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, rest);
    return text;
}

//! A string's text or a date's time text
CefString TextOf(const CefRefPtr<CefV8Value>& value) {
    return value->IsDate() ? CefString(DateText(value->GetDateValue())) : value->GetStringValue();
}

//! Counts the values and the text that one page call hands over, up to the limits
class PageValueBudget {
public:
    //! Counts one value holding the text (a key, a string); false, once and for all, when that
    //! passes a limit
    bool Take(size_t text) {
        if (Values >= MAX_PAGE_CALL_VALUES)
            Exhausted = true;
        if (!TakeText(text))
            return false;
        ++Values;
        return true;
    }

    //! Counts the text of a value already taken; false, once and for all, when it passes the
    //! limit
    bool TakeText(size_t text) {
        if (Exhausted || text > MAX_PAGE_CALL_TEXT - Text) {
            Exhausted = true;
            return false;
        }
        Text += text;
        return true;
    }

    //! Values that may still be taken
    [[nodiscard]] size_t Left() const { return Exhausted ? 0 : MAX_PAGE_CALL_VALUES - Values; }
    void Exhaust() { Exhausted = true; }
    [[nodiscard]] bool IsExhausted() const { return Exhausted; }

    //! The error line for values that passed a limit, when any did
    void ReportTo(LErrorReporter& log, const char* function) const {
        if (Exhausted) {
            log.Error(std::string(function) + ": the values passed the limit of " +
                      std::to_string(MAX_PAGE_CALL_VALUES) + " values or " +
                      std::to_string(MAX_PAGE_CALL_TEXT) +
                      " characters of text; the rest is left out");
        }
    }

private:
    size_t Values = 0;
    size_t Text = 0;
    bool Exhausted = false;
};

//! One copy of a page's object or array into the browser library's containers. Every object is
//! entered at most once on the way down (its identity as the page's object, however often it is
//! looked up), and the whole copy stays within a PageValueBudget. What is left out is told in at
//! most two error lines when the copy ends.
class ScriptValueCopy {
public:
    explicit ScriptValueCopy(LErrorReporter& log) : Log(log) {}

    ~ScriptValueCopy() {
        if (LeftOut > 0) {
            Log.Error("JSObjectToDictionary: left out " + OutsideTextForLog(FirstLeftOut) +
                      ", which contains itself or nests too deeply" +
                      (LeftOut > 1 ? " (and " + std::to_string(LeftOut - 1) + " more)" : ""));
        }
        Budget.ReportTo(Log, "JSObjectToDictionary");
    }

    ScriptValueCopy(const ScriptValueCopy&) = delete;
    ScriptValueCopy& operator=(const ScriptValueCopy&) = delete;

    //! Whether everything fitted within the limits so far
    [[nodiscard]] bool Fits() const { return !Budget.IsExhausted(); }

    void Object(const CefRefPtr<CefV8Value>& object,
                const CefRefPtr<CefDictionaryValue>& dictionary) {
        // Counted before anything is listed: an object with more keys than the values left
        // would only be listed to be cut
        std::vector<CefString> keys;
        if (!object->GetKeys(keys, Budget.Left())) {
            Budget.Exhaust();
            return;
        }
        Path.push_back(object);

        for (const CefString& key : keys) {
            if (!Budget.Take(key.length()))
                break;
            const CefRefPtr<CefV8Value> value = object->GetValue(key);
            if (!value)
                continue;

            if (value->IsArrayBuffer()) {
                continue;
            } else if (value->IsBool()) {
                dictionary->SetBool(key, value->GetBoolValue());
            } else if (value->IsDouble()) {
                dictionary->SetDouble(key, value->GetDoubleValue());
            } else if (value->IsNull()) {
                dictionary->SetNull(key);
            } else if (value->IsString() || value->IsDate()) {
                const CefString text = TextOf(value);
                if (Budget.TakeText(text.length()))
                    dictionary->SetString(key, text);
            } else if (value->IsArray()) {
                // Filled in place, so that it is not copied again when done
                if (_MayEnter(value, key.ToString()) &&
                    dictionary->SetList(key, CefListValue::Create()))
                    Array(value, dictionary->GetList(key));
            } else if (value->IsObject()) {
                if (_MayEnter(value, key.ToString()) &&
                    dictionary->SetDictionary(key, CefDictionaryValue::Create()))
                    Object(value, dictionary->GetDictionary(key));
            }
        }
        Path.pop_back();
    }

    void Array(const CefRefPtr<CefV8Value>& array, const CefRefPtr<CefListValue>& list) {
        // A length past the int range reads as negative
        const int length = array->GetArrayLength();
        if (length == 0)
            return;
        if (length < 0 || static_cast<size_t>(length) > Budget.Left()) {
            Budget.Exhaust();
            return;
        }
        const auto taken = static_cast<size_t>(length);
        Path.push_back(array);
        list->SetSize(taken);

        size_t index = 0;
        for (; index < taken; ++index) {
            if (!Budget.Take(0))
                break;
            const CefRefPtr<CefV8Value> value = array->GetValue(static_cast<int>(index));
            if (!value || value->IsArrayBuffer())
                continue;

            if (value->IsBool()) {
                list->SetBool(index, value->GetBoolValue());
            } else if (value->IsInt()) {
                list->SetInt(index, value->GetIntValue());
            } else if (value->IsDouble()) {
                // Also an unsigned number past the int range, which an int would turn negative
                list->SetDouble(index, value->GetDoubleValue());
            } else if (value->IsNull()) {
                list->SetNull(index);
            } else if (value->IsString() || value->IsDate()) {
                const CefString text = TextOf(value);
                if (Budget.TakeText(text.length()))
                    list->SetString(index, text);
            } else if (value->IsArray()) {
                if (_MayEnter(value, "[" + std::to_string(index) + "]") &&
                    list->SetList(index, CefListValue::Create()))
                    Array(value, list->GetList(index));
            } else if (value->IsObject()) {
                if (_MayEnter(value, "[" + std::to_string(index) + "]") &&
                    list->SetDictionary(index, CefDictionaryValue::Create()))
                    Object(value, list->GetDictionary(index));
            }
        }
        // The places past where the limits were reached hold nothing of the page's
        if (index < taken)
            list->SetSize(index);
        Path.pop_back();
    }

private:
    //! False, counting it as left out, when the object or array may not be entered
    bool _MayEnter(const CefRefPtr<CefV8Value>& value, const std::string& key) {
        const bool refused =
            Path.size() >= MAX_SCRIPT_VALUE_DEPTH ||
            std::any_of(Path.begin(), Path.end(), [&value](const CefRefPtr<CefV8Value>& outer) {
                return outer->IsSame(value);
            });
        if (refused && LeftOut++ == 0)
            FirstLeftOut = key;
        return !refused;
    }

    LErrorReporter& Log;
    //! The objects and arrays being copied, outermost first
    std::vector<CefRefPtr<CefV8Value>> Path;
    PageValueBudget Budget;
    size_t LeftOut = 0;
    std::string FirstLeftOut;
};

//! A simple value as an engine value; null for any other type, and for a text past the budget
template <class Container, class Key>
VariableBlock* ToSimpleValue(const Container& container, const Key& key, PageValueBudget& budget) {
    switch (container.GetType(key)) {
    case VTYPE_NULL:
        return new VariableBlock(new DataBlock<bool>(false));
    case VTYPE_BOOL:
        return new VariableBlock(new DataBlock<bool>(container.GetBool(key)));
    case VTYPE_INT:
        return new VariableBlock(new DataBlock<int>(container.GetInt(key)));
    case VTYPE_DOUBLE:
        return new VariableBlock(new DataBlock<double>(container.GetDouble(key)));
    case VTYPE_STRING: {
        const CefString text = container.GetString(key);
        if (!budget.TakeText(text.length()))
            return nullptr;
        return new VariableBlock(new DataBlock<std::string>(text.ToString()));
    }
    default:
        return nullptr;
    }
}

} // namespace

bool JSObjectToDictionary(const CefRefPtr<CefV8Value>& object,
                          const CefRefPtr<CefDictionaryValue>& dictionary, LErrorReporter& log) {
    ScriptValueCopy copy(log);
    copy.Object(object, dictionary);
    return copy.Fits();
}

bool JSArrayToList(const CefRefPtr<CefV8Value>& array, const CefRefPtr<CefListValue>& list,
                   LErrorReporter& log) {
    ScriptValueCopy copy(log);
    copy.Array(array, list);
    return copy.Fits();
}

bool CEFDictionaryToNamedVars(const CefRefPtr<CefDictionaryValue>& dictionary, NamedVars& values,
                              LErrorReporter& log) {
    CefDictionaryValue::KeyList keys;
    if (!dictionary || !dictionary->GetKeys(keys)) {
        log.Error("CEFDictionaryToNamedVars: GetKeys failed");
        return true;
    }

    // The keys are unique, so only names that the values held before need a look-up
    std::unordered_set<std::string> held;
    for (size_t i = 0; i < values.GetVariableCount(); ++i)
        held.insert(values.GetName(i));
    NamedVars::VariableVector added;

    PageValueBudget budget;
    for (const CefString& key : keys) {
        if (!budget.Take(key.length()))
            break;
        const std::string name = key.ToString();
        const CefValueType type = dictionary->GetType(key);
        std::shared_ptr<NamedVariableList> variable;

        if (VariableBlock* value = ToSimpleValue(*dictionary, key, budget)) {
            variable = std::make_shared<NamedVariableList>(name, value);
        } else if (type == VTYPE_LIST) {
            const CefRefPtr<CefListValue> list = dictionary->GetList(key);
            variable = std::make_shared<NamedVariableList>(name);
            for (size_t i = 0; i < list->GetSize() && budget.Take(0); ++i) {
                VariableBlock* element = ToSimpleValue(*list, i, budget);
                if (!element) {
                    if (!budget.IsExhausted()) {
                        log.Error("CEFDictionaryToNamedVars: list has invalid value "
                                  "(only simple types in lists are supported)");
                    }
                    continue;
                }
                variable->PushValue(std::unique_ptr<VariableBlock>(element));
            }
        } else if (type == VTYPE_STRING) {
            // A text past the limit
            continue;
        } else if (type == VTYPE_DICTIONARY) {
            log.Error("CEFDictionaryToNamedVars: recursive NamedVars is not supported");
            continue;
        } else {
            log.Error("CEFDictionaryToNamedVars: unknown type to convert: " + std::to_string(type));
            continue;
        }

        if (held.count(variable->GetName()) != 0) {
            values.Add(variable);
        } else {
            added.push_back(std::move(variable));
        }
    }

    if (!added.empty()) {
        Lock guard = values.GuardLock();
        NamedVars::VariableVector& variables = *values.GetVec();
        variables.insert(variables.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
    }
    budget.ReportTo(log, "CEFDictionaryToNamedVars");
    return !budget.IsExhausted();
}

// ------------------------------------ //
CefRefPtr<CefV8Value>
JavaScriptHelper::ConvertVariableBlockToJavaScriptValue(const VariableBlock* value) {
    if (!value || !value->IsValid())
        return nullptr;

    switch (value->GetBlock()->Type) {
    case DATABLOCK_TYPE_INT:
        return CefV8Value::CreateInt(value->ConvertToInt());
    case DATABLOCK_TYPE_FLOAT:
    case DATABLOCK_TYPE_DOUBLE:
        return CefV8Value::CreateDouble(value->ConvertToDouble());
    case DATABLOCK_TYPE_BOOL:
        return CefV8Value::CreateBool(value->ConvertToBool());
    case DATABLOCK_TYPE_WSTRING:
    case DATABLOCK_TYPE_STRING:
    case DATABLOCK_TYPE_CHAR:
        return CefV8Value::CreateString(value->ConvertToString());
    default:
        return nullptr;
    }
}

CefRefPtr<CefV8Value>
JavaScriptHelper::ConvertNamedVariableListToJavaScriptValue(const NamedVariableList* variable) {
    if (!variable)
        return nullptr;
    const std::vector<VariableBlock*>& values = variable->GetValues();
    if (values.empty())
        return nullptr;
    if (values.size() == 1)
        return ConvertVariableBlockToJavaScriptValue(values.front());

    CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        CefRefPtr<CefV8Value> converted = ConvertVariableBlockToJavaScriptValue(values[i]);
        array->SetValue(static_cast<int>(i), converted ? converted : CefV8Value::CreateUndefined());
    }
    return array;
}

} // namespace Korvanesh::GUI
