/*
 * Owns the script engine, the list of script modules and a store of idle contexts that script
 * calls reuse. Construction sets the engine's callbacks first, then registers the add-ons and runs
 * the binders in the order given. When the script library needs a context, it asks through
 * _RequestContext and gives it back through _ReturnContext, which lead to the single ready slot
 * and the pool behind it. Modules and pool have a mutex each, while the slot works with an atomic
 * state. Teardown runs in a fixed order: modules, idle contexts, then the engine, whose shutdown
 * can still ask for contexts.
 */
#include "Script/ScriptExecutor.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Script/AddonRegistration.h"
#include "Script/ScriptAccess.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptMessages.h"
#include "Script/ScriptModule.h"

#include <angelscript.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Idle contexts kept for reuse; contexts given back beyond this are released
constexpr size_t MaxPooledContexts = 1000;

//! The user data slot of the script engine that points to the executor
constexpr asPWORD ExecutorUserDataType = 0;

// Builds the text that the script sees, for example "Caught Korvanesh::NotFound exception: no such
// item" for a NotFound whose what() is "no such item".
void SetCaughtException(asIScriptContext* ctx, const char* caught, const std::exception& e) {
    ctx->SetException((std::string("Caught ") + caught + ": " + e.what()).c_str());
}

//! Turns a native exception that reached a script into a script exception that scripts can catch
void TranslateApplicationException(asIScriptContext* ctx, void*) {
    try {
        // Throws the exception being handled once more to find its type, so this function works
        // only while a catch block is active. The first matching handler wins, which is why the
        // specific types stand before Exception and std::exception comes after it.
        throw;
    } catch (const InvalidAccess& e) {
        SetCaughtException(ctx, "Korvanesh::InvalidAccess exception", e);
    } catch (const InvalidArgument& e) {
        SetCaughtException(ctx, "Korvanesh::InvalidArgument exception", e);
    } catch (const InvalidState& e) {
        SetCaughtException(ctx, "Korvanesh::InvalidState exception", e);
    } catch (const InvalidType& e) {
        SetCaughtException(ctx, "Korvanesh::InvalidType exception", e);
    } catch (const NotFound& e) {
        SetCaughtException(ctx, "Korvanesh::NotFound exception", e);
    } catch (const NULLPtr& e) {
        SetCaughtException(ctx, "Korvanesh::NULLPtr exception", e);
    } catch (const Exception& e) {
        SetCaughtException(ctx, "Korvanesh::Exception", e);
    } catch (const std::exception& e) {
        SetCaughtException(ctx, "(unknown type) application exception", e);
    } catch (...) {
        // The script engine's own text describes anything else
    }
}

} // namespace

ScriptExecutor::ScriptExecutor(const std::vector<ScriptBinder>& binders) {
    // Registered already (Registration), so that binders run below can reach the executor
    try {
        _Init(binders);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a half-built
        // engine has to be taken down here.
        _Release();
        throw;
    }
}

ScriptExecutor::~ScriptExecutor() {
    _Release();
}

