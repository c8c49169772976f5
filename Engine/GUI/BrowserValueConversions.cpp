#include "GUI/BrowserValueConversions.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::GUI {
namespace {

//! How deep objects and arrays nest before the rest is left out
constexpr size_t MAX_SCRIPT_VALUE_DEPTH = 32;

//! The objects and arrays being copied, outermost first
using ScriptValuePath = std::vector<const CefV8Value*>;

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

//! False, with an error line naming the key, when the object or array may not be entered
bool MayEnter(const CefRefPtr<CefV8Value>& value, const ScriptValuePath& path,
              const std::string& key) {
    bool refused = path.size() >= MAX_SCRIPT_VALUE_DEPTH;
    for (const CefV8Value* outer : path)
        refused = refused || outer == value.get();
    if (refused) {
        Logger::Log().Error("JSObjectToDictionary: left out " + key +
                            ", which contains itself or nests too deeply");
    }
    return !refused;
}

void ObjectToDictionary(const CefRefPtr<CefV8Value>& object,
                        const CefRefPtr<CefDictionaryValue>& dictionary, ScriptValuePath& path);

void ArrayToList(const CefRefPtr<CefV8Value>& array, const CefRefPtr<CefListValue>& list,
                 ScriptValuePath& path) {
    const int length = array->GetArrayLength();
    if (length == 0)
        return;
    path.push_back(array.get());
    list->SetSize(static_cast<size_t>(length));

    for (int i = 0; i < length; ++i) {
        const CefRefPtr<CefV8Value> value = array->GetValue(i);
        const auto index = static_cast<size_t>(i);
        if (!value)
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
            list->SetString(index, TextOf(value));
        } else if (value->IsArray()) {
            if (!MayEnter(value, path, "[" + std::to_string(i) + "]"))
                continue;
            CefRefPtr<CefListValue> nested = CefListValue::Create();
            ArrayToList(value, nested, path);
            list->SetList(index, nested);
        } else if (value->IsObject()) {
            if (!MayEnter(value, path, "[" + std::to_string(i) + "]"))
                continue;
            CefRefPtr<CefDictionaryValue> nested = CefDictionaryValue::Create();
            ObjectToDictionary(value, nested, path);
            list->SetDictionary(index, nested);
        }
    }
    path.pop_back();
}

void ObjectToDictionary(const CefRefPtr<CefV8Value>& object,
                        const CefRefPtr<CefDictionaryValue>& dictionary, ScriptValuePath& path) {
    std::vector<CefString> keys;
    if (!object->GetKeys(keys))
        return;
    path.push_back(object.get());

    for (const CefString& key : keys) {
        const CefRefPtr<CefV8Value> value = object->GetValue(key);
        if (!value)
            continue;

        if (value->IsBool()) {
            dictionary->SetBool(key, value->GetBoolValue());
        } else if (value->IsDouble()) {
            dictionary->SetDouble(key, value->GetDoubleValue());
        } else if (value->IsNull()) {
            dictionary->SetNull(key);
        } else if (value->IsString() || value->IsDate()) {
            dictionary->SetString(key, TextOf(value));
        } else if (value->IsArray()) {
            if (!MayEnter(value, path, key.ToString()))
                continue;
            CefRefPtr<CefListValue> nested = CefListValue::Create();
            ArrayToList(value, nested, path);
            dictionary->SetList(key, nested);
        } else if (value->IsObject()) {
            if (!MayEnter(value, path, key.ToString()))
                continue;
            CefRefPtr<CefDictionaryValue> nested = CefDictionaryValue::Create();
            ObjectToDictionary(value, nested, path);
            dictionary->SetDictionary(key, nested);
        }
    }
    path.pop_back();
}

//! A simple value as an engine value; null for any other type
template <class Container, class Key>
VariableBlock* ToSimpleValue(const Container& container, const Key& key) {
    switch (container.GetType(key)) {
    case VTYPE_NULL:
        return new VariableBlock(new DataBlock<bool>(false));
    case VTYPE_BOOL:
        return new VariableBlock(new DataBlock<bool>(container.GetBool(key)));
    case VTYPE_INT:
        return new VariableBlock(new DataBlock<int>(container.GetInt(key)));
    case VTYPE_DOUBLE:
        return new VariableBlock(new DataBlock<double>(container.GetDouble(key)));
    case VTYPE_STRING:
        return new VariableBlock(new DataBlock<std::string>(container.GetString(key).ToString()));
    default:
        return nullptr;
    }
}

} // namespace

void JSObjectToDictionary(const CefRefPtr<CefV8Value>& object,
                          const CefRefPtr<CefDictionaryValue>& dictionary) {
    ScriptValuePath path;
    ObjectToDictionary(object, dictionary, path);
}

void JSArrayToList(const CefRefPtr<CefV8Value>& array, const CefRefPtr<CefListValue>& list) {
    ScriptValuePath path;
    ArrayToList(array, list, path);
}

void CEFDictionaryToNamedVars(const CefRefPtr<CefDictionaryValue>& dictionary, NamedVars& values) {
    CefDictionaryValue::KeyList keys;
    if (!dictionary || !dictionary->GetKeys(keys)) {
        Logger::Log().Error("CEFDictionaryToNamedVars: GetKeys failed");
        return;
    }

    for (const CefString& key : keys) {
        const std::string name = key.ToString();
        const CefValueType type = dictionary->GetType(key);

        if (VariableBlock* value = ToSimpleValue(*dictionary, key)) {
            values.Add(std::make_shared<NamedVariableList>(name, value));
            continue;
        }

        if (type == VTYPE_LIST) {
            const CefRefPtr<CefListValue> list = dictionary->GetList(key);
            auto variable = std::make_shared<NamedVariableList>(name);
            for (size_t i = 0; i < list->GetSize(); ++i) {
                VariableBlock* element = ToSimpleValue(*list, i);
                if (!element) {
                    Logger::Log().Error("CEFDictionaryToNamedVars: list has invalid value (only "
                                        "simple types in lists are supported)");
                    continue;
                }
                variable->PushValue(std::unique_ptr<VariableBlock>(element));
            }
            values.Add(variable);
        } else if (type == VTYPE_DICTIONARY) {
            Logger::Log().Error("CEFDictionaryToNamedVars: recursive NamedVars is not supported");
        } else {
            Logger::Log().Error("CEFDictionaryToNamedVars: unknown type to convert: " +
                                std::to_string(type));
        }
    }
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
