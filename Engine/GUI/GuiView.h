#pragma once
// A GUI page: a layer drawn by a windowless browser, with the page's messages to the engine
#include "Common/ErrorReporter.h"
#include "Common/ThreadSafe.h"
#include "Events/CallableObject.h"
#include "GUI/GuiLayer.h"
#include "GUI/JSProxyable.h"
#include "Sound/SoundDevice.h"

#include "bsf/Forward.h"
#include "bsf/Resource.h"

#include "cef/Client.h"
#include "cef/MessageRouter.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bs {
class PixelData;
}

namespace Korvanesh {

class AudioSource;
class NamedVars;

namespace GUI {

class KorvaneshJavaScriptAsync;

//! What a page may ask of the engine; each level allows what the levels below it allow
enum VIEW_SECURITYLEVEL : int32_t {
    //! Report its input and scroll state
    VIEW_SECURITYLEVEL_NONE = 0,
    //! Listen to engine events, send "Custom" messages, ask for the version
    VIEW_SECURITYLEVEL_BASIC = 1,
    //! Play sounds and hold audio sources
    VIEW_SECURITYLEVEL_AUDIO = 2,
    //! Fire generic events, play cutscenes and close the program
    VIEW_SECURITYLEVEL_FULL = 3
};

//! One GUI page: a layer whose picture a windowless browser paints. The View keeps the page's
//! image and texture, which it reports to its manager as the layer's overlay, forwards window
//! input, focus and size to the browser, logs the page's console and load errors, and acts on
//! the page's messages and queries as far as the page's rights go.
//!
//! A page's rights are the View's level only while the frame that asks is on the engine's local
//! page host ("http", LOCAL_HOST_NAME, no port); any other page, also one that was navigated to
//! from a local one, acts at VIEW_SECURITYLEVEL_NONE.
//!
//! What a page holds is bounded (GUI/PageLimits.h): the generic event names it listens to, and
//! its sounds, which start a few per tick and belong to the load of the page that asked for
//! them. What passes a bound is refused with a line in the page's log, and a sound source
//! refused is answered as one that could not be made.
//!
//! The engine (the manager's layer list) and the browser (which holds its client) share the
//! layer's one reference count: the View lives until both have let go. Once released, the View
//! answers none of its browser's calls (its window and manager may be gone by then) except the
//! browser's close, and a browser that arrives after the release is closed at once.
//!
//! Browser callbacks, input and engine events come on the main thread. The View's lock is held
//! by Init, OnPaint and _DoReleaseResources, so a release never interleaves with a paint.
class View : public Layer,
             public CefClient,
             public CefContextMenuHandler,
             public CefDisplayHandler,
             public CefDownloadHandler,
             public CefDragHandler,
             public CefKeyboardHandler,
             public CefLifeSpanHandler,
             public CefLoadHandler,
             public CefRequestHandler,
             public CefRenderHandler,
             public ThreadSafe,
             public CallableObject {
public:
    //! No browser exists until Init asks for one
    View(GuiManager* owner, Window* window, int renderorder, VIEW_SECURITYLEVEL level);
    ~View() override;

    //! Asks the browser library for a windowless browser showing the URL; it arrives later in
    //! OnAfterCreated. The values are not used.
    //! \returns false when the library does not take the request (it is not running)
    [[nodiscard]] bool Init(const std::string& url, const NamedVars& values);

    //! INPUT_MODE_NO_INPUT while there is no browser
    INPUT_MODE GetInputMode() const override;

    //! Null, with an error line, while there is no browser
    CefRefPtr<CefBrowserHost> GetBrowserHost();

    VIEW_SECURITYLEVEL GetSecurityLevel() const { return SecurityLevel; }
    //! The rights of a page in the frame: the View's level for a frame on the local page host,
    //! else VIEW_SECURITYLEVEL_NONE
    VIEW_SECURITYLEVEL GetSecurityLevelFor(const CefRefPtr<CefFrame>& frame) const;

    //! Toggles the elements the selector picks in the page (its "$" function's toggle); nothing
    //! without a browser
    void ToggleElement(const std::string& selector);

    // Input from the window
    bool OnReceiveKeyInput(const SDL_Event& event, bool down, bool textinput, int mousex,
                           int mousey, int specialmodifiers, int browsermodifiers) override;
    void OnMouseMove(const SDL_Event& event, bool outsidewindow) override;
    void OnMouseWheel(const SDL_Event& event) override;
    void OnMouseButton(const SDL_Event& event, bool down) override;

    // Engine events the page listens to, sent on as "OnEvent" and "OnGeneric"
    int OnEvent(Event* event) override;
    int OnGenericEvent(GenericEvent* event) override;

    // The browser library's reference counting, on the layer's count. The answer of Release is
    // for the library's bookkeeping only: it is true when this was the only reference left.
    void AddRef() const override { ReferenceCounted::AddRef(); }
    bool Release() const override;
    bool HasOneRef() const override { return GetRefCount() == 1; }
    bool HasAtLeastOneRef() const override { return GetRefCount() > 0; }

    // CefClient
    CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
    CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
    CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
    CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
    CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

    //! One page message (see GuiView.cpp for the messages and their levels)
    //! \returns true when handled, or ignored for want of rights; false when refused or unknown
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceprocess,
                                  CefRefPtr<CefProcessMessage> message) override;