void ScriptExecutor::_Init(const std::vector<ScriptBinder>& binders) {
    ASEngine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!ASEngine) {
        Logger::Log().Error("ScriptExecutor: Init: asCreateScriptEngine failed");
        Logger::Log().Info("ScriptExecutor: tried to init angelscript version " +
                           std::to_string(ANGELSCRIPT_VERSION));
        Logger::Log().Write("Did you use a wrong angelscript version? copy header files to "
                            "korvanesh/Angelscript/include from your angelscript.zip");
        throw Exception("Failed to init angelscript");
    }

    // Set before anything is registered, so that the library's messages about a faulty
    // registration reach the log as well.
    ASEngine->SetMessageCallback(asFUNCTION(LogScriptMessage), nullptr, asCALL_CDECL);
    // GetFromEngine reads this pointer back. It is set before the binders run, so they can already
    // use that way to the executor.
    ASEngine->SetUserData(this, ExecutorUserDataType);
    ASEngine->SetTranslateAppExceptionCallback(asFUNCTION(TranslateApplicationException), nullptr,
                                               asCALL_CDECL);
    ASEngine->SetContextCallbacks(&ScriptExecutor::_RequestContext, &ScriptExecutor::_ReturnContext,
                                  this);
    RunLimits.Apply(ASEngine);

    // The call returns the mask that was in force before, so initialMask is the engine's own
    // default and not Builtin. The add-ons are registered under Builtin, while binders that name
    // no access get the engine's default.
    const asDWORD initialMask =
        ASEngine->SetDefaultAccessMask(static_cast<asDWORD>(ScriptAccess::Builtin));

    RegisterScriptAddons(ASEngine);

    for (const ScriptBinder& binder : binders) {
        // The mask is set anew for each binder, so one binder's access does not carry over to the
        // next.
        ASEngine->SetDefaultAccessMask(binder.Access == ScriptAccess::Nothing
                                           ? initialMask
                                           : static_cast<asDWORD>(binder.Access));
        if (!binder.Bind(ASEngine)) {
            Logger::Log().Error("ScriptExecutor: Init: AngelScript: " + binder.Name + " failed");
            throw Exception(binder.Name + " failed");
        }
    }

    ASEngine->SetDefaultAccessMask(initialMask);

    constexpr int expectedVoidType = 0;
    const int voidType = ASEngine->GetTypeIdByDecl("void");
    if (voidType != expectedVoidType) {
        AssertionFailed("ScriptExecutor: angelscript void type has changed! expected " +
                            std::to_string(expectedVoidType) +
                            " (constexpr) == " + std::to_string(voidType) + " (actual value)",
                        __FILE__, __LINE__);
    }
}

void ScriptExecutor::_Release() {
    // The script code that the modules' release and the engine's shutdown run shares one bound
    const ScriptRunLimits::Close close(RunLimits);
    {
        // The modules go while the engine and the idle contexts still exist, since their release
        // can run script code that needs both.
        std::lock_guard<std::mutex> lock(ModulesLock);
        for (const auto& module : Modules)
            module->Release();
        Modules.clear();
    }

    // What the shutdown still runs gets watched contexts of its own, which are not kept
    ShuttingDown = true;

    // The contexts are moved to a local list and released outside the lock: releasing one may run
    // script destructors, and a request for a context from there would lock the same mutex again.
    std::vector<IdleContext> pooled;
    {
        std::lock_guard<std::mutex> lock(ContextPoolLock);
        pooled.swap(ContextPool);
    }
    if (IdleContext ready; ReadyContext.TryTake(ready))
        pooled.push_back(std::move(ready));
    for (const IdleContext& idle : pooled)
        idle.Context->Release();

    if (ASEngine) {
        // The shutdown can call back into this executor for contexts, and _TakePooledContext
        // creates them through ASEngine. The pointer is therefore cleared only after the shutdown
        // has returned.
        ASEngine->ShutDownAndRelease();
        ASEngine = nullptr;
    }
}

ScriptExecutor* ScriptExecutor::Get() {
    return Services::Get<ScriptExecutor>();
}

ScriptExecutor* ScriptExecutor::GetFromEngine(asIScriptEngine* engine) {
    return static_cast<ScriptExecutor*>(engine->GetUserData(ExecutorUserDataType));
}

ScriptExecutor* GetCurrentGlobalScriptExecutor() {
    return ScriptExecutor::Get();
}

// A declaration that the engine does not know gives the library's negative error code, which is
// returned unchanged.
int ResolveProxy(const char* type, ScriptExecutor* resolver) {
    KORVANESH_ASSERT(resolver, "ResolveProxy: there is no ScriptExecutor to resolve types with");
    return resolver->ResolveStringToASID(type);
}

std::weak_ptr<ScriptModule> ScriptExecutor::CreateNewModule(const std::string& name,
                                                            const std::string& source,
                                                            const int& modulesid) {
    auto module = std::make_shared<ScriptModule>(ASEngine, name, modulesid, source);

    // The list holds the owning pointer and callers get a weak one. Names and ids are not compared
    // with those already present; when two modules share one, the lookups return the module added
    // first.
    std::lock_guard<std::mutex> lock(ModulesLock);
    Modules.push_back(module);
    return module;
}

