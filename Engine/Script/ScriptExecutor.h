#pragma once
// The script host. The call templates (RunScript and its kin) are defined in
// "Script/ScriptCalls.h", which only the callers of script functions need to include.

#include "Common/Services.h"
#include "Script/AngelScriptFwd.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptRunLimits.h"
#include "Script/ScriptRunningSetup.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LErrorReporter;

namespace Korvanesh {

using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;
using AngelScript::asITypeInfo;

class ScriptModule;
struct CustomScriptRun;

template <class ReturnT>
struct ScriptCallResult;

//! One step of a new script engine's registrations, handed to the executor by whoever starts it
struct ScriptBinder {
    //! Named in the error when the step fails
    std::string Name;
    //! Registers types and functions; false when one cannot be registered
    std::function<bool(asIScriptEngine* engine)> Bind;
    //! The access bits that what it registers is registered under; Nothing keeps the script
    //! engine's own default, which every module sees
    ScriptAccess Access = ScriptAccess::DefaultEngine;
};

//! The process's single script engine with everything registered into it, the registry of
//! script modules and the pool of execution contexts. Created by the engine at start-up (or
//! directly by a test) and reached through Get.
class ScriptExecutor {
    friend struct CustomScriptRun;

public:
    //! Creates the script engine, registers the language's add-ons and then runs the binders in
    //! their order; becomes the current executor
    //! \exception Exception when the script engine or a registration fails; the executor is then
    //! not left registered
    explicit ScriptExecutor(const std::vector<ScriptBinder>& binders);
    //! Releases every module, the pooled contexts and the script engine
    ~ScriptExecutor();

    ScriptExecutor(const ScriptExecutor&) = delete;
    ScriptExecutor& operator=(const ScriptExecutor&) = delete;

    //! The current executor, null when none exists
    [[nodiscard]] static ScriptExecutor* Get();
    //! The executor that created the script engine, null for an engine no executor made
    [[nodiscard]] static ScriptExecutor* GetFromEngine(asIScriptEngine* engine);

    asIScriptEngine* GetASEngine() { return ASEngine; }

    //! Makes a module and keeps it in the registry. Ids are the caller's; they are not checked
    //! for uniqueness.
    std::weak_ptr<ScriptModule> CreateNewModule(const std::string& name, const std::string& source,
                                                const int& modulesid);
    //! Releases the module and drops it from the registry; an unknown module is ignored
    void DeleteModule(ScriptModule* module);
    //! Deletes the first module with the id only when nobody outside the executor shares it
    //! \returns true when the module was deleted
    bool DeleteModuleIfNoExternalReferences(int id);

    //! The first module with the id, empty when there is none
    std::weak_ptr<ScriptModule> GetModule(const int& id);
    //! The module whose script engine name is exactly the text, empty when there is none
    std::weak_ptr<ScriptModule> GetModuleByAngelScriptName(const char* name);
    //! The module that compiled the function, empty when it is gone or the function has none.
    //! A module that no longer exists is logged as a warning when reporterror is set.
    std::shared_ptr<ScriptModule> GetScriptModuleByFunction(asIScriptFunction* function,
                                                            bool reporterror);

    //! The type info of a type id, null for a negative id
    asITypeInfo* GetTypeInfo(int type) const;
    //! The type id of a declaration ("int", "Event@"), negative when the engine has no such type
    int ResolveStringToASID(const char* str) const;

    //! Runs one full garbage collection cycle
    void CollectGarbage();

    //! Runs the release behaviour of the object's type on the object
    //! \exception Exception when the type has no release behaviour or running it fails
    void RunReleaseRefOnObject(void* obj, int objid);

    // Script calls. Their templates are defined in "Script/ScriptCalls.h". A call never throws:
    // failures come back in the result's status, logged as the setup asks.

    //! The entry function of the setup, looked up in the module (which is built when needed);
    //! null when it is not there
    asIScriptFunction* GetFunctionFromModule(ScriptModule* module, ScriptRunningSetup& parameters);

    //! Looks the setup's entry function up in the module and runs it with the arguments
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT> RunScript(const std::shared_ptr<ScriptModule>& module,
                                        ScriptRunningSetup& parameters, Args&&... args);

    //! Runs a global script function. An empty module is looked up from the function; it is
    //! used only for error texts.
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT> RunScript(asIScriptFunction* function,
                                        const std::shared_ptr<ScriptModule>& module,
                                        ScriptRunningSetup& parameters, Args&&... args);

