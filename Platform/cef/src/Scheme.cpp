/*
 * Serves URLs from the scheme handler factories registered with the library. ServedResponse finds
 * the factory and takes its handler through the request and the headers, all in the constructor;
 * Read then hands out the body piece by piece, and LoadResourceFor collects it whole. A handler
 * has to continue and give data at once, since nothing here waits for it.
 */
#include "cef/Scheme.h"

#include "Library.h"
#include "wpe/WebEngine.h"

#include <atomic>
#include <vector>

CefRefPtr<CefRequest> CefRequest::Create() {
    return new CefRequest();
}

CefRefPtr<CefResponse> CefResponse::Create() {
    return new CefResponse();
}

bool CefRegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
    if (!cef_detail::Library::Get().RegisterFactory(schemeName.ToString(), domainName.ToString(),
                                                    std::move(factory)))
        return false;
    // The engine is told of the scheme only after the library has accepted the factory.
    cef_detail::WebEngine::ServeScheme(schemeName.ToString());
    return true;
}

namespace {

//! Records whether the handler let the request go on
class RecordingCallback : public CefCallback {
public:
    void Continue() override { Continued = true; }
    void Cancel() override { Cancelled = true; }

    std::atomic<bool> Continued = false;
    std::atomic<bool> Cancelled = false;
};

} // namespace

namespace cef_detail {

ServedResponse::ServedResponse(const std::string& url, CefRefPtr<CefBrowser> browser,
                               CefRefPtr<CefFrame> frame)
    : URL(url) {
    std::string scheme = url.substr(0, url.find("://"));
    const CefRefPtr<CefSchemeHandlerFactory> factory = Library::Get().FindFactory(url);
    if (!factory)
        return;
    // Set as soon as a factory matches, so a request that the factory or the handler then refuses
    // still counts as served.
    Served = true;

    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    CefRefPtr<CefResourceHandler> handler = factory->Create(
        std::move(browser), std::move(frame), ToLowerAscii(std::move(scheme)), request);
    if (!handler)
        return;

    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    if (!handler->ProcessRequest(request, callback) || callback->Cancelled)
        return;
    if (!callback->Continued) {
        CefLog(LOGSEVERITY_ERROR,
               "Resource handler for " + url +
                   " did not continue at once, which this library cannot wait for");
        handler->Cancel();
        return;
    }

    CefRefPtr<CefResponse> response = CefResponse::Create();
    CefString redirect;
    handler->GetResponseHeaders(response, Length, redirect);
    Status = response->GetStatus();
    StatusText = response->GetStatusText().ToString();
    MimeType = response->GetMimeType().ToString();
    // Kept only once all the steps above have succeeded. While it is set, the destructor cancels
    // the handler, unless Read has already let it go.
    Handler = std::move(handler);
    Callback = callback;
}

ServedResponse::~ServedResponse() {
    if (Handler)
        Handler->Cancel();
}

// Gives the number of bytes read, 0 at the end and -1 on failure. Both endings drop the handler,
// so a call after either gives 0.
int ServedResponse::Read(void* buffer, int size) {
    if (!Handler)
        return 0;
    int read = 0;
    if (!Handler->ReadResponse(buffer, size, read, Callback)) {
        Handler = nullptr;
        return 0;
    }
    if (read <= 0 || read > size) {
        CefLog(LOGSEVERITY_ERROR, "Resource handler for " + URL +
                                      " gave no data from a read, which this library cannot "
                                      "wait for");
        Handler->Cancel();
        Handler = nullptr;
        return -1;
    }
    return read;
}

CefStandIn::LoadedResource LoadResourceFor(const std::string& url, CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame) {
    CefStandIn::LoadedResource result;
    ServedResponse response(url, std::move(browser), std::move(frame));
    result.Served = response.IsServed();
    if (!response.IsOpen())
        return result;

    std::vector<char> buffer(size_t{32} * 1024);
    std::string body;
    int read = 0;
    // With full reads, a body of 70000 bytes comes as 32768, 32768 and 4464, and the 0 after them
    // ends the loop.
    while ((read = response.Read(buffer.data(), static_cast<int>(buffer.size()))) > 0)
        body.append(buffer.data(), static_cast<size_t>(read));
    // A body that broke off is thrown away, and the result tells only that the URL was served.
    if (read < 0)
        return result;

    result.Succeeded = true;
    result.Status = response.GetStatus();
    result.StatusText = response.GetStatusText();
    result.MimeType = response.GetMimeType();
    result.Body = std::move(body);
    return result;
}

} // namespace cef_detail

namespace CefStandIn {

LoadedResource LoadResource(const std::string& url) {
    return cef_detail::LoadResourceFor(url, nullptr, nullptr);
}

} // namespace CefStandIn
