/*
 * Shows a browser page as a window layer: SDL input goes to the page, its painted frames go into a
 * texture reported to the GuiManager, and its messages are carried out as far as the sending
 * frame's security level allows. Init only asks for the browser, so Browser stays null until
 * OnAfterCreated. Messages queue sounds, and _OnTick starts a few of them and draws a frame that
 * had to wait. Engine events and answers return to the page through _SendToPage. Once
 * _DoReleaseResources has set Released, paints and page messages are ignored, and OnBeforeClose
 * lets go of the browser.
 */
#include "GUI/GuiView.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/OutsideText.h"
#include "Common/Services.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "GUI/AudioSourceProxy.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/GuiManager.h"
#include "GUI/JSAsync.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageLimits.h"
#include "GUI/PageLog.h"
#include "GUI/PageMessages.h"
#include "Input/KeyMapping.h"
#include "Rendering/Window.h"
#include "Sound/SoundDevice.h"

#include "bsf/Texture.h"

#include <SDL.h>
#include <SFML/Network/Packet.hpp>
#include <caudio/cAudio.h>
#include <utf8.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace Korvanesh::GUI {
namespace {

//! The text as a double-quoted script string literal that stays one literal inside a page's
//! script element
std::string ToScriptStringLiteral(const std::string& text) {
    // The text a"<b comes out as "a\"\x3Cb", quotes included, so no character of it can end the
    // literal or the script element.
    std::string literal = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char character = text[i];
        switch (character) {
        case '"':
            literal += "\\\"";
            break;
        case '\\':
            literal += "\\\\";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '<':
            // "</script>" would end the element that holds the script
            literal += "\\x3C";
            break;
        default:
            // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters
            // would be negative there and be taken for control characters. A byte of 0x1B is
            // written as \x1B, high digit first.
            if (static_cast<unsigned char>(character) < 0x20) {
                static constexpr char digits[] = "0123456789ABCDEF";
                literal += "\\x";
                literal += digits[(character >> 4) & 0xF];
                literal += digits[character & 0xF];
            } else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 ||
                       text.compare(i, 3, "\xE2\x80\xA9") == 0) {
                // The line and paragraph separators end a line in older script engines
                literal += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                // The separators are three bytes long; these two and the loop's own step pass over
                // all of them.
                i += 2;
            } else {
                literal += character;
            }
        }
    }
    return literal + "\"";
}

SoundDevice* GetSoundDevice() {
    return Services::Get<SoundDevice>();
}

// Argument 0 is the action and argument 1 the id that the page sent with its request; the error
// answer adds the reason as argument 2.
CefRefPtr<CefProcessMessage> MakeCutsceneAnswer(const char* action, int requestid) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(PageMessages::PLAY_CUTSCENE);
    message->GetArgumentList()->SetString(0, action);
    message->GetArgumentList()->SetInt(1, requestid);
    return message;
}

} // namespace

// The query handler exists from here on, though the router that calls it is made only in
// OnAfterCreated. Sounds carries one sample budget, which is given to every sound this page
// starts, so they draw on a common limit.
View::View(GuiManager* owner, Window* window, int renderorder, VIEW_SECURITYLEVEL level)
    : Layer(owner, window, renderorder), SecurityLevel(level),
      PageLog(MakePageLog("GuiView: page of layer " + std::to_string(GetID()))),
      QueryHandler(std::make_unique<KorvaneshJavaScriptAsync>(this)),
      Sounds{std::make_shared<cAudio::SampleBudget>(MAX_PAGE_SOUND_SAMPLE_BYTES), &PageLog} {}

View::~View() {
    // A View that was never released still lets its query handler and events go
    if (QueryHandler) {
        // Removing the handler cancels its open queries, which calls the handler, so it must still
        // exist then. After _DoReleaseResources the pointer is null and this block is skipped.
        QueryHandler->BeforeRelease();
        if (MessageRouter)
            MessageRouter->RemoveHandler(QueryHandler.get());
    }
    UnRegisterAllEvents();
}

bool View::Init(const std::string& url, const NamedVars&) {
    Lock guard(Mutex);

    // _Draw computes its sizes and offsets with four bytes for each pixel, so another element size
    // would make its copies wrong.
    if (bs::PixelUtil::getNumElemBytes(bs::PF_BGRA8) != 4)
        AssertionFailed("texture format size has changed", __FILE__, __LINE__);

    CefWindowInfo info;
    // Without a native window the browser hands its pixels to OnPaint. CreateBrowser returns as
    // soon as the request is accepted or refused; the browser itself arrives later in
    // OnAfterCreated.
    info.SetAsWindowless(0);
    return CefBrowserHost::CreateBrowser(info, this, url, CefBrowserSettings(), nullptr, nullptr);
}

