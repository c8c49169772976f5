#include "GUI/CefLocalResourceRequest.h"

#include "Common/OutsideText.h"
#include "Common/StringOperations.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageLimits.h"
#include "GUI/PageLog.h"

#include <platform/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace Korvanesh {

std::string_view GetMimeTypeFromPath(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> types{{
        {"js", "application/javascript"},
        {"mjs", "application/javascript"},
        {"txt", "text/plain"},
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"ogg", "audio/ogg"},
        {"opus", "audio/ogg"},
        {"css", "text/css"},
        {"html", "text/html"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"mpg", "video/mpeg"},
        {"csv", "text/csv"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mp4", "video/mp4"},
        {"mpg4", "video/mp4"},
        {"m4v", "video/mp4"},
    }};

    const size_t dot = path.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    for (const auto& [name, type] : types) {
        if (name == extension)
            return type;
    }
    return "text/plain";
}

namespace GUI {

CefLocalResourceRequestHandlerFactory::CefLocalResourceRequestHandlerFactory()
    : Refusals(new RateLimitedReporter(
          MakePageLog("CefLocalResourceRequest: missing local files", &BrowserLog()))) {}

CefRefPtr<CefResourceHandler>
CefLocalResourceRequestHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              const CefString&, CefRefPtr<CefRequest> request) {
    return new CefFileResourceHandler(std::move(request), Refusals);
}

CefFileResourceHandler::CefFileResourceHandler(CefRefPtr<CefRequest> request,
                                               std::shared_ptr<LErrorReporter> log)
    : Request(std::move(request)), Log(std::move(log)) {}

CefFileResourceHandler::~CefFileResourceHandler() = default;

bool CefFileResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefCallback> callback) {
    Request = std::move(request);
    const std::string urlPath = StringOperations::URLPath(Request->GetURL().ToString(), true);
    FilePath = PercentDecode(urlPath);

    // A path that leads out of the data folder fails as a missing file does, and so does a
    // folder, which would open but not read, and a pipe or a device, which a read could wait on
    // for good
    if (const auto file = ResolveLocalFilePath(FilePath))
        File = std::make_unique<platform::RegularFile>(file->string(), O_RDONLY);
    if (!File || !File->IsOpen()) {
        File.reset();
        Log->Warning("GET missing local file: " + OutsideTextForLog(urlPath));
        return false;
    }
    Size = static_cast<uint64_t>(File->GetStatus().st_size);
    if (Size > MAX_SERVED_FILE_BYTES) {
        File.reset();
        Log->Warning("GET refused local file: " + OutsideTextForLog(urlPath) + " holds " +
                     std::to_string(Size) + " bytes, more than the " +
                     std::to_string(MAX_SERVED_FILE_BYTES) + " that pages may load");
        return false;
    }

    callback->Continue();
    return true;
}

void CefFileResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response,
                                                int64_t& responseLength, CefString&) {
    responseLength = static_cast<int64_t>(Size);
    response->SetStatus(200);
    response->SetStatusText("OK");
    response->SetMimeType(std::string(GetMimeTypeFromPath(FilePath)));
}

bool CefFileResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                                          CefRefPtr<CefCallback>) {
    bytesRead = 0;
    // The file is closed as soon as it is all sent, however long the library keeps the handler
    if (Sent >= Size)
        File.reset();
    if (!File || bytesToRead <= 0)
        return false;

    // No more than the length that the response announced, however the file grew since
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(Size - Sent, bytesToRead));
    ssize_t got = 0;
    do {
        got = read(File->GetDescriptor(), dataOut, wanted);
    } while (got < 0 && errno == EINTR);
    // A read that finds the end (the file shrank) or fails ends the response: true with nothing
    // read would make the library wait for more
    if (got <= 0) {
        File.reset();
        return false;
    }
    bytesRead = static_cast<int>(got);
    Sent += static_cast<uint64_t>(got);
    return true;
}

void CefFileResourceHandler::Cancel() {
    File.reset();
}

} // namespace GUI
} // namespace Korvanesh
