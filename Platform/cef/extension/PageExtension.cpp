// Loaded by the browser engine into each page's web process: tells the program of the page's
// console lines, keeps the page's requests to the program's own schemes, and starts the library's
// render side from the program's module when the program names one
#include "../src/wpe/ExtensionProtocol.h"

#include <wpe/webkit-web-extension.h>

#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using cef_detail::SERVED_PREFIX;

//! The program's schemes, in lower case, as the program gave them when this process started
std::set<std::string>& ServedSchemes() {
    static std::set<std::string> schemes;
    return schemes;
}

void SendConsoleLine(WebKitWebPage* page, unsigned level, const std::string& text,
                     const std::string& source, unsigned line) {
    GVariant* parameters =
        g_variant_new("(ussu)", level, text.c_str(), source.c_str(), static_cast<guint32>(line));
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("console", parameters),
                                         nullptr, nullptr, nullptr);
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

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_signal_connect(page, "console-message-sent", G_CALLBACK(OnConsoleMessage), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

//! Loads the program's module, whose library runs the render side in this process
void StartRenderSide(WebKitWebExtension* extension, GVariant* data, const char* module) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_GLOBAL);
    const auto start = handle ? reinterpret_cast<void (*)(WebKitWebExtension*, GVariant*)>(
                                    dlsym(handle, cef_detail::RENDER_PROCESS_ENTRY))
                              : nullptr;
    if (!start) {
        g_warning("The page's process cannot run the program's render side from %s: %s", module,
                  dlerror());
        return;
    }
    start(extension, data);
}

} // namespace

//! The data is (served schemes, log file, the program's module, extra information)
extern "C" G_MODULE_EXPORT void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* userData) {
    auto* data = const_cast<GVariant*>(userData);
    const char* module = "";
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(cef_detail::WEB_PROCESS_DATA_FORMAT))) {
        GVariant* schemes = g_variant_get_child_value(data, 0);
        gsize count = 0;
        const gchar** names = g_variant_get_strv(schemes, &count);
        for (gsize i = 0; i < count; ++i)
            ServedSchemes().insert(names[i]);
        g_free(names);
        g_variant_unref(schemes);
        g_variant_get_child(data, 2, "&s", &module);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    if (*module)
        StartRenderSide(extension, data, module);
}
