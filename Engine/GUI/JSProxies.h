#pragma once
// Engine objects handed to page scripts as live script objects: a sound the page made and the
// values of a generic event
#include "cef/V8.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>

namespace Korvanesh {

class NamedVars;

namespace GUI {

class JSNativeCoreAPI;

//! A native function handler that runs a callable
class JSLambdaFunction : public CefV8Handler {
public:
    using Function = std::function<bool(const CefString& name, CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments,
                                        CefRefPtr<CefV8Value>& retval, CefString& exception)>;

    explicit JSLambdaFunction(Function function) : Wrapped(std::move(function)) {}

    //! The callable's answer
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override;

private:
    const Function Wrapped;
};

//! A page's handle to a sound of its View, by the sound's proxy id: reading "Play2D" or "Pause"
//! gives the method of that name, and the engine drops the sound when the page's last reference
//! to the object goes. The interceptor keeps the page API alive, which sends its messages.
class JSAudioSourceInterceptor : public CefV8Interceptor {
public:
    JSAudioSourceInterceptor(int32_t sourceid, CefRefPtr<JSNativeCoreAPI> api);
    //! Sends "AudioSource" ["destroy", id]
    ~JSAudioSourceInterceptor() override;

    bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
             CefRefPtr<CefV8Value>& retval, CefString& exception) override;
    bool Get(int index, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override;
    bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
             const CefRefPtr<CefV8Value> value, CefString& exception) override;
    bool Set(int index, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
             CefString& exception) override;

    //! Sends "AudioSource" ["Play2D", -1, id]; no answer comes
    void Play2D();
    //! Sends "AudioSource" ["Pause", -1, id]; no answer comes
    void Pause();

    int32_t GetSourceID() const { return SourceID; }

private:
    void _Send(const char* action);

    const int32_t SourceID;
    const CefRefPtr<JSNativeCoreAPI> API;
};

//! A generic event's values as a page sees them: each variable by its name (its one value, or an
//! array of its values), and "keys" a method giving the names in order. Writes throw.
class JSNamedVarsInterceptor : public CefV8Interceptor {
public:
    //! Keeps a reference to the values, which may be null
    explicit JSNamedVarsInterceptor(NamedVars* values);
    ~JSNamedVarsInterceptor() override;

    bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
             CefRefPtr<CefV8Value>& retval, CefString& exception) override;
    bool Get(int index, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
             CefString& exception) override;
    //! Throws "TODO: Set for JSNamedVarsInterceptor"
    bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
             const CefRefPtr<CefV8Value> value, CefString& exception) override;
    bool Set(int index, const CefRefPtr<CefV8Value> object, const CefRefPtr<CefV8Value> value,
             CefString& exception) override;

    //! A new script array of the variables' names in order
    CefRefPtr<CefV8Value> GetKeys() const;

private:
    const boost::intrusive_ptr<NamedVars> Values;
};

} // namespace GUI
} // namespace Korvanesh
