#include "Support/BrowserLibrary.h"

#include "cef/StandIn.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Korvanesh::Test {

BrowserLibrarySession::BrowserLibrarySession(CefRefPtr<CefApp> application)
    : Folder("BrowserLibrary") {
    CefSettings settings;
    settings.log_file = Folder.File("BrowserLog.txt");
    // Throwing here means the destructor does not run, so a library started by someone else is not
    // shut down.
    if (!CefInitialize(CefMainArgs(), settings, application, nullptr))
        throw std::logic_error("the browser library runs already");
}

BrowserLibrarySession::~BrowserLibrarySession() {
    CefShutdown();
}

std::string BrowserLibrarySession::LogText() const {
    return ReadWholeFile(Folder.File("BrowserLog.txt"));
}

BrowserEngineSession::BrowserEngineSession(CefRefPtr<CefApp> application)
    : Folder("BrowserEngine") {
    CefStandIn::Select(false);
    CefSettings settings;
    settings.log_file = Folder.File("BrowserLog.txt");
    settings.cache_path = CacheFolder();
    IsStarted = CefInitialize(CefMainArgs(), settings, application, nullptr);
}

BrowserEngineSession::~BrowserEngineSession() {
    if (IsStarted)
        CefShutdown();
    CefStandIn::Select(true);
}

std::string BrowserEngineSession::LogText() const {
    return ReadWholeFile(Folder.File("BrowserLog.txt"));
}

std::string BrowserEngineSession::CacheFolder() const {
    return Folder.File("Cache");
}

bool PumpUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    // The condition is tested before the deadline, so one that already holds returns true without
    // any work, even with 0 seconds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CefDoMessageLoopWork();
        std::this_thread::yield();
    }
    return true;
}

std::string Describe(const CefRefPtr<CefProcessMessage>& message) {
    std::string text = message->GetName().ToString();
    const auto arguments = message->GetArgumentList();
    for (size_t i = 0; i < arguments->GetSize(); ++i) {
        text += " ";
        switch (arguments->GetType(i)) {
        case VTYPE_BOOL:
            text += arguments->GetBool(i) ? "true" : "false";
            break;
        case VTYPE_INT:
            text += std::to_string(arguments->GetInt(i));
            break;
        case VTYPE_STRING:
            text += "\"" + arguments->GetString(i).ToString() + "\"";
            break;
        case VTYPE_BINARY:
            text += "binary(" + std::to_string(arguments->GetBinary(i)->GetSize()) + ")";
            break;
        case VTYPE_DICTIONARY:
            text += "{" + std::to_string(arguments->GetDictionary(i)->GetSize()) + "}";
            break;
        // Doubles, lists and nulls end up here, so their values do not show in the text.
        default:
            text += "?";
        }
    }
    return text;
}

} // namespace Korvanesh::Test
