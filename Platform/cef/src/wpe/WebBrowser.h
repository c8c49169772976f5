#pragma once
// The browsers of the browser engine: a web view per browser, drawn through a page surface
#include "cef/Browser.h"

typedef struct _WebKitWebView WebKitWebView;

namespace cef_detail {

//! Makes the browser and loads the URL; it tells its client with OnAfterCreated first
void OpenWebBrowser(CefRefPtr<CefClient> client, const CefString& url);

//! The browser that shows in the web view, null for none
CefRefPtr<CefBrowser> FindWebBrowser(WebKitWebView* view);

//! Hands each browser's client the messages of its page that wait, as many as one pass of the
//! main loop takes (PageMessageQueue.h); the others wait for the next pass. Main thread only.
void DeliverPageMessages();

//! Makes a browser of the engine let its client go and closes its web view; false for a browser
//! that is not one of the engine's
bool DetachWebBrowser(const CefRefPtr<CefBrowser>& browser);

//! Ends the web process of a browser of the engine, which its client hears of as of any web
//! process that ends; loading a page starts a new one
void EndWebProcess(const CefRefPtr<CefBrowser>& browser);

} // namespace cef_detail
