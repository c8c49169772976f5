#pragma once
// The program-wide front of the embedded browser: its start in the main function, its work in the
// message pump, its shutdown, and the page extensions that the application adds
#include "cef/Browser.h"
#include "cef/ProcessMessage.h"
#include "cef/V8.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvanesh {

namespace GUI {

class CefApplication;
class JSAsyncCustom;
class KorvaneshJavaScriptAsync;

//! Takes the application's own process messages ("Custom") that pages send
class ExtensionMessageHandler {
public:
    virtual ~ExtensionMessageHandler() = default;

    //! \returns true when it took the message
    virtual bool HandleProcessMessage(CefRefPtr<CefBrowser> browser, CefProcessId sourceprocess,
                                      CefRefPtr<CefProcessMessage> message) = 0;
};

//! An application's page extension
struct CustomExtension {
    //! Makes the handler of the extension's native functions in the render process
    using HandlerFactoryFunction = CefRefPtr<CefV8Handler> (*)(CefApplication* application);

    CustomExtension(std::string name, std::string contents, HandlerFactoryFunction factory,
                    std::shared_ptr<ExtensionMessageHandler> messagehandler)
        : ExtName(std::move(name)), Contents(std::move(contents)), HandlerFactory(factory),
          MessageHandler(std::move(messagehandler)) {}

    //! The name it is registered under with the browser
    std::string ExtName;
    //! Its script source
    std::string Contents;
    //! Null when it has no native functions
    HandlerFactoryFunction HandlerFactory;
    //! Empty when it sends no messages to the engine
    std::shared_ptr<ExtensionMessageHandler> MessageHandler;
};

} // namespace GUI

//! Keeps the browser application alive for as long as the main function holds it
class CEFApplicationKeeper {
public:
    CEFApplicationKeeper();
    ~CEFApplicationKeeper();

    CEFApplicationKeeper(const CEFApplicationKeeper&) = delete;
    CEFApplicationKeeper& operator=(const CEFApplicationKeeper&) = delete;

    CefRefPtr<GUI::CefApplication> GetCEFApp() const;

private:
    friend class GlobalCEFHandler;

    CefRefPtr<GUI::CefApplication> CEFApp;
};

//! The embedded browser for the whole program. The main function calls CEFFirstCheckChildProcess
//! before anything else and CEFLastThingInProgram last; the engine's message pump calls
//! DoCEFMessageLoopWork. Main thread only.
class GlobalCEFHandler {
public:
    GlobalCEFHandler() = delete;

    //! Starts the browser, unless an argument contains "--nogui" (then it prints why not and
    //! leaves the keeper and the return value alone). The browser's log ("<logname>LogCEF.txt"
    //! in the working folder) starts empty. Its cache goes to "Data/Cache/CEF", or where that
    //! cannot be made (a read-only install) to "<logname>/CEF" in the user's cache folder
    //! ($XDG_CACHE_HOME, else ~/.cache), which one line says; only when that folder and each
    //! below it are the user's own, no links and writable by nobody else. A browser that does
    //! not start, or has no cache folder, is logged as an error; the program goes on without
    //! pages. A missing "Data/locales" folder ends the program with the start-failure report.
    //! \param moduleinstance the program's module, an opaque handle; the browser's main arguments
    //! are argc and argv
    //! \returns true when this process was a child of the browser and must exit with returnvalue
    static bool CEFFirstCheckChildProcess(int argcount, char** args, int& returnvalue,
                                          std::shared_ptr<CEFApplicationKeeper>& keeper,
                                          const std::string& logname, void* moduleinstance);

    //! Shuts the browser down when it was started
    static void CEFLastThingInProgram();

    //! One slice of the browser's work. Before the start it logs an error, unless "--nogui" turned
    //! the browser off or its start failed (which was reported then).
    static void DoCEFMessageLoopWork();

    //! The keeper made by the start, null before and without a browser
    static CEFApplicationKeeper* GetCEFObjects();

    //! Adds the application's extension to every render process started from now on
    //! \exception InvalidArgument for a null extension
    //! \exception InvalidState when the browser has not been started
    static void RegisterCustomExtension(std::shared_ptr<GUI::CustomExtension> extension);

    //! Offers a "Custom" message to each registered extension's message handler, in order
    //! \returns true at the first that takes it, false when none does
    static bool HandleCustomExtensionProcessMessage(CefRefPtr<CefBrowser> browser,
                                                    CefProcessId sourceprocess,
                                                    CefRefPtr<CefProcessMessage> message);

    //! Adds the application's page query handler to every page's query handler, now and to
    //! come. Callable from any thread.
    //! \exception InvalidArgument for a null handler
    static void RegisterCustomJavaScriptQueryHandler(std::shared_ptr<GUI::JSAsyncCustom> handler);
    //! Takes the handler from every page's query handler (which cancels the queries it holds
    //! there; each that does not have it warns) and from the registered ones
    //! \exception InvalidArgument for a null handler
    static void UnRegisterCustomJavaScriptQueryHandler(GUI::JSAsyncCustom* handler);
    //! A copy of the registered handlers, in registration order
    static std::vector<std::shared_ptr<GUI::JSAsyncCustom>> GetRegisteredCustomHandlers();

    //! A page's query handler starts: it gets every registered handler now, under one hold of the
    //! handler mutex, so that none registered meanwhile is missed or given twice
    static void RegisterJSAsync(GUI::KorvaneshJavaScriptAsync* router);
    //! A page's query handler is released; it gets no more handlers
    static void UnRegisterJSAsync(GUI::KorvaneshJavaScriptAsync* router);

private:
    static inline bool CEFInitialized = false;
    //! "--nogui" was given: no browser, and nobody needs to hear that it did not start
    static inline bool CEFDisabled = false;
    //! The browser library did not start; the program runs without pages
    static inline bool CEFStartFailed = false;
    static inline CEFApplicationKeeper* AccessToThese = nullptr;
    static inline std::vector<std::shared_ptr<GUI::CustomExtension>> CustomExtensions;

    //! Guards the two lists below; taken before a page query handler's own mutex
    static inline std::mutex JSHandlerMutex;
    static inline std::vector<std::shared_ptr<GUI::JSAsyncCustom>> CustomJSHandlers;
    //! Not owned
    static inline std::vector<GUI::KorvaneshJavaScriptAsync*> JSAsyncRouters;
};

} // namespace Korvanesh
