// Loaded by the browser engine into each page's web process: tells the program of the page's
// console lines, keeps the page's requests to the program's own schemes, bounds what the page
// holds and what it sends the program, and starts the library's render side from the program's
// module when the program names one
#include "../src/wpe/ExtensionProtocol.h"
#include "../src/wpe/ResidentMemory.h"

#include <wpe/webkit-web-extension.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

using cef_detail::SERVED_PREFIX;

//! The program's schemes, in lower case, as the program gave them when this process started
std::set<std::string>& ServedSchemes() {
    static std::set<std::string> schemes;
    return schemes;
}

//! What the extension keeps of each page: what it may still send the program, and when it last
//! told the program how many of its messages were dropped
struct PageState {
    cef_detail::PageMessageBudget Budget;
    int64_t LastDropReport = 0;
    //! The source that tells the program the count later, 0 for none
    guint DropReport = 0;
};

std::map<WebKitWebPage*, PageState>& Pages() {
    static std::map<WebKitWebPage*, PageState> pages;
    return pages;
}

//! Tells the program how many of the page's messages were dropped since it last heard, when any
//! were. The count is not a message of the page's, so it passes no budget; it goes at most once
//! in DROPPED_REPORT_INTERVAL.
void ReportDropped(WebKitWebPage* page, PageState& state) {
    state.LastDropReport = g_get_monotonic_time();
    const guint64 dropped = state.Budget.TakeDropped();
    if (dropped == 0)
        return;
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new(cef_detail::DROPPED_MESSAGE_NAME, g_variant_new("(t)", dropped)),
        nullptr, nullptr, nullptr);
}

gboolean OnDropReportDue(gpointer data) {
    auto* page = static_cast<WebKitWebPage*>(data);
    const auto found = Pages().find(page);
    if (found != Pages().end()) {
        found->second.DropReport = 0;
        ReportDropped(page, found->second);
    }
    return G_SOURCE_REMOVE;
}

//! A message of the page was dropped, which its budget counted: the program hears the count at
//! once when it last heard long enough ago, else when that time is up (or sooner, with a message
//! dropped then, when the page's scripts do not yield meanwhile)
void NoteDropped(WebKitWebPage* page, PageState& state, int64_t now) {
    const int64_t interval = std::chrono::microseconds(cef_detail::DROPPED_REPORT_INTERVAL).count();
    if (now - state.LastDropReport >= interval) {
        ReportDropped(page, state);
    } else if (state.DropReport == 0) {
        state.DropReport =
            g_timeout_add(static_cast<guint>((state.LastDropReport + interval - now) / 1000 + 1),
                          &OnDropReportDue, page);
    }
}

//! Sends the message of the name to the program for the page when its budget lets it go now
void SendToView(WebKitWebPage* page, const char* name, GVariant* parameters) {
    g_variant_ref_sink(parameters);
    const auto found = Pages().find(page);
    const int64_t now = g_get_monotonic_time();
    if (found == Pages().end()) {
        // Not a page of this process
    } else if (found->second.Budget.Admit(g_variant_get_size(parameters), now)) {
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters),
                                             nullptr, nullptr, nullptr);
    } else {
        NoteDropped(page, found->second, now);
    }
    g_variant_unref(parameters);
}

void OnPageGone(gpointer, GObject* gone) {
    const auto found = Pages().find(reinterpret_cast<WebKitWebPage*>(gone));
    if (found == Pages().end())
        return;
    if (found->second.DropReport != 0)
        g_source_remove(found->second.DropReport);
    Pages().erase(found);
}

//! Sends a line of the page's console, its texts cut to what crosses, as the page's budget lets
void SendConsoleLine(WebKitWebPage* page, unsigned level, std::string_view text,
                     std::string_view source, unsigned line) {
    const std::string sentText = cef_detail::TextToSend(text);
    const std::string sentSource = cef_detail::TextToSend(source);
    SendToView(page, cef_detail::CONSOLE_MESSAGE_NAME,
               g_variant_new("(ussu)", level, sentText.c_str(), sentSource.c_str(),
                             static_cast<guint32>(line)));
}

void OnConsoleMessage(WebKitWebPage* page, WebKitConsoleMessage* message, gpointer) {
    const char* source = webkit_console_message_get_source_id(message);
    SendConsoleLine(page, webkit_console_message_get_level(message),
                    webkit_console_message_get_text(message), source ? source : "",
                    webkit_console_message_get_line(message));
}

std::string SchemeOf(const std::string& url) {
    std::string scheme = url.substr(0, std::min(url.find(':'), url.size()));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char character) { return std::tolower(character); });
    return scheme;
}

