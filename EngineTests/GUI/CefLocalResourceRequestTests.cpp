#include "GUI/CefApplication.h"
#include "GUI/CefLocalResourceRequest.h"
#include "GUI/LocalFilePath.h"
#include "GUI/LocalFilesFixture.h"
#include "GUI/PageLimits.h"
#include "Support/BrowserLibrary.h"
#include "Support/WorkingFolder.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <filesystem>
#include <memory>
#include <regex>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const std::string LocalHost = "http://" + std::string(GUI::LOCAL_HOST_NAME) + "/";

//! Takes lines and writes none
class Unheard final : public LErrorReporter {};

//! Counts how often a request was let go on
class ContinueCounter : public CefCallback {
public:
    void Continue() override { ++Continued; }
    void Cancel() override {}

    int Continued = 0;
};

//! The browser library serving the local pages as the engine's application sets it up
class LocalPages : public LocalFilesFixture {
public:
    // The library's first turn of message-loop work must come before a load, or the local pages
    // are not served yet. Library is a member, so it is already set up when this body runs.
    LocalPages() { CefDoMessageLoopWork(); }

    CefStandIn::LoadedResource Load(const std::string& path) {
        return CefStandIn::LoadResource(LocalHost + path);
    }

    // The fixture is the base class, so its files are there before the session starts and go only
    // after it has ended.
    BrowserLibrarySession Library{new GUI::CefApplication()};
};

} // namespace

TEST_CASE("MIME types follow the text after the last dot, with case", "[gui]") {
    // The whole text after the last dot must match: "main.HTML" fails on its case, and
    // "version1.2/readme" gives "2/readme", which is no known type. No match, no dot and an empty
    // path all end at text/plain.
    const auto [path, type] = GENERATE(table<std::string, std::string>({
        {"Data/Scripts/gui/main.html", "text/html"},
        {"main.HTML", "text/plain"},
        {"main.htm", "text/plain"},
        {"script.js", "application/javascript"},
        {"module.mjs", "application/javascript"},
        {"photo.jpeg", "image/jpeg"},
        {"photo.jpg", "image/jpeg"},
        {"a.png", "image/png"},
        {"drawing.svg", "image/svg+xml"},
        {"sound.opus", "audio/ogg"},
        {"clip.mpg", "video/mpeg"},
        {"clip.mkv", "video/x-matroska"},
        {"clip.m4v", "video/mp4"},
        {"style.css", "text/css"},
        {"values.csv", "text/csv"},
        {"trailing.", "text/plain"},
        {"version1.2/readme", "text/plain"},
        {"noextension", "text/plain"},
        {"", "text/plain"},
    }));
    CHECK(GetMimeTypeFromPath(path) == type);
}

TEST_CASE("Local pages are served byte for byte from the data folder", "[gui]") {
    LocalPages pages;

    // The file name ends at the first "?" or "#": "Data/a.png?a=1?b=2#c?d" leaves "Data/a.png",
    // while a cut at the last "?" would leave part of the query in the name. Two dots inside a
    // name, as in "a..b.png", are no step to the parent folder.
    const auto [path, body, type] = GENERATE(table<std::string, std::string, std::string>({
        {"Data/Scripts/gui/main.html", "<html></html>", "text/html"},
        {"Data/a.png?x=1", LocalFilesFixture::ImageBytes(), "image/png"},
        // Neither the query nor the fragment names the file
        {"Data/Scripts/gui/main.html#x", "<html></html>", "text/html"},
        {"Data/Scripts/gui/main.html?a=1#x", "<html></html>", "text/html"},
        {"Data/a.png?a=1?b=2#c?d", LocalFilesFixture::ImageBytes(), "image/png"},
        {"Data/my%20file.txt", "spaced", "text/plain"},
        {"Data/a..b.png", "dots", "image/png"},
        {"Data/empty.txt", "", "text/plain"},
        {"Data/./Scripts//gui/main.html", "<html></html>", "text/html"},
    }));
    CAPTURE(path);

    const auto loaded = pages.Load(path);
    CHECK(loaded.Succeeded);
    CHECK(loaded.Status == 200);
    CHECK(loaded.StatusText == "OK");
    CHECK(loaded.MimeType == type);
    CHECK(loaded.Body == body);
    CHECK(pages.Library.LogText().empty());
}

