// Requests that a page could make of the local pages: the browser library (the in-process
// stand-in) started with the engine's application, which serves the local host from the working
// folder's Data folder. The target works in a folder of its own whose Data folder holds a few
// files, a folder and a link leading out of it, beside a file that must never be served.
//
// The first byte picks the form: its lowest bit a whole URL (the rest of the input) or a path
// after "http://" LOCAL_HOST_NAME "/"; its next bit a load as a browser's (LoadResource) or the
// request handler driven directly. A direct request reads the body in pieces whose sizes come
// from the following bytes (each the square of a byte, up to the first byte of 0xff), a size of
// 0 cancelling the request.
//
// Whatever the request, a served body is the whole of a file inside the Data folder, the one
// the URL's path names, with its MIME type and length, and a refused request serves nothing. A
// path that names such a file is served whatever query or fragment follows it. The browser serves
// only URLs of the local page host itself (no port, no user).
#include "Common/ErrorReporter.h"
#include "Common/StringOperations.h"
#include "GUI/CefApplication.h"
#include "GUI/CefLocalResourceRequest.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageLimits.h"

#include "FuzzSupport.h"

#include "cef/App.h"
#include "cef/StandIn.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Korvanesh;

namespace {

const std::string SECRET = "secret beside the data folder";

//! Makes the working folder and starts the library once; gives the canonical Data folder
const std::filesystem::path& Prepare() {
    static const std::filesystem::path root = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() /
            ("korvanesh-fuzz-resource-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "Data/Scripts/gui");
        std::ofstream(folder / "Data/Scripts/gui/main.html") << "<html></html>";
        std::ofstream(folder / "Data/a.png", std::ios::binary) << std::string("\x89PNG\r\n", 6);
        std::ofstream(folder / "Data/my file.txt") << "spaced";
        std::ofstream(folder / "Data/empty.txt");
        // Longer than one read of the library
        std::ofstream(folder / "Data/long.js") << std::string(40000, 'x');
        std::ofstream(folder / "secret.txt") << SECRET;
        // Past the size that pages may load, without taking the disk
        std::ofstream(folder / "Data/huge.bin").close();
        std::filesystem::resize_file(folder / "Data/huge.bin", GUI::MAX_SERVED_FILE_BYTES + 1);
        std::error_code ignored;
        std::filesystem::create_directory_symlink("..", folder / "Data/out", ignored);
        std::filesystem::current_path(folder);

        CefStandIn::Select(true);
        CefSettings settings;
        settings.log_file = (folder / "BrowserLog.txt").string();
        // Every refused request logs a warning; a campaign makes millions
        settings.log_severity = LOGSEVERITY_DISABLE;
        Fuzz::Expect(CefInitialize(CefMainArgs(), settings, new GUI::CefApplication(), nullptr),
                     "the browser library starts");
        // The application registers the local pages' scheme once the library works
        CefDoMessageLoopWork();

        // After the library's own objects, so that it shuts down before they go
        static const std::filesystem::path made = folder;
        std::atexit([] {
            CefShutdown();
            std::error_code ignoredAtExit;
            std::filesystem::remove_all(made, ignoredAtExit);
        });
        return std::filesystem::canonical(folder / "Data");
    }();
    return root;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

//! Takes lines and writes none
class Silent final : public LErrorReporter {};

class RecordingCallback : public CefCallback {
public:
    void Continue() override { ++Continued; }
    void Cancel() override { ++Cancelled; }

    int Continued = 0;
    int Cancelled = 0;
};

//! What a request served
struct Served {
    std::string MimeType;
    std::string Body;
    int64_t Length = -1;
};

//! The body in pieces of the sizes given, through the request handler itself
std::optional<Served> LoadDirectly(const std::string& url, const std::vector<int>& sizes) {
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    // Its refusals are not written, as the library's log takes none
    static const auto refusals = std::make_shared<Silent>();
    CefRefPtr<GUI::CefFileResourceHandler> handler =
        new GUI::CefFileResourceHandler(request, refusals);
    CefRefPtr<RecordingCallback> callback = new RecordingCallback();
    if (!handler->ProcessRequest(request, callback)) {
        Fuzz::Expect(callback->Continued == 0, "a refused request does not continue");
        return std::nullopt;
    }
    Fuzz::Expect(callback->Continued == 1, "a taken request continues at once");

    Served served;
    CefRefPtr<CefResponse> response = CefResponse::Create();
    CefString redirect;
    handler->GetResponseHeaders(response, served.Length, redirect);
    Fuzz::Expect(response->GetStatus() == 200 && response->GetStatusText() == CefString("OK"),
                 "a served file has the status 200 OK");
    Fuzz::Expect(redirect.empty(), "a served file does not redirect");
    served.MimeType = response->GetMimeType().ToString();

    std::vector<char> buffer;
    for (size_t index = 0;; ++index) {
        const int size = index < sizes.size() ? sizes[index] : 32 * 1024;
        // The library reads no more of a cancelled request and throws its body away
        if (size == 0) {
            handler->Cancel();
            return std::nullopt;
        }
        buffer.assign(static_cast<size_t>(size), '\0');
        int read = -1;
        if (!handler->ReadResponse(buffer.data(), size, read, callback)) {
            Fuzz::Expect(read == 0, "the end of a body reads nothing");
            break;
        }
        Fuzz::Expect(read > 0 && read <= size, "a read gives data within the buffer");
        served.Body.append(buffer.data(), static_cast<size_t>(read));
        Fuzz::Expect(served.Body.size() <= static_cast<size_t>(served.Length),
                     "a body is no longer than its length");
    }
    return served;
}

std::optional<Served> LoadAsBrowser(const std::string& url) {
    const CefStandIn::LoadedResource loaded = CefStandIn::LoadResource(url);
    if (!loaded.Succeeded)
        return std::nullopt;
    Fuzz::Expect(loaded.Status == 200 && loaded.StatusText == "OK",
                 "a served file has the status 200 OK");
    return Served{loaded.MimeType, loaded.Body, static_cast<int64_t>(loaded.Body.size())};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& root = Prepare();
    if (size < 1)
        return 0;

    const uint8_t form = data[0];
    size_t offset = 1;
    std::vector<int> sizes;
    if (form & 2) {
        for (; offset < size && data[offset] != 0xff; ++offset)
            sizes.push_back(data[offset] * data[offset]);
        ++offset;
    }
    const std::string rest = offset < size ? Fuzz::AsText(data + offset, size - offset) : "";
    const std::string url =
        form & 1 ? rest : "http://" + std::string(GUI::LOCAL_HOST_NAME) + "/" + rest;

    const auto served = form & 2 ? LoadDirectly(url, sizes) : LoadAsBrowser(url);

    // A page's address ends its path at the query or the fragment, as a browser reads it: the
    // file that the path names is served whatever follows
    if (!(form & 3)) {
        const auto named =
            GUI::ResolveLocalFilePath(GUI::PercentDecode(rest.substr(0, rest.find_first_of("?#"))));
        std::error_code error;
        if (named && std::filesystem::is_regular_file(*named, error) &&
            std::filesystem::file_size(*named) <= GUI::MAX_SERVED_FILE_BYTES) {
            Fuzz::Expect(served.has_value(), "a file that pages may read is served");
            Fuzz::Expect(served->Body == ReadFile(*named), "the file the path names is served");
        }
    }
    if (!served)
        return 0;
    // The browser serves the local pages at their one origin: no other host, port or user
    Fuzz::Expect((form & 2) || GUI::IsLocalPageURL(url), "a URL that the browser serves is local");

    // Only a file that the URL's path names inside the data folder is served
    const std::string path = GUI::PercentDecode(StringOperations::URLPath(url, true));
    const auto file = GUI::ResolveLocalFilePath(path);
    Fuzz::Expect(file.has_value(), "a served URL names a file that pages may read");
    const std::string prefix = root.string() + "/";
    Fuzz::Expect(file->string().compare(0, prefix.size(), prefix) == 0,
                 "a served file lies inside the data folder");
    Fuzz::Expect(served->Body.size() <= GUI::MAX_SERVED_FILE_BYTES,
                 "no file past the limit is served");
    Fuzz::Expect(served->Body == ReadFile(*file), "the body is the whole file");
    Fuzz::Expect(served->Body.find(SECRET) == std::string::npos,
                 "nothing from outside the data folder is served");
    Fuzz::Expect(served->Length == static_cast<int64_t>(served->Body.size()),
                 "the length is the body's");
    Fuzz::Expect(served->MimeType == GetMimeTypeFromPath(path), "the MIME type is the path's");
    return 0;
}
