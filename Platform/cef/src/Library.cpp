/*
 * Keeps the one library state of the process and the global functions that drive it. CefInitialize
 * starts it, CefDoMessageLoopWork runs the work that Post has queued, and CefShutdown drops what
 * is left. Mutex guards the state and LogMutex the log; no function here holds both at once, and
 * queued work and handlers run with neither held, so they may call back into the library.
 */
#include "Library.h"

#include "wpe/WebBrowser.h"
#include "wpe/WebEngine.h"

#include <fcntl.h>
#include <glib.h>
#include <platform/RegularFile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace cef_detail {

Library& Library::Get() {
    // Built at the first call, which the language makes once only even when several threads come
    // together.
    static Library library;
    return library;
}

bool Library::Start(const CefMainArgs& args, const CefSettings& settings,
                    CefRefPtr<CefApp> application) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromArgv(args.argc, args.argv);
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // Test and set share one lock, so one of two simultaneous starts wins. The refused one
        // leaves the running application, command line and log settings as they are.
        if (Started)
            return false;
        Started = true;
        Application = application;
        CommandLine = commandLine;
    }
    {
        std::lock_guard<std::mutex> guard(LogMutex);
        // The default name has no directory, so the file lands in the working directory of the
        // process.
        LogFile = settings.log_file.empty() ? "debug.log" : settings.log_file.ToString();
        LogProblemSaid = false;
        MinimumSeverity =
            settings.log_severity == LOGSEVERITY_DEFAULT ? LOGSEVERITY_INFO : settings.log_severity;
    }
    return true;
}

// Takes the state out in one step and drops queued work without running it. StandInSelected and
// LastBrowserId stay, so the choice holds for the next start and new identifiers go on counting.
void Library::Stop() {
    // What is let go may call back in, so it goes after the lock is released
    std::deque<std::function<void()>> pending;
    std::vector<SchemeRegistration> schemes;
    std::vector<CefStandIn::RegisteredExtension> extensions;
    std::vector<CefRefPtr<CefBrowser>> browsers;
    CefRefPtr<CefApp> application;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        Started = false;
        RenderProcessStarted = false;
        pending.swap(Pending);
        schemes.swap(Schemes);
        extensions.swap(Extensions);
        browsers.swap(Browsers);
        application = std::move(Application);
        Application = nullptr;
        CommandLine = nullptr;
    }
    // A browser and its client may hold each other; the client goes first
    for (const auto& browser : browsers)
        DetachBrowser(browser);
    // The log is closed after the browsers were detached, so what is logged on the way still
    // reaches the file. This guard is the last local and goes first, so the destructors of those
    // above may log without a deadlock.
    std::lock_guard<std::mutex> guard(LogMutex);
    LogFile.clear();
    MinimumSeverity = LOGSEVERITY_INFO;
}

bool Library::IsStarted() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Started;
}

// Work that is refused is destroyed with the parameter, after the guard, so what it holds may call
// back in.
bool Library::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Started)
        return false;
    Pending.push_back(std::move(work));
    return true;
}

void Library::RunPending() {
    std::deque<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // Taking the whole queue means that work posted by a running step waits for the next call.
        // A step that posts itself again therefore cannot keep this loop going forever.
        due.swap(Pending);
    }
    for (const auto& work : due) {
        // A step may shut the library down; what it left queued is dropped with it
        if (!IsStarted())
            return;
        work();
    }
}

CefRefPtr<CefApp> Library::GetApplication() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Application;
}

CefRefPtr<CefCommandLine> Library::GetCommandLine() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return CommandLine;
}

// Test and set under one lock give true to a single caller per start, the one that then sends the
// render side's first callbacks.
bool Library::MarkRenderProcessStarted() {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Started || RenderProcessStarted)
        return false;
    RenderProcessStarted = true;
    return true;
}

bool Library::IsRenderProcessStarted() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return RenderProcessStarted;
}

