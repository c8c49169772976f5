#include "WebBrowser.h"

#include "../Library.h"
#include "../LibraryBrowser.h"
#include "../LimitedLog.h"
#include "ConsoleLine.h"
#include "ExtensionProtocol.h"
#include "PageMessageQueue.h"
#include "PageSurface.h"
#include "ProcessMessageVariant.h"
#include "WebEngine.h"

#include "cef/Client.h"

#include <wpe/webkit.h>
#include <wpe/wpe.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace cef_detail {
namespace {

//! The key of the web view's data that points to its browser
constexpr const char* BROWSER_KEY = "korvanesh-browser";

//! Says in the page's console of each media element put into a frame, which plays nothing. Runs
//! in a script world of its own, which the page's scripts do not reach.
constexpr const char* MEDIA_REFUSAL_SCRIPT = R"(new MutationObserver(function(records) {
    records.forEach(function(record) {
        record.addedNodes.forEach(function(node) {
            if (node.nodeType !== Node.ELEMENT_NODE)
                return;
            var media = node.matches('video, audio') ? [node] : [];
            media.concat(Array.from(node.querySelectorAll('video, audio'))).forEach(function(e) {
                console.warn('Media refused, pages play no video or audio: <' +
                    e.localName + '> ' + (e.getAttribute('src') || ''));
            });
        });
    });
}).observe(document, {childList: true, subtree: true});)";
constexpr const char* MEDIA_REFUSAL_WORLD = "korvanesh-media-refusal";

//! The keyboard modifiers of the event's flags
uint32_t KeyModifiers(uint32_t flags) {
    uint32_t modifiers = 0;
    if (flags & EVENTFLAG_CONTROL_DOWN)
        modifiers |= wpe_input_keyboard_modifier_control;
    if (flags & EVENTFLAG_SHIFT_DOWN)
        modifiers |= wpe_input_keyboard_modifier_shift;
    if (flags & EVENTFLAG_ALT_DOWN)
        modifiers |= wpe_input_keyboard_modifier_alt;
    return modifiers;
}

//! The key symbol of a key that types no text, 0 for one that types text
uint32_t KeySymbolOfControlKey(int windowsKeyCode) {
    static constexpr std::pair<int, uint32_t> keys[] = {
        {0x08, WPE_KEY_BackSpace}, {0x09, WPE_KEY_Tab},       {0x0D, WPE_KEY_Return},
        {0x10, WPE_KEY_Shift_L},   {0x11, WPE_KEY_Control_L}, {0x12, WPE_KEY_Alt_L},
        {0x13, WPE_KEY_Pause},     {0x14, WPE_KEY_Caps_Lock}, {0x1B, WPE_KEY_Escape},
        {0x21, WPE_KEY_Page_Up},   {0x22, WPE_KEY_Page_Down}, {0x23, WPE_KEY_End},
        {0x24, WPE_KEY_Home},      {0x25, WPE_KEY_Left},      {0x26, WPE_KEY_Up},
        {0x27, WPE_KEY_Right},     {0x28, WPE_KEY_Down},      {0x2D, WPE_KEY_Insert},
        {0x2E, WPE_KEY_Delete},
    };
    for (const auto& [code, symbol] : keys) {
        if (code == windowsKeyCode)
            return symbol;
    }
    if (windowsKeyCode >= 0x70 && windowsKeyCode <= 0x7B)
        return WPE_KEY_F1 + static_cast<uint32_t>(windowsKeyCode - 0x70);
    return 0;
}

//! The key symbol of a key that types text, as typed without shift: letters and digits have
//! their own codes; other keys' text comes with their character events
uint32_t KeySymbolOfTextKey(int windowsKeyCode) {
    if (windowsKeyCode >= 'A' && windowsKeyCode <= 'Z')
        return WPE_KEY_a + static_cast<uint32_t>(windowsKeyCode - 'A');
    if ((windowsKeyCode >= '0' && windowsKeyCode <= '9') || windowsKeyCode == ' ')
        return static_cast<uint32_t>(windowsKeyCode);
    return 0;
}

uint32_t ButtonNumber(cef_mouse_button_type_t type) {
    switch (type) {
    case MBT_LEFT:
        return 1;
    case MBT_RIGHT:
        return 2;
    case MBT_MIDDLE:
        return 3;
    }
    return 1;
}

