#pragma once
// The query router: pages call the query function with a request (render side), the router's
// handlers answer it once, or for persistent queries until the page cancels (browser side)
#include "cef/Browser.h"
#include "cef/ProcessMessage.h"
#include "cef/V8.h"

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

//! Gives each script context of the render process the query function and the cancel function,
//! sends their queries to the browser process and hands the answers to the page's callbacks.
//!
//! The query function takes one object: "request" (a string, required), "persistent" (a bool,
//! false when left out), "onSuccess" (a function, given the response text) and "onFailure" (a
//! function, given the error code and message), and returns the query's id, unique in the
//! process. Without a string request it throws "Invalid arguments; expecting a single object with
//! a string request"; a request longer than MAX_REQUEST_LENGTH characters is no query a handler
//! takes, and throws "Invalid arguments; the request passes 262144 characters", so that a page
//! cannot have the program read what it will only refuse. The cancel function takes a query id
//! of the calling context; it returns true and tells the browser process when that query was
//! pending.
//!
//! Render thread only.
class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
public:
    static constexpr size_t MAX_REQUEST_LENGTH = 262'144;

    static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

    //! Sets the two functions on the context's global object
    void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefV8Context> context);
    //! The context's pending queries are dropped and cancelled in the browser process
    void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context);
    //! Takes the answers to queries: the callback runs in the query's context. An answer to a
    //! query that is no longer pending is taken and dropped.
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefProcessId sourceProcess, CefRefPtr<CefProcessMessage> message);

    //! The queries sent and not yet answered (persistent ones until cancelled or failed)
    size_t GetPendingCount() const { return Queries.size(); }

private:
    friend class RouterFunctions;

    struct Query {
        CefRefPtr<CefV8Context> Context;
        CefRefPtr<CefV8Value> OnSuccess;
        CefRefPtr<CefV8Value> OnFailure;
        bool Persistent = false;
    };

    explicit CefMessageRouterRendererSide(CefMessageRouterConfig config)
        : Config(std::move(config)) {}

    //! The query function's work; the query id, or an exception text
    int _SendQuery(const CefV8ValueList& arguments, CefString& exception);
    bool _CancelQuery(const CefV8ValueList& arguments);
    void _SendCancel(const CefRefPtr<CefV8Context>& context, int queryId);

    const CefMessageRouterConfig Config;
    int LastQueryId = 0;
    std::map<int, Query> Queries;
};
