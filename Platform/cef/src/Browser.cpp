/*
 * Plays browsers inside the process without a browser engine: what a caller asks for is recorded,
 * and the handlers of the client and the render side are called in the order of a page's life.
 * CreateBrowser queues the opening in the library, and loads, paints, messages and closing are
 * queued likewise, so their handlers run from RunPending and not inside the caller's call. Where a
 * WebEngine context exists, CreateBrowser opens a web browser instead. The records and the script
 * context are guarded by Mutex, which is released before a handler is called.
 */
#include "cef/Client.h"
#include "cef/StandIn.h"

#include "Library.h"
#include "LibraryBrowser.h"
#include "wpe/WebBrowser.h"
#include "wpe/WebEngine.h"

#include <atomic>
#include <mutex>

namespace cef_detail {
namespace {

//! A browser of the stand-in: it records what it is asked to do
class StandInBrowser : public LibraryBrowser {
public:
    using LibraryBrowser::LibraryBrowser;

    //! Takes its place in the library and tells the client, then loads the URL
    void Open(const CefString& url) {
        // A browser that gets no place ends here, before a handler has heard of it or a page was
        // loaded.
        if (!_Register())
            return;
        if (CefRefPtr<CefLifeSpanHandler> handler = GetClient()->GetLifeSpanHandler())
            handler->OnAfterCreated(this);
        // CreateBrowser starts the render side before Open, or GetRenderer would give null here
        // and OnBrowserCreated would be lost.
        if (CefRefPtr<CefRenderProcessHandler> renderer = GetRenderer())
            renderer->OnBrowserCreated(this);
        // Open already runs as queued work, so the first page loads in the same step without
        // another trip through the queue.
        Navigate(url);
    }

    // CefFrame
    void LoadURL(const CefString& url) override {
        // The queued work holds a reference of its own, so the browser stays alive until the
        // navigation has run or was dropped, even when the caller lets go at once.
        CefRefPtr<StandInBrowser> self(this);
        Library::Get().Post([self, url] { self->Navigate(url); });
    }

    // The script is only recorded; nothing runs it, and the page's context is not touched.
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                           int startLine) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Scripts.push_back({code.ToString(), scriptUrl.ToString(), startLine});
    }

    // The receiver is told the opposite side as the source: a message to PID_BROWSER reaches the
    // client as one from PID_RENDERER. Only messages to the render side are recorded.
    void SendProcessMessage(CefProcessId targetProcess,
                            CefRefPtr<CefProcessMessage> message) override {
        if (!message)
            return;
        CefRefPtr<StandInBrowser> self(this);
        if (targetProcess == PID_BROWSER) {
            // The client is looked up when the message arrives, not when it is sent, so a browser
            // that has lost its client by then drops the message.
            CefStandIn::PostProcessMessage(message, [self](CefRefPtr<CefProcessMessage> arrived) {
                if (CefRefPtr<CefClient> client = self->GetClient())
                    client->OnProcessMessageReceived(self.get(), self.get(), PID_RENDERER, arrived);
            });
            return;
        }

        {
            std::lock_guard<std::mutex> guard(Mutex);
            // The record holds a copy, so it stays as sent when the sender changes its message
            // later. It is made even if no render side is there to receive the message.
            Calls.MessagesToRenderer.push_back(message->Copy());
        }
        CefStandIn::PostProcessMessage(message, [self](CefRefPtr<CefProcessMessage> arrived) {
            if (CefRefPtr<CefRenderProcessHandler> renderer = GetRenderer())
                renderer->OnProcessMessageReceived(self.get(), self.get(), PID_BROWSER, arrived);
        });
    }

    // CefBrowserHost
    void CloseBrowser(bool forceClose) override {
        {
            // Repeated requests are all recorded, but only the first one queues Close: calls with
            // false and then true leave both values in CloseRequests and one Close in the queue.
            std::lock_guard<std::mutex> guard(Mutex);
            Calls.CloseRequests.push_back(forceClose);
            if (Closing)
                return;
            // Set under the same lock as the test above, so two threads cannot both queue a Close.
            Closing = true;
        }
        CefRefPtr<StandInBrowser> self(this);
        Library::Get().Post([self] { self->Close(); });
    }

