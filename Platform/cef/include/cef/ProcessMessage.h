#pragma once
#include "cef/Values.h"

//! The processes of the library: the browser process, where the program runs, and the render
//! process, where pages run
enum cef_process_id_t {
    PID_BROWSER,
    PID_RENDERER,
};
using CefProcessId = cef_process_id_t;

//! A named message between the processes with its argument list
class CefProcessMessage : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);

    //! A copy with a deep copy of the arguments, as the receiving process gets it
    CefRefPtr<CefProcessMessage> Copy() const;

    CefString GetName() const { return Name; }
    //! The message's own list, changed in place to set arguments
    CefRefPtr<CefListValue> GetArgumentList() const { return Arguments; }

private:
    CefProcessMessage(CefString name, CefRefPtr<CefListValue> arguments)
        : Name(std::move(name)), Arguments(std::move(arguments)) {}

    const CefString Name;
    const CefRefPtr<CefListValue> Arguments;
};
