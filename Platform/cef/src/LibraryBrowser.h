#pragma once
// What every browser of the library shares, on the browser engine or in the stand-in
#include "cef/Client.h"

#include "Library.h"

#include <mutex>

namespace cef_detail {

//! A browser with its one frame, the main frame, and its host in one object. It holds its client
//! until it closes.
class LibraryBrowser : public CefBrowser, public CefFrame, public CefBrowserHost {
public:
    explicit LibraryBrowser(CefRefPtr<CefClient> client) : Client(std::move(client)) {}

    // CefBrowser
    int GetIdentifier() override { return Identifier; }
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    CefRefPtr<CefFrame> GetMainFrame() override { return this; }
    bool IsSame(CefRefPtr<CefBrowser> that) override {
        return that && that->GetIdentifier() == Identifier;
    }

    // CefFrame
    bool IsMain() override { return true; }
    CefString GetURL() override {
        std::lock_guard<std::mutex> guard(Mutex);
        return URL;
    }
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }

    //! Null once the browser has closed
    CefRefPtr<CefClient> GetClient() {
        std::lock_guard<std::mutex> guard(Mutex);
        return Client;
    }

protected:
    //! Takes the browser's place among the library's open browsers, with the identifier or a
    //! new one
    //! \returns false when the library has stopped
    bool _Register(int identifier = 0) {
        Identifier = Library::Get().AddBrowser(this, identifier);
        return Identifier != 0;
    }

    void _SetURL(const CefString& url) {
        std::lock_guard<std::mutex> guard(Mutex);
        URL = url;
    }

    //! Lets the client go; it goes when the caller lets the result go, outside the lock
    CefRefPtr<CefClient> _TakeClient() {
        std::lock_guard<std::mutex> guard(Mutex);
        CefRefPtr<CefClient> client = std::move(Client);
        Client = nullptr;
        return client;
    }

    //! Guards the client, the URL and what subclasses keep beside them
    std::mutex Mutex;
    int Identifier = 0;

private:
    CefRefPtr<CefClient> Client;
    CefString URL;
};

} // namespace cef_detail
