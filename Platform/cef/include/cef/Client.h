#pragma once
// What a browser's client implements: the handlers that the library calls as the browser lives,
// loads, draws and talks to its page. Callbacks not overridden do nothing and return false.
#include "cef/Browser.h"
#include "cef/Log.h"
#include "cef/ProcessMessage.h"
#include "cef/Scheme.h"

#include <vector>

class CefContextMenuHandler : public virtual CefBaseRefCounted {};
class CefDownloadHandler : public virtual CefBaseRefCounted {};
class CefDragHandler : public virtual CefBaseRefCounted {};
class CefKeyboardHandler : public virtual CefBaseRefCounted {};

class CefDisplayHandler : public virtual CefBaseRefCounted {
public:
    //! A line of the page's console; true keeps it from the library's log
    virtual bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, cef_log_severity_t level,
                                  const CefString& message, const CefString& source, int line) {
        (void)browser, (void)level, (void)message, (void)source, (void)line;
        return false;
    }
};

class CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    //! The browser exists; the first callback it makes
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) { (void)browser; }
    //! The browser is closing; the last callback it makes
    virtual void OnBeforeClose(CefRefPtr<CefBrowser> browser) { (void)browser; }
};

//! Error codes of failed loads
enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_FILE_NOT_FOUND = -6,
    ERR_NAME_NOT_RESOLVED = -105,
    ERR_UNKNOWN_URL_SCHEME = -302,
};

class CefLoadHandler : public virtual CefBaseRefCounted {
public:
    using ErrorCode = cef_errorcode_t;

    //! The frame shows a new document from now on (a navigation or a reload committed): the page
    //! that it showed is gone, with its scripts
    virtual void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
        (void)browser, (void)frame;
    }
    //! The frame finished loading with the HTTP status
    virtual void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           int httpStatusCode) {
        (void)browser, (void)frame, (void)httpStatusCode;
    }
    //! The frame's load failed, or a navigation was refused (ERR_ABORTED); the frame shows an
    //! error page for the URL, or, for a refused navigation, what it showed
    virtual void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             ErrorCode errorCode, const CefString& errorText,
                             const CefString& failedUrl) {
        (void)browser, (void)frame, (void)errorCode, (void)errorText, (void)failedUrl;
    }
};

enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION,
    TS_PROCESS_WAS_KILLED,
    TS_PROCESS_CRASHED,
    TS_PROCESS_OOM,
};

class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    using TerminationStatus = cef_termination_status_t;

    //! Before the frame navigates; true cancels the navigation
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefRequest> request, bool userGesture, bool isRedirect) {
        (void)browser, (void)frame, (void)request, (void)userGesture, (void)isRedirect;
        return false;
    }
    virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                           TerminationStatus status) {
        (void)browser, (void)status;
    }
};

enum cef_paint_element_type_t {
    PET_VIEW = 0,
    PET_POPUP,
};

//! Draws a windowless browser
class CefRenderHandler : public virtual CefBaseRefCounted {
public:
    using PaintElementType = cef_paint_element_type_t;
    using RectList = std::vector<CefRect>;

    //! The screen rectangle of the view's window; false for the view rectangle
    virtual bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) {
        (void)browser, (void)rect;
        return false;
    }
    //! The view's rectangle; its size is the size of every paint
    virtual void GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) = 0;
    //! The screen point of a view point; false when unknown
    virtual bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                                int& screenY) {
        (void)browser, (void)viewX, (void)viewY, (void)screenX, (void)screenY;
        return false;
    }
    virtual void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor,
                                cef_cursor_type_t type, const CefCursorInfo& customCursorInfo) {
        (void)browser, (void)cursor, (void)type, (void)customCursorInfo;
    }
    //! The view's pixels: width × height, four bytes each in the order blue, green, red, alpha,
    //! rows top to bottom and tightly packed, of which the dirty rectangles changed
    virtual void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type,
                         const RectList& dirtyRects, const void* buffer, int width, int height) = 0;
};

//! A browser's client: its handlers and the messages of its page
class CefClient : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDisplayHandler> GetDisplayHandler() { return nullptr; }
    virtual CefRefPtr<CefDownloadHandler> GetDownloadHandler() { return nullptr; }
    virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
    virtual CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() { return nullptr; }
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRenderHandler> GetRenderHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }

    //! A message from the frame's render process; true when handled
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                          CefProcessId sourceProcess,
                                          CefRefPtr<CefProcessMessage> message) {
        (void)browser, (void)frame, (void)sourceProcess, (void)message;
        return false;
    }
};
