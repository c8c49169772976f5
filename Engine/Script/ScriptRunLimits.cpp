#include "Script/ScriptRunLimits.h"

#include "Common/Logger.h"

#include <angelscript.h>

#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! The context user data slot that holds a context's Run
constexpr asPWORD RunUserDataType = 0x4B52;

//! Where the script on the context is, for the log
std::string WhereRunning(asIScriptContext* context) {
    const asIScriptFunction* function = context->GetFunction();
    if (!function)
        return "an unknown function";
    const char* section = function->GetScriptSectionName();
    return std::string(function->GetDeclaration(true, false, false)) + " (" +
           (section ? section : "unknown section") + ", line " +
           std::to_string(context->GetLineNumber()) + ")";
}

} // namespace

//! The call state of one watched context
struct ScriptRunLimits::Run {
    const ScriptRunLimits* Limits = nullptr;
    //! The run of the call from the engine that this context's call is part of; itself for a
    //! call of its own
    Run* Outermost = this;
    std::chrono::steady_clock::time_point Started;
    uint32_t LinesToReading = LinesPerClockReading;
    bool Ended = false;
};

ScriptRunLimits::ScriptRunLimits() : Now([] { return std::chrono::steady_clock::now(); }) {}

void ScriptRunLimits::Apply(asIScriptEngine* engine) {
    engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, MaxCallDepth);
    engine->SetEngineProperty(asEP_MAX_STACK_SIZE, MaxStackBytes);
    engine->SetContextUserDataCleanupCallback(&ScriptRunLimits::DeleteRun, RunUserDataType);
}

void ScriptRunLimits::Watch(asIScriptContext* context) const {
    auto* run = new Run();
    run->Limits = this;
    context->SetUserData(run, RunUserDataType);
    context->SetLineCallback(asFUNCTION(&ScriptRunLimits::OnLine), run, asCALL_CDECL);
}

void ScriptRunLimits::Start(asIScriptContext* context) {
    auto* run = static_cast<Run*>(context->GetUserData(RunUserDataType));
    if (!run)
        return;

    run->LinesToReading = LinesPerClockReading;
    asIScriptContext* running = asGetActiveContext();
    auto* outer = running && running != context
                      ? static_cast<Run*>(running->GetUserData(RunUserDataType))
                      : nullptr;
    if (outer && outer->Limits == run->Limits) {
        run->Outermost = outer->Outermost;
        return;
    }

    run->Outermost = run;
    run->Ended = false;
    run->Started = run->Limits->Now();
}

bool ScriptRunLimits::EndedForTime(asIScriptContext* context) {
    const auto* run = static_cast<const Run*>(context->GetUserData(RunUserDataType));
    return run && run->Outermost->Ended;
}

void ScriptRunLimits::OnLine(asIScriptContext* context, void* state) {
    auto* run = static_cast<Run*>(state);
    Run* outermost = run->Outermost;
    if (outermost->Ended) {
        context->Abort();
        return;
    }
    if (--run->LinesToReading != 0)
        return;
    run->LinesToReading = LinesPerClockReading;

    const ScriptRunLimits& limits = *run->Limits;
    if (limits.Now() - outermost->Started <= limits.MaxRunTime)
        return;

    outermost->Ended = true;
    context->Abort();
    Logger::Log().Error("Script call ended: it ran longer than " +
                        std::to_string(limits.MaxRunTime.count()) + " ms, in " +
                        WhereRunning(context));
}

void ScriptRunLimits::DeleteRun(asIScriptContext* context) {
    delete static_cast<Run*>(context->GetUserData(RunUserDataType));
}

} // namespace Korvanesh
