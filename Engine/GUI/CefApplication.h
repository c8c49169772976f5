#pragma once
// The application object that the embedded browser gets in every process
#include "cef/App.h"
#include "cef/MessageRouter.h"

#include <memory>
#include <vector>

namespace Korvanesh::GUI {

struct CustomExtension;
class JSNativeCoreAPI;

//! The browser's application: in the main process it adjusts the browser's command line,
//! registers the local file scheme and hands the application's page extensions to each render
//! process; in a render process it sets up the page query router, registers the page API
//! ("Korvanesh/API") and the extensions it received with the script engine, remembers its
//! browser and hands the engine's messages to the page.
//! Main-process operations run on the main thread, render-process ones on the render thread.
class CefApplication : public CefApp,
                       public CefBrowserProcessHandler,
                       public CefRenderProcessHandler {
public:
    CefApplication();
    ~CefApplication() override;

    //! Appends to the extensions sent to render processes started from now on
    void RegisterCustomExtension(std::shared_ptr<CustomExtension> extension);

    //! Render process: sends the message to the browser process through the remembered
    //! browser's main frame; nothing without one. Extensions' messages must be named "Custom".
    void SendCustomExtensionMessage(const CefRefPtr<CefProcessMessage>& message);

    //! In the main process only (empty process type): off-screen rendering without extensions
    //! turned off gets "disable-surfaces", and without "enable-gpu" "disable-gpu" and
    //! "disable-gpu-compositing"; "use-views" without "top-chrome-md" gets it as "non-material";
    //! no "cache-path" and no "disable-gpu-shader-disk-cache" gets the latter
    void OnBeforeCommandLineProcessing(const CefString& processType,
                                       CefRefPtr<CefCommandLine> commandLine) override;
    CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
    CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

    //! Serves "http" on the local host name from the data folder
    void OnContextInitialized() override;
    //! Entry 0: the number of extensions; then per extension its name, its source and where its
    //! handler factory lies (a binary: the factory's offset in its module in 8 bytes, then the
    //! module's path; 8 zero bytes for none), as the render process has its modules at addresses
    //! of its own
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override;

    //! Makes the page query router ("cefQuery", "cefQueryCancel"), then takes the extensions from
    //! the list, in place of the ones held. An extension with natives gets the factory in its
    //! module, which is loaded when this process has not loaded it yet (a factory in the program
    //! itself is found only in the program's own process). When the factory cannot be found it
    //! logs "Handler ptr read fail" (with the loader's reason, if one) to the browser's log and
    //! has no natives.
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
    //! Registers the page API, then the received extensions with their handlers, then forgets
    //! them
    void OnWebKitInitialized() override;

    //! Remembers the browser, in place of an earlier one
    void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
    //! Forgets the remembered browser, whichever browser went
    void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
    //! The context gets the query functions
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context) override;
    //! The context's queries are cancelled, and the page API drops the context's listeners and
    //! requests
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context) override;
    //! The query router's answers, then "OnEvent" and "OnGeneric" (an engine event in a binary
    //! packet, for the page's listeners), then the page API's answers
    //! \returns true when one of them took the message
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess,
                                  CefRefPtr<CefProcessMessage> message) override;

    //! The page API handler, empty before the render process's script engine starts
    CefRefPtr<JSNativeCoreAPI> GetPageAPI() const;

private:
    CefRefPtr<CefMessageRouterRendererSide> RendererRouter;
    CefRefPtr<JSNativeCoreAPI> PageAPI;
    CefRefPtr<CefBrowser> RememberedBrowser;

    //! Main process: the registered extensions; render process: the ones received until they are
    //! registered
    std::vector<std::shared_ptr<CustomExtension>> CustomExtensions;
};

} // namespace Korvanesh::GUI
