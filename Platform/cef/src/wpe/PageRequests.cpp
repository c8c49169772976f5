#include "PageRequests.h"

#include "../LimitedLog.h"
#include "ExtensionProtocol.h"
#include "WebBrowser.h"

#include <wpe/webkit.h>

#include <string>
#include <utility>

namespace cef_detail {
namespace {

constexpr const char* PAGE_REQUESTS_KEY = "korvanesh-page-requests";

//! The subject of the page's limited log
std::string SubjectOf(WebKitWebView* view) {
    const CefRefPtr<CefBrowser> browser = FindWebBrowser(view);
    return "The requests of the page of browser " +
           (browser ? std::to_string(browser->GetIdentifier()) : std::string("(none)"));
}

} // namespace

std::shared_ptr<PageRequests> PageRequests::Of(WebKitWebView* view, ServeFunction serve) {
    if (auto* held = static_cast<std::shared_ptr<PageRequests>*>(
            g_object_get_data(G_OBJECT(view), PAGE_REQUESTS_KEY)))
        return *held;
    auto page = std::make_shared<PageRequests>(view, serve);
    g_object_set_data_full(G_OBJECT(view), PAGE_REQUESTS_KEY,
                           new std::shared_ptr<PageRequests>(page), &PageRequests::_OnViewGone);
    g_signal_connect(view, "load-changed", G_CALLBACK(&PageRequests::_OnLoadChanged), nullptr);
    return page;
}

void PageRequests::_OnLoadChanged(WebKitWebView* view, int event, gpointer) {
    // The page's document is asked for after the load starts
    if (event != WEBKIT_LOAD_STARTED)
        return;
    if (auto* held = static_cast<std::shared_ptr<PageRequests>*>(
            g_object_get_data(G_OBJECT(view), PAGE_REQUESTS_KEY)))
        (*held)->NewLoad();
}

void PageRequests::NewLoad() {
    ++Load;
    // The browser engine may not cancel what the page it let go asked for: a request that it
    // cancelled is answered as one that it did not
    for (WebKitURISchemeRequest* request : std::exchange(Waiting, {})) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "ERR_ABORTED");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        g_object_unref(request);
    }
}

PageRequests::PageRequests(WebKitWebView* view, ServeFunction serve)
    : View(view), Serve(serve), Refusals(std::make_unique<LimitedLog>(SubjectOf(view))) {}

PageRequests::~PageRequests() = default;

void PageRequests::_OnViewGone(gpointer data) {
    const std::unique_ptr<std::shared_ptr<PageRequests>> held(
        static_cast<std::shared_ptr<PageRequests>*>(data));
    PageRequests& page = **held;
    page.View = nullptr;
    for (WebKitURISchemeRequest* request : std::exchange(page.Waiting, {}))
        g_object_unref(request);
    page._StartAllowedReads();
}

void PageRequests::Add(WebKitURISchemeRequest* request) {
    if (Served < PAGE_REQUESTS_SERVED) {
        if (Serve(request, shared_from_this()))
            ++Served;
        return;
    }
    if (Waiting.size() < PAGE_REQUESTS_WAITING) {
        Waiting.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
        return;
    }
    Refusals->Write(
        LOGSEVERITY_WARNING,
        "Request refused, the page has " + std::to_string(PAGE_REQUESTS_SERVED) +
            " requests served and " + std::to_string(PAGE_REQUESTS_WAITING) +
            " waiting: " + CutText(webkit_uri_scheme_request_get_uri(request), MOST_SENT_TEXT));
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_BUSY, "ERR_INSUFFICIENT_RESOURCES");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void PageRequests::Ended() {
    // The main thread serves the next one
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            PageRequests& page = **static_cast<std::shared_ptr<PageRequests>*>(data);
            if (page.Served > 0)
                --page.Served;
            page._ServeWaiting();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PageRequests>(shared_from_this()),
        [](gpointer data) { delete static_cast<std::shared_ptr<PageRequests>*>(data); });
}

void PageRequests::_ServeWaiting() {
    while (View && Served < PAGE_REQUESTS_SERVED && !Waiting.empty()) {
        WebKitURISchemeRequest* request = Waiting.front();
        Waiting.pop_front();
        if (Serve(request, shared_from_this()))
            ++Served;
        g_object_unref(request);
    }
}

void PageRequests::StartRead(GTask* read, void (*start)(GTask*)) {
    // What was read before this read was handed to the page's process: it is asked to take it
    _AskTaken();
    Parked.push_back({read, start});
    _StartAllowedReads();
}

void PageRequests::NoteRead(size_t bytes) {
    ReadBytes += bytes;
}

void PageRequests::_StartAllowedReads() {
    // Without its view the page's process takes nothing more, and the reads are cancelled
    while (!Parked.empty() && (!View || ReadBytes - TakenBytes < PAGE_READ_AHEAD_BYTES)) {
        const ParkedRead read = Parked.front();
        Parked.pop_front();
        read.Start(read.Read);
    }
}

void PageRequests::_AskTaken() {
    if (Asking || !View || ReadBytes == TakenBytes)
        return;
    Asking = true;
    // The process answers once it handled the messages sent before the question, the pieces read
    // among them
    webkit_web_view_send_message_to_page(
        View, webkit_user_message_new(TAKEN_MESSAGE_NAME, nullptr), nullptr,
        &PageRequests::_OnTaken,
        new std::pair<std::shared_ptr<PageRequests>, uint64_t>(shared_from_this(), ReadBytes));
}

void PageRequests::_OnTaken(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::pair<std::shared_ptr<PageRequests>, uint64_t>> asked(
        static_cast<std::pair<std::shared_ptr<PageRequests>, uint64_t>*>(data));
    // An answer that failed (the process ended, or took the question for none of its own) says
    // as much: nothing sent before it waits in the program any longer
    GError* error = nullptr;
    if (WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(answer);
    g_clear_error(&error);
    asked->first->_Took(asked->second);
}

void PageRequests::_Took(uint64_t asked) {
    Asking = false;
    TakenBytes = std::max(TakenBytes, asked);
    if (!Parked.empty())
        _AskTaken();
    _StartAllowedReads();
}

} // namespace cef_detail
