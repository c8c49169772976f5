/*
 * Holds the untemplated half of calling script functions: looking up the entry function, preparing
 * runs whose arguments are passed one by one, and wording the errors. A prepared run goes through
 * three steps in order: PrepareCustomScriptRun takes and prepares a context,
 * PassParameterToCustomRun sets the arguments from left to right, and RunPreparedScript executes
 * it. The run carries the state between them, with PassedCount as the index of the next argument.
 * The report methods serve both these runs and the RunScript templates, and mostly log without
 * changing the call.
 */
#include "Script/ScriptCalls.h"

#include "Script/ScriptModule.h"

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Declarations in messages carry the object name, no namespace and no parameter names
std::string DeclarationOf(const asIScriptFunction* function) {
    const char* declaration = function ? function->GetDeclaration(true, false, false) : nullptr;
    return declaration ? declaration : "unknown function";
}

// Gives an empty text for a null module, so that messages can append it without a check of their
// own.
std::string ModuleInfoSuffix(ScriptModule* module) {
    return module ? " in: " + module->GetInfoString() : std::string();
}

} // namespace

CustomScriptRun::~CustomScriptRun() {
    // RunPreparedScript gives the context back itself and sets Context to null, so a run that was
    // executed doesn't return it a second time here. Executor is a plain pointer and has to
    // outlive the run.
    if (Context)
        Executor->_DoneWithContext(Context);
}

// Returns null for a null module, an unavailable module and a missing function alike.
// FunctionFound in the parameters is written only once the module proved available, so in the
// first two cases it keeps its earlier value.
asIScriptFunction* ScriptExecutor::GetFunctionFromModule(ScriptModule* module,
                                                         ScriptRunningSetup& parameters) {
    if (!module) {
        if (parameters.ReportErrors)
            Logger::Log().Error("ScriptExecutor: GetFunctionFromModule: module is nullptr");
        return nullptr;
    }

    bool moduleAvailable = false;
    // A null function alone can't tell an unusable module from a missing function, which is why
    // the module reports its availability separately.
    asIScriptFunction* function = module->GetEntryFunction(parameters, moduleAvailable);
    if (!moduleAvailable) {
        if (parameters.ReportErrors) {
            Logger::Log().Error("ScriptExecutor: GetFunctionFromModule: cannot get function "
                                "from an invalid script module: " +
                                module->GetInfoString());
        }
        return nullptr;
    }

    if (!_CheckScriptFunctionPtr(function, parameters, module))
        return nullptr;

    return function;
}

// Stores the outcome in FunctionFound whether or not anything is logged. The message needs both
// ReportErrors and ReportMissingFunction, so a caller can treat a function as optional and still
// hear of other errors.
bool ScriptExecutor::_CheckScriptFunctionPtr(asIScriptFunction* func,
                                             ScriptRunningSetup& parameters,
                                             ScriptModule* scrptmodule) {
    if (func) {
        parameters.FunctionFound = true;
        return true;
    }

    parameters.FunctionFound = false;

    if (parameters.ReportErrors && parameters.ReportMissingFunction) {
        Logger::Log().Error("ScriptExecutor: RunScript: Could not find starting function: " +
                            parameters.EntryFunction + ModuleInfoSuffix(scrptmodule));
        if (scrptmodule)
            scrptmodule->PrintFunctionsInModule();
    }

    return false;
}

// Logs even when ReportErrors is off, as the callers don't test that flag before a failed
// preparation is reported.
void ScriptExecutor::_ReportPrepareFailed(ScriptRunningSetup& parameters,
                                          ScriptModule* scriptmodule) {
    Logger::Log().Error("ScriptExecutor: RunScript: prepare context failed, func: " +
                        parameters.EntryFunction + ModuleInfoSuffix(scriptmodule));
}

std::unique_ptr<CustomScriptRun>
ScriptExecutor::PrepareCustomScriptRun(asIScriptFunction* function, ScriptRunningSetup parameters) {
    if (!function)
        return nullptr;

    // The run keeps its own copy of the setup, so what is written to it later doesn't reach the
    // caller's object. Module is left empty here, and RunPreparedScript passes it on as null
    // unless the caller fills it in.
    auto run = std::make_unique<CustomScriptRun>(parameters, function, this);

    run->Context = _GetContextForExecution();
    if (!run->Context) {
        Logger::Log().Error(
            "ScriptExecutor: PrepareCustomScriptRun: failed to create a new context");
        return nullptr;
    }

    // A failed preparation gives the context back through the run's destructor
    if (!_PrepareContextForPassingParameters(function, run->Context, run->Setup, nullptr))
        return nullptr;

    return run;
}

