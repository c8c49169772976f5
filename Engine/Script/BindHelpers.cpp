/*
 * Registers enums and switches the script engine's default namespace and access mask for the
 * binder templates, turning a negative result into a logged error at the caller's location and a
 * false return.
 */
#include "Script/BindHelpers.h"

#include "Common/Logger.h"

#include <angelscript.h>

#include <string>

using namespace AngelScript;

namespace Korvanesh {

void ReportBindingFailure(const char* file, int line) {
    Logger::Log().Error(std::string("AngelScript: Binding failed: file ") + file + " on line " +
                        std::to_string(line));
}

bool BindEnum(asIScriptEngine* engine, const char* type, std::initializer_list<EnumValue> values,
              const char* file, int line) {
    if (engine->RegisterEnum(type) < 0) {
        ReportBindingFailure(file, line);
        return false;
    }
    // The type must exist before its values; a refused value ends the loop, leaving the type and
    // earlier values registered.
    for (const EnumValue& value : values) {
        if (engine->RegisterEnumValue(type, value.Name, value.Value) < 0) {
            ReportBindingFailure(file, line);
            return false;
        }
    }
    return true;
}

namespace BindDetail {

// Returns the mask that was in force, which BindWithAccessMask later passes back here.
uint32_t SetAccessMask(asIScriptEngine* engine, uint32_t mask) {
    return engine->SetDefaultAccessMask(mask);
}

bool EnterNamespace(asIScriptEngine* engine, const char* name, std::string& previous,
                    BindLocation where) {
    // Copied before the change, so LeaveNamespace can restore it.
    previous = engine->GetDefaultNamespace();
    // Inside "A", the name "B" gives "A::B"; in the global namespace, whose name is empty, it
    // stays "B".
    const std::string nested = previous.empty() ? name : previous + "::" + name;
    if (engine->SetDefaultNamespace(nested.c_str()) < 0) {
        ReportBindingFailure(where.File, where.Line);
        return false;
    }
    return true;
}

bool LeaveNamespace(asIScriptEngine* engine, const std::string& previous, BindLocation where) {
    if (engine->SetDefaultNamespace(previous.c_str()) < 0) {
        ReportBindingFailure(where.File, where.Line);
        return false;
    }
    return true;
}

} // namespace BindDetail
} // namespace Korvanesh