uint32_t ButtonModifier(cef_mouse_button_type_t type) {
    switch (type) {
    case MBT_LEFT:
        return wpe_input_pointer_modifier_button1;
    case MBT_RIGHT:
        return wpe_input_pointer_modifier_button2;
    case MBT_MIDDLE:
        return wpe_input_pointer_modifier_button3;
    }
    return 0;
}

cef_errorcode_t ErrorCodeOf(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            return ERR_ABORTED;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            return ERR_UNKNOWN_URL_SCHEME;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            return ERR_FILE_NOT_FOUND;
        default:
            return ERR_FAILED;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR)
        return ERR_ABORTED;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND)
        return ERR_FILE_NOT_FOUND;
    return ERR_FAILED;
}

//! A browser of the engine, showing a web view
class WebBrowser : public LibraryBrowser {
public:
    using LibraryBrowser::LibraryBrowser;

    //! Takes its place in the library, makes its web view and tells the client, then loads the
    //! URL
    void Open(const CefString& url) {
        if (!Library::Get().IsStarted())
            return;

        // The page's web process starts with what the program hands it now
        WebEngine::PrepareWebProcess();
        const auto [width, height] = _ViewSize();
        Surface = new PageSurface(
            width, height, [this](const void* pixels, int w, int h) { _Paint(pixels, w, h); });
        WebKitWebViewBackend* backend = webkit_web_view_backend_new(
            Surface->GetViewBackend(), &PageSurface::DestroyNotify, Surface);
        View = webkit_web_view_new_with_context(backend, WebEngine::GetContext());
        // The page has the same identifier in its web process
        if (!_Register(static_cast<int>(webkit_web_view_get_page_id(View)))) {
            Detach();
            return;
        }
        PageLines =
            std::make_unique<LimitedLog>("The page of browser " + std::to_string(Identifier));
        g_object_set_data(G_OBJECT(View), BROWSER_KEY, this);

        _RestrictPage();

        // Pages draw over the program's own picture
        WebKitColor transparent = {0, 0, 0, 0};
        webkit_web_view_set_background_color(View, &transparent);
        wpe_view_backend_add_activity_state(Surface->GetViewBackend(),
                                            wpe_view_activity_state_visible |
                                                wpe_view_activity_state_in_window);

        g_signal_connect(View, "decide-policy", G_CALLBACK(&WebBrowser::OnDecidePolicy), this);
        g_signal_connect(View, "load-changed", G_CALLBACK(&WebBrowser::OnLoadChanged), this);
        g_signal_connect(View, "load-failed", G_CALLBACK(&WebBrowser::OnLoadFailed), this);
        g_signal_connect(View, "web-process-terminated",
                         G_CALLBACK(&WebBrowser::OnWebProcessTerminated), this);
        g_signal_connect(View, "user-message-received", G_CALLBACK(&WebBrowser::OnUserMessage),
                         this);

        if (CefRefPtr<CefLifeSpanHandler> handler = GetClient()->GetLifeSpanHandler())
            handler->OnAfterCreated(this);
        LoadURL(url);
    }