namespace {

//! The declared type id of the run's next parameter, false (logged) when it has none
bool GetNextParameterType(const std::unique_ptr<CustomScriptRun>& run, int& typeId) {
    // Context is null again after RunPreparedScript, so an argument passed to a run that was
    // already executed is refused here, without a message.
    if (!run || !run->Context)
        return false;

    // PassedCount counts from zero: a function with two parameters accepts 0 and 1, and a third
    // argument asks for 2, for which GetParam returns a negative code.
    if (run->Function->GetParam(run->PassedCount, &typeId) < 0) {
        Logger::Log().Error("PassParameterToCustomRun: function " + DeclarationOf(run->Function) +
                            " has no parameter number " + std::to_string(run->PassedCount));
        return false;
    }
    return true;
}

//! Advances the run past an argument that the context took
bool FinishPass(const std::unique_ptr<CustomScriptRun>& run, int result) {
    if (result < 0) {
        Logger::Log().Error("PassParameterToCustomRun: failed to set parameter number " +
                            std::to_string(run->PassedCount) + " of " +
                            DeclarationOf(run->Function) + ", error: " + std::to_string(result));
        return false;
    }
    // Moves on only after success, so after a refusal the next attempt is checked against the same
    // parameter.
    ++run->PassedCount;
    return true;
}

std::string TypeNameOf(asIScriptEngine* engine, int typeId) {
    const char* name = engine->GetTypeDeclaration(typeId, false);
    return name ? name : "unknown type";
}

} // namespace

bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run, int32_t value) {
    int declared = 0;
    if (!GetNextParameterType(run, declared))
        return false;

    // The match is exact, with no numeric conversion: a float or uint parameter refuses the value,
    // whereas RunScript would convert an int32_t for it.
    if (declared != asTYPEID_INT32) {
        Logger::Log().Error("PassParameterToCustomRun: type id mismatch (function) " +
                            std::to_string(declared) + " != " + std::to_string(asTYPEID_INT32) +
                            " (passed)");
        return false;
    }

    return FinishPass(run,
                      run->Context->SetArgDWord(run->PassedCount, static_cast<asDWORD>(value)));
}

bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run,
                              asIScriptObject* object) {
    int declared = 0;
    // A null object is refused before anything else, because its type id and its engine are read
    // through the pointer.
    if (!object || !GetNextParameterType(run, declared))
        return false;

    const int objectType = object->GetTypeId();
    // Removing the handle bit leaves the class's own id: for a class with id 0x08000005, a handle
    // parameter declares 0x48000005 and still matches. A handle to a const object carries one more
    // bit and matches neither form.
    const bool handleOfClass =
        (declared & asTYPEID_OBJHANDLE) && (declared & ~asTYPEID_OBJHANDLE) == objectType;

    if (declared != objectType && !handleOfClass) {
        asIScriptEngine* engine = object->GetEngine();
        Logger::Log().Error("PassParameterToCustomRun: type id mismatch for script class "
                            "(function) " +
                            TypeNameOf(engine, declared) + " " + std::to_string(declared) +
                            " != " + TypeNameOf(engine, objectType) + " " +
                            std::to_string(objectType) + " (passed)");
        return false;
    }

    // The context adds the reference a handle parameter owns, or copies a by-value one
    return FinishPass(run, run->Context->SetArgObject(run->PassedCount, object));
}

bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run, void* object,
                              int scriptTypeId) {
    int declared = 0;
    if (!GetNextParameterType(run, declared))
        return false;

    if (declared != scriptTypeId) {
        Logger::Log().Error("PassParameterToCustomRun: type id mismatch (function) " +
                            std::to_string(declared) + " != " + std::to_string(scriptTypeId) +
                            " (passed)");
        return false;
    }

    // Ids with an object bit, handles included, go through SetArgObject. For the remaining types
    // the context takes an address only where the parameter is a reference, and otherwise returns
    // an error that FinishPass logs.
    const int result = (declared & asTYPEID_MASK_OBJECT)
                           ? run->Context->SetArgObject(run->PassedCount, object)
                           : run->Context->SetArgAddress(run->PassedCount, object);
    return FinishPass(run, result);
}

// Returns false in every case, so that the passing code can report and fail in one return
// statement.
bool ScriptExecutor::_DoPassParameterTypeError(ScriptRunningSetup& parameters,
                                               ScriptModule* scriptmodule, int i, int scriptwanted,
                                               int provided) {
    if (parameters.ReportErrors) {
        Logger::Log().Error("ScriptExecutor: pass parameters to script failed, func: " +
                            parameters.EntryFunction + " param number: " + std::to_string(i) +
                            " script wanted type: " + std::to_string(scriptwanted) +
                            " but application provided: " + std::to_string(provided) +
                            ModuleInfoSuffix(scriptmodule));
    }
    return false;
}

void ScriptExecutor::_DoReceiveParameterTypeError(ScriptRunningSetup& parameters,
                                                  ScriptModule* scriptmodule, int applicationwanted,
                                                  int scripthas) {
    if (parameters.ReportErrors) {
        Logger::Log().Error("ScriptExecutor: return parameter from script failed, func: " +
                            parameters.EntryFunction +
                            " application wanted type: " + std::to_string(applicationwanted) +
                            " but script return type is: " + std::to_string(scripthas) +
                            ModuleInfoSuffix(scriptmodule));
    }
}

