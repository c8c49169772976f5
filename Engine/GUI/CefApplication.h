#pragma once
// The application object that the embedded browser gets in every process
#include "cef/App.h"

#include <memory>
#include <vector>

namespace Korvanesh::GUI {

struct CustomExtension;

//! The browser's application: in the main process it adjusts the browser's command line,
//! registers the local file scheme and hands the application's page extensions to each render
//! process; in a render process it registers the extensions it received with the script engine.
//! Main-process operations run on the main thread, render-process ones on the render thread.
class CefApplication : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
public:
    CefApplication() = default;

    //! Appends to the extensions sent to render processes started from now on
    void RegisterCustomExtension(std::shared_ptr<CustomExtension> extension);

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
    //! Entry 0: the number of extensions; then per extension its name, its source and whether it
    //! has native functions (a bool; no address crosses processes)
    void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) override;

    //! Takes the extensions from the list, in place of the ones held. An extension with natives
    //! gets the factory of the one registered under its name in this process; when there is none
    //! it logs "Handler ptr read fail" to the browser's log and has no natives.
    void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override;
    //! Registers the received extensions with their handlers, then forgets them
    void OnWebKitInitialized() override;

private:
    //! Main process: the registered extensions; render process: the ones received until they are
    //! registered
    std::vector<std::shared_ptr<CustomExtension>> CustomExtensions;
};

} // namespace Korvanesh::GUI
