#include "GUI/BrowserValueConversions.h"

#include "Common/DataStoring/NamedVars.h"
#include "Logger.h"

#include <memory>
#include <string>

namespace Korvanesh::GUI {
namespace {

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

} // namespace Korvanesh::GUI
