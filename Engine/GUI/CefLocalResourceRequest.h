#pragma once
// The engine's local pages: "http" requests on the local host name served from the working
// folder's Data folder
#include "Common/ErrorReporter.h"

#include "cef/Scheme.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class RegularFile;
}

namespace Korvanesh {

//! The MIME type for a file's path, by the text after its last "." (compared with case); "text/
//! plain" when that matches nothing, is empty or lies in a folder name. Note that "svg" gives
//! "image/svg" and "mpg" gives "audio/mpeg", not the registered "image/svg+xml" and "video/mpeg".
//! \returns constant text
std::string_view GetMimeTypeFromPath(std::string_view path);

namespace GUI {

//! Makes a CefFileResourceHandler for every request on the local host. Pages ask for missing
//! files as often as they like: the lines of the missing and refused files go to the browser
//! library's log through a page log (GUI/PageLog.h) that the factory's handlers share.
class CefLocalResourceRequestHandlerFactory : public CefSchemeHandlerFactory {
public:
    CefLocalResourceRequestHandlerFactory();

    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         const CefString& schemeName,
                                         CefRefPtr<CefRequest> request) override;

private:
    const std::shared_ptr<RateLimitedReporter> Refusals;
};

//! Serves one request: the file that the URL's path names (the query ignored), when
//! ResolveLocalURLPath allows it. A file refused or missing fails the request with the warning
//! "GET missing local file: " and the URL's path (as OutsideTextForLog shows it) in the log
//! given, which the handler keeps; a regular file of more than MAX_SERVED_FILE_BYTES fails it
//! with the warning "GET refused local file: ", the path and the file's size.
//!
//! ProcessRequest opens the file and measures it; the body is then read in the pieces that the
//! library asks for, up to the size measured, on whichever thread the library reads on (the
//! browser engine reads on threads of its own, so that no read holds up the main loop).
class CefFileResourceHandler : public CefResourceHandler {
public:
    CefFileResourceHandler(CefRefPtr<CefRequest> request, std::shared_ptr<LErrorReporter> log);
    ~CefFileResourceHandler() override;

    bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
    //! Status 200 "OK", the file's MIME type and its size
    void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength,
                            CefString& redirectUrl) override;
    //! False, with nothing read, once the file is all sent (or cannot be read further); the file
    //! is closed then
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                      CefRefPtr<CefCallback> callback) override;
    //! Closes the file
    void Cancel() override;

private:
    CefRefPtr<CefRequest> Request;
    const std::shared_ptr<LErrorReporter> Log;
    //! The URL's path, decoded
    std::string FilePath;
    std::unique_ptr<platform::RegularFile> File;
    //! The file's size when it was opened, and how much of it was sent
    uint64_t Size = 0;
    uint64_t Sent = 0;
};

} // namespace GUI
} // namespace Korvanesh
