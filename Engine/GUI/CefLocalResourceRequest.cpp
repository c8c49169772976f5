#include "GUI/CefLocalResourceRequest.h"

#include "Common/OutsideText.h"
#include "Common/StringOperations.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageLog.h"

#include <array>
#include <filesystem>
#include <system_error>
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
    : MissingFiles(new RateLimitedReporter(
          MakePageLog("CefLocalResourceRequest: missing local files", &BrowserLog()))) {}

CefRefPtr<CefResourceHandler>
CefLocalResourceRequestHandlerFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                              const CefString&, CefRefPtr<CefRequest> request) {
    return new CefFileResourceHandler(std::move(request), MissingFiles);
}

CefFileResourceHandler::CefFileResourceHandler(CefRefPtr<CefRequest> request,
                                               std::shared_ptr<LErrorReporter> log)
    : Request(std::move(request)), Log(std::move(log)) {}

bool CefFileResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request,
                                            CefRefPtr<CefCallback> callback) {
    Request = std::move(request);
    const std::string urlPath = StringOperations::URLPath(Request->GetURL().ToString(), true);
    FilePath = PercentDecode(urlPath);

    // A path that leads out of the data folder fails as a missing file does, and so does a
    // folder, which would open but not read
    const auto file = ResolveLocalFilePath(FilePath);
    std::error_code error;
    if (file && std::filesystem::is_regular_file(*file, error))
        Reader.open(*file, std::ios::binary);
    if (!file || !Reader.is_open()) {
        Log->Warning("GET missing local file: " + OutsideTextForLog(urlPath));
        return false;
    }

    callback->Continue();
    return true;
}

void CefFileResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response,
                                                int64_t& responseLength, CefString&) {
    Reader.seekg(0, std::ios::end);
    responseLength = static_cast<int64_t>(Reader.tellg());
    Reader.seekg(0, std::ios::beg);

    response->SetStatus(200);
    response->SetStatusText("OK");
    response->SetMimeType(std::string(GetMimeTypeFromPath(FilePath)));
}

bool CefFileResourceHandler::ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                                          CefRefPtr<CefCallback>) {
    bytesRead = 0;
    if (!Reader.good() || bytesToRead <= 0)
        return false;

    Reader.read(static_cast<char*>(dataOut), bytesToRead);
    bytesRead = static_cast<int>(Reader.gcount());
    // A read that finds the end without data ends the response too: true with nothing read would
    // make the library wait for more
    return bytesRead > 0;
}

void CefFileResourceHandler::Cancel() {}

} // namespace GUI
} // namespace Korvanesh
