#pragma once
// Script values and contexts of a page in its web process, on the script engine's own values
#include "cef/V8.h"

#include <string>
#include <vector>

namespace cef_detail {

//! The script engine's side of CefV8Value and CefV8Context. A value that the page holds wraps the
//! engine's value; a value made by native code is kept in memory until it is handed to a page,
//! when it becomes the page's own value (objects, arrays and functions then stay that value, so
//! that what is set on them later reaches the page). Objects with an interceptor are instances of
//! a class registered once per context. Web-process main thread only.
class ScriptValues {
public:
    ScriptValues() = delete;

    //! A value for the engine's value, taking the reference
    static CefRefPtr<CefV8Value> Wrap(JSCValue* value);
    //! The this object of a native's call (not taking the reference): null for none; a native
    //! object's value carries its interceptor and user data
    static CefRefPtr<CefV8Value> WrapThis(JSCValue* value);
    //! The engine's value for the value in the context, a new reference; a value kept in memory
    //! becomes the page's
    static JSCValue* ToScript(const CefRefPtr<CefV8Value>& value, JSCContext* context);
    static void Unref(JSCValue* value);

    static bool IsSame(const CefV8Value& value, const CefV8Value& that);
    static bool GetKeys(const CefV8Value& value, std::vector<CefString>& keys);
    //! The own enumerable keys when the object has at most maximum own keys: a typed array is
    //! counted by its length, any other object by Reflect.ownKeys in its context, before a key is
    //! listed; false when it has more
    static bool GetKeys(const CefV8Value& value, std::vector<CefString>& keys, size_t maximum);
    static bool HasValue(const CefV8Value& value, const CefString& key);
    static CefRefPtr<CefV8Value> GetValue(CefV8Value& value, const CefString& key);
    static bool SetValue(CefV8Value& value, const CefString& key,
                         const CefRefPtr<CefV8Value>& property);
    static bool DeleteValue(CefV8Value& value, const CefString& key);
    static int GetArrayLength(const CefV8Value& value);
    //! Calls the function with the object as its this object when one is given
    static CefRefPtr<CefV8Value> Call(CefV8Value& function, const CefRefPtr<CefV8Value>& object,
                                      const CefV8ValueList& arguments);

    //! A context for the page's script context, whose native objects' class it registers; the
    //! caller keeps a reference to the script context until ReleaseContext
    static CefRefPtr<CefV8Context> MakeContext(CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefFrame> frame, JSCContext* context);
    //! The context is no longer valid and lets the page's go
    static void ReleaseContext(const CefRefPtr<CefV8Context>& context);
    //! The context made for the script context, null for none
    static CefRefPtr<CefV8Context> FindContext(JSCContext* context);

    //! Takes the exception the last call left in the context, empty when there is none
    static std::string TakeException(JSCContext* context);

    //! A page function that calls the handler with the name and the this object it is called
    //! with (null for none; a native object's value carries its interceptor and user data);
    //! undefined in a context that MakeContext did not make
    static JSCValue* MakeNative(JSCContext* context, const std::string& name,
                                CefRefPtr<CefV8Handler> handler);
};

} // namespace cef_detail