void ScriptExecutor::DeleteModule(ScriptModule* module) {
    // The script code of the module's end shares one bound
    const ScriptRunLimits::Close close(RunLimits);
    // Declared after the close and before the lock, so the module's destructor runs with the mutex
    // free but still inside the close's bound.
    std::shared_ptr<ScriptModule> deleted;
    {
        std::lock_guard<std::mutex> lock(ModulesLock);

        const auto found = std::find_if(Modules.begin(), Modules.end(),
                                        [&](const auto& entry) { return entry.get() == module; });
        // Only addresses are compared and the pointer is not followed, so a module that has
        // already left the list is simply ignored.
        if (found == Modules.end())
            return;

        (*found)->Release();
        deleted = std::move(*found);
        Modules.erase(found);
    }
    // The module goes away (when nobody else shares it) after the registry's lock is released
}

bool ScriptExecutor::DeleteModuleIfNoExternalReferences(int id) {
    const ScriptRunLimits::Close close(RunLimits);
    std::shared_ptr<ScriptModule> deleted;
    {
        std::lock_guard<std::mutex> lock(ModulesLock);

        const auto found = std::find_if(Modules.begin(), Modules.end(),
                                        [&](const auto& entry) { return entry->GetID() == id; });
        // A count of 1 means that the list is the sole owner. Someone holding a locked weak
        // pointer makes it 2, and the module stays. The result is false both for that and for an
        // unknown id.
        if (found == Modules.end() || found->use_count() != 1)
            return false;

        (*found)->Release();
        deleted = std::move(*found);
        Modules.erase(found);
    }
    return true;
}

std::weak_ptr<ScriptModule> ScriptExecutor::GetModule(const int& id) {
    std::lock_guard<std::mutex> lock(ModulesLock);

    for (const auto& module : Modules) {
        if (module->GetID() == id)
            return module;
    }
    return {};
}

std::weak_ptr<ScriptModule> ScriptExecutor::GetModuleByAngelScriptName(const char* name) {
    std::lock_guard<std::mutex> lock(ModulesLock);

    for (const auto& module : Modules) {
        if (module->GetModuleName() == name)
            return module;
    }
    return {};
}

std::shared_ptr<ScriptModule> ScriptExecutor::GetScriptModuleByFunction(asIScriptFunction* function,
                                                                        bool reporterror) {
    const char* name = function->GetModuleName();
    // Functions that belong to no module, such as registered natives, have no module name. Names
    // of fewer than two characters count as none too, so a module called "A" is not found this way
    // and no warning is logged.
    if (!name || std::strlen(name) < 2)
        return nullptr;

    // The result shares ownership. While a caller keeps it, DeleteModuleIfNoExternalReferences
    // refuses to delete the module.
    auto module = GetModuleByAngelScriptName(name).lock();
    if (!module && reporterror) {
        Logger::Log().Warning(
            std::string("ScriptExecutor: GetScriptModuleByFunction: the module is no longer "
                        "available: ") +
            name);
    }
    return module;
}

asITypeInfo* ScriptExecutor::GetTypeInfo(int type) const {
    // Negative values are the library's error codes, such as ResolveStringToASID gives for an
    // unknown declaration.
    if (type < 0)
        return nullptr;
    return ASEngine->GetTypeInfoById(type);
}

int ScriptExecutor::ResolveStringToASID(const char* str) const {
    return ASEngine->GetTypeIdByDecl(str);
}

void ScriptExecutor::CollectGarbage() {
    // Runs one whole cycle before returning, not a small step of it, so destructors of collected
    // script objects may run inside this call.
    ASEngine->GarbageCollect(asGC_FULL_CYCLE, 1);
}

