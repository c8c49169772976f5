#include "WebEngine.h"

#include "../Library.h"
#include "ExtensionProtocol.h"
#include "NetworkProcessWatch.h"
#include "PageRequests.h"
#include "PageSurface.h"
#include "ResponseStream.h"
#include "WebBrowser.h"
#include "WebProcessData.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <platform/LoadedLibraries.h>
#include <wpe/webkit.h>

#include <filesystem>
#include <memory>
#include <set>

namespace cef_detail {
namespace {

struct EngineState {
    WebKitWebsiteDataManager* DataManager = nullptr;
    WebKitWebContext* Context = nullptr;
    std::set<std::string> ServedSchemes;
    std::unique_ptr<NetworkProcessWatch> NetworkWatch;
    //! The network processes that the watch ended, whose pages were ended with them
    unsigned EndedNetworkProcesses = 0;
};

EngineState& State() {
    static EngineState state;
    return state;
}

//! The page's web process draws with EGL; without a driver it starts but never paints, so the
//! start checks that a display can be brought up here
bool CheckEGL(std::string& failure) {
    const EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        failure = "no EGL display can be opened (no EGL driver is installed)";
        return false;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        failure = "the EGL display cannot be initialized (error " + std::to_string(eglGetError()) +
                  "; is Mesa's libgl1-mesa-dri installed?)";
        return false;
    }
    platform::KeepGraphicsDriversLoaded();
    eglTerminate(display);
    return true;
}

//! The folder of this library, where the page extension is built beside it
std::string ExtensionFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&WebEngine::Start), &info) || !info.dli_fname)
        return std::string();
    return (std::filesystem::path(info.dli_fname).parent_path() / "web-extensions").string();
}

//! The module whose code the application is (found through its virtual table) when that module
//! exports the render application's entry; empty otherwise
std::string RenderApplicationModule(const CefRefPtr<CefApp>& application) {
    Dl_info info{};
    const void* table = *reinterpret_cast<void* const*>(application.get());
    if (!dladdr(table, &info) || !info.dli_fname || !*info.dli_fname)
        return std::string();
    void* module = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!module)
        return std::string();
    const bool exports = dlsym(module, RENDER_APPLICATION_ENTRY) != nullptr;
    dlclose(module);
    return exports ? std::string(info.dli_fname) : std::string();
}

//! The policy of every document the program serves: it loads and connects only to the origins
//! the program serves (not to other ports or hosts of their schemes) and to data it holds. The
//! page extension refuses requests elsewhere, but WebSockets and other connections of a page's own
//! never pass it. Pages start no workers, each of which would be a thread holding memory of its
//! own.
std::string ContentPolicy() {
    std::string sources;
    for (const auto& [scheme, host] : Library::Get().GetServedOrigins()) {
        sources.append(SERVED_PREFIX).append(scheme).append(":");
        if (!host.empty())
            sources.append("//").append(host);
        sources.append(" ");
    }
    return "default-src " + sources +
           "data: blob: 'unsafe-inline' 'unsafe-eval'; worker-src 'none'";
}

//! Opens the request on the main thread and answers it: the engine reads the body from the
//! stream, which holds one of the page's requests served until it ends
bool ServeNow(WebKitURISchemeRequest* request, const std::shared_ptr<PageRequests>& page) {
    const std::string url = WebEngine::FromPageURL(webkit_uri_scheme_request_get_uri(request));
    const CefRefPtr<CefBrowser> browser =
        FindWebBrowser(webkit_uri_scheme_request_get_web_view(request));
    auto served =
        std::make_unique<ServedResponse>(url, browser, browser ? browser->GetMainFrame() : nullptr);
    if (!served->IsOpen()) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s",
                        served->IsServed() ? "ERR_FILE_NOT_FOUND" : "ERR_NAME_NOT_RESOLVED");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return false;
    }

    const int status = served->GetStatus();
    const std::string statusText = served->GetStatusText();
    const std::string mimeType = served->GetMimeType();
    const gint64 length = served->GetLength();
    GInputStream* stream = NewResponseStream(std::move(served), page);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), statusText.c_str());
    if (!mimeType.empty())
        webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", ContentPolicy().c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return true;
}

//! A page's requests are served a few at once, the rest wait (PageRequests.h)
void ServeRequest(WebKitURISchemeRequest* request, gpointer) {
    PageRequests::Of(webkit_uri_scheme_request_get_web_view(request), &ServeNow)->Add(request);
}

} // namespace

