#include "Support/BrowserLibrary.h"

#include <stdexcept>

namespace Korvanesh::Test {

BrowserLibrarySession::BrowserLibrarySession(CefRefPtr<CefApp> application)
    : Folder("BrowserLibrary") {
    CefSettings settings;
    settings.log_file = Folder.File("BrowserLog.txt");
    if (!CefInitialize(CefMainArgs(), settings, application, nullptr))
        throw std::logic_error("the browser library runs already");
}

BrowserLibrarySession::~BrowserLibrarySession() {
    CefShutdown();
}

std::string BrowserLibrarySession::LogText() const {
    return ReadWholeFile(Folder.File("BrowserLog.txt"));
}

} // namespace Korvanesh::Test