    // CefLifeSpanHandler
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
    void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

    // CefRequestHandler
    bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefRequest> request, bool usergesture, bool isredirect) override;
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                   TerminationStatus status) override;

    // CefLoadHandler
    //! A new document in the main frame: the sounds of the page that is gone go at once (its
    //! sources, its effects, and those still waiting), so that each load of the page has all of
    //! its bound
    void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override;
    void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   int httpStatusCode) override;
    void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                     const CefString& errorText, const CefString& failedUrl) override;

    // CefDisplayHandler
    bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                          const CefString& message, const CefString& source, int line) override;

    // CefRenderHandler
    bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
    bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                        int& screenY) override;
    void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                        cef_cursor_type_t type, const CefCursorInfo& customCursorInfo) override;
    //! Copies the dirty rectangles into the page image and uploads the whole image
    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
                 const void* buffer, int width, int height) override;

    //! The texture the page shows, empty before its first paint and after the release
    const bs::HTexture& GetTexture() const { return Texture; }
    //! The proxied object with the id, null when there is none
    JSProxyable* GetProxy(int id) const;

protected:
    void _DoReleaseResources() override;
    void _OnWindowResized() override;
    void _OnFocusChanged() override;
    //! Draws the frame that waits for the renderer, starts the sounds that wait, as many as a
    //! tick allows, and lets the effects that ended go
    void _OnTick(int mspassed) override;

private:
    //! A sound that the page asked for, waiting for its tick
    struct PendingSound {
        //! The resolved file
        std::string File;
        //! The page's request for a source; an effect has none
        std::optional<int> RequestID;
        bool Looping = false;
        bool StartPaused = false;
    };

    //! Copies a frame of the page (BGRA, rows packed) into the page image and uploads what
    //! changed; while the renderer still reads the image the frame waits for the next tick
    void _Draw(Lock& guard, const RectList& dirtyRects, const uint8_t* source, int width,
               int height);
    //! The frame that waits, once the renderer has let the page image go
    void _DrawWaitingFrame();

    //! The handlers of the page messages that need rights, as dispatch calls them
    void _HandleAudioSourceMessage(const CefRefPtr<CefListValue>& arguments);
    void _HandleCutsceneMessage(const CefRefPtr<CefListValue>& arguments);
    //! The proxied audio source for a "Play2D" or "Pause" message, logging what is wrong
    AudioSource* _FindAudioSource(const CefRefPtr<CefListValue>& arguments,
                                  const std::string& action);
    //! Sends the message to the page's main frame; nothing without a browser
    void _SendToPage(const CefRefPtr<CefProcessMessage>& message);

    //! Starts the sound, answering the page's request for a source
    void _StartSound(const PendingSound& sound);
    //! The answer to the page's request for a source: the source's id, -1 for none
    void _AnswerNewSource(int requestid, int sourceid);
    //! True when the page may have one sound more; else a line in the page's log
    bool _MayAddSound(const std::string& name);
    //! Listens to the generic events of the name for the page, unless that passes the page's
    //! bounds (logged)
    //! \returns false when refused
    bool _ListenToGeneric(const CefString& name);

    //! The local file that the page names, when the page may read it and it is a regular file
    //! (a pipe or device would hold up whoever opens it); else an error line and nothing
    std::optional<std::string> _PageFile(const std::string& name);
    //! Every registration for the page's events goes
    void _StopListening();

    const VIEW_SECURITYLEVEL SecurityLevel;
    //! The lines the page causes: its console, the failures of the scripts the engine runs in
    //! it and what it asks wrongly, as many as a page log passes
    RateLimitedReporter PageLog;
    //! What the page listens to: each is registered with the engine once, however many of the
    //! page's listeners want it
    std::set<EVENT_TYPE> ListenedEvents;
    std::set<std::string> ListenedGenerics;
    CefRefPtr<CefBrowser> Browser;
    CefRefPtr<CefMessageRouterBrowserSide> MessageRouter;
    std::unique_ptr<KorvaneshJavaScriptAsync> QueryHandler;
    std::map<int, boost::intrusive_ptr<JSProxyable>> Proxies;
    //! The highest id of the proxies of the loads that are gone: their pages let go of them
    //! later, which is no mistake of theirs (ids only rise)
    int GoneLoadsLastProxy = 0;
    //! The page's sounds that wait to start, oldest first, and its effects that still play
    std::deque<PendingSound> PendingSounds;
    std::vector<boost::intrusive_ptr<AudioSource>> PlayingEffects;
    //! The bound of the samples of the page's sounds, and its log for them
    const SoundGroup Sounds;
    bs::HTexture Texture;
    std::shared_ptr<bs::PixelData> PageImage;
    //! A paint came while the renderer read the page image: the image is stale outside that
    //! paint's dirty area, so the next frame drawn copies the whole buffer
    bool PageImageStale = false;
    //! The page's latest frame, when it came while the renderer read the page image: drawn by
    //! the next tick, or replaced by the next paint. Its buffer is kept for the next one.
    std::vector<uint8_t> WaitingFrame;
    int WaitingFrameWidth = 0;
    int WaitingFrameHeight = 0;
    bool FrameWaits = false;
    //! Set by the release: browser calls return at once, a browser that arrives is closed
    std::atomic<bool> Released{false};
};

} // namespace GUI
} // namespace Korvanesh
