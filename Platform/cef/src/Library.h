#pragma once
// The library's state for the process, whether it runs on the browser engine or as the
// in-process stand-in: started or not, the application, the command line, the work waiting for
// the next CefDoMessageLoopWork, the registrations, the open browsers and the log
#include "cef/App.h"
#include "cef/StandIn.h"
#include "cef/V8.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace cef_detail {

class Library {
public:
    static Library& Get();

    //! \returns false when started already
    bool Start(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application);
    void Stop();
    bool IsStarted() const;

    //! Queues the work for the next RunPending
    //! \returns false when not started
    bool Post(std::function<void()> work);
    //! Runs the work queued before this call, in order, without the lock
    void RunPending();

    CefRefPtr<CefApp> GetApplication() const;
    CefRefPtr<CefCommandLine> GetCommandLine() const;

    //! Marks the render side started
    //! \returns false when not started or marked already
    bool MarkRenderProcessStarted();
    bool IsRenderProcessStarted() const;

    bool RegisterFactory(const std::string& scheme, const std::string& domain,
                         CefRefPtr<CefSchemeHandlerFactory> factory);
    //! The factory that serves the URL ("scheme://host/..."): the one of its scheme and host, else
    //! the one for every host of its scheme. A URL with a port or user information is served by
    //! none: each port would be an origin of its own to the browser engine, with storage of its
    //! own, where the program serves its files at one.
    CefRefPtr<CefSchemeHandlerFactory> FindFactory(const std::string& url) const;
    //! The registered schemes, each with its host (empty for every host), in lower case
    std::vector<std::pair<std::string, std::string>> GetServedOrigins() const;

    //! Whether the next Start runs the in-process stand-in in place of the browser engine
    void SelectStandIn(bool standIn);
    bool IsStandInSelected() const;

    bool RegisterExtension(CefStandIn::RegisteredExtension extension);
    std::vector<CefStandIn::RegisteredExtension> GetExtensions() const;

    void Log(cef_log_severity_t severity, const std::string& text);
    //! Empties the log's file where there is one, so that it holds this start's lines only
    void StartLogAfresh();
    //! The log's file, empty when not started
    std::string GetLogFile();

    //! Keeps the browser open until RemoveBrowser or Stop
    //! \returns its identifier (the given one, else a new one), 0 when not started
    int AddBrowser(CefRefPtr<CefBrowser> browser, int identifier = 0);
    void RemoveBrowser(const CefRefPtr<CefBrowser>& browser);
    size_t GetBrowserCount() const;
    std::vector<CefRefPtr<CefBrowser>> GetBrowsers() const;

private:
    struct SchemeRegistration {
        std::string Scheme;
        std::string Domain;
        CefRefPtr<CefSchemeHandlerFactory> Factory;
    };

    Library() = default;

    //! Opens the log's file with the open flags (O_CREAT | O_APPEND, O_TRUNC) and writes the text;
    //! the first failure after a start says why on standard error. The log mutex must be held.
    //! \returns false when the text did not reach the file
    bool _WriteToLogFile(int flags, const std::string& text);

    mutable std::mutex Mutex;
    bool Started = false;
    bool RenderProcessStarted = false;
    bool StandInSelected = false;
    CefRefPtr<CefApp> Application;
    CefRefPtr<CefCommandLine> CommandLine;
    std::deque<std::function<void()>> Pending;
    std::vector<SchemeRegistration> Schemes;
    std::vector<CefStandIn::RegisteredExtension> Extensions;
    std::vector<CefRefPtr<CefBrowser>> Browsers;
    int LastBrowserId = 0;

    std::mutex LogMutex;
    std::string LogFile;
    //! Whether the reason why the log's file cannot be opened was said since the start
    bool LogProblemSaid = false;
    cef_log_severity_t MinimumSeverity = LOGSEVERITY_INFO;
};

//! One request of the URL, made for the browser and frame through the factory that serves it: the
//! response's head once the handler went on with it, and its body read a piece at a time. Reads
//! may come from any thread, one at a time.
class ServedResponse {
public:
    ServedResponse(const std::string& url, CefRefPtr<CefBrowser> browser,
                   CefRefPtr<CefFrame> frame);
    //! Cancels the request when its body was not read to its end
    ~ServedResponse();

    ServedResponse(const ServedResponse&) = delete;
    ServedResponse& operator=(const ServedResponse&) = delete;

    //! A factory serves the URL
    [[nodiscard]] bool IsServed() const { return Served; }
    //! Its handler went on with the request: the head is set and the body can be read
    [[nodiscard]] bool IsOpen() const { return Handler != nullptr; }
    [[nodiscard]] int GetStatus() const { return Status; }
    [[nodiscard]] const std::string& GetStatusText() const { return StatusText; }
    [[nodiscard]] const std::string& GetMimeType() const { return MimeType; }
    //! The body's length in bytes, -1 when unknown
    [[nodiscard]] int64_t GetLength() const { return Length; }

    //! Reads the next piece of the body into the buffer
    //! \returns the bytes read, 0 at the end of the body, -1 when the handler failed (logged; the
    //! request is cancelled)
    int Read(void* buffer, int size);

private:
    const std::string URL;
    bool Served = false;
    int Status = 0;
    std::string StatusText;
    std::string MimeType;
    int64_t Length = -1;
    //! Null once the body is read to its end, or the request failed
    CefRefPtr<CefResourceHandler> Handler;
    CefRefPtr<CefCallback> Callback;
};

//! Requests the URL as LoadResource does, for the browser and frame
CefStandIn::LoadedResource LoadResourceFor(const std::string& url, CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame);

//! Makes the browser let its client go; the library does this to the browsers it still holds
//! when it stops, which is the last it does with them
void DetachBrowser(const CefRefPtr<CefBrowser>& browser);

//! The library's side of script contexts
class ContextAccess {
public:
    static CefRefPtr<CefV8Context> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
    //! The context is no longer valid; it lets its global object, browser and frame go
    static void Release(const CefRefPtr<CefV8Context>& context);
};

//! A property name that is an array index ("0", "12"; not "01" or "-1")
bool ParseIndex(const CefString& key, int& index);

//! The text in lower case (ASCII letters only)
std::string ToLowerAscii(std::string text);

} // namespace cef_detail