//! Requests go to the program's schemes (a URL of the program's scheme is taken there) or to
//! data the page holds; any other is refused, so pages reach no network and no file
gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                       gpointer) {
    const std::string url = webkit_uri_request_get_uri(request);
    const std::string scheme = SchemeOf(url);
    if (scheme.compare(0, SERVED_PREFIX.size(), SERVED_PREFIX) == 0 || scheme == "data" ||
        scheme == "blob" || scheme == "about")
        return FALSE;
    if (ServedSchemes().count(scheme) != 0) {
        webkit_uri_request_set_uri(request, (std::string(SERVED_PREFIX) + url).c_str());
        return FALSE;
    }
    SendConsoleLine(page, WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING,
                    "Request refused, pages reach only the program's own files: " + url, "", 0);
    return TRUE;
}

//! Answers the program's question whether this process took what was sent for its page's
//! requests before it: hearing it is the answer
gboolean OnViewMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
    if (std::string_view(webkit_user_message_get_name(message)) != cef_detail::TAKEN_MESSAGE_NAME)
        return FALSE;
    webkit_user_message_send_reply(
        message, webkit_user_message_new(cef_detail::TAKEN_MESSAGE_NAME, nullptr));
    return TRUE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    Pages()[page];
    g_object_weak_ref(G_OBJECT(page), &OnPageGone, nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnViewMessage), nullptr);
}

//! Writes an error line to the library's log as the library does, or to standard error without
//! one
void LogError(const std::string& logFile, const std::string& text) {
    const std::string line = "[ERROR] " + text + "\n";
    int file =
        logFile.empty()
            ? -1
            : open(logFile.c_str(),
                   O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0644);
    struct stat status {};
    if (file >= 0 && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(file);
        file = -1;
    }
    const ssize_t written = write(file >= 0 ? file : STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);
    if (file >= 0)
        close(file);
}

//! Ends this process once it holds more than a page's process may. A thread of its own watches,
//! as the page's scripts on the main thread may never yield to a check there.
void WatchMemory(const std::string& logFile) {
    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0) {
        LogError(logFile, "A page's web process cannot read its memory, and ends");
        kill(getpid(), SIGKILL);
        return;
    }
    std::thread([statm, logFile] {
        for (;;) {
            std::this_thread::sleep_for(cef_detail::WEB_PROCESS_MEMORY_CHECK_INTERVAL);
            const size_t resident = cef_detail::ReadResidentBytes(statm);
            if (resident > cef_detail::WEB_PROCESS_MEMORY_LIMIT) {
                LogError(logFile, "A page's web process holds " + std::to_string(resident >> 20) +
                                      " MB, past the limit of " +
                                      std::to_string(cef_detail::WEB_PROCESS_MEMORY_LIMIT >> 20) +
                                      " MB of a page's process, and ends");
                kill(getpid(), SIGKILL);
            }
        }
    }).detach();
}

//! Kinds of stored data that pages do not use, which would keep what a page stores on disk until
//! its limit of a gigabyte: they are taken from every frame's window before its scripts run
constexpr const char* UNUSED_STORAGE_SCRIPT = "delete window.indexedDB; delete window.caches;";

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    JSCContext* script = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!script)
        return;
    JSCValue* result = jsc_context_evaluate(script, UNUSED_STORAGE_SCRIPT, -1);
    if (result)
        g_object_unref(result);
    g_object_unref(script);
}

//! Loads the program's module, whose library runs the render side in this process; it sends what
//! it sends for a page through the page's budget
void StartRenderSide(WebKitWebExtension* extension, GVariant* data, const char* module) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_GLOBAL);
    using Entry = void (*)(WebKitWebExtension*, GVariant*, cef_detail::PageMessageSender);
    const auto start =
        handle ? reinterpret_cast<Entry>(dlsym(handle, cef_detail::RENDER_PROCESS_ENTRY)) : nullptr;
    if (!start) {
        g_warning("The page's process cannot run the program's render side from %s: %s", module,
                  dlerror());
        return;
    }
    start(extension, data, &SendToView);
}

} // namespace

//! The data is (served schemes, log file, the program's module, extra information)
extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* userData) {
    auto* data = const_cast<GVariant*>(userData);
    const char* module = "";
    const char* logFile = "";
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(cef_detail::WEB_PROCESS_DATA_FORMAT))) {
        GVariant* schemes = g_variant_get_child_value(data, 0);
        gsize count = 0;
        const gchar** names = g_variant_get_strv(schemes, &count);
        for (gsize i = 0; i < count; ++i)
            ServedSchemes().insert(names[i]);
        g_free(names);
        g_variant_unref(schemes);
        g_variant_get_child(data, 1, "&s", &logFile);
        g_variant_get_child(data, 2, "&s", &module);
    }
    WatchMemory(logFile);
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(OnWindowObjectCleared), nullptr);
    if (*module)
        StartRenderSide(extension, data, module);
}
