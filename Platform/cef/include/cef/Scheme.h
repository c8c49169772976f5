#pragma once
#include "cef/Browser.h"
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <cstdint>

//! A resource request
class CefRequest : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefRequest> Create();

    CefString GetURL() const { return URL; }
    void SetURL(const CefString& url) { URL = url; }

private:
    CefRequest() = default;

    CefString URL;
};

//! The head of a resource's response
class CefResponse : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefResponse> Create();

    int GetStatus() const { return Status; }
    void SetStatus(int status) { Status = status; }
    CefString GetStatusText() const { return StatusText; }
    void SetStatusText(const CefString& text) { StatusText = text; }
    CefString GetMimeType() const { return MimeType; }
    void SetMimeType(const CefString& type) { MimeType = type; }

private:
    CefResponse() = default;

    int Status = 0;
    CefString StatusText;
    CefString MimeType;
};

//! Lets the library go on with a request that waited
class CefCallback : public virtual CefBaseRefCounted {
public:
    virtual void Continue() = 0;
    virtual void Cancel() = 0;
};

//! Serves one request
class CefResourceHandler : public virtual CefBaseRefCounted {
public:
    //! True to take the request; the library waits until the callback continues (or cancels).
    //! False fails the request.
    virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
    //! The response's head and its length in bytes (-1 when unknown)
    virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength,
                                    CefString& redirectUrl) = 0;
    //! Copies up to bytesToRead bytes of the body into dataOut. True with bytesRead above 0 gave
    //! data; false ends the response. The browser engine calls it on threads of its own (one
    //! call at a time), so that a slow read holds up no page and not the program's main loop.
    virtual bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                              CefRefPtr<CefCallback> callback) = 0;
    //! The request was cancelled
    virtual void Cancel() = 0;
};

//! Makes the handler of each request of the scheme and host it is registered for
class CefSchemeHandlerFactory : public virtual CefBaseRefCounted {
public:
    //! Browser and frame are null for requests that no browser made
    virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                                 CefRefPtr<CefFrame> frame,
                                                 const CefString& schemeName,
                                                 CefRefPtr<CefRequest> request) = 0;
};

//! Serves the scheme on the host (every host when empty) through the factory, in place of an
//! earlier registration for the pair; a null factory removes the registration. Scheme and host
//! are compared without case. A URL with a port or user information ("http://host:8080/",
//! "http://user@host/") is served by no factory: the scheme is served at one origin per host.
//! \returns false before the library started or for an empty scheme
bool CefRegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