// Scheme and domain together are the key, without regard to case: "App", "Main" replaces "app",
// "main". A null factory only removes, and the result is true even if there was nothing to remove.
bool Library::RegisterFactory(const std::string& scheme, const std::string& domain,
                              CefRefPtr<CefSchemeHandlerFactory> factory) {
    // A replaced factory goes after the lock is released
    CefRefPtr<CefSchemeHandlerFactory> replaced;
    // Declared after the replaced factory and so destroyed before it: a factory whose last
    // reference goes here is destroyed with the lock free.
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Started || scheme.empty())
        return false;

    const std::string lowerScheme = ToLowerAscii(scheme);
    const std::string lowerDomain = ToLowerAscii(domain);
    for (auto registration = Schemes.begin(); registration != Schemes.end(); ++registration) {
        if (registration->Scheme == lowerScheme && registration->Domain == lowerDomain) {
            replaced = std::move(registration->Factory);
            Schemes.erase(registration);
            break;
        }
    }
    if (factory)
        Schemes.push_back({lowerScheme, lowerDomain, std::move(factory)});
    return true;
}

namespace {

//! Scheme and host of a URL ("scheme://host/..."), the host ending at the first "/", "?" or "#"
//! \returns false for a URL without "://", or whose host part holds a port or user information
bool SplitURL(const std::string& url, std::string& scheme, std::string& host) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos || separator == 0)
        return false;
    scheme = url.substr(0, separator);
    const size_t hostStart = separator + 3;
    // Without a path, query or fragment the search gives npos, and the minimum turns that into the
    // end of the URL.
    const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    host = url.substr(hostStart, hostEnd - hostStart);
    return host.find_first_of(":@") == std::string::npos;
}

} // namespace

CefRefPtr<CefSchemeHandlerFactory> Library::FindFactory(const std::string& url) const {
    std::string scheme;
    std::string host;
    if (!SplitURL(url, scheme, host))
        return nullptr;
    const std::string lowerScheme = ToLowerAscii(scheme);
    const std::string lowerHost = ToLowerAscii(host);
    std::lock_guard<std::mutex> guard(Mutex);
    // Only remembered while the search goes on, so a factory for the exact host wins even when it
    // was registered after the one for every host.
    CefRefPtr<CefSchemeHandlerFactory> anyHost;
    for (const SchemeRegistration& registration : Schemes) {
        if (registration.Scheme != lowerScheme)
            continue;
        if (registration.Domain == lowerHost)
            return registration.Factory;
        if (registration.Domain.empty())
            anyHost = registration.Factory;
    }
    return anyHost;
}

std::vector<std::pair<std::string, std::string>> Library::GetServedOrigins() const {
    std::lock_guard<std::mutex> guard(Mutex);
    std::vector<std::pair<std::string, std::string>> origins;
    for (const SchemeRegistration& registration : Schemes)
        origins.emplace_back(registration.Scheme, registration.Domain);
    return origins;
}

void Library::SelectStandIn(bool standIn) {
    std::lock_guard<std::mutex> guard(Mutex);
    StandInSelected = standIn;
}

bool Library::IsStandInSelected() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return StandInSelected;
}

bool Library::RegisterExtension(CefStandIn::RegisteredExtension extension) {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Started || extension.Name.empty())
        return false;
    // Names must stay unique, since CallNativeFunction finds an extension by its name. The first
    // registration stays and a second one is refused.
    for (const auto& existing : Extensions) {
        if (existing.Name == extension.Name)
            return false;
    }
    Extensions.push_back(std::move(extension));
    return true;
}

std::vector<CefStandIn::RegisteredExtension> Library::GetExtensions() const {
    std::lock_guard<std::mutex> guard(Mutex);
    // Callers get a copy and can run the handlers in it without holding the lock.
    return Extensions;
}

int Library::AddBrowser(CefRefPtr<CefBrowser> browser, int identifier) {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!Started)
        return 0;
    Browsers.push_back(std::move(browser));
    // The count is raised before use, so the first new identifier is 1 and 0 stays free to mean
    // not started. A given identifier is returned as it is and does not move the count.
    return identifier != 0 ? identifier : ++LastBrowserId;
}