INPUT_MODE View::GetInputMode() const {
    // While there is no browser the manager passes over this layer and input goes to another one,
    // instead of being lost here with an error line for each event.
    return Browser ? Layer::GetInputMode() : INPUT_MODE_NO_INPUT;
}

CefRefPtr<CefBrowserHost> View::GetBrowserHost() {
    if (!Browser) {
        Logger::Log().Error("View: GetBrowserHost: no browser host");
        return nullptr;
    }
    return Browser->GetHost();
}

VIEW_SECURITYLEVEL View::GetSecurityLevelFor(const CefRefPtr<CefFrame>& frame) const {
    // The level follows the frame that asks, not the page around it: a foreign frame inside a
    // local page gets nothing. The URL is read at each call, so navigating away also takes the
    // rights away.
    if (!frame || !IsLocalPageURL(frame->GetURL().ToString()))
        return VIEW_SECURITYLEVEL_NONE;
    return SecurityLevel;
}

void View::ToggleElement(const std::string& selector) {
    if (!Browser)
        return;
    const CefRefPtr<CefFrame> frame = Browser->GetMainFrame();
    // The selector goes in as a quoted literal, so it stays a value and cannot add script of its
    // own. The page must define the $ function.
    frame->ExecuteJavaScript("$(" + ToScriptStringLiteral(selector) + ").toggle();",
                             frame->GetURL(), 0);
}

bool View::Release() const {
    const bool last = GetRefCount() == 1;
    ReferenceCounted::Release();
    return last;
}

// ------------------------------------ //
// Input

bool View::OnReceiveKeyInput(const SDL_Event& event, bool down, bool textinput, int, int, int,
                             int browsermodifiers) {
    // A key is consumed once it has a code, even when there is no browser to send it to. Without a
    // code, as with empty or malformed text, the result is false and nothing is sent.
    CefKeyEvent key;
    key.modifiers = static_cast<uint32_t>(browsermodifiers);
    key.native_key_code = 1;

    int code = 0;
    if (!textinput) {
        // The key passes through three tables: from SDL to X11, from there to a Windows key code,
        // and last to the form without location.
        code = KeyMapping::GetWindowsKeyCodeWithoutLocation(
            KeyMapping::GdkEventToWindowsKeyCode(KeyMapping::SDLKeyToX11Key(event.key.keysym)));
        key.is_system_key = (browsermodifiers & EVENTFLAG_ALT_DOWN) != 0;
    } else {
        const char* text = event.text.text;
        // The event's text is a fixed array, so the length is bounded by its size in case no
        // terminator is found.
        const char* end = text + strnlen(text, sizeof(event.text.text));
        try {
            if (text != end)
                code = static_cast<int>(utf8::next(text, end));
        } catch (const utf8::exception& error) {
            Logger::Log().Error(
                std::string(
                    "Window: CEF input handling failed to convert utf8 to utf32 codepoint: ") +
                error.what());
        }
    }

    if (code == 0)
        return false;
    // For text this is the character's code point: the bytes C3 A4 give 228. For a key it is the
    // mapped Windows code.
    key.windows_key_code = code;

    if (down) {
        // A press goes out as a raw key without a character, because the typed text arrives as an
        // event of its own and is sent as KEYEVENT_CHAR.
        key.type = textinput ? KEYEVENT_CHAR : KEYEVENT_RAWKEYDOWN;
    } else if (!textinput) {
        key.type = KEYEVENT_KEYUP;
    } else {
        // Text has no release
        return true;
    }

    if (CefRefPtr<CefBrowserHost> host = GetBrowserHost())
        host->SendKeyEvent(key);
    return true;
}

void View::OnMouseMove(const SDL_Event& event, bool outsidewindow) {
    CefMouseEvent mouse;
    mouse.x = event.motion.x;
    mouse.y = event.motion.y;
    if (CefRefPtr<CefBrowserHost> host = GetBrowserHost())
        host->SendMouseMoveEvent(mouse, outsidewindow);
}

void View::OnMouseWheel(const SDL_Event& event) {
    CefMouseEvent mouse;
    // The browser needs the position to find the element to scroll, so the window is asked for the
    // pointer relative to itself.
    GetWindow()->GetRelativeMouse(mouse.x, mouse.y);

    // One wheel step becomes 35 units, so y = -2 gives -70.
    const int x = static_cast<int>(event.wheel.x * 35.0);
    const int y = static_cast<int>(event.wheel.y * 35.0);
    // Normally x changes its sign and y keeps it; a flipped wheel reverses both. With steps x = 1
    // and y = 1 the browser gets -35 and 35, or 35 and -35 when flipped.
    const bool flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
    if (CefRefPtr<CefBrowserHost> host = GetBrowserHost())
        host->SendMouseWheelEvent(mouse, flipped ? x : -x, flipped ? -y : y);
}

