#pragma once
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <vector>

//! A value of a page's script. The stand-in runs no script, so no value is ever made; the type
//! exists for the handlers' signatures.
class CefV8Value : public virtual CefBaseRefCounted {
public:
    virtual bool IsValid() = 0;
};

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

//! Implements the native functions of a script extension
class CefV8Handler : public virtual CefBaseRefCounted {
public:
    //! Called for the native function name; true when handled. The return value is left empty
    //! for undefined; a text put into exception is thrown to the page.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                         const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                         CefString& exception) = 0;
};

//! Registers a script extension in the render process: its source would run in every page and
//! its "native function" declarations call the handler, which may be null. Recorded by the
//! stand-in (CefStandIn::GetRegisteredExtensions).
//! \returns false for an empty name, a name already registered, or before the library started
bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler);
