#pragma once
// The browser side of the query router: pages call the query function with a request, the
// router's handlers answer it once (or, for persistent queries, until the page cancels)
#include "cef/Browser.h"
#include "cef/ProcessMessage.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

//! The names of the page's functions, which also name the router's process messages
struct CefMessageRouterConfig {
    CefString js_query_function = "cefQuery";
    CefString js_cancel_function = "cefQueryCancel";
};

//! Routes page queries to its handlers in the browser process.
//!
//! A query arrives as a process message named after the query function, with the arguments
//! 0: int query id, 1: string request, 2: bool persistent; a cancel as a message named after the
//! cancel function with 0: int query id. Answers go back to the frame's render process as a
//! message named after the query function with 0: int query id, 1: bool success, then
//! 2: string response on success, or 2: int error code and 3: string error message on failure.
//! A query that no handler takes fails with code -1 and "Unhandled query".
//!
//! Handlers are called without the router's lock, so they may answer at once.
class CefMessageRouterBrowserSide : public virtual CefBaseRefCounted {
public:
    //! Answers one query; only the first answer of a query that is not persistent is sent
    class Callback : public virtual CefBaseRefCounted {
    public:
        virtual void Success(const CefString& response) = 0;
        virtual void Failure(int errorCode, const CefString& errorMessage) = 0;
    };

    class Handler {
    public:
        virtual ~Handler() = default;

        //! \returns true when the handler took the query and will answer it through callback
        virtual bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                             int64_t queryId, const CefString& request, bool persistent,
                             CefRefPtr<Callback> callback) = 0;
        //! A query this handler took was cancelled by the page, a navigation or the browser's
        //! close
        virtual void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     int64_t queryId) {
            (void)browser, (void)frame, (void)queryId;
        }
    };

    static CefRefPtr<CefMessageRouterBrowserSide> Create(const CefMessageRouterConfig& config);

    //! Handlers are asked in order; first puts this one before the others. The handler is not
    //! owned and must be removed before it goes.
    //! \returns false when it is added already
    bool AddHandler(Handler* handler, bool first);
    //! Cancels the queries the handler holds
    //! \returns false when it is not added
    bool RemoveHandler(Handler* handler);

    //! Takes the message when it is a query or a cancel
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);
    //! The browser closes: its pending queries are cancelled
    void OnBeforeClose(CefRefPtr<CefBrowser> browser);
    //! The page went away: its pending queries are cancelled
    void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser);
    //! The main frame navigates: its pending queries are cancelled
    void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    //! The queries taken and not yet answered (persistent ones until cancelled)
    size_t GetPendingCount() const;

private:
    friend class RouterCallback;

    struct Pending {
        CefRefPtr<CefBrowser> Browser;
        CefRefPtr<CefFrame> Frame;
        Handler* Taker = nullptr;
        bool Persistent = false;
    };

    explicit CefMessageRouterBrowserSide(CefMessageRouterConfig config)
        : Config(std::move(config)) {}

    //! A query by its browser's identifier and its id
    using QueryKey = std::pair<int, int64_t>;

    //! Sends the answer when the query is pending; a query that is not persistent is done
    void _Answer(const QueryKey& key, CefRefPtr<CefProcessMessage> answer);
    //! Removes the matching queries and tells their handlers, without the lock
    template <class Predicate>
    void _CancelWhere(Predicate matches);

    const CefMessageRouterConfig Config;
    mutable std::mutex Mutex;
    std::vector<Handler*> Handlers;
    std::map<QueryKey, Pending> Queries;
};