void View::OnMouseButton(const SDL_Event& event, bool down) {
    const int button = KeyMapping::GetCEFButtonFromSdlMouseButton(event.button.button);
    // A button that has no counterpart in the browser is dropped.
    if (button == -1)
        return;

    CefMouseEvent mouse;
    mouse.x = event.button.x;
    mouse.y = event.button.y;
    if (CefRefPtr<CefBrowserHost> host = GetBrowserHost())
        host->SendMouseClickEvent(mouse, static_cast<cef_mouse_button_type_t>(button), !down, 1);
}

void View::_OnFocusChanged() {
    // A change that comes before the browser exists is not lost: Layer has stored it, and
    // OnLoadEnd tells the page.
    if (Browser)
        Browser->GetHost()->SendFocusEvent(IsFocused());
}

void View::_OnWindowResized() {
    // The browser answers by asking GetViewRect for the new size and painting again; _Draw then
    // sees other dimensions and makes a new texture.
    if (Browser)
        Browser->GetHost()->WasResized();
}

void View::_DoReleaseResources() {
    _StopListening();

    Lock guard(Mutex);
    // Set before anything is torn down, so that callbacks arriving while the browser closes find
    // it and return early.
    Released = true;

    // The page leaves the screen
    Owner->NotifyAboutLayer(RenderOrder, bs::HTexture());

    if (QueryHandler) {
        QueryHandler->BeforeRelease();
        if (MessageRouter)
            MessageRouter->RemoveHandler(QueryHandler.get());
    }
    // Forced, so that the page's unload handler cannot keep the browser open. Browser stays set
    // until OnBeforeClose.
    if (Browser)
        Browser->GetHost()->CloseBrowser(true);
    // Freed only after the router has dropped its plain pointer to it.
    QueryHandler.reset();

    Proxies.clear();
    PendingSounds.clear();
    PlayingEffects.clear();
    Texture = bs::HTexture();
    PageImage.reset();
    PageImageStale = false;
    FrameWaits = false;
    // Assigning a new vector gives the memory of a whole frame back, which clear() would keep
    // reserved.
    WaitingFrame = std::vector<uint8_t>();
}

// ------------------------------------ //
// The browser's callbacks

void View::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
    // Stored even for a released View, so that OnBeforeClose has the same reference to drop in
    // both cases.
    Browser = browser;

    // Released while the browser was being made: it goes at once
    if (Released) {
        browser->GetHost()->CloseBrowser(true);
        return;
    }

    CefMessageRouterConfig config;
    // Both function names must be the ones the router in the render process is set up with, or the
    // page's queries do not reach this side.
    config.js_query_function = PageMessages::QUERY_FUNCTION;
    config.js_cancel_function = PageMessages::QUERY_CANCEL_FUNCTION;
    MessageRouter = CefMessageRouterBrowserSide::Create(config);
    MessageRouter->AddHandler(QueryHandler.get(), true);
}

// The one call a released View still takes: the browser lets go of it, and it of the browser
void View::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    Browser = nullptr;
    if (MessageRouter)
        MessageRouter->OnBeforeClose(browser);
}

bool View::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest>, bool, bool) {
    // A released page loads nothing more
    if (Released)
        return true;
    // A navigation ends the document that asked, so the router cancels the queries still open for
    // that frame.
    if (MessageRouter)
        MessageRouter->OnBeforeBrowse(browser, frame);
    return false;
}

void View::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus) {
    if (Released)
        return;
    if (MessageRouter)
        MessageRouter->OnRenderProcessTerminated(browser);
}

void View::OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame) {
    if (Released || !frame->IsMain())
        return;
    // Messages of the old document can still arrive after its proxies are gone. With proxies 4 and
    // 9 the mark becomes 9: a late destroy for 7 then passes silently, while one for an unknown 12
    // is logged. The map is sorted, so its last key is the highest.
    if (!Proxies.empty())
        GoneLoadsLastProxy = std::max(GoneLoadsLastProxy, Proxies.rbegin()->first);
    Proxies.clear();
    PlayingEffects.clear();
    // Requests still in the queue get no answer, since the document that made them is gone.
    PendingSounds.clear();
}