void Library::RemoveBrowser(const CefRefPtr<CefBrowser>& browser) {
    CefRefPtr<CefBrowser> removed;
    std::lock_guard<std::mutex> guard(Mutex);
    // A browser that is not in the list, for instance after Stop has emptied it, is passed over
    // silently.
    for (auto kept = Browsers.begin(); kept != Browsers.end(); ++kept) {
        if (*kept == browser) {
            // Let go after the lock
            removed = std::move(*kept);
            Browsers.erase(kept);
            return;
        }
    }
}

size_t Library::GetBrowserCount() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Browsers.size();
}

std::vector<CefRefPtr<CefBrowser>> Library::GetBrowsers() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Browsers;
}

void Library::Log(cef_log_severity_t severity, const std::string& text) {
    static constexpr const char* names[] = {"INFO", "VERBOSE", "INFO", "WARNING", "ERROR", "FATAL"};
    std::lock_guard<std::mutex> guard(LogMutex);
    // A minimum of WARNING drops INFO lines. LOGSEVERITY_DISABLE lies above the other levels, so
    // as the minimum it lets nothing through.
    if (severity == LOGSEVERITY_DISABLE || severity < MinimumSeverity)
        return;

    // The severity is the index into the names, so a value above FATAL is brought down to the last
    // entry and does not read past the array.
    const int name = severity > LOGSEVERITY_FATAL ? LOGSEVERITY_FATAL : severity;
    const std::string line = std::string("[") + names[name] + "] " + text + "\n";
    // Opened for each line and closed on exec: the browser's processes, started meanwhile,
    // inherit no descriptor of it
    if (!LogFile.empty() && _WriteToLogFile(O_CREAT | O_APPEND, line))
        return;
    // Reached when there is no log file or the write failed, so the line is still seen somewhere.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Library::StartLogAfresh() {
    std::lock_guard<std::mutex> guard(LogMutex);
    // The file is made with its first line, so a missing one stays missing
    struct stat status {};
    // O_TRUNC goes without O_CREAT, so a file that vanishes after this test is not made anew. The
    // empty text adds nothing; opening the file is what empties it.
    if (!LogFile.empty() && lstat(LogFile.c_str(), &status) == 0)
        _WriteToLogFile(O_TRUNC, std::string());
}

bool Library::_WriteToLogFile(int flags, const std::string& text) {
    const platform::RegularFile file(LogFile, O_WRONLY | flags,
                                     platform::RegularFile::ALSO::NULL_DEVICE);
    if (!file.IsOpen()) {
        if (!LogProblemSaid) {
            LogProblemSaid = true;
            const std::string said = "Cannot open log file \"" + LogFile + "\" (" +
                                     file.GetProblem() + "), writing its lines to standard error\n";
            // Written directly, because Log would lock LogMutex, which the caller already holds.
            // The flag keeps later lines from repeating the message.
            std::fwrite(said.data(), 1, said.size(), stderr);
        }
        return false;
    }
    // A failed write gives false without a message of its own, and Log then sends the line to
    // standard error.
    return platform::WriteAll(file.GetDescriptor(), text);
}

std::string Library::GetLogFile() {
    std::lock_guard<std::mutex> guard(LogMutex);
    return LogFile;
}

// Compares the letters itself, so the result does not depend on the locale, and bytes outside
// ASCII stay as they are.
std::string ToLowerAscii(std::string text) {
    for (char& character : text) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return text;
}

} // namespace cef_detail

// ------------------------------------ //
using cef_detail::Library;

void CefLog(cef_log_severity_t severity, const std::string& text) {
    Library::Get().Log(severity, text);
}