    //! Runs a method on an object
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT> RunScriptMethod(ScriptRunningSetup& parameters,
                                              asIScriptFunction* function, void* obj,
                                              Args&&... args);

    //! A context prepared for the function, for callers that set the arguments themselves;
    //! empty on failure
    std::unique_ptr<CustomScriptRun> PrepareCustomScriptRun(asIScriptFunction* function,
                                                            ScriptRunningSetup parameters);

    //! Runs a prepared call and gives its context back
    template <class ReturnT>
    ScriptCallResult<ReturnT> RunPreparedScript(const std::unique_ptr<CustomScriptRun>& run);

    //! The bounds of script calls: the call depth, how long one call may run, and how long the
    //! script code of a close may run
    ScriptRunLimits& GetRunLimits() { return RunLimits; }

    //! Makes the pooled contexts that are kept prepared for their last function let go of it;
    //! called before a module's functions go away
    void UnprepareIdleContexts();

    //! Writes the script exception the context stopped on, then its call stack
    static void PrintExceptionInfo(asIScriptContext* ctx, LErrorReporter& output,
                                   asIScriptFunction* func = nullptr,
                                   ScriptModule* scrptmodule = nullptr);
    //! Writes the context's call stack, innermost level first; of a deep one only the levels at
    //! either end, with one line for those left out
    static void PrintCallstack(asIScriptContext* ctx, LErrorReporter& output);

protected:
    //! A context from the pool, or a new one; null (logged) when none can be made
    asIScriptContext* _GetContextForExecution();
    //! Gives a context back: it is unprepared and pooled, or released when the pool is full
    void _DoneWithContext(asIScriptContext* context);

private:
    class PooledContext;

    //! What a call needs of its function's signature, read from the script engine once for as
    //! long as a pooled context stays prepared for the function
    struct CallSignature {
        struct Parameter {
            //! False when the script engine could not tell the parameter's type
            bool Known = false;
            int TypeId = 0;
            uint32_t Flags = 0;
        };

        void Read(asIScriptFunction* function);

        //! The function read; null unless the context holding this stays prepared for it
        asIScriptFunction* Function = nullptr;
        int ReturnTypeId = 0;
        //! A global script function that returns no object: its finished context holds nothing
        //! but its own reference, so the context can stay prepared for the next call of it
        bool MayStayPrepared = false;
        std::vector<Parameter> Parameters;
    };

    //! A pooled context and what is known of the function it stays prepared for
    struct IdleContext {
        asIScriptContext* Context = nullptr;
        CallSignature Signature;
        //! The context's call state, once looked up
        ScriptRunLimits::Run* Watch = nullptr;
    };

    //! Holds one idle context apart from the pool. A caller that takes it holds the slot until
    //! the call ends, so a thread calling scripts one after the other pays one atomic step per
    //! call instead of the pool's lock; while the slot is held or empty the pool serves.
    class IdleSlot {
    public:
        //! The context in the slot, the caller's until Release; null when the slot is empty or
        //! held
        IdleContext* TryHold() {
            uint8_t expected = Full;
            return State.compare_exchange_strong(expected, Held, std::memory_order_acquire,
                                                 std::memory_order_relaxed)
                       ? &Context
                       : nullptr;
        }
        //! Ends TryHold's hold; the context stays in the slot
        void Release() { State.store(Full, std::memory_order_release); }
        //! Moves the context into the slot; false (idle untouched) unless the slot was empty
        bool TryPut(IdleContext& idle);
        //! Moves the context out and empties the slot; false when it is empty or held
        bool TryTake(IdleContext& out);

    private:
        enum : uint8_t { Empty, Full, Held };
        std::atomic<uint8_t> State{Empty};
        IdleContext Context;
    };

    //! The slot's context, or a pooled one, or a new one (null, logged, when none can be made)
    IdleContext _TakeIdleContext();
    //! A context from the pool, or a new one (null, logged, when none can be made)
    IdleContext _TakePooledContext();
    //! Ends a call on the context: it stays prepared for the call's function when that is a
    //! global script function that returns no object and still belongs to its module, so that
    //! calling the function again prepares quickly; otherwise it is unprepared
    void _FinishCall(IdleContext& idle);
    //! Lets the context go of its function, aborting a suspended script
    void _Unprepare(IdleContext& idle);
    //! Unprepares the context and stores it
    void _PoolContext(IdleContext&& idle);
    //! Keeps an idle context in the slot or the pool, or releases it when both are full
    void _StoreIdleContext(IdleContext&& idle);

