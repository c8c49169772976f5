/*
 * Answers a page script's property reads with native code: an interceptor's Get gives a freshly
 * made function for a method name, or a converted value for a variable. When the function is
 * called, it finds its target in the user data of the call's this object, so a script object has
 * to carry its interceptor there. Sound methods end as process messages through the page API,
 * while event values are read directly from the held NamedVars.
 */
#include "GUI/JSProxies.h"

#include "Common/DataStoring/NamedVars.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/PageMessages.h"

#include "cef/ProcessMessage.h"

namespace Korvanesh::GUI {
namespace {

//! The interceptor of the method's this object, or null with the exception set as a method of
//! that class reports it
template <class Interceptor>
Interceptor* ThisInterceptor(const CefRefPtr<CefV8Value>& object, const char* classname,
                             CefString& exception) {
    if (!object) {
        exception = "No 'this' passed to function";
        return nullptr;
    }
    const CefRefPtr<CefBaseRefCounted> data = object->GetUserData();
    if (!data) {
        exception = "'this' has no userdata";
        return nullptr;
    }
    // Tells the interceptor classes apart, so a Play2D function called on an event's values object
    // throws. The raw pointer returned holds no reference; the object's user data keeps the
    // interceptor alive during the call.
    auto* interceptor = dynamic_cast<Interceptor*>(data.get());
    if (!interceptor)
        exception = std::string("'this' was of wrong type. Excepted ") + classname;
    return interceptor;
}

//! A script function of the name that runs the body on its this object's interceptor
template <class Interceptor, class Body>
CefRefPtr<CefV8Value> MakeMethod(const char* name, const char* classname, Body body) {
    // Copied because the function can be called long after MakeMethod returned. The classname is
    // captured as a bare pointer, so it has to be a string literal or live as long as one.
    const std::string ownName = name;
    return CefV8Value::CreateFunction(
        name, new JSLambdaFunction(
                  [ownName, classname, body](const CefString& called, CefRefPtr<CefV8Value> object,
                                             const CefV8ValueList&, CefRefPtr<CefV8Value>& retval,
                                             CefString& exception) {
                      if (called.ToString() != ownName)
                          return false;
                      // Without an interceptor the exception is already set and the body is
                      // skipped; the call still counts as handled, so that the script gets the
                      // exception.
                      if (Interceptor* interceptor =
                              ThisInterceptor<Interceptor>(object, classname, exception))
                          body(*interceptor, retval);
                      return true;
                  }));
}

} // namespace

bool JSLambdaFunction::Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                               CefString& exception) {
    return Wrapped(name, object, arguments, retval, exception);
}

// ------------------------------------ //
JSAudioSourceInterceptor::JSAudioSourceInterceptor(int32_t sourceid, CefRefPtr<JSNativeCoreAPI> api)
    : SourceID(sourceid), API(std::move(api)) {}

// Runs when the last reference goes; API is a member and so still alive in this body. The id goes
// at index 1 here, not at index 2 as in _Send.
JSAudioSourceInterceptor::~JSAudioSourceInterceptor() {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(PageMessages::AUDIO_SOURCE);
    message->GetArgumentList()->SetString(0, PageMessages::AUDIO_SOURCE_DESTROY);
    message->GetArgumentList()->SetInt(1, SourceID);
    API->SendProcessMessage(message);
}

bool JSAudioSourceInterceptor::Get(const CefString& name, const CefRefPtr<CefV8Value>,
                                   CefRefPtr<CefV8Value>& retval, CefString&) {
    static constexpr const char* CLASS = "JSAudioSourceInterceptor";
    const std::string property = name.ToString();
    // Each read makes a new function, so comparing source.Play2D with itself gives false in a
    // script. The body captures no source and plays the one it is called on.
    if (property == "Play2D") {
        retval = MakeMethod<JSAudioSourceInterceptor>(
            "Play2D", CLASS, [](JSAudioSourceInterceptor& source, auto&) { source.Play2D(); });
        return true;
    }
    if (property == "Pause") {
        retval = MakeMethod<JSAudioSourceInterceptor>(
            "Pause", CLASS, [](JSAudioSourceInterceptor& source, auto&) { source.Pause(); });
        return true;
    }
    return false;
}