TEST_CASE("A request for a path outside the data folder fails like a missing file", "[gui]") {
    LocalPages pages;

    // Escapes count in their decoded form: %2e%2e is "..", %2F a slash, %5C a backslash and %00 a
    // zero byte, at which a C string would end. Folders fail as well, since only files are served.
    const std::string path = GENERATE(
        as<std::string>(), "Data/missing.png",
        // "//etc/passwd" after the host is the absolute path /etc/passwd
        "/etc/passwd", "Data/../secret.txt", "Data/%2e%2e/secret.txt", "Data%2F..%2Fsecret.txt",
        "Data/..", "Data\\..\\secret.txt", "Data%5C..%5Csecret.txt", "Data/a.png%00.txt",
        "Data/out/secret.txt", "secret.txt", "Data", "Data/Scripts",
        // The browser's cache, however the path reaches it
        "Data/Cache/CEF/cache/entry", "Data/Cache", "Data/./Cache/CEF/data",
        "Data/out/Data/Cache/CEF/cache/entry");
    CAPTURE(path);

    CHECK_FALSE(pages.Load(path).Succeeded);
    // The line gives the path as the request spelled it, escapes included, and it is the only
    // line.
    CHECK(pages.Library.LogText() == "[WARNING] GET missing local file: " + path + "\n");
}

TEST_CASE("A file past the size that pages may load is refused with one line, unread", "[gui]") {
    LocalPages pages;
    // Sparse: no disk is taken
    const auto make = [](const std::string& path, uint64_t size) {
        WriteWholeFile(path, "");
        std::filesystem::resize_file(path, size);
    };
    // 2 << 30 is 2147483648, the number in the refusal below. The shift is done in 64 bits because
    // the result does not fit a 32-bit int.
    make("Data/huge.wav", uint64_t{2} << 30);
    make("Data/largest.bin", GUI::MAX_SERVED_FILE_BYTES);

    CHECK_FALSE(pages.Load("Data/huge.wav").Succeeded);
    CHECK(pages.Library.LogText() ==
          "[WARNING] GET refused local file: Data/huge.wav holds 2147483648 bytes, more than the " +
              std::to_string(GUI::MAX_SERVED_FILE_BYTES) + " that pages may load\n");

    // The largest that is served: its length is announced, and nothing is read before the
    // library asks for it
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(LocalHost + "Data/largest.bin");
    // The handler is driven by hand so that the huge body need not be loaded whole. The calls keep
    // the library's order: ProcessRequest, then the headers with the length, then the reads.
    CefRefPtr<GUI::CefFileResourceHandler> handler =
        new GUI::CefFileResourceHandler(request, std::make_shared<Unheard>());
    CefRefPtr<ContinueCounter> callback = new ContinueCounter();
    REQUIRE(handler->ProcessRequest(request, callback));
    // Continue tells the library that the headers are ready; here it has been called once by the
    // time ProcessRequest returns.
    CHECK(callback->Continued == 1);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64_t length = 0;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    CHECK(length == static_cast<int64_t>(GUI::MAX_SERVED_FILE_BYTES));
    char piece[100];
    int read = 0;
    CHECK(handler->ReadResponse(piece, sizeof(piece), read, callback));
    CHECK(read == 100);
}

