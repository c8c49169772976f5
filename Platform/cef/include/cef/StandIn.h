#pragma once
// What the stand-in offers beyond the library's own interface: the steps that the library takes
// on its own when browsers exist, and records of what it was asked to do
#include "cef/Browser.h"
#include "cef/ProcessMessage.h"
#include "cef/Scheme.h"
#include "cef/V8.h"

#include <functional>
#include <string>
#include <vector>

namespace CefStandIn {

//! Makes CefInitialize start this in-process stand-in (true) or the browser engine (false, the
//! default) from its next call on. Tests of code that needs no real page use the stand-in; what
//! follows here works only with it.
void Select(bool standIn);

//! Starts the render side in this process, on the calling thread, once per start of the library
//! (the first browser does this): the browser process handler fills the extra information, the
//! render process handler gets a copy in OnRenderThreadCreated, then OnWebKitInitialized.
//! \returns false when the library has not started or the render side runs already
bool StartRenderProcess();
bool IsRenderProcessStarted();

//! Hands a copy of the message, as made now, to the receiver in the next CefDoMessageLoopWork,
//! as a message from the other process arrives
//! \returns false before the library started
bool PostProcessMessage(CefRefPtr<CefProcessMessage> message,
                        std::function<void(CefRefPtr<CefProcessMessage>)> receiver);

//! A script extension as registered
struct RegisteredExtension {
    std::string Name;
    std::string Code;
    CefRefPtr<CefV8Handler> Handler;
};

//! The registered extensions in registration order
std::vector<RegisteredExtension> GetRegisteredExtensions();

//! The script context of the browser's main frame: made by each load, released when the frame
//! navigates again or the browser closes. Null for a browser not made by the stand-in, before its
//! first load and after its close.
CefRefPtr<CefV8Context> GetMainFrameContext(CefRefPtr<CefBrowser> browser);

//! What a native function of an extension gave
struct NativeCall {
    //! The handler took the call
    bool Handled = false;
    //! Its result, empty for undefined
    CefRefPtr<CefV8Value> Result;
    //! The text it threw, empty when it threw nothing
    std::string Exception;
};

//! Calls the native function of the registered extension in the context, as the extension's
//! "native function" declaration does when page script calls it: the context is current during
//! the call, there is no this object. Not handled for an unknown extension, one without a
//! handler, or a released context.
NativeCall CallNativeFunction(CefRefPtr<CefV8Context> context, const std::string& extension,
                              const std::string& function, const CefV8ValueList& arguments);

//! A request as the library completed it
struct LoadedResource {
    //! False when no factory serves the URL, the handler refused or cancelled it
    bool Succeeded = false;
    //! A factory is registered for the URL's scheme and host
    bool Served = false;
    int Status = 0;
    std::string StatusText;
    std::string MimeType;
    std::string Body;
};

//! Requests the URL through the factory registered for its scheme and host, as a browser's load
//! does, on the calling thread; the factory gets no browser or frame. A handler must continue
//! before ProcessRequest returns and give data in every successful read: the stand-in has no other
//! thread to wait on, so it fails the request with an error in the log otherwise.
LoadedResource LoadResource(const std::string& url);

//! A script that a frame was asked to run
struct ScriptRun {
    std::string Code;
    std::string URL;
    int StartLine = 0;
};

struct MouseClick {
    CefMouseEvent Event;
    cef_mouse_button_type_t Button = MBT_LEFT;
    bool MouseUp = false;
    int ClickCount = 0;
};

struct MouseMove {
    CefMouseEvent Event;
    bool MouseLeave = false;
};

struct MouseWheel {
    CefMouseEvent Event;
    int DeltaX = 0;
    int DeltaY = 0;
};

//! What a browser was asked to do, in order per kind. The stand-in's browsers run no page, so
//! this is what a test can see of them.
struct BrowserCalls {
    std::vector<CefKeyEvent> Keys;
    std::vector<MouseClick> Clicks;
    std::vector<MouseMove> Moves;
    std::vector<MouseWheel> Wheels;
    std::vector<bool> Focus;
    int Resizes = 0;
    //! The forceClose value of each CloseBrowser
    std::vector<bool> CloseRequests;
    std::vector<ScriptRun> Scripts;
    //! Copies of the messages sent to the render process, as sent
    std::vector<CefRefPtr<CefProcessMessage>> MessagesToRenderer;
};

//! A copy of the records of a browser made by the stand-in; empty for any other
BrowserCalls GetBrowserCalls(CefRefPtr<CefBrowser> browser);

//! The browsers made and not yet closed
size_t GetOpenBrowserCount();

//! The page asks for a custom cursor: the render handler's OnCursorChange gets the image, on the
//! calling thread. The stand-in shows no cursor itself.
//! \returns false for a browser that is not open
bool ChangeCursor(CefRefPtr<CefBrowser> browser, const CefCursorImage& image);

} // namespace CefStandIn