    // The script engine's context callbacks, served from the pool
    static asIScriptContext* _RequestContext(asIScriptEngine* engine, void* executor);
    static void _ReturnContext(asIScriptEngine* engine, asIScriptContext* context, void* executor);

    //! Creates the engine and runs every registration; throws on failure
    void _Init(const std::vector<ScriptBinder>& binders);
    //! Releases the modules, the pooled contexts and the engine
    void _Release();

    bool _CheckScriptFunctionPtr(asIScriptFunction* func, ScriptRunningSetup& parameters,
                                 ScriptModule* scrptmodule);
    //! Prepares the context for the function; false (logged) when that fails
    bool _PrepareContextForPassingParameters(asIScriptFunction* func, asIScriptContext* ctx,
                                             ScriptRunningSetup& parameters,
                                             ScriptModule* scriptmodule);
    void _ReportPrepareFailed(ScriptRunningSetup& parameters, ScriptModule* scriptmodule);

    //! Runs the function on a pooled context with the arguments, as a method of obj when obj is
    //! set; caller names the public call in the log
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT>
    _RunFunction(const char* caller, asIScriptFunction* function, ScriptModule* scriptmodule,
                 ScriptRunningSetup& parameters, void* obj, Args&&... args);

    template <class... Args>
    bool _PassParametersToScript(asIScriptContext* ctx, asIScriptFunction* func,
                                 const CallSignature& signature, ScriptRunningSetup& parameters,
                                 ScriptModule* scriptmodule, Args&&... args);
    template <class T>
    bool _PassParameter(asIScriptContext* ctx, asIScriptFunction* func,
                        const CallSignature& signature, ScriptRunningSetup& parameters,
                        ScriptModule* scriptmodule, uint32_t index, const T& value);
    template <class T>
    bool _PassConvertedNumber(asIScriptContext* ctx, asIScriptFunction* func,
                              ScriptRunningSetup& parameters, ScriptModule* scriptmodule,
                              uint32_t index, int scripttype, int nativetype, T value);

    //! Runs the prepared context and turns its state into the result
    template <class ReturnT>
    ScriptCallResult<ReturnT> _RunAndCollect(asIScriptContext* ctx, asIScriptFunction* func,
                                             int returntype, ScriptRunningSetup& parameters,
                                             ScriptModule* scriptmodule);
    template <class ReturnT>
    ScriptCallResult<ReturnT> _CollectResult(asIScriptContext* ctx, asIScriptFunction* func,
                                             int returntype, ScriptRunningSetup& parameters,
                                             ScriptModule* scriptmodule);

    bool _DoPassParameterTypeError(ScriptRunningSetup& parameters, ScriptModule* scriptmodule,
                                   int i, int scriptwanted, int provided);
    void _DoReceiveParameterTypeError(ScriptRunningSetup& parameters, ScriptModule* scriptmodule,
                                      int applicationwanted, int scripthas);

    // Log lines shared by every instance of the call templates
    static void _ReportParamQueryFailed(uint32_t index, asIScriptFunction* func);
    static void _ReportPassFailed(uint32_t index, asIScriptFunction* func);
    static void _ReportUnsupportedReference(uint32_t index, asIScriptFunction* func, bool outref);
    static void _ReportVoidReturn(const std::string& expected, asIScriptFunction* func);
    void _ReportNotScriptObject(int returntype);

    asIScriptEngine* ASEngine = nullptr;
    //! Watches every context made; outlives them all, as the engine is released before it goes
    ScriptRunLimits RunLimits;

    std::vector<std::shared_ptr<ScriptModule>> Modules;
    std::mutex ModulesLock;

    //! Set as the engine shuts down: contexts given back are released, not kept
    bool ShuttingDown = false;

    IdleSlot ReadyContext;
    std::vector<IdleContext> ContextPool;
    std::mutex ContextPoolLock;

    //! Made before the constructor's body runs the binders, and ended as the executor goes
    ServiceRegistration<ScriptExecutor> Registration{this};
};

//! The current executor, the same as ScriptExecutor::Get
ScriptExecutor* GetCurrentGlobalScriptExecutor();

//! The executor's type id of a declaration; the type id caches of the call templates use this.
//! The executor must exist.
int ResolveProxy(const char* type, ScriptExecutor* resolver);

} // namespace Korvanesh