void View::OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, int) {
    if (Released || !frame->IsMain())
        return;

    frame->ExecuteJavaScript("Korvanesh.SetupInputDetection()", "", 0);

    // The new page learns the current focus
    const bool focused = IsFocused();
    // NotifyFocusUpdate ignores a state that does not change, so a focused layer is first set to
    // false and then back to true, and the browser gets both events. An unfocused layer sends
    // nothing.
    NotifyFocusUpdate(false);
    if (focused)
        NotifyFocusUpdate(true);
}

void View::OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, ErrorCode errorCode,
                       const CefString& errorText, const CefString& failedUrl) {
    if (Released)
        return;
    PageLog.Error("[CEF] Load error(" + std::to_string(errorCode) + "): " + errorText.ToString() +
                  ", url: " + OutsideTextForLog(failedUrl.ToString()));
}

bool View::OnConsoleMessage(CefRefPtr<CefBrowser>, cef_log_severity_t, const CefString& message,
                            const CefString& source, int line) {
    // A released page's lines go nowhere: its browser is closing
    if (Released)
        return true;
    PageLog.Write("[CEF] " + OutsideTextForLog(message.ToString()) + ". \n\tIn: " +
                  OutsideTextForLog(source.ToString()) + " (" + std::to_string(line) + ")");
    // The line is the program's; the browser's log need not hold it again
    return true;
}

bool View::GetRootScreenRect(CefRefPtr<CefBrowser>, CefRect& rect) {
    if (Released)
        return false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    GetWindow()->GetPosition(x, y);
    GetWindow()->GetSize(width, height);
    rect.Set(x, y, width, height);
    return true;
}

void View::GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) {
    // The rectangle stays as the browser gave it
    if (Released)
        return;
    int width = 0;
    int height = 0;
    GetWindow()->GetSize(width, height);
    rect.Set(0, 0, width, height);
}

bool View::GetScreenPoint(CefRefPtr<CefBrowser>, int viewX, int viewY, int& screenX, int& screenY) {
    if (Released)
        return false;
    int x = 0;
    int y = 0;
    GetWindow()->GetPosition(x, y);
    // With the window at 100, 50 the view point 10, 20 becomes 110, 70 on the screen.
    screenX = x + viewX;
    screenY = y + viewY;
    return true;
}

void View::OnCursorChange(CefRefPtr<CefBrowser>, CefCursorHandle cursor, cef_cursor_type_t,
                          const CefCursorInfo&) {
    if (Released || !cursor || GetWindow()->GetNativeHandle() == 0)
        return;

    WindowIcon icon;
    icon.Width = cursor->width;
    icon.Height = cursor->height;
    icon.Pixels = cursor->pixels;
    icon.HotSpotX = cursor->hotspot_x;
    icon.HotSpotY = cursor->hotspot_y;
    GetWindow()->SetWinCursor(&icon);
}

void View::OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& dirtyRects,
                   const void* buffer, int width, int height) {
    if (Released)
        return;

    const MainLoop* engine = Services::Get<MainLoop>();
    KORVANESH_ASSERT(engine, "Function not called on main thread (AssertIfNotMainThread)");
    engine->AssertIfNotMainThread();

    if (dirtyRects.empty()) {
        Logger::Log().Error("View: OnPaint given empty dirtyRects list");
        return;
    }

    Lock guard(Mutex);
    // A release that ran meanwhile
    if (Released)
        return;

    if (type == PET_POPUP) {
        Logger::Log().Error("CEF PET_POPUP not handled");
        return;
    }

    // Checked before _Draw turns the sizes into unsigned numbers, where a negative one would
    // become huge.
    if (width <= 0 || height <= 0 || !buffer)
        return;
    _Draw(guard, dirtyRects, static_cast<const uint8_t*>(buffer), width, height);
}