void ScriptExecutor::RunReleaseRefOnObject(void* obj, int objid) {
    asITypeInfo* info = GetTypeInfo(objid);
    // An unknown type counts as having no behaviours, so it skips the loop and ends in the
    // exception at the bottom.
    const asUINT count = info ? info->GetBehaviourCount() : 0;

    for (asUINT i = 0; i < count; ++i) {
        asEBehaviours behaviour;
        asIScriptFunction* function = info->GetBehaviourByIndex(i, &behaviour);
        if (!function) {
            Logger::Log().Error("ScriptExecutor: RunReleaseRefOnObject: failed to get behaviour");
            continue;
        }

        if (behaviour != asBEHAVE_RELEASE)
            continue;

        Logger::Log().Info(
            "ScriptExecutor: RunReleaseRefOnObject: Found asBEHAVE_RELEASE, calling it");

        ScriptRunningSetup setup;
        if (RunScriptMethod<void>(setup, function, obj).Status != SCRIPT_CALL_STATUS::Success)
            throw Exception("Failed to run release behaviour");
        // One call drops one reference. The object may be gone by now, so it must not be touched
        // after this.
        return;
    }

    throw Exception("Didn't find release ref behaviour on object type");
}

void ScriptExecutor::UnprepareIdleContexts() {
    std::vector<IdleContext> idle;
    {
        std::lock_guard<std::mutex> lock(ContextPoolLock);
        // Emptying the pool first lets the contexts be unprepared without the lock, as script
        // destructors run by that may request contexts. Requests made meanwhile find an empty pool
        // and get new contexts.
        idle.swap(ContextPool);
    }

    for (IdleContext& pooled : idle) {
        pooled.Context->Unprepare();
        pooled.Signature.Function = nullptr;
    }
    // The slot stays held while its context is unprepared, so nobody can take that context
    // halfway. A context given back during this time goes to the pool instead.
    if (IdleContext* ready = ReadyContext.TryHold()) {
        ready->Context->Unprepare();
        ready->Signature.Function = nullptr;
        ReadyContext.Release();
    }

    std::lock_guard<std::mutex> lock(ContextPoolLock);
    std::move(idle.begin(), idle.end(), std::back_inserter(ContextPool));
}

asIScriptContext* ScriptExecutor::_RequestContext(asIScriptEngine*, void* executor) {
    return static_cast<ScriptExecutor*>(executor)->_GetContextForExecution();
}

void ScriptExecutor::_ReturnContext(asIScriptEngine*, asIScriptContext* context, void* executor) {
    static_cast<ScriptExecutor*>(executor)->_DoneWithContext(context);
}

asIScriptContext* ScriptExecutor::_GetContextForExecution() {
    // Past the bound of a close, the script code left (destructors) is not run: the script
    // library leaves a destructor unrun that gets no context
    if (!RunLimits.MayStart())
        return nullptr;
    // Null when no idle context was left and a new one could not be created. Only the context
    // pointer goes to the library; _DoneWithContext wraps it again with an empty signature.
    asIScriptContext* context = _TakeIdleContext().Context;
    if (context)
        ScriptRunLimits::Start(context);
    return context;
}

void ScriptExecutor::_DoneWithContext(asIScriptContext* context) {
    static_cast<void>(ScriptRunLimits::End(context));
    // During shutdown a returned context is released at once, since the pool has already been
    // emptied and nothing would release it later.
    if (ShuttingDown) {
        context->Release();
        return;
    }
    _PoolContext(IdleContext{context, {}});
}

ScriptExecutor::IdleContext ScriptExecutor::_TakeIdleContext() {
    IdleContext idle;
    if (ReadyContext.TryTake(idle))
        return idle;
    return _TakePooledContext();
}

ScriptExecutor::IdleContext ScriptExecutor::_TakePooledContext() {
    IdleContext idle;
    {
        std::lock_guard<std::mutex> lock(ContextPoolLock);
        if (!ContextPool.empty()) {
            // Taken from the back, where the latest context was added, so the most recently used
            // one goes out first.
            idle = std::move(ContextPool.back());
            ContextPool.pop_back();
            return idle;
        }
    }

    idle.Context = ASEngine->CreateContext();
    if (!idle.Context) {
        Logger::Log().Error(
            "ScriptExecutor: _GetContextForExecution: Failed to create a new context");
        return idle;
    }
    // Only a new context is put under the run limits here; one from the pool was watched when it
    // was created.
    idle.Watch = RunLimits.Watch(idle.Context);
    return idle;
}