int CefExecuteProcess(const CefMainArgs&, CefRefPtr<CefApp>, void*) {
    // The browser engine starts its web processes from its own program, so this process is
    // always the main process
    return -1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void*) {
    Library& library = Library::Get();
    if (!library.Start(args, settings, application))
        return false;
    // The web processes append to the same log, so only the program's own start empties it
    library.StartLogAfresh();
    // When the engine does not start, Stop undoes the start; otherwise the next CefInitialize
    // would be refused as started already.
    if (!library.IsStandInSelected() && !cef_detail::WebEngine::Start(settings)) {
        library.Stop();
        return false;
    }

    // The application gets the library's own object, so switches it appends show up in
    // GetGlobalCommandLine.
    if (application)
        application->OnBeforeCommandLineProcessing(CefString(), library.GetCommandLine());

    // Queued and not called, so OnContextInitialized comes from CefDoMessageLoopWork, after
    // CefInitialize has returned to its caller.
    library.Post([application] {
        if (!application)
            return;
        if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler())
            handler->OnContextInitialized();
    });
    return true;
}

void CefDoMessageLoopWork() {
    Library& library = Library::Get();
    library.RunPending();
    // The browser engine's events (frames, loads, page messages) arrive in one pass of the
    // main loop that does not wait; the pages' messages wait for their clients as far as one
    // pass takes them
    if (cef_detail::WebEngine::GetContext()) {
        cef_detail::WebEngine::EndPagesOfEndedNetworkProcess();
        g_main_context_iteration(nullptr, FALSE);
        cef_detail::DeliverPageMessages();
    }
}

void CefShutdown() {
    // The library goes first, so browsers let their clients go before the engine under them stops.
    Library::Get().Stop();
    cef_detail::WebEngine::Stop();
}

bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler) {
    return Library::Get().RegisterExtension(
        {extensionName.ToString(), javascriptCode.ToString(), std::move(handler)});
}

// ------------------------------------ //
namespace CefStandIn {

void Select(bool standIn) {
    Library::Get().SelectStandIn(standIn);
}

// Sends the first callbacks of the render side in order: the browser side fills the extra
// information, then the render side receives it and hears that it is initialized. Without an
// application the side still counts as started.
bool StartRenderProcess() {
    Library& library = Library::Get();
    // Marked before the callbacks, so a handler that calls this again gets false and nothing is
    // sent twice.
    if (!library.MarkRenderProcessStarted())
        return false;

    const CefRefPtr<CefApp> application = library.GetApplication();
    if (!application)
        return true;

    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler())
        handler->OnRenderProcessThreadCreated(extraInfo);

    if (CefRefPtr<CefRenderProcessHandler> handler = application->GetRenderProcessHandler()) {
        // The render process gets its own copy, as it would across processes
        handler->OnRenderThreadCreated(extraInfo->Copy());
        handler->OnWebKitInitialized();
    }
    return true;
}

bool IsRenderProcessStarted() {
    return Library::Get().IsRenderProcessStarted();
}

bool PostProcessMessage(CefRefPtr<CefProcessMessage> message,
                        std::function<void(CefRefPtr<CefProcessMessage>)> receiver) {
    if (!message || !receiver)
        return false;
    // Copied at once, so changes the sender makes after this call do not reach the receiver.
    CefRefPtr<CefProcessMessage> copy = message->Copy();
    // The work gives its copy away when it runs, which is why it is mutable and can deliver only
    // once.
    return Library::Get().Post(
        [copy, receiver = std::move(receiver)]() mutable { receiver(std::move(copy)); });
}

std::vector<RegisteredExtension> GetRegisteredExtensions() {
    return Library::Get().GetExtensions();
}

// Runs the function at once in the caller's thread. With no context, no extension of that name, no
// handler, or a context that cannot be entered, the result comes back as it was constructed.
NativeCall CallNativeFunction(CefRefPtr<CefV8Context> context, const std::string& extension,
                              const std::string& function, const CefV8ValueList& arguments) {
    NativeCall call;
    if (!context)
        return call;
    for (const RegisteredExtension& registered : Library::Get().GetExtensions()) {
        // Enter is tested last, so the context is entered only when the handler will run and the
        // Exit below matches it.
        if (registered.Name != extension || !registered.Handler || !context->Enter())
            continue;
        CefString exception;
        call.Handled =
            registered.Handler->Execute(function, nullptr, arguments, call.Result, exception);
        call.Exception = exception.ToString();
        context->Exit();
        break;
    }
    return call;
}

} // namespace CefStandIn