// Logged regardless of ReportErrors, like the two reports that follow, since _PassParameter calls
// them without testing it.
void ScriptExecutor::_ReportParamQueryFailed(uint32_t index, asIScriptFunction* func) {
    Logger::Log().Error("ScriptExecutor: failed to get param type from as: " +
                        std::to_string(index) + ", for func: " + func->GetName());
}

void ScriptExecutor::_ReportPassFailed(uint32_t index, asIScriptFunction* func) {
    Logger::Log().Error("ScriptExecutor: failed to pass parameter number: " +
                        std::to_string(index) + ", for func: " + func->GetName());
}

void ScriptExecutor::_ReportUnsupportedReference(uint32_t index, asIScriptFunction* func,
                                                 bool outref) {
    Logger::Log().Error("ScriptExecutor: script wants to take parameter: " + std::to_string(index) +
                        (outref ? " as an outref which isn't supported, for func: "
                                : " as non-const inref which isn't supported (add const), for "
                                  "func: ") +
                        func->GetName());
}

// The caller tests ReportErrors before calling this and supplies the wording of the expected type.
void ScriptExecutor::_ReportVoidReturn(const std::string& expected, asIScriptFunction* func) {
    Logger::Log().Error(
        "ScriptExecutor: script return value is void, but application expected a value of "
        "type: " +
        expected);
    Logger::Log().Info("ScriptExecutor: while running function: " + DeclarationOf(func));
}

void ScriptExecutor::_ReportNotScriptObject(int returntype) {
    const asITypeInfo* info = GetTypeInfo(returntype);
    // Without type info the name comes from the engine's declaration of the type id instead.
    const char* name = info ? info->GetName() : ASEngine->GetTypeDeclaration(returntype, false);

    Logger::Log().Error(
        std::string("ScriptExecutor: application expected a script object but script returned: ") +
        (name ? name : "unknown type"));
}

// Has to run while the context still holds the exception, so before it is unprepared or given
// back. The function given by the caller and the one that threw are named separately, as they may
// differ.
void ScriptExecutor::PrintExceptionInfo(asIScriptContext* ctx, LErrorReporter& output,
                                        asIScriptFunction* func, ScriptModule* scrptmodule) {
    const char* exception = ctx->GetExceptionString();
    std::string message =
        std::string("[SCRIPT][EXCEPTION] ") + (exception ? exception : "unknown exception");

    if (func)
        message += ", while running function: " + DeclarationOf(func);

    const asIScriptFunction* thrower = ctx->GetExceptionFunction();
    const char* section = thrower ? thrower->GetScriptSectionName() : nullptr;

    message += "\n\t in function " + DeclarationOf(thrower) + " defined in " +
               (section ? section : "unknown") + "(" +
               std::to_string(ctx->GetExceptionLineNumber()) + ") ";

    if (scrptmodule)
        message += scrptmodule->GetInfoString();

    output.Error(message);

    PrintCallstack(ctx, output);
}

void ScriptExecutor::PrintCallstack(asIScriptContext* ctx, LErrorReporter& output) {
    output.WriteLine("// ------------------ CallStack ------------------ //");

    // A script that recursed until the call depth bound holds thousands of levels
    constexpr asUINT shownAtEachEnd = 16;
    const asUINT levels = ctx->GetCallstackSize();
    // Level 0 is the innermost call, so the list runs from where execution stopped outwards to the
    // entry function.
    for (asUINT level = 0; level < levels; ++level) {
        // With 32 levels or fewer nothing is skipped. With 5000, levels 0 to 15 are printed, then
        // leftOut is 4968.
        if (level == shownAtEachEnd && levels > 2 * shownAtEachEnd) {
            const asUINT leftOut = levels - 2 * shownAtEachEnd;
            output.WriteLine("\t> ... " + std::to_string(leftOut) + " levels not shown ...");
            // One less than leftOut, because the loop's own increment still follows: from 16 the
            // level goes to 4983, then to 4984, and the last 16 levels up to 4999 are printed.
            level += leftOut - 1;
            continue;
        }

        const asIScriptFunction* function = ctx->GetFunction(level);

        if (!function) {
            output.WriteLine("\t> {...Script internal...}");
        } else if (function->GetFuncType() == asFUNC_SCRIPT) {
            const char* section = function->GetScriptSectionName();
            output.WriteLine("\t> " + std::string(section ? section : "") + ":" +
                             std::to_string(ctx->GetLineNumber(level)) + " " +
                             DeclarationOf(function));
        } else {
            output.WriteLine("\t> {...Application...}: " + DeclarationOf(function));
        }
    }
}

} // namespace Korvanesh
