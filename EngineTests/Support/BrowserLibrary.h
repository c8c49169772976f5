#pragma once
#include "Support/TempFolder.h"

#include "cef/App.h"
#include "cef/ProcessMessage.h"

#include <functional>
#include <string>

namespace Korvanesh::Test {

//! The browser library stand-in started for a test with its log in a folder of its own, and shut
//! down again with the object
class BrowserLibrarySession {
public:
    explicit BrowserLibrarySession(CefRefPtr<CefApp> application = nullptr);
    ~BrowserLibrarySession();

    BrowserLibrarySession(const BrowserLibrarySession&) = delete;
    BrowserLibrarySession& operator=(const BrowserLibrarySession&) = delete;

    //! Everything the library logged so far
    std::string LogText() const;

private:
    TempFolder Folder;
};

//! The browser library started on the browser engine for a test, with its log and cache in a
//! folder of its own, and shut down again with the object; the tests' stand-in is selected again
//! after it
class BrowserEngineSession {
public:
    explicit BrowserEngineSession(CefRefPtr<CefApp> application = nullptr);
    ~BrowserEngineSession();

    BrowserEngineSession(const BrowserEngineSession&) = delete;
    BrowserEngineSession& operator=(const BrowserEngineSession&) = delete;

    //! Whether the engine started
    bool Started() const { return IsStarted; }
    //! Everything the library logged so far
    std::string LogText() const;
    //! The folder where the engine keeps what pages store
    [[nodiscard]] std::string CacheFolder() const;

private:
    TempFolder Folder;
    bool IsStarted = false;
};

//! Does the library's work until the condition holds or the seconds have passed
//! \returns whether the condition holds
bool PumpUntil(const std::function<bool()>& condition, double seconds = 20);

//! A process message's name and arguments as text: strings quoted, binaries and dictionaries
//! as their sizes, the rest as numbers and true or false
std::string Describe(const CefRefPtr<CefProcessMessage>& message);

} // namespace Korvanesh::Test
