#include "cef/Scheme.h"

#include "Library.h"
#include "wpe/WebEngine.h"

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
    cef_detail::WebEngine::ServeScheme(schemeName.ToString());
    return true;
}

namespace {

//! Records whether the handler let the request go on
class RecordingCallback : public CefCallback {
public:
    void Continue() override { Continued = true; }
    void Cancel() override { Cancelled = true; }

    bool Continued = false;
    bool Cancelled = false;
};

//! Scheme and host of a URL ("scheme://host[:port]/..."); false when it has no "://"
bool SplitURL(const std::string& url, std::string& scheme, std::string& host) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos || separator == 0)
        return false;
    scheme = url.substr(0, separator);
    const size_t hostStart = separator + 3;
    const size_t hostEnd = url.find_first_of("/?#:", hostStart);
    host = url.substr(hostStart,
                      hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    return true;
}

} // namespace

namespace cef_detail {

CefStandIn::LoadedResource LoadResourceFor(const std::string& url, CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame) {
    using CefStandIn::LoadedResource;
    LoadedResource result;
    std::string scheme;
    std::string host;
    if (!SplitURL(url, scheme, host))
        return result;

    const CefRefPtr<CefSchemeHandlerFactory> factory =
        cef_detail::Library::Get().FindFactory(scheme, host);
    if (!factory)
        return result;
    result.Served = true;

    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    const CefRefPtr<CefResourceHandler> handler =
        factory->Create(browser, frame, cef_detail::ToLowerAscii(scheme), request);
    if (!handler)
        return result;

    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    if (!handler->ProcessRequest(request, callback) || callback->Cancelled)
        return result;
    if (!callback->Continued) {
        CefLog(LOGSEVERITY_ERROR,
               "Resource handler for " + url +
                   " did not continue at once, which this library cannot wait for");
        handler->Cancel();
        return result;
    }

    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64_t length = -1;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    result.Status = response->GetStatus();
    result.StatusText = response->GetStatusText().ToString();
    result.MimeType = response->GetMimeType().ToString();

    std::vector<char> buffer(32 * 1024);
    int read = 0;
    while (handler->ReadResponse(buffer.data(), static_cast<int>(buffer.size()), read, callback)) {
        if (read <= 0 || read > static_cast<int>(buffer.size())) {
            CefLog(LOGSEVERITY_ERROR,
                   "Resource handler for " + url +
                       " gave no data from a read, which this library cannot wait for");
            handler->Cancel();
            LoadedResource failed;
            failed.Served = true;
            return failed;
        }
        result.Body.append(buffer.data(), static_cast<size_t>(read));
        read = 0;
    }
    result.Succeeded = true;
    return result;
}

} // namespace cef_detail

namespace CefStandIn {

LoadedResource LoadResource(const std::string& url) {
    return cef_detail::LoadResourceFor(url, nullptr, nullptr);
}

} // namespace CefStandIn