// Copies the frame into PageImage, the copy in main memory, and from there into Texture. The Lock
// parameter is not used; it makes callers show that they hold the mutex. An empty list of changed
// rectangles means further down that the whole image goes to the renderer.
void View::_Draw(Lock&, const RectList& dirtyRects, const uint8_t* source, int width, int height) {
    // Whatever this frame is, it is the page's latest
    FrameWaits = false;

    if (Texture && Texture.isLoaded() && Texture->isDestroyed()) {
        Logger::Log().Warning("View: OnPaint called after release");
        return;
    }

    const uint32_t pixelWidth = static_cast<uint32_t>(width);
    const uint32_t pixelHeight = static_cast<uint32_t>(height);

    if (Texture && (Texture->getWidth() != pixelWidth || Texture->getHeight() != pixelHeight)) {
        Texture->destroy();
        // The empty handle leads into the next block, which makes an image of the new size; the
        // new texture is then reported to the manager again.
        Texture = bs::HTexture();
        Logger::Log().Info("GuiView: texture size has changed");
    }

    if (!Texture) {
        Logger::Log().Info("GuiView: creating texture for CEF");
        PageImage = bs::PixelData::create(pixelWidth, pixelHeight, bs::PF_BGRA8);
        // Everything is copied into the new image
        PageImageStale = true;
    }

    // Widened before multiplying, so that the product is not cut to 32 bits. A page of 1920 by
    // 1080 needs 8294400 bytes.
    const size_t bufferSize = static_cast<size_t>(pixelWidth) * pixelHeight * 4;
    // Equal sizes also mean that the image has no padding between rows, which the single copy of
    // the whole frame relies on.
    if (PageImage->getSize() != bufferSize)
        AssertionFailed("CEF and BSF buffer size mismatch", __FILE__, __LINE__);

    if (PageImage->isLocked()) {
        // The renderer still reads the image. The frame waits for the next tick: a page that
        // draws nothing after it (it changed once, and is still) would otherwise never show it.
        WaitingFrame.assign(source, source + bufferSize);
        WaitingFrameWidth = width;
        WaitingFrameHeight = height;
        FrameWaits = true;
        // The rectangles of this frame are not kept, so the next one drawn must be copied whole.
        // Copying only its own rectangles would leave old pixels where this frame had changed
        // something.
        PageImageStale = true;
        return;
    }

    uint8_t* const target = PageImage->getData().data();
    // Only what changed goes to the renderer, unless everything did
    std::vector<bs::PixelRect> changed;
    if (PageImageStale ||
        (dirtyRects.size() == 1 && dirtyRects[0] == CefRect(0, 0, width, height))) {
        std::memcpy(target, source, bufferSize);
        PageImageStale = false;
    } else {
        // The browser's rows follow each other without gaps, while the image's rows are stepped by
        // its own pitch.
        const size_t sourcePitch = static_cast<size_t>(pixelWidth) * 4;
        const size_t targetPitch = PageImage->getRowPitch();
        for (const CefRect& rect : dirtyRects) {
            // A rectangle reaching outside the view is cut to it
            const int left = std::max(rect.x, 0);
            // In a view 100 wide, a rectangle at x = -5 with width 20 is cut to columns 0 to 15,
            // so each row copies 60 bytes.
            const int top = std::max(rect.y, 0);
            const int right = std::min(rect.x + rect.width, width);
            const int bottom = std::min(rect.y + rect.height, height);
            if (left >= right || top >= bottom)
                continue;
            const size_t rowBytes = static_cast<size_t>(right - left) * 4;
            for (int y = top; y < bottom; ++y) {
                // Row 2 from column 3 of a source 100 wide starts at byte 2 * 400 + 12 = 812.
                std::memcpy(target + y * targetPitch + static_cast<size_t>(left) * 4,
                            source + y * sourcePitch + static_cast<size_t>(left) * 4, rowBytes);
            }
            changed.push_back(bs::PixelRect{static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                                            static_cast<uint32_t>(right - left),
                                            static_cast<uint32_t>(bottom - top)});
        }
        // Every rectangle lay outside the view. Returning here keeps the empty list from being
        // read below as a change of the whole image.
        if (changed.empty())
            return;
    }

    if (!Texture) {
        Texture = bs::Texture::create(PageImage, bs::TU_DYNAMIC, false);
        // Reported once for each texture: later frames are written into the same one, so the
        // manager's handle stays good.
        Owner->NotifyAboutLayer(RenderOrder, Texture);
    } else if (changed.empty()) {
        Texture->writeData(PageImage, 0, 0, true);
    } else {
        Texture->writeData(PageImage, changed);
    }
}

void View::_DrawWaitingFrame() {
    Lock guard(Mutex);
    // _OnTick looked at FrameWaits without the lock, so it is tested again here. The image must be
    // unlocked as well, because _Draw would otherwise store the frame by assigning WaitingFrame
    // from its own memory.
    if (!FrameWaits || Released || !PageImage || PageImage->isLocked())
        return;
    _Draw(guard, {CefRect(0, 0, WaitingFrameWidth, WaitingFrameHeight)}, WaitingFrame.data(),
          WaitingFrameWidth, WaitingFrameHeight);
}

// ------------------------------------ //
// Page messages