TEST_CASE("Page-given file names resolve only to files under the data folder", "[gui]") {
    LocalFilesFixture files;
    // Resolved names come back with links followed, so they are compared with paths under the
    // canonical folder.
    const auto root = std::filesystem::canonical("Data");

    CHECK(GUI::ResolveLocalFilePath("Data/a.png") == root / "a.png");
    CHECK(GUI::ResolveLocalFilePath("Data/new/not yet.txt") == root / "new/not yet.txt");
    // A link that leads back inside is followed
    CHECK(GUI::ResolveLocalFilePath("Data/out/Data/a.png") == root / "a.png");
    // Names are not URLs: no percent-decoding
    CHECK(GUI::ResolveLocalFilePath("Data/my%20file.txt") == root / "my%20file.txt");
    // The URL form decodes before it resolves, so the same text names another file.
    CHECK(GUI::ResolveLocalURLPath("Data/my%20file.txt") == root / "my file.txt");

    // "Data/../Data/a.png" is refused although it would end at a file inside, and "Data" and
    // "Data/" name the folder itself and no file.
    for (const char* refused :
         {"", "/etc/passwd", "Data/..", "Data/../Data/a.png", "..", "Data/out/secret.txt", "Data",
          "Data/", "./secret.txt", "Data/Cache/CEF/cache/entry", "Data/Cache",
          "Data/out/Data/Cache/CEF/data/storage"}) {
        CAPTURE(refused);
        CHECK_FALSE(GUI::ResolveLocalFilePath(refused));
    }
    // The length of 12 covers the ten characters of "Data/a.png", the zero byte and the "x".
    // Without it the string would end at the zero byte and be a valid name.
    CHECK_FALSE(GUI::ResolveLocalFilePath(std::string("Data/a.png\0x", 12)));
}

TEST_CASE("Percent escapes decode to their bytes and broken ones stay", "[gui]") {
    // A percent sign without two hex digits after it stays, and decoding goes on at the next
    // character: in "%%41" the first sign stays and "%41" becomes "A". A plus sign is no space
    // here, unlike in form data.
    const auto [text, decoded] = GENERATE(table<std::string, std::string>({
        {"a%20b", "a b"},
        {"%2e%2E", ".."},
        {"%00", std::string(1, '\0')},
        {"%ff", "\xff"},
        {"100%", "100%"},
        {"%2", "%2"},
        {"%zz%41", "%zzA"},
        {"%%41", "%A"},
        {"+", "+"},
    }));
    CHECK(GUI::PercentDecode(text) == decoded);
}

TEST_CASE("The game's and the editor's pages are served with every file they name", "[gui]") {
    // Page paths start at Data/, so the repository must be the working folder. It is declared
    // before the session and is therefore left only after the session has ended.
    const WorkingFolder repository(KORVANESH_SOURCE_DIR);
    BrowserLibrarySession library(new GUI::CefApplication());
    CefDoMessageLoopWork();

    const auto [page, folder] = GENERATE(table<std::string, std::string>({
        {"Data/Scripts/gui/zovira_gui.html", "Data/Scripts/gui/"},
        {"Data/EditorResources/GUI/EditorGUI.html", "Data/EditorResources/GUI/"},
    }));
    CAPTURE(page);
    const CefStandIn::LoadedResource loaded = CefStandIn::LoadResource(LocalHost + page);
    REQUIRE(loaded.Succeeded);
    CHECK(loaded.MimeType == "text/html");

    // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
    // string, hence the # in the delimiter. Group 1 is the text between the quotes.
    const std::regex reference(R"#((?:src|href)="([^"]+)")#");
    std::vector<std::string> named;
    // The iterators point into the loaded body and the expression, so both are named variables
    // that outlive the loop.
    for (auto found = std::sregex_iterator(loaded.Body.begin(), loaded.Body.end(), reference);
         found != std::sregex_iterator(); ++found) {
        const std::string file = (*found)[1];
        // The page's icon is inline
        if (file.rfind("data:", 0) == 0)
            continue;
        named.push_back(file);
        CAPTURE(file);
        // The pages refer to their files relative to their own folder, so that folder is put in
        // front.
        const CefStandIn::LoadedResource part = CefStandIn::LoadResource(LocalHost + folder + file);
        CHECK(part.Succeeded);
        CHECK_FALSE(part.Body.empty());
        // The length is tested first because size() - 4 would wrap around for a shorter name and
        // compare would throw.
        const bool style = file.size() > 4 && file.compare(file.size() - 4, 4, ".css") == 0;
        CHECK(part.MimeType == (style ? "text/css" : "application/javascript"));
    }
    // A style sheet and a script each
    CHECK(named.size() == 2);
}
