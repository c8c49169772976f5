#pragma once
#include "cef/Browser.h"
#include "cef/CommandLine.h"
#include "cef/Log.h"
#include "cef/V8.h"
#include "cef/Values.h"

//! The program's main arguments
struct CefMainArgs {
    CefMainArgs() = default;
    CefMainArgs(int count, char** values) : argc(count), argv(values) {}

    int argc = 0;
    char** argv = nullptr;
};

//! How the library starts. Unset texts keep the library's defaults.
struct CefSettings {
    bool no_sandbox = false;
    bool multi_threaded_message_loop = false;
    //! The program calls CefDoMessageLoopWork itself
    bool external_message_pump = false;
    bool windowless_rendering_enabled = false;
    CefString locales_dir_path;
    CefString cache_path;
    //! The library's log; empty for "debug.log" in the working folder
    CefString log_file;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
};

//! The browser process's part of the program's application
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    //! The library has started; called in the first CefDoMessageLoopWork
    virtual void OnContextInitialized() {}
    //! A render process starts; what goes into the list reaches its OnRenderThreadCreated
    virtual void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {
        (void)extraInfo;
    }
};

//! The render process's part of the program's application
class CefRenderProcessHandler : public virtual CefBaseRefCounted {
public:
    //! With a copy of the list that the browser process filled
    virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) { (void)extraInfo; }
    //! The script engine has started; extensions are registered here
    virtual void OnWebKitInitialized() {}
    //! A browser exists in the render process, before its first load
    virtual void OnBrowserCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    //! A browser is gone from the render process, after its last context was released
    virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) { (void)browser; }
    //! A load of the frame made its script context, before the page's scripts run
    virtual void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
        (void)browser, (void)frame, (void)context;
    }
    //! The frame's context goes: the frame navigates or the browser closes
    virtual void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
        (void)browser, (void)frame, (void)context;
    }
    //! A message from the browser process for the frame's page; true when handled
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess,
                                          CefRefPtr<CefProcessMessage> message) {
        (void)browser, (void)frame, (void)sourceProcess, (void)message;
        return false;
    }
};

//! The program's application, handed to the library in every process
class CefApp : public virtual CefBaseRefCounted {
public:
    //! Before the library reads its command line; the process type is empty in the browser
    //! process
    virtual void OnBeforeCommandLineProcessing(const CefString& processType,
                                               CefRefPtr<CefCommandLine> commandLine) {
        (void)processType;
        (void)commandLine;
    }
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

//! Runs a child process's work and gives its exit code, or -1 in the browser process. The
//! stand-in starts no child processes, so every process is the browser process.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windowsSandboxInfo);

//! Starts the library in the browser process: the command line from the arguments, adjusted by
//! the application; the log as set. OnContextInitialized follows in the first
//! CefDoMessageLoopWork.
//! \returns false when the library already runs
bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* windowsSandboxInfo);

//! One slice of the library's work: everything posted before this call (start-up steps, process
//! messages) runs now, in order. Nothing before the library starts.
void CefDoMessageLoopWork();

//! Stops the library: pending work is dropped, registrations and the application are let go.
//! The stand-in can be started again afterwards.
void CefShutdown();

//! Exported by the module that holds the program's application, for the pages' web processes:
//! a new application, with one reference taken for the caller, whose render process handler runs
//! there. The library hands each web process the module of the application given to
//! CefInitialize when the module exports this; a program without it runs no render side.
extern "C" CefApp* cef_render_application_create();