bool View::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefProcessId sourceprocess,
                                    CefRefPtr<CefProcessMessage> message) {
    if (Released || !message)
        return false;
    // The router goes first, because page queries arrive as process messages too and it takes
    // those that are its own.
    if (MessageRouter &&
        MessageRouter->OnProcessMessageReceived(browser, frame, sourceprocess, message))
        return true;

    const std::string name = message->GetName().ToString();
    const CefRefPtr<CefListValue> arguments = message->GetArgumentList();

    // These two reports are accepted from any frame, before the level is asked for, since they
    // only steer which input the layer is given.
    if (name == PageMessages::NOTIFY_VIEW_INPUT_STATUS) {
        PageInputFocused = arguments->GetBool(0);
        return true;
    }
    if (name == PageMessages::NOTIFY_VIEW_SCROLLABLE_STATUS) {
        PageElementScrollable = arguments->GetBool(0);
        return true;
    }

    const VIEW_SECURITYLEVEL level = GetSecurityLevelFor(frame);
    if (level == VIEW_SECURITYLEVEL_NONE)
        return false;

    if (name == PageMessages::LISTEN_GENERIC)
        return _ListenToGeneric(arguments->GetString(0));
    if (name == PageMessages::LISTEN_EVENT) {
        const auto type = static_cast<EVENT_TYPE>(arguments->GetInt(0));
        // insert tells whether the type is new, so a page that asks twice is registered once and
        // does not get each event twice.
        if (ListenedEvents.insert(type).second)
            RegisterForEvent(type);
        return true;
    }
    if (name == PageMessages::STOP_LISTENING) {
        _StopListening();
        return true;
    }

    // A custom message that no extension takes runs on to the end and is logged there as unknown.
    if (name == PageMessages::CUSTOM &&
        GlobalCEFHandler::HandleCustomExtensionProcessMessage(browser, sourceprocess, message))
        return true;

    if (name == PageMessages::PLAY_2D_SOUND_EFFECT) {
        // A frame whose level is too low still gets true: the message is known and is dropped
        // without a sound or a log line. The other requests below that need a level do the same.
        if (level >= VIEW_SECURITYLEVEL_AUDIO) {
            // Counted first: a page past its bound costs no look-up of its files
            const std::string effect = arguments->GetString(0).ToString();
            if (_MayAddSound(effect)) {
                if (const auto file = _PageFile(effect))
                    PendingSounds.push_back({*file, std::nullopt});
            }
        }
        return true;
    }
    if (name == PageMessages::AUDIO_SOURCE) {
        if (level >= VIEW_SECURITYLEVEL_AUDIO)
            _HandleAudioSourceMessage(arguments);
        return true;
    }
    if (name == PageMessages::CALL_GENERIC_EVENT) {
        // Argument 0 names the event and argument 1 may hold its values; without it the event is
        // fired with no values from the page.
        if (level >= VIEW_SECURITYLEVEL_FULL && arguments->GetSize() > 0) {
            const boost::intrusive_ptr<GenericEvent> event(
                new GenericEvent(arguments->GetString(0).ToString()), false);
            if (arguments->GetSize() > 1) {
                const CefRefPtr<CefDictionaryValue> values = arguments->GetDictionary(1);
                // Values past a page call's limits are the page's fault: its event is not fired
                if (values && !CEFDictionaryToNamedVars(values, *event->GetVariables(), PageLog))
                    return false;
            }
            if (EventHandler* events = Services::Get<EventHandler>())
                events->CallEvent(event);
        }
        return true;
    }
    if (name == PageMessages::PLAY_CUTSCENE) {
        if (level >= VIEW_SECURITYLEVEL_FULL)
            _HandleCutsceneMessage(arguments);
        return true;
    }

    PageLog.Error("View: OnProcessMessageReceived: unknown message type: " +
                  OutsideTextForLog(name));
    return false;
}

void View::_HandleAudioSourceMessage(const CefRefPtr<CefListValue>& arguments) {
    const std::string action = arguments->GetString(0).ToString();

    if (action == PageMessages::AUDIO_SOURCE_NEW) {
        const int requestid = arguments->GetInt(1);
        const std::string name = arguments->GetString(2).ToString();
        if (!_MayAddSound(name)) {
            // A refusal is answered at once with -1. An accepted request is only queued here and
            // gets its answer from _StartSound.
            _AnswerNewSource(requestid, -1);
        } else if (const auto file = _PageFile(name)) {
            PendingSounds.push_back(
                {*file, requestid, arguments->GetBool(3), arguments->GetBool(4)});
        } else {
            PageLog.Error("GuiView: failed to create AudioSource for JavaScript proxy");
            _AnswerNewSource(requestid, -1);
        }
    } else if (action == PageMessages::AUDIO_SOURCE_DESTROY) {
        const int id = arguments->GetInt(1);
        // Ids up to the mark may belong to a document that has been replaced, so only a higher
        // unknown id is an error.
        if (Proxies.erase(id) == 0 && id > GoneLoadsLastProxy) {
            PageLog.Error("GuiView: didn't find proxyed object for destroy message: " +
                          std::to_string(id));
        }
    } else if (action == PageMessages::AUDIO_SOURCE_PAUSE) {
        if (AudioSource* source = _FindAudioSource(arguments, action))
            source->Pause();
    } else if (action == PageMessages::AUDIO_SOURCE_PLAY_2D) {
        if (AudioSource* source = _FindAudioSource(arguments, action))
            source->Play2D();
    } else {
        PageLog.Error("Got unknown AudioSource message: " + OutsideTextForLog(action));
    }
}

