#pragma once
// What the stand-in offers beyond the library's own interface: the steps that the library takes
// on its own when browsers exist, and records of what it was asked to do
#include "cef/ProcessMessage.h"
#include "cef/Scheme.h"
#include "cef/V8.h"

#include <functional>
#include <string>
#include <vector>

namespace CefStandIn {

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

//! A request as the library completed it
struct LoadedResource {
    //! False when no factory serves the URL, the handler refused or cancelled it
    bool Succeeded = false;
    int Status = 0;
    std::string StatusText;
    std::string MimeType;
    std::string Body;
};

//! Requests the URL through the factory registered for its scheme and host, as a browser's load
//! does, on the calling thread. A handler must continue before ProcessRequest returns and give
//! data in every successful read: the stand-in has no other thread to wait on, so it fails the
//! request with an error in the log otherwise.
LoadedResource LoadResource(const std::string& url);

} // namespace CefStandIn
