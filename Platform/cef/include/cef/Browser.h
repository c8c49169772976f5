#pragma once
#include "cef/ProcessMessage.h"
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <cstdint>
#include <vector>

class CefBrowserHost;
class CefClient;
class CefFrame;

//! A rectangle in view pixels
struct CefRect {
    CefRect() = default;
    CefRect(int newX, int newY, int newWidth, int newHeight)
        : x(newX), y(newY), width(newWidth), height(newHeight) {}

    void Set(int newX, int newY, int newWidth, int newHeight) {
        x = newX;
        y = newY;
        width = newWidth;
        height = newHeight;
    }

    friend bool operator==(const CefRect&, const CefRect&) = default;

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

//! Flags of key and mouse events
enum cef_event_flags_t : uint32_t {
    EVENTFLAG_NONE = 0,
    EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
    EVENTFLAG_SHIFT_DOWN = 1 << 1,
    EVENTFLAG_CONTROL_DOWN = 1 << 2,
    EVENTFLAG_ALT_DOWN = 1 << 3,
};

enum cef_key_event_type_t {
    //! A key went down, without the character it types
    KEYEVENT_RAWKEYDOWN = 0,
    KEYEVENT_KEYDOWN,
    KEYEVENT_KEYUP,
    //! A typed character
    KEYEVENT_CHAR,
};

struct CefKeyEvent {
    cef_key_event_type_t type = KEYEVENT_RAWKEYDOWN;
    //! cef_event_flags_t bits
    uint32_t modifiers = 0;
    int windows_key_code = 0;
    int native_key_code = 0;
    int is_system_key = 0;
    char16_t character = 0;
    char16_t unmodified_character = 0;
    int focus_on_editable_field = 0;
};

struct CefMouseEvent {
    int x = 0;
    int y = 0;
    uint32_t modifiers = 0;
};

enum cef_mouse_button_type_t {
    MBT_LEFT = 0,
    MBT_MIDDLE,
    MBT_RIGHT,
};

//! How a browser is shown. Only windowless browsers exist here: they draw into their render
//! handler's OnPaint.
struct CefWindowInfo {
    void SetAsWindowless(uint64_t parent) {
        windowless_rendering_enabled = true;
        parent_window = parent;
    }

    bool windowless_rendering_enabled = false;
    //! 0 for none
    uint64_t parent_window = 0;
};

//! A browser's settings; all at the library's defaults
struct CefBrowserSettings {};

//! Where a browser keeps its cookies and cache; null is the global context
class CefRequestContext : public virtual CefBaseRefCounted {};

//! A custom cursor's image: rows top to bottom, four bytes per pixel (red, green, blue, alpha),
//! and the pixel it points with
struct CefCursorImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int hotspot_x = 0;
    int hotspot_y = 0;
};
using CefCursorHandle = const CefCursorImage*;

//! The standard cursor kinds; CT_CUSTOM carries an image
enum cef_cursor_type_t {
    CT_POINTER = 0,
    CT_CROSS,
    CT_HAND,
    CT_IBEAM,
    CT_WAIT,
    CT_CUSTOM = 43,
};

//! What a custom cursor was made from
struct CefCursorInfo {
    int hotspot_x = 0;
    int hotspot_y = 0;
    float image_scale_factor = 1.0f;
};

//! A browser: one page in its main frame. Made by CefBrowserHost::CreateBrowser, it holds its
//! client until it has closed.
class CefBrowser : public virtual CefBaseRefCounted {
public:
    //! Unique among the browsers of the process, from 1
    virtual int GetIdentifier() = 0;
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
};

//! A frame of a page
class CefFrame : public virtual CefBaseRefCounted {
public:
    virtual bool IsMain() = 0;
    //! The URL of the page the frame shows, empty before its first load
    virtual CefString GetURL() = 0;
    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    //! Navigates the frame: the request handler's OnBeforeBrowse, then the load, in the next
    //! CefDoMessageLoopWork
    virtual void LoadURL(const CefString& url) = 0;
    //! Runs the script in the frame's page
    virtual void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                                   int startLine) = 0;
    //! Hands the message to the target process, where it arrives in the next
    //! CefDoMessageLoopWork: the browser process gives it to the browser's client, the render
    //! process to the application's render process handler
    virtual void SendProcessMessage(CefProcessId targetProcess,
                                    CefRefPtr<CefProcessMessage> message) = 0;
};

//! The browser process's side of a browser: input, size and closing
class CefBrowserHost : public virtual CefBaseRefCounted {
public:
    //! Asks for a new browser showing the URL. It is made in the next CefDoMessageLoopWork,
    //! which tells the client's life span handler (OnAfterCreated), loads the URL and paints.
    //! \returns false, making nothing, before the library started, without a client or for a
    //! browser that is not windowless
    static bool CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                              const CefString& url, const CefBrowserSettings& settings,
                              CefRefPtr<CefDictionaryValue> extraInfo,
                              CefRefPtr<CefRequestContext> requestContext);

    virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
    //! Closes the browser (the stand-in never asks whether the page may close, as a forced close
    //! would not). The life span handler's OnBeforeClose follows in the next
    //! CefDoMessageLoopWork, after which the browser lets its client go.
    virtual void CloseBrowser(bool forceClose) = 0;
    //! The view's size changed: the render handler is asked for it again and the page repaints
    virtual void WasResized() = 0;
    virtual void SendKeyEvent(const CefKeyEvent& event) = 0;
    virtual void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type,
                                     bool mouseUp, int clickCount) = 0;
    virtual void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) = 0;
    virtual void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) = 0;
    virtual void SendFocusEvent(bool setFocus) = 0;
};
