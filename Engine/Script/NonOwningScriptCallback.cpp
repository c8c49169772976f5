/*
 * Keeps one script callback, splitting a delegate into its method, object and type so that the
 * delegate itself can be let go. Function is set whenever anything else is held, which makes it
 * the single test for an empty holder.
 */
#include "Script/NonOwningScriptCallback.h"

using namespace AngelScript;

namespace Korvanesh {

NonOwningScriptCallback::NonOwningScriptCallback(asIScriptFunction* callback) {
    SetCallback(callback);
}

NonOwningScriptCallback::~NonOwningScriptCallback() {
    Reset();
}

void NonOwningScriptCallback::SetCallback(asIScriptFunction* callback) {
    Reset();

    if (!callback)
        return;

    if (callback->GetFuncType() != asFUNC_DELEGATE) {
        // The caller's reference becomes the holder's, so none is added.
        Function = callback;
        return;
    }

    asIScriptEngine* engine = callback->GetEngine();

    DelegateObjectType = callback->GetDelegateObjectType();
    DelegateObjectType->AddRef();
    DelegateObject = callback->GetDelegateObject();

    WeakRefFlag = engine->GetWeakRefFlagOfScriptObject(DelegateObject, DelegateObjectType);
    if (WeakRefFlag) {
        WeakRefFlag->AddRef();
    } else {
        Logger::Log().Warning(
            "NonOwningScriptCallback: SetCallback: passed a delegate of an object type that "
            "doesn't support weak references, this reference won't be non-owning");
        engine->AddRefScriptObject(DelegateObject, DelegateObjectType);
    }

    Function = callback->GetDelegateFunction();
    Function->AddRef();

    // Last, because the delegate may go with this release, and its object, type and method are
    // reached through it until then.
    callback->Release();
}

void NonOwningScriptCallback::Reset() {
    if (Function) {
        // The engine is reached through the function while it is still held
        asIScriptEngine* engine = Function->GetEngine();

        if (WeakRefFlag) {
            WeakRefFlag->Release();
        } else if (DelegateObject) {
            engine->ReleaseScriptObject(DelegateObject, DelegateObjectType);
        }

        // The type goes after the object, whose release needs it.
        if (DelegateObjectType)
            DelegateObjectType->Release();

        Function->Release();
    }

    Function = nullptr;
    DelegateObject = nullptr;
    DelegateObjectType = nullptr;
    WeakRefFlag = nullptr;
}

} // namespace Korvanesh