bool JSAudioSourceInterceptor::Get(int, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>&,
                                   CefString&) {
    return false;
}

bool JSAudioSourceInterceptor::Set(const CefString&, const CefRefPtr<CefV8Value>,
                                   const CefRefPtr<CefV8Value>, CefString&) {
    return false;
}

bool JSAudioSourceInterceptor::Set(int, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>,
                                   CefString&) {
    return false;
}

void JSAudioSourceInterceptor::Play2D() {
    _Send(PageMessages::AUDIO_SOURCE_PLAY_2D);
}

void JSAudioSourceInterceptor::Pause() {
    _Send(PageMessages::AUDIO_SOURCE_PAUSE);
}

void JSAudioSourceInterceptor::_Send(const char* action) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(PageMessages::AUDIO_SOURCE);
    message->GetArgumentList()->SetString(0, action);
    // Fills the place that holds the request id in a "new" message. Request ids start at 1, so -1
    // belongs to no request. Pausing source 7 sends [Pause, -1, 7].
    message->GetArgumentList()->SetInt(1, -1);
    message->GetArgumentList()->SetInt(2, SourceID);
    API->SendProcessMessage(message);
}

// ------------------------------------ //
JSNamedVarsInterceptor::JSNamedVarsInterceptor(NamedVars* values) : Values(values) {}

JSNamedVarsInterceptor::~JSNamedVarsInterceptor() = default;

bool JSNamedVarsInterceptor::Get(const CefString& name, const CefRefPtr<CefV8Value>,
                                 CefRefPtr<CefV8Value>& retval, CefString&) {
    const std::string property = name.ToString();
    // Tested before the variables, so a variable named "keys" can't be read through this object,
    // though GetKeys still lists it. The method is there for null values too and then gives an
    // empty array.
    if (property == "keys") {
        retval = MakeMethod<JSNamedVarsInterceptor>(
            "keys", "JSNamedVarsInterceptor",
            [](JSNamedVarsInterceptor& values, CefRefPtr<CefV8Value>& result) {
                result = values.GetKeys();
            });
        return true;
    }

    if (!Values)
        return false;
    // Looked up anew on each read, so a script sees the variable as it is at that moment. The
    // shared pointer keeps the list alive through the conversion.
    const std::shared_ptr<NamedVariableList> variable = Values->GetValueDirect(property);
    if (!variable)
        return false;
    retval = JavaScriptHelper::ConvertNamedVariableListToJavaScriptValue(variable.get());
    return true;
}

bool JSNamedVarsInterceptor::Get(int, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>&,
                                 CefString&) {
    return false;
}

bool JSNamedVarsInterceptor::Set(const CefString&, const CefRefPtr<CefV8Value>,
                                 const CefRefPtr<CefV8Value>, CefString& exception) {
    exception = "TODO: Set for JSNamedVarsInterceptor";
    return true;
}

bool JSNamedVarsInterceptor::Set(int, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value>,
                                 CefString&) {
    return false;
}

CefRefPtr<CefV8Value> JSNamedVarsInterceptor::GetKeys() const {
    if (!Values)
        return CefV8Value::CreateArray(0);

    // Held from the count to the last name, because the loop trusts count: if a variable went in
    // between, i could pass the end.
    auto guard = Values->GuardLock();
    const size_t count = Values->GetVariableCount();
    CefRefPtr<CefV8Value> keys = CefV8Value::CreateArray(static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) {
        keys->SetValue(static_cast<int>(i),
                       CefV8Value::CreateString(Values->GetValueDirectRaw(i)->GetName()));
    }
    return keys;
}

} // namespace Korvanesh::GUI