// Finds the source that a pause or play message means, by the proxy id in argument 2. The result
// belongs to the proxy and is valid only while that stays in Proxies, so callers use it at once
// and do not keep it.
AudioSource* View::_FindAudioSource(const CefRefPtr<CefListValue>& arguments,
                                    const std::string& action) {
    const int request = arguments->GetInt(1);
    // -1 stands for a page that expects no reply; another number is only warned about and the
    // action still goes on.
    if (request != -1) {
        PageLog.Warning("GuiView: request responses for " + action +
                        " aren't done, request number: " + std::to_string(request));
    }

    const int id = arguments->GetInt(2);
    const auto found = Proxies.find(id);
    if (found == Proxies.end()) {
        PageLog.Error("GuiView: didn't find proxyed object (for " + action +
                      "): " + std::to_string(id));
        return nullptr;
    }

    const auto* proxy = dynamic_cast<const AudioSourceProxy*>(found->second.get());
    if (!proxy) {
        PageLog.Error("GuiView: proxyed object is of wrong type (for " + action +
                      "), id: " + std::to_string(id));
        return nullptr;
    }
    return &proxy->GetSource();
}

void View::_HandleCutsceneMessage(const CefRefPtr<CefListValue>& arguments) {
    const std::string action = arguments->GetString(0).ToString();

    if (action == PageMessages::CUTSCENE_PLAY) {
        const int requestid = arguments->GetInt(1);
        // Both callbacks hold the View, so it outlives a cutscene that ends after the layer was
        // dropped; _SendToPage then discards the answer.
        const boost::intrusive_ptr<View> self(this);

        const auto onerror = [self, requestid](const std::string& error) {
            CefRefPtr<CefProcessMessage> answer =
                MakeCutsceneAnswer(PageMessages::CUTSCENE_ERROR, requestid);
            answer->GetArgumentList()->SetString(2, error);
            self->_SendToPage(answer);
        };

        const auto file = _PageFile(arguments->GetString(2).ToString());
        if (!file) {
            // Told as the manager tells of a file that is not there
            onerror("file doesn't exist");
            return;
        }

        Owner->PlayCutscene(
            *file,
            [self, requestid] {
                self->_SendToPage(MakeCutsceneAnswer(PageMessages::CUTSCENE_FINISHED, requestid));
            },
            onerror);
    } else if (action == PageMessages::CUTSCENE_CANCEL) {
        // Cancelling runs the finished callback of the running cutscene, so the page that started
        // it is told it has finished.
        Owner->CancelCutscene();
    } else {
        PageLog.Error("Got unknown PlayCutscene message: " + OutsideTextForLog(action));
    }
}

// ------------------------------------ //
// Engine events

int View::OnEvent(Event* event) {
    sf::Packet packet;
    event->AddDataToPacket(packet);

    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(PageMessages::ON_EVENT);
    // The binary value copies the bytes, so the packet may go when this method returns.
    message->GetArgumentList()->SetBinary(
        0, CefBinaryValue::Create(packet.getData(), packet.getDataSize()));
    _SendToPage(message);
    return 3;
}

int View::OnGenericEvent(GenericEvent* event) {
    sf::Packet packet;
    event->AddDataToPacket(packet);

    // Sent under another name than OnEvent uses, so the receiving side can tell which kind of
    // event the packet holds.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(PageMessages::ON_GENERIC);
    message->GetArgumentList()->SetBinary(
        0, CefBinaryValue::Create(packet.getData(), packet.getDataSize()));
    _SendToPage(message);
    return 3;
}

void View::_OnTick(int) {
    if (FrameWaits)
        _DrawWaitingFrame();

    // Dropping effects that have ended makes room again under the page's sound limit.
    std::erase_if(PlayingEffects,
                  [](const AudioSource::pointer& effect) { return !effect->IsPlaying(); });

    // Each start reads its file's head; the library reads and decodes the rest on its thread
    for (size_t started = 0;
         started < MAX_PAGE_SOUNDS_STARTED_PER_TICK && !PendingSounds.empty() && !Released;
         ++started) {
        // Taken out of the queue before it starts, so a sound that fails is not tried again on the
        // next tick.
        const PendingSound sound = std::move(PendingSounds.front());
        PendingSounds.pop_front();
        _StartSound(sound);
    }
}