    // Resizes are not merged: three calls queue three paints. Paint asks for the view's size when
    // it runs, so each uses the size of that moment.
    void WasResized() override {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            ++Calls.Resizes;
        }
        CefRefPtr<StandInBrowser> self(this);
        Library::Get().Post([self] { self->Paint(); });
    }

    // Input events, here and in the methods below, are recorded in the order they come and cause
    // no handler call. The lock lets another thread take GetCalls meanwhile.
    void SendKeyEvent(const CefKeyEvent& event) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Keys.push_back(event);
    }
    void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                             int clickCount) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Clicks.push_back({event, type, mouseUp, clickCount});
    }
    void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Moves.push_back({event, mouseLeave});
    }
    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Wheels.push_back({event, deltaX, deltaY});
    }
    void SendFocusEvent(bool setFocus) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Calls.Focus.push_back(setFocus);
    }

    // The stand-in's own
    CefStandIn::BrowserCalls GetCalls() {
        // The copy is made under the lock, so the caller can go through it while more calls are
        // recorded.
        std::lock_guard<std::mutex> guard(Mutex);
        return Calls;
    }

    //! The main frame's context, null when there is none
    CefRefPtr<CefV8Context> GetContext() {
        // The reference keeps the object alive, but the next navigation or the closing still ends
        // the context's validity.
        std::lock_guard<std::mutex> guard(Mutex);
        return Context;
    }

    // Cuts the ties to client and context without calling a life span or render handler. Close
    // comes here after its handlers have run, Library::Stop comes here directly. The client is the
    // first local and so the last let go, after the context.
    void Detach() {
        const CefRefPtr<CefClient> client = _TakeClient();
        CefRefPtr<CefV8Context> context;
        {
            std::lock_guard<std::mutex> guard(Mutex);
            context = std::move(Context);
            Context = nullptr;
        }
        ContextAccess::Release(context);
    }

    //! The render side's handler, null before the render side started
    static CefRefPtr<CefRenderProcessHandler> GetRenderer() {
        const CefRefPtr<CefApp> application = Library::Get().GetApplication();
        if (!application || !Library::Get().IsRenderProcessStarted())
            return nullptr;
        return application->GetRenderProcessHandler();
    }

    //! The page's context goes: the render side hears of it while it is still valid
    void ReleaseContext() {
        // The context leaves the member first: while OnContextReleased runs, GetContext already
        // returns null and the handler has the old context as its argument. A call with no
        // context, as at the first navigation, does nothing.
        CefRefPtr<CefV8Context> context;
        {
            std::lock_guard<std::mutex> guard(Mutex);
            context = std::move(Context);
            Context = nullptr;
        }
        if (!context)
            return;
        if (CefRefPtr<CefRenderProcessHandler> renderer = GetRenderer())
            renderer->OnContextReleased(this, this, context);
        ContextAccess::Release(context);
    }

    //! A new context for the load that begins
    void CreateContext() {
        CefRefPtr<CefV8Context> context = ContextAccess::Create(this, this);
        {
            // Stored before the render side hears of it, so a handler that asks for the main
            // frame's context gets this one.
            std::lock_guard<std::mutex> guard(Mutex);
            Context = context;
        }
        if (CefRefPtr<CefRenderProcessHandler> renderer = GetRenderer())
            renderer->OnContextCreated(this, this, context);
    }

    //! The request handler may cancel; the frame then shows the URL, its page or the error
    void Navigate(const CefString& url) {
        // This reference holds the client for the whole load, even if a handler shuts the library
        // down and the browser is detached meanwhile.
        const CefRefPtr<CefClient> client = GetClient();
        if (!client)
            return;

        // Asked before anything changes: a cancelled navigation keeps the old URL and context and
        // sends no load event.
        if (CefRefPtr<CefRequestHandler> handler = client->GetRequestHandler()) {
            CefRefPtr<CefRequest> request = CefRequest::Create();
            request->SetURL(url);
            if (handler->OnBeforeBrowse(this, this, request, false, false))
                return;
        }

        _SetURL(url);

        // The page that was shown goes, the new one gets its context (an error page too)
        ReleaseContext();
        // The context must exist before OnLoadStart, and the old one must be gone before this call
        // overwrites the member.
        CreateContext();
        const CefRefPtr<CefLoadHandler> handler = client->GetLoadHandler();
        if (handler)
            handler->OnLoadStart(this, this);

        // The load is complete when this returns. It is made without a load handler too, so the
        // factory sees the request either way. Served without Succeeded means that a factory took
        // the URL but the load failed.
        const CefStandIn::LoadedResource loaded = LoadResourceFor(url.ToString(), this, this);
        if (handler) {
            if (loaded.Succeeded) {
                handler->OnLoadEnd(this, this, loaded.Status);
            } else if (loaded.Served) {
                handler->OnLoadError(this, this, ERR_FAILED, "ERR_FAILED", url);
            } else {
                // No network here: only the hosts that the program serves exist
                handler->OnLoadError(this, this, ERR_NAME_NOT_RESOLVED, "ERR_NAME_NOT_RESOLVED",
                                     url);
            }
        }
        Paint();
    }

    //! A transparent picture of the whole view
    void Paint() {
        const CefRefPtr<CefClient> client = GetClient();
        const CefRefPtr<CefRenderHandler> handler = client ? client->GetRenderHandler() : nullptr;
        if (!handler)
            return;

        CefRect view;
        handler->GetViewRect(this, view);
        // A view without area, such as 0 by 600, has no pixels to hand over and gets no paint.
        if (view.width <= 0 || view.height <= 0)
            return;
        // Four zero bytes for each pixel make it transparent: 800 by 600 takes 1,920,000 bytes.
        // The cast makes the product a size_t, where int could overflow. The buffer lives until
        // Paint returns, so a handler must copy what it keeps.
        const std::vector<unsigned char> pixels(static_cast<size_t>(view.width) * view.height * 4);
        handler->OnPaint(this, PET_VIEW, {CefRect(0, 0, view.width, view.height)}, pixels.data(),
                         view.width, view.height);
    }

    // The handlers need the client and the context's validity, so Detach comes after them. The
    // reference in the queued work keeps this object alive when RemoveBrowser drops the library's.
    void Close() {
        const CefRefPtr<CefClient> client = GetClient();
        // Without a client the browser was detached already, so OnBeforeClose is not sent again.
        if (!client)
            return;
        ReleaseContext();
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
            handler->OnBeforeClose(this);
        if (CefRefPtr<CefRenderProcessHandler> renderer = GetRenderer())
            renderer->OnBrowserDestroyed(this);
        Detach();
        Library::Get().RemoveBrowser(this);
    }