bool WebEngine::Start(const CefSettings& settings) {
    EngineState& state = State();
    if (state.Context)
        return true;

    std::string failure;
    if (!CheckEGL(failure) || !PageSurface::LoadBackend(failure)) {
        CefLog(LOGSEVERITY_ERROR, "The browser cannot start: " + failure);
        return false;
    }

    // Without a cache folder the user's cache folder is used. Not an ephemeral session: pages
    // of one tell nobody of their console lines.
    const std::string cache = settings.cache_path.ToString();
    state.DataManager = cache.empty()
                            ? webkit_website_data_manager_new(nullptr)
                            : webkit_website_data_manager_new(
                                  "base-cache-directory", (cache + "/cache").c_str(),
                                  "base-data-directory", (cache + "/data").c_str(), nullptr);
    // Pages reach no network: every connection of the network process goes through a proxy at
    // an address nothing can listen on, so whatever passes the page extension and the pages'
    // content policy (a link asking for a connection ahead of its use does) fails on this machine
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new("korvanesh-refused://0.0.0.0:0", nullptr);
    webkit_website_data_manager_set_network_proxy_settings(state.DataManager,
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    // Without a session bus the web processes find no accessibility bus either, and would say so
    // on every start
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS"))
        g_setenv("NO_AT_BRIDGE", "1", FALSE);
#ifdef KORVANESH_WEB_PROCESS_PRELOAD
    // The engine's web processes are WebKit's own programs, built without the sanitizers that
    // the program's libraries, which they load, are built with: they start with the sanitizer's
    // runtime preloaded, and without its leak check, which would report the browser engine's own
    // allocations. The freed memory that the runtime holds back to catch its later use is 32 MB
    // rather than 256, which would take a third of a page's process's memory limit. They inherit
    // this process's environment.
    g_setenv("LD_PRELOAD", KORVANESH_WEB_PROCESS_PRELOAD, TRUE);
    const char* options = g_getenv("ASAN_OPTIONS");
    g_setenv("ASAN_OPTIONS",
             ((options && *options ? std::string(options) + ":" : std::string()) +
              "detect_leaks=0:quarantine_size_mb=32")
                 .c_str(),
             TRUE);
#endif
    state.Context = webkit_web_context_new_with_website_data_manager(state.DataManager);
    state.NetworkWatch = std::make_unique<NetworkProcessWatch>();
    webkit_web_context_set_cache_model(state.Context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_web_extensions_directory(state.Context, ExtensionFolder().c_str());
    return true;
}

void WebEngine::Stop() {
    EngineState& state = State();
    state.NetworkWatch.reset();
    state.EndedNetworkProcesses = 0;
    if (state.Context) {
        // The context's web and network processes end with it
        g_object_unref(state.Context);
        state.Context = nullptr;
    }
    if (state.DataManager) {
        g_object_unref(state.DataManager);
        state.DataManager = nullptr;
    }
    state.ServedSchemes.clear();

    // The engine tells its processes to end in the work that letting go of the context queued
    for (int pass = 0; pass < 1000 && g_main_context_pending(nullptr); ++pass)
        g_main_context_iteration(nullptr, FALSE);
}

WebKitWebContext* WebEngine::GetContext() {
    return State().Context;
}

void WebEngine::EndPagesOfEndedNetworkProcess() {
    EngineState& state = State();
    const unsigned ended = state.NetworkWatch ? state.NetworkWatch->GetEndedCount() : 0;
    if (ended == state.EndedNetworkProcesses)
        return;
    state.EndedNetworkProcesses = ended;
    // Whichever page filled it goes; the engine would let it go on in a new network process
    for (const CefRefPtr<CefBrowser>& browser : Library::Get().GetBrowsers())
        EndWebProcess(browser);
}

void WebEngine::ServeScheme(const std::string& scheme) {
    EngineState& state = State();
    const std::string lower = ToLowerAscii(scheme);
    if (!state.Context || !state.ServedSchemes.insert(lower).second)
        return;

    const std::string served = std::string(SERVED_PREFIX) + lower;
    webkit_web_context_register_uri_scheme(state.Context, served.c_str(), &ServeRequest, nullptr,
                                           nullptr);
    // The program's pages are trusted as the program is: they load each other's files
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.Context);
    webkit_security_manager_register_uri_scheme_as_secure(security, served.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, served.c_str());

    // Web processes started from now on take the program's URLs in pages there too
    PrepareWebProcess();
}

void WebEngine::PrepareWebProcess() {
    EngineState& state = State();
    if (!state.Context)
        return;
    WebProcessData data;
    data.ServedSchemes.assign(state.ServedSchemes.begin(), state.ServedSchemes.end());
    const std::string log = Library::Get().GetLogFile();
    data.LogFile = log.empty() ? log : std::filesystem::absolute(log).string();
    data.ExtraInfo = CefListValue::Create();
    if (const CefRefPtr<CefApp> application = Library::Get().GetApplication()) {
        data.ApplicationModule = RenderApplicationModule(application);
        if (CefRefPtr<CefBrowserProcessHandler> handler =
                data.ApplicationModule.empty() ? nullptr : application->GetBrowserProcessHandler())
            handler->OnRenderProcessThreadCreated(data.ExtraInfo);
    }
    webkit_web_context_set_web_extensions_initialization_user_data(state.Context,
                                                                   WebProcessDataToVariant(data));
}

std::string WebEngine::ToPageURL(const std::string& url) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos)
        return url;
    const std::string scheme = ToLowerAscii(url.substr(0, separator));
    if (State().ServedSchemes.count(scheme) == 0)
        return url;
    return std::string(SERVED_PREFIX) + scheme + url.substr(separator);
}

std::string WebEngine::FromPageURL(const std::string& url) {
    if (url.compare(0, SERVED_PREFIX.size(), SERVED_PREFIX) != 0)
        return url;
    return url.substr(SERVED_PREFIX.size());
}

} // namespace cef_detail