void ScriptExecutor::_Unprepare(IdleContext& idle) {
    asIScriptContext* context = idle.Context;
    // Unpreparing may run script destructors that need contexts of their own, so it happens
    // under no lock. A suspended script is not resumed: it is aborted, as a suspended context
    // cannot be unprepared.
    if (context->GetState() == asEXECUTION_SUSPENDED)
        context->Abort();
    context->Unprepare();
    idle.Signature.Function = nullptr;
}

void ScriptExecutor::_PoolContext(IdleContext&& idle) {
    // Must come before storing: once the context is in the slot or the pool, another thread may
    // take it and start using it.
    _Unprepare(idle);
    _StoreIdleContext(std::move(idle));
}

void ScriptExecutor::_StoreIdleContext(IdleContext&& idle) {
    // The slot holds the context given back last and the pool the ones before it, so that the
    // last one given back is handed out first; together they keep at most MaxPooledContexts
    if (ReadyContext.TryPut(idle))
        return;

    // Null when another thread is using the slot or has emptied it since TryPut failed. The
    // context then goes straight to the pool.
    IdleContext* ready = ReadyContext.TryHold();
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(ContextPoolLock);
        // The pool may grow to 999 contexts, which with the one in the slot makes 1000. When it is
        // full, the slot keeps its context and the one given back is released.
        if (ContextPool.size() < MaxPooledContexts - 1) {
            if (ready) {
                // With A in the slot and B given back, A moves to the pool and B takes its place,
                // so the next two requests get B and then A.
                ContextPool.push_back(std::move(*ready));
                *ready = std::move(idle);
            } else {
                ContextPool.push_back(std::move(idle));
            }
            kept = true;
        }
    }
    if (ready)
        ReadyContext.Release();

    // Releasing may run script destructors too
    if (!kept)
        idle.Context->Release();
}

bool ScriptExecutor::IdleSlot::TryPut(IdleContext& idle) {
    uint8_t expected = Empty;
    // Only one thread can turn Empty into Held, and it alone may write Context. Acquire pairs with
    // the release store in TryTake, so the move out of the slot is finished before this thread
    // writes to it. On failure idle is left untouched, and _StoreIdleContext goes on using it.
    if (!State.compare_exchange_strong(expected, Held, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return false;
    Context = std::move(idle);
    Release();
    return true;
}

bool ScriptExecutor::IdleSlot::TryTake(IdleContext& out) {
    IdleContext* held = TryHold();
    if (!held)
        return false;
    out = std::move(*held);
    // Comes after the move, because from this store on another thread may put a new context into
    // the slot.
    State.store(Empty, std::memory_order_release);
    return true;
}

void ScriptExecutor::CallSignature::Read(asIScriptFunction* function) {
    Function = function;
    ReturnTypeId = function->GetReturnTypeId();
    // A prepared context can hold on to the object of a method or to a returned object, so only
    // plain script functions that return no object or handle qualify. A global script function
    // returning int may stay prepared; one returning a string may not.
    MayStayPrepared = function->GetFuncType() == asFUNC_SCRIPT && !function->GetObjectType() &&
                      !(ReturnTypeId & asTYPEID_MASK_OBJECT);

    Parameters.resize(function->GetParamCount());
    for (asUINT i = 0; i < Parameters.size(); ++i) {
        int type = 0;
        asDWORD flags = 0;
        Parameter& parameter = Parameters[i];
        // When the library can't describe the parameter, Known is false, and the type and flags
        // keep the zeros set above.
        parameter.Known = function->GetParam(i, &type, &flags) >= 0;
        parameter.TypeId = type;
        parameter.Flags = flags;
    }
}

} // namespace Korvanesh