    // CefFrame
    void LoadURL(const CefString& url) override {
        if (View)
            webkit_web_view_load_uri(View, WebEngine::ToPageURL(url.ToString()).c_str());
    }

    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                           int startLine) override {
        if (!View)
            return;
        // The browser stays until the script's result is in
        webkit_web_view_run_javascript(View, code.ToString().c_str(), nullptr,
                                       &WebBrowser::OnScriptDone,
                                       new ScriptRun{this, scriptUrl.ToString(), startLine});
    }

    //! The message goes to the render side in the page's web process
    void SendProcessMessage(CefProcessId targetProcess,
                            CefRefPtr<CefProcessMessage> message) override {
        if (!message || !View)
            return;
        if (targetProcess != PID_RENDERER) {
            CefLog(LOGSEVERITY_ERROR, "The browser process sends messages only to the render "
                                      "process: " +
                                          message->GetName().ToString() + " was dropped");
            return;
        }
        webkit_web_view_send_message_to_page(
            View, webkit_user_message_new(PROCESS_MESSAGE_NAME, ProcessMessageToVariant(message)),
            nullptr, nullptr, nullptr);
    }

    // CefBrowserHost
    void CloseBrowser(bool) override {
        {
            std::lock_guard<std::mutex> guard(Mutex);
            if (Closing)
                return;
            Closing = true;
        }
        CefRefPtr<WebBrowser> self(this);
        Library::Get().Post([self] { self->_Close(); });
    }

    void WasResized() override {
        if (!View)
            return;
        const auto [width, height] = _ViewSize();
        wpe_view_backend_dispatch_set_size(Surface->GetViewBackend(), static_cast<uint32_t>(width),
                                           static_cast<uint32_t>(height));
    }

    void SendKeyEvent(const CefKeyEvent& event) override {
        if (!View)
            return;
        const uint32_t modifiers = KeyModifiers(event.modifiers);
        switch (event.type) {
        case KEYEVENT_RAWKEYDOWN:
        case KEYEVENT_KEYDOWN: {
            // Keys that type text go down with their character, unless a modifier keeps them
            // from typing
            if (const uint32_t control = KeySymbolOfControlKey(event.windows_key_code)) {
                _DispatchKey(control, true, modifiers);
            } else if (modifiers &
                       (wpe_input_keyboard_modifier_control | wpe_input_keyboard_modifier_alt)) {
                if (const uint32_t text = KeySymbolOfTextKey(event.windows_key_code))
                    _DispatchKey(text, true, modifiers);
            }
            break;
        }
        case KEYEVENT_KEYUP: {
            uint32_t symbol = KeySymbolOfControlKey(event.windows_key_code);
            if (symbol == 0)
                symbol = KeySymbolOfTextKey(event.windows_key_code);
            if (symbol != 0)
                _DispatchKey(symbol, false, modifiers);
            break;
        }
        case KEYEVENT_CHAR: {
            const uint32_t symbol =
                wpe_unicode_to_key_code(static_cast<uint32_t>(event.windows_key_code));
            if (symbol != 0)
                _DispatchKey(symbol, true, modifiers);
            break;
        }
        }
    }

    void SendMouseClickEvent(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouseUp,
                             int) override {
        if (!View)
            return;
        if (mouseUp)
            PressedButtons &= ~ButtonModifier(type);
        else
            PressedButtons |= ButtonModifier(type);
        wpe_input_pointer_event pointer{};
        pointer.type = wpe_input_pointer_event_type_button;
        pointer.time = _Time();
        pointer.x = event.x;
        pointer.y = event.y;
        pointer.button = ButtonNumber(type);
        pointer.state = mouseUp ? 0 : 1;
        pointer.modifiers = KeyModifiers(event.modifiers) | PressedButtons;
        wpe_view_backend_dispatch_pointer_event(Surface->GetViewBackend(), &pointer);
    }

    void SendMouseMoveEvent(const CefMouseEvent& event, bool) override {
        if (!View)
            return;
        wpe_input_pointer_event pointer{};
        pointer.type = wpe_input_pointer_event_type_motion;
        pointer.time = _Time();
        pointer.x = event.x;
        pointer.y = event.y;
        pointer.modifiers = KeyModifiers(event.modifiers) | PressedButtons;
        wpe_view_backend_dispatch_pointer_event(Surface->GetViewBackend(), &pointer);
    }

    void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override {
        if (!View)
            return;
        // Both count a turn that scrolls up or left as positive
        wpe_input_axis_2d_event axis{};
        axis.base.type = static_cast<wpe_input_axis_event_type>(
            wpe_input_axis_event_type_mask_2d | wpe_input_axis_event_type_motion_smooth);
        axis.base.time = _Time();
        axis.base.x = event.x;
        axis.base.y = event.y;
        axis.base.modifiers = KeyModifiers(event.modifiers);
        axis.x_axis = deltaX;
        axis.y_axis = deltaY;
        wpe_view_backend_dispatch_axis_event(Surface->GetViewBackend(), &axis.base);
    }

    void SendFocusEvent(bool setFocus) override {
        if (!View)
            return;
        if (setFocus)
            wpe_view_backend_add_activity_state(Surface->GetViewBackend(),
                                                wpe_view_activity_state_focused);
        else
            wpe_view_backend_remove_activity_state(Surface->GetViewBackend(),
                                                   wpe_view_activity_state_focused);
    }

    void EndWebProcess() {
        if (View)
            webkit_web_view_terminate_web_process(View);
    }

    //! Lets the client go and the web view with it; nothing is heard from the page after this,
    //! and what it sent that waits is dropped
    void Detach() {
        const CefRefPtr<CefClient> client = _TakeClient();
        if (!View)
            return;
        Waiting.Clear();
        if (Queued) {
            Queued = false;
            std::vector<CefRefPtr<WebBrowser>>& queued = QueuedBrowsers();
            queued.erase(std::remove_if(queued.begin(), queued.end(),
                                        [this](const auto& held) { return held.get() == this; }),
                         queued.end());
        }
        if (DroppedMessages != 0) {
            CefLog(LOGSEVERITY_WARNING, "The page of browser " + std::to_string(Identifier) +
                                            " had " + std::to_string(DroppedMessages) +
                                            " of its messages dropped");
        }
        if (PageLines)
            PageLines->TellLeftOut();
        g_signal_handlers_disconnect_by_data(View, this);
        g_object_set_data(G_OBJECT(View), BROWSER_KEY, nullptr);
        Surface->Detach();
        // Each browser's page has a web process of its own, which would otherwise stay
        webkit_web_view_terminate_web_process(View);
        // The surface goes with the web view
        g_object_unref(View);
        View = nullptr;
        Surface = nullptr;
    }

    //! Each browser whose page's messages wait handles those of one pass of the main loop
    static void DeliverWaitingMessages() {
        std::vector<CefRefPtr<WebBrowser>> due;
        due.swap(QueuedBrowsers());
        for (const CefRefPtr<WebBrowser>& browser : due)
            browser->_DeliverWaiting();
    }

