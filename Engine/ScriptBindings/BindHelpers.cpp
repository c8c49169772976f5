/*
 * Does the non-template work behind the binder helpers: it swaps the access mask or default
 * namespace and logs a refused namespace. EnterNamespace hands out the old namespace, which the
 * caller must keep and pass to LeaveNamespace.
 */
#include "ScriptBindings/BindHelpers.h"

#include "Logger.h"

#include <angelscript.h>

#include <string>

using namespace AngelScript;

namespace Korvanesh {

void ReportBindingFailure(const char* file, int line) {
    Logger::Log().Error(std::string("AngelScript: Binding failed: file ") + file + " on line " +
                        std::to_string(line));
}

namespace BindDetail {

uint32_t SetAccessMask(asIScriptEngine* engine, uint32_t mask) {
    return engine->SetDefaultAccessMask(mask);
}

bool EnterNamespace(asIScriptEngine* engine, const char* name, std::string& previous,
                    BindLocation where) {
    previous = engine->GetDefaultNamespace();
    // The global namespace is the empty string: "bs" entered there stays "bs", while "B" entered
    // inside "A" becomes "A::B".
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
