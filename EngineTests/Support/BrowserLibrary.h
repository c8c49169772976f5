#pragma once
#include "Support/TempFolder.h"

#include "cef/App.h"
#include "cef/ProcessMessage.h"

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

//! A process message's name and arguments as text: strings quoted, binaries and dictionaries
//! as their sizes, the rest as numbers and true or false
std::string Describe(const CefRefPtr<CefProcessMessage>& message);

} // namespace Korvanesh::Test