private:
    // Guarded by Mutex; null before the first load and after closing, and replaced by each
    // navigation that is not cancelled.
    CefRefPtr<CefV8Context> Context;
    // Guarded by Mutex; set by the first close request and not cleared again.
    bool Closing = false;
    CefStandIn::BrowserCalls Calls;
};

// Gives null for a null browser and for one of another class. The pointer owns nothing, so the
// caller's reference must outlast its use.
StandInBrowser* AsStandIn(const CefRefPtr<CefBrowser>& browser) {
    return dynamic_cast<StandInBrowser*>(browser.get());
}

} // namespace

void DetachBrowser(const CefRefPtr<CefBrowser>& browser) {
    if (StandInBrowser* standIn = AsStandIn(browser))
        standIn->Detach();
    else
        DetachWebBrowser(browser);
}

} // namespace cef_detail

// True means only that the opening is queued: the browser exists after a later RunPending. False
// comes without a client, without windowless rendering, or when the library is not started.
bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings&,
                                   CefRefPtr<CefDictionaryValue>, CefRefPtr<CefRequestContext>) {
    if (!client || !windowInfo.windowless_rendering_enabled)
        return false;

    cef_detail::Library& library = cef_detail::Library::Get();
    if (cef_detail::WebEngine::GetContext())
        return library.Post([client, url] { cef_detail::OpenWebBrowser(client, url); });

    return library.Post([client, url] {
        // The first browser brings up the render side, as its render process starts
        if (!CefStandIn::IsRenderProcessStarted())
            CefStandIn::StartRenderProcess();
        CefRefPtr<cef_detail::StandInBrowser> browser = new cef_detail::StandInBrowser(client);
        browser->Open(url);
    });
}

namespace CefStandIn {

BrowserCalls GetBrowserCalls(CefRefPtr<CefBrowser> browser) {
    if (cef_detail::StandInBrowser* standIn = cef_detail::AsStandIn(browser))
        return standIn->GetCalls();
    return BrowserCalls();
}

CefRefPtr<CefV8Context> GetMainFrameContext(CefRefPtr<CefBrowser> browser) {
    cef_detail::StandInBrowser* standIn = cef_detail::AsStandIn(browser);
    return standIn ? standIn->GetContext() : nullptr;
}

// A browser whose creation is still queued is not counted yet; one asked to close counts until its
// Close has run.
size_t GetOpenBrowserCount() {
    return cef_detail::Library::Get().GetBrowserCount();
}

// Calls the handler at once, not through the queue. The image itself goes as the cursor handle, so
// it must live for the call, and its hotspot goes in the info as well.
bool ChangeCursor(CefRefPtr<CefBrowser> browser, const CefCursorImage& image) {
    cef_detail::StandInBrowser* standIn = cef_detail::AsStandIn(browser);
    const CefRefPtr<CefClient> client = standIn ? standIn->GetClient() : nullptr;
    const CefRefPtr<CefRenderHandler> handler = client ? client->GetRenderHandler() : nullptr;
    if (!handler)
        return false;

    CefCursorInfo info;
    info.hotspot_x = image.hotspot_x;
    info.hotspot_y = image.hotspot_y;
    handler->OnCursorChange(browser, &image, CT_CUSTOM, info);
    return true;
}

} // namespace CefStandIn
