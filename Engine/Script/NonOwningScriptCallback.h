#pragma once
#include "Common/Logger.h"
#include "Script/ScriptCalls.h"

namespace Korvanesh {

using AngelScript::asILockableSharedBool;

//! A script callback kept for a later call. A delegate's object is held through its weak
//! reference flag, so keeping the callback does not keep the object alive.
class NonOwningScriptCallback {
public:
    //! Takes over the caller's reference to the function
    explicit NonOwningScriptCallback(asIScriptFunction* callback = nullptr);
    ~NonOwningScriptCallback();

    NonOwningScriptCallback(const NonOwningScriptCallback&) = delete;
    NonOwningScriptCallback& operator=(const NonOwningScriptCallback&) = delete;

    //! Replaces the held callback, taking over the caller's reference; null leaves it empty
    void SetCallback(asIScriptFunction* callback);
    //! Releases everything held
    void Reset();

    //! True while a callback is held
    explicit operator bool() const { return Function != nullptr; }

    //! Calls the callback. A delegate whose object is gone empties the holder and gives Error.
    template <class ReturnT, class... Args>
    ScriptCallResult<ReturnT> Run(ScriptRunningSetup& setup, Args&&... args) {
        if (!Function)
            return ScriptCallResult<ReturnT>{};

        ScriptExecutor* executor = ScriptExecutor::Get();
        if (!executor)
            return ScriptCallResult<ReturnT>{};

        if (!DelegateObject)
            return executor->RunScript<ReturnT>(Function, nullptr, setup,
                                                std::forward<Args>(args)...);

        if (!WeakRefFlag) {
            return executor->RunScriptMethod<ReturnT>(setup, Function, DelegateObject,
                                                      std::forward<Args>(args)...);
        }

        // The flag stays locked until the object has a reference of ours, so that the object
        // cannot go away in between
        WeakRefFlag->Lock();
        if (WeakRefFlag->Get()) {
            WeakRefFlag->Unlock();
            Logger::Log().Warning(
                "NonOwningScriptCallback: delegate object is no longer alive. Resetting state");
            Reset();
            return ScriptCallResult<ReturnT>{};
        }

        void* object = DelegateObject;
        asITypeInfo* type = DelegateObjectType;
        type->GetEngine()->AddRefScriptObject(object, type);
        WeakRefFlag->Unlock();

        auto result = executor->RunScriptMethod<ReturnT>(setup, Function, object,
                                                         std::forward<Args>(args)...);
        type->GetEngine()->ReleaseScriptObject(object, type);
        return result;
    }

private:
    //! The callback itself, or for a delegate its method
    asIScriptFunction* Function = nullptr;
    void* DelegateObject = nullptr;
    asITypeInfo* DelegateObjectType = nullptr;
    //! Null when the object's type has no weak references; DelegateObject is then held strongly
    asILockableSharedBool* WeakRefFlag = nullptr;
};

} // namespace Korvanesh