void View::_StartSound(const PendingSound& sound) {
    SoundDevice* device = GetSoundDevice();

    // Without a request id the sound is an effect: nobody waits for an answer, so a failure is not
    // reported to the page.
    if (!sound.RequestID) {
        // An effect is a source that plays once, which the View keeps until it ends, so that
        // it counts among the page's sounds
        const AudioSource::pointer effect =
            device ? device->Play2DSound(sound.File, false, true, &Sounds) : nullptr;
        // The source is made paused and without looping and is started here. One that does not
        // start is not kept and takes no room.
        if (effect && effect->Play2D())
            PlayingEffects.push_back(effect);
        return;
    }

    AudioSource::pointer source =
        device ? device->Play2DSound(sound.File, sound.Looping, sound.StartPaused, &Sounds)
               : nullptr;
    // Stays -1 when there is no sound device or the source could not be made, and the page gets
    // that as its answer.
    int id = -1;
    if (source) {
        const AudioSourceProxy::pointer proxy(new AudioSourceProxy(std::move(source)), false);
        id = proxy->GetID();
        // The map's reference keeps the source alive until the page destroys it, another document
        // loads or the View is released.
        Proxies[id] = proxy;
    } else {
        PageLog.Error("GuiView: failed to create AudioSource for JavaScript proxy");
    }
    _AnswerNewSource(*sound.RequestID, id);
}

void View::_AnswerNewSource(int requestid, int sourceid) {
    CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(PageMessages::AUDIO_SOURCE);
    answer->GetArgumentList()->SetString(0, PageMessages::AUDIO_SOURCE_NEW);
    answer->GetArgumentList()->SetInt(1, requestid);
    answer->GetArgumentList()->SetInt(2, sourceid);
    _SendToPage(answer);
}

bool View::_MayAddSound(const std::string& name) {
    // Waiting sounds count as well, or a page could queue without bound between two ticks. Three
    // sources, two effects and one waiting sound use six places; a paused source keeps its place
    // until it is destroyed.
    if (Proxies.size() + PlayingEffects.size() + PendingSounds.size() < MAX_PAGE_SOUNDS)
        return true;
    PageLog.Error("GuiView: the page has " + std::to_string(MAX_PAGE_SOUNDS) +
                  " sounds, the most it may; refused: " + OutsideTextForLog(name));
    return false;
}

bool View::_ListenToGeneric(const CefString& name) {
    std::string generic = name.ToString();
    // A name already listened to succeeds even when the list is full, as it takes no new place.
    if (ListenedGenerics.count(generic) != 0)
        return true;

    if (name.length() > MAX_PAGE_GENERIC_NAME_LENGTH ||
        ListenedGenerics.size() >= MAX_PAGE_GENERIC_NAMES) {
        PageLog.Error("GuiView: a page listens to at most " +
                      std::to_string(MAX_PAGE_GENERIC_NAMES) + " generic event names of at most " +
                      std::to_string(MAX_PAGE_GENERIC_NAME_LENGTH) +
                      " characters; refused: " + OutsideTextForLog(generic));
        return false;
    }
    // Registered before the insert, which moves the string away.
    RegisterForEvent(generic);
    ListenedGenerics.insert(std::move(generic));
    return true;
}

void View::_StopListening() {
    UnRegisterAllEvents();
    // The sets must be emptied along with the registrations; a name left in them would count as
    // listened to and never be registered again.
    ListenedEvents.clear();
    ListenedGenerics.clear();
}

std::optional<std::string> View::_PageFile(const std::string& name) {
    const auto resolved = ResolveLocalFilePath(name);
    if (!resolved) {
        PageLog.Error("GuiView: page named a file it may not read: " + OutsideTextForLog(name));
        return std::nullopt;
    }
    std::error_code error;
    // With the error code a file that cannot be examined counts as not regular instead of
    // throwing. Folders are turned down here too.
    if (!std::filesystem::is_regular_file(*resolved, error)) {
        PageLog.Error("GuiView: page named something that is not a regular file: " +
                      OutsideTextForLog(name));
        return std::nullopt;
    }
    return resolved->string();
}

// The pointer stays owned by the map and is null for an unknown id, including ids from before the
// last page load.
JSProxyable* View::GetProxy(int id) const {
    const auto found = Proxies.find(id);
    return found == Proxies.end() ? nullptr : found->second.get();
}

void View::_SendToPage(const CefRefPtr<CefProcessMessage>& message) {
    // Messages from before the browser exists or after the release are dropped, not queued. They
    // go to the main frame.
    if (Browser && !Released)
        Browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
}

} // namespace Korvanesh::GUI