private:
    struct ScriptRun {
        CefRefPtr<WebBrowser> Browser;
        //! The script's URL and first line
        std::string URL;
        int StartLine = 0;
    };

    //! A script that fails in the page is an error of the page's console, as one of the page's
    //! own scripts is: its text is the page's (what it threw), however long
    static void OnScriptDone(GObject* view, GAsyncResult* result, gpointer data) {
        auto* run = static_cast<ScriptRun*>(data);
        GError* error = nullptr;
        WebKitJavascriptResult* value =
            webkit_web_view_run_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value)
            webkit_javascript_result_unref(value);
        if (error) {
            run->Browser->_Console({LOGSEVERITY_ERROR,
                                    std::string("Script run in the page failed: ") + error->message,
                                    run->URL, run->StartLine});
            g_error_free(error);
        }
        delete run;
    }

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, WebBrowser* self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // Pages open no windows of their own
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }

        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string url = WebEngine::FromPageURL(webkit_uri_request_get_uri(request));
        const CefRefPtr<CefClient> client = self->GetClient();
        if (!self->_IsShown(url)) {
            webkit_policy_decision_ignore(decision);
            // A page may ask for this as often as it likes: its client says it, as it sees fit
            if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr) {
                handler->OnLoadError(self, self, ERR_ABORTED,
                                     "Navigation refused, only the program's own pages are shown",
                                     url);
            }
            return TRUE;
        }

        if (CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr) {
            CefRefPtr<CefRequest> cefRequest = CefRequest::Create();
            cefRequest->SetURL(url);
            if (handler->OnBeforeBrowse(self, self, cefRequest,
                                        webkit_navigation_action_is_user_gesture(action),
                                        webkit_navigation_action_is_redirect(action))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, WebBrowser* self) {
        if (event == WEBKIT_LOAD_STARTED) {
            self->LoadFailed = false;
            return;
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->_SetURL(WebEngine::FromPageURL(webkit_web_view_get_uri(view)));
            const CefRefPtr<CefClient> client = self->GetClient();
            if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr)
                handler->OnLoadStart(self, self);
            return;
        }
        if (event != WEBKIT_LOAD_FINISHED || self->LoadFailed)
            return;

        int status = 200;
        if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
            if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
                if (const guint code = webkit_uri_response_get_status_code(response))
                    status = static_cast<int>(code);
            }
        }
        const CefRefPtr<CefClient> client = self->GetClient();
        if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr)
            handler->OnLoadEnd(self, self, status);
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri,
                                 GError* error, WebBrowser* self) {
        self->LoadFailed = true;
        const std::string url = WebEngine::FromPageURL(failingUri ? failingUri : "");
        const CefRefPtr<CefClient> client = self->GetClient();
        if (CefRefPtr<CefLoadHandler> handler = client ? client->GetLoadHandler() : nullptr)
            handler->OnLoadError(self, self, ErrorCodeOf(error), error->message, url);
        // No error page: the view keeps what it showed
        return TRUE;
    }

    static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       WebBrowser* self) {
        cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
        const char* why = "ended";
        switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            status = TS_PROCESS_CRASHED;
            why = "crashed";
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            status = TS_PROCESS_OOM;
            why = "ran out of memory";
            break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            status = TS_PROCESS_WAS_KILLED;
            why = "was ended";
            break;
        }
        CefLog(LOGSEVERITY_ERROR, std::string("The web process of browser ") +
                                      std::to_string(self->Identifier) + " " + why +
                                      "; loading a page starts a new one");
        const CefRefPtr<CefClient> client = self->GetClient();
        if (CefRefPtr<CefRequestHandler> handler = client ? client->GetRequestHandler() : nullptr)
            handler->OnRenderProcessTerminated(self, status);
    }

    //! The page's messages wait for the main loop's next pass, which takes as many as a pass
    //! may
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, WebBrowser* self) {
        const std::string_view name = webkit_user_message_get_name(message);
        if (name != PROCESS_MESSAGE_NAME && name != CONSOLE_MESSAGE_NAME &&
            name != DROPPED_MESSAGE_NAME)
            return FALSE;
        if (!self->Waiting.Push(std::string(name), webkit_user_message_get_parameters(message))) {
            self->_NoteDropped(1);
        } else if (!self->Queued) {
            self->Queued = true;
            QueuedBrowsers().emplace_back(self);
        }
        return TRUE;
    }

    //! The browsers whose pages' messages wait, each once
    static std::vector<CefRefPtr<WebBrowser>>& QueuedBrowsers() {
        static std::vector<CefRefPtr<WebBrowser>> browsers;
        return browsers;
    }

    void _DeliverWaiting() {
        Queued = false;
        for (const PageMessageQueue::Message& message : Waiting.TakeForPass()) {
            // A message may close the browser
            if (!View)
                return;
            GVariant* parameters = message.Parameters.get();
            if (message.Name == PROCESS_MESSAGE_NAME) {
                _Receive(parameters);
            } else if (message.Name == CONSOLE_MESSAGE_NAME) {
                ConsoleLine line;
                if (ReadConsoleLine(parameters, line)) {
                    line.Source = WebEngine::FromPageURL(line.Source);
                    _Console(line);
                }
            } else if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
                guint64 dropped = 0;
                g_variant_get(parameters, "(t)", &dropped);
                _NoteDropped(dropped);
            }
        }
        if (View && !Waiting.IsEmpty() && !Queued) {
            Queued = true;
            QueuedBrowsers().emplace_back(this);
        }
    }

    //! The first of the page's messages that were dropped, in its process or here, says so; the
    //! count is said when the browser closes
    void _NoteDropped(uint64_t count) {
        if (count == 0)
            return;
        if (DroppedMessages == 0) {
            CefLog(LOGSEVERITY_WARNING, "The page of browser " + std::to_string(Identifier) +
                                            " sends more messages than a page may (" +
                                            std::to_string(PAGE_MESSAGES_PER_SECOND) +
                                            " a second, " + std::to_string(PAGE_MESSAGE_BURST) +
                                            " at once, and " +
                                            std::to_string(PAGE_MESSAGE_BYTES_PER_SECOND >> 20) +
                                            " MB a second): what passes that is dropped");
        }
        DroppedMessages += count;
    }

    //! A line that the page causes goes to the browser's log as far as the page's lines may
    void _PageLine(cef_log_severity_t severity, const std::string& text) {
        if (PageLines)
            PageLines->Write(severity, text);
    }

    //! A line of the page's console goes to the client's display handler, or to the log when
    //! the client takes none
    void _Console(const ConsoleLine& line) {
        const CefRefPtr<CefClient> client = GetClient();
        const CefRefPtr<CefDisplayHandler> handler = client ? client->GetDisplayHandler() : nullptr;
        if (!handler ||
            !handler->OnConsoleMessage(this, line.Severity, line.Text, line.Source, line.Line))
            _PageLine(line.Severity, ConsoleLineForLog(line));
    }

    //! A process message of the render side goes to the client
    void _Receive(GVariant* parameters) {
        const CefRefPtr<CefProcessMessage> message = ProcessMessageFromVariant(parameters);
        if (!message) {
            _PageLine(LOGSEVERITY_ERROR, "A message of the page's process of browser " +
                                             std::to_string(Identifier) +
                                             " holds no process message and was dropped");
            return;
        }
        const CefRefPtr<CefClient> client = GetClient();
        if (!client || !client->OnProcessMessageReceived(this, this, PID_RENDERER, message)) {
            _PageLine(LOGSEVERITY_WARNING,
                      "The render process's message " +
                          CutText(message->GetName().ToString(), MOST_SENT_TEXT) +
                          " was not taken");
        }
    }

    //! Pages play no media: the web process has no media player to play it with (a media
    //! element would end it), and a page's media would be outside input decoded in the web
    //! process; a media element put into a page says so in its console. Nor do pages look names
    //! up ahead of their loads, which would reach the network.
    void _RestrictPage() {
        WebKitSettings* settings = webkit_web_view_get_settings(View);
        webkit_settings_set_enable_media(settings, FALSE);
        webkit_settings_set_enable_mediasource(settings, FALSE);
        webkit_settings_set_enable_media_stream(settings, FALSE);
        webkit_settings_set_enable_encrypted_media(settings, FALSE);
        webkit_settings_set_enable_webaudio(settings, FALSE);
        webkit_settings_set_enable_webrtc(settings, FALSE);
        webkit_settings_set_enable_dns_prefetching(settings, FALSE);

        WebKitUserScript* refusal = webkit_user_script_new_for_world(
            MEDIA_REFUSAL_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, MEDIA_REFUSAL_WORLD, nullptr, nullptr);
        webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(View),
                                               refusal);
        webkit_user_script_unref(refusal);
    }

    //! Whether pages may go to the URL: the program serves it (at the one origin of its host)
    bool _IsShown(const std::string& url) const {
        return url == "about:blank" || Library::Get().FindFactory(url) != nullptr;
    }

    //! The size the render handler gives, at least one pixel each way
    std::pair<int, int> _ViewSize() {
        CefRect rect;
        const CefRefPtr<CefClient> client = GetClient();
        if (CefRefPtr<CefRenderHandler> handler = client ? client->GetRenderHandler() : nullptr)
            handler->GetViewRect(this, rect);
        return {std::max(rect.width, 1), std::max(rect.height, 1)};
    }

    void _Paint(const void* pixels, int width, int height) {
        const CefRefPtr<CefClient> client = GetClient();
        if (CefRefPtr<CefRenderHandler> handler = client ? client->GetRenderHandler() : nullptr)
            handler->OnPaint(this, PET_VIEW, {CefRect(0, 0, width, height)}, pixels, width, height);
    }

    void _DispatchKey(uint32_t symbol, bool pressed, uint32_t modifiers) {
        wpe_input_keyboard_event key{};
        key.time = _Time();
        key.key_code = symbol;
        key.pressed = pressed;
        key.modifiers = modifiers;
        wpe_view_backend_dispatch_keyboard_event(Surface->GetViewBackend(), &key);
    }

    static uint32_t _Time() { return static_cast<uint32_t>(g_get_monotonic_time() / 1000); }

    void _Close() {
        const CefRefPtr<CefClient> client = GetClient();
        if (!client)
            return;
        if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler())
            handler->OnBeforeClose(this);
        Detach();
        Library::Get().RemoveBrowser(this);
    }

    bool Closing = false;
    bool LoadFailed = false;
    //! What the page sent that waits for the main loop, and whether the browser is among those
    //! whose messages wait
    PageMessageQueue Waiting;
    bool Queued = false;
    //! The page's messages dropped since the browser opened
    uint64_t DroppedMessages = 0;
    //! The lines the page causes in the browser's log
    std::unique_ptr<LimitedLog> PageLines;
    uint32_t PressedButtons = 0;

    WebKitWebView* View = nullptr;
    //! Owned by the web view
    PageSurface* Surface = nullptr;
};

} // namespace

void OpenWebBrowser(CefRefPtr<CefClient> client, const CefString& url) {
    CefRefPtr<WebBrowser> browser = new WebBrowser(std::move(client));
    browser->Open(url);
}

CefRefPtr<CefBrowser> FindWebBrowser(WebKitWebView* view) {
    if (!view)
        return nullptr;
    return static_cast<WebBrowser*>(g_object_get_data(G_OBJECT(view), BROWSER_KEY));
}

void DeliverPageMessages() {
    WebBrowser::DeliverWaitingMessages();
}

bool DetachWebBrowser(const CefRefPtr<CefBrowser>& browser) {
    auto* web = dynamic_cast<WebBrowser*>(browser.get());
    if (!web)
        return false;
    web->Detach();
    return true;
}

void EndWebProcess(const CefRefPtr<CefBrowser>& browser) {
    if (auto* web = dynamic_cast<WebBrowser*>(browser.get()))
        web->EndWebProcess();
}

} // namespace cef_detail
