/*
 * Carries queries from script to browser-side handlers and brings the answers back as process
 * messages. A script call goes through RouterFunctions to _SendQuery, which stores the callbacks
 * under a new id and sends the request; the browser side records it, offers it to its handlers in
 * order, and gives them a RouterCallback whose answers pass through _Answer. Each side keeps its
 * own Queries, and an answer or cancel for an id no longer listed there is dropped. The browser
 * side guards its tables with a mutex and calls handlers outside it; the render side takes no
 * lock.
 */
#include "cef/MessageRouter.h"

#include <algorithm>

//! Answers one query of a router; the router may be gone by then
class RouterCallback : public CefMessageRouterBrowserSide::Callback {
public:
    RouterCallback(CefRefPtr<CefMessageRouterBrowserSide> router,
                   CefMessageRouterBrowserSide::QueryKey key, CefString name)
        : Router(std::move(router)), Key(key), Name(std::move(name)) {}

    void Success(const CefString& response) override {
        CefRefPtr<CefProcessMessage> answer = _Start(true);
        answer->GetArgumentList()->SetString(2, response);
        Router->_Answer(Key, answer);
    }

    void Failure(int errorCode, const CefString& errorMessage) override {
        CefRefPtr<CefProcessMessage> answer = _Start(false);
        answer->GetArgumentList()->SetInt(2, errorCode);
        answer->GetArgumentList()->SetString(3, errorMessage);
        Router->_Answer(Key, answer);
    }

private:
    // Fills what both kinds of answer share: the query id at 0 and the outcome at 1. A success
    // goes on with the response at 2, a failure with the code at 2 and the message at 3. The
    // render side reads the same positions, so both ends must change together.
    CefRefPtr<CefProcessMessage> _Start(bool success) const {
        CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create(Name);
        answer->GetArgumentList()->SetInt(0, static_cast<int>(Key.second));
        answer->GetArgumentList()->SetBool(1, success);
        return answer;
    }

    // A counted reference, so the router lives at least as long as a callback that a handler has
    // kept. Whether the query still waits is decided in _Answer, not here.
    const CefRefPtr<CefMessageRouterBrowserSide> Router;
    const CefMessageRouterBrowserSide::QueryKey Key;
    const CefString Name;
};

CefRefPtr<CefMessageRouterBrowserSide>
CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config) {
    return new CefMessageRouterBrowserSide(config);
}

// Handlers are kept as plain pointers, so each must be removed before it is destroyed. Null and a
// handler already listed are refused, which keeps one removal enough.
bool CefMessageRouterBrowserSide::AddHandler(Handler* handler, bool first) {
    std::lock_guard<std::mutex> guard(Mutex);
    if (!handler || std::find(Handlers.begin(), Handlers.end(), handler) != Handlers.end())
        return false;
    Handlers.insert(first ? Handlers.begin() : Handlers.end(), handler);
    return true;
}

bool CefMessageRouterBrowserSide::RemoveHandler(Handler* handler) {
    {
        std::lock_guard<std::mutex> guard(Mutex);
        const auto found = std::find(Handlers.begin(), Handlers.end(), handler);
        if (found == Handlers.end())
            return false;
        Handlers.erase(found);
    }
    // The handler is off the list by now, so queries that arrive later do not reach it; those it
    // already took are cancelled while it is still there to be told.
    _CancelWhere([handler](const Pending& pending) { return pending.Taker == handler; });
    return true;
}

bool CefMessageRouterBrowserSide::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                                           CefRefPtr<CefFrame> frame,
                                                           CefProcessId sourceProcess,
                                                           CefRefPtr<CefProcessMessage> message) {
    if (sourceProcess != PID_RENDERER || !browser || !message)
        return false;

    const CefString name = message->GetName();
    const CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    if (name == Config.js_cancel_function) {
        const QueryKey key(browser->GetIdentifier(), arguments->GetInt(0));
        Pending cancelled;
        {
            std::lock_guard<std::mutex> guard(Mutex);
            const auto found = Queries.find(key);
            // The query may have been answered while the cancel was on its way. The message still
            // belongs to this router, so it counts as handled.
            if (found == Queries.end())
                return true;
            // Copied and erased under the lock but told below without it: the mutex is not
            // recursive, and the handler may call back into the router.
            cancelled = found->second;
            Queries.erase(found);
        }
        if (cancelled.Taker)
            cancelled.Taker->OnQueryCanceled(cancelled.Browser, cancelled.Frame, key.second);
        return true;
    }
    if (name != Config.js_query_function)
        return false;

    const QueryKey key(browser->GetIdentifier(), arguments->GetInt(0));
    const CefString request = arguments->GetString(1);
    const bool persistent = arguments->GetBool(2);
    CefRefPtr<Callback> callback = new RouterCallback(this, key, Config.js_query_function);

    std::vector<Handler*> handlers;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        // A page that reuses the id of a query still pending gets no second answer channel: the
        // duplicate is dropped, since any answer to that id would go to the pending query
        if (Queries.count(key) != 0)
            return true;
        // A copy, because the lock is not held while the handlers run and they may add or remove
        // handlers meanwhile.
        handlers = Handlers;
    }

    for (Handler* handler : handlers) {
        {
            // Recorded before the handler runs, so that an answer given at once is sent
            std::lock_guard<std::mutex> guard(Mutex);
            Queries[key] = Pending{browser, frame, handler, persistent};
        }
        // The first handler to return true takes the query, and the later ones are not asked.
        if (handler->OnQuery(browser, frame, key.second, request, persistent, callback))
            return true;
        // The handler declined, so its record goes before the next handler is recorded under the
        // same key.
        std::lock_guard<std::mutex> guard(Mutex);
        Queries.erase(key);
    }

    {
        std::lock_guard<std::mutex> guard(Mutex);
        // _Answer sends only for a key it finds in Queries, so the unhandled query is recorded
        // once more, without a taker, to let the failure through. Not being persistent, the record
        // is erased by that same answer.
        Queries[key] = Pending{browser, frame, nullptr, false};
    }
    callback->Failure(-1, "Unhandled query");
    return true;
}

void CefMessageRouterBrowserSide::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
    _CancelWhere([&browser](const Pending& pending) { return pending.Browser->IsSame(browser); });
}

void CefMessageRouterBrowserSide::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) {
    OnBeforeClose(browser);
}

// Only a navigation of the main frame cancels, and it then cancels the queries of all the
// browser's frames, since the match is by browser alone. A subframe's navigation leaves them
// pending.
void CefMessageRouterBrowserSide::OnBeforeBrowse(CefRefPtr<CefBrowser> browser,
                                                 CefRefPtr<CefFrame> frame) {
    if (!frame || !frame->IsMain())
        return;
    OnBeforeClose(browser);
}

size_t CefMessageRouterBrowserSide::GetPendingCount() const {
    std::lock_guard<std::mutex> guard(Mutex);
    return Queries.size();
}

// The entry in Queries decides whether an answer goes out. A plain query loses its entry with the
// first answer, so a second one finds nothing; a persistent query keeps it for more. The frame is
// copied out so that the message is sent without the lock.
void CefMessageRouterBrowserSide::_Answer(const QueryKey& key,
                                          CefRefPtr<CefProcessMessage> answer) {
    CefRefPtr<CefFrame> frame;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        const auto found = Queries.find(key);
        if (found == Queries.end())
            return;
        frame = found->second.Frame;
        if (!found->second.Persistent)
            Queries.erase(found);
    }
    if (frame)
        frame->SendProcessMessage(PID_RENDERER, answer);
}

// Takes the matching queries out under the lock, then tells their handlers without it. As the
// entries are gone first, an answer given from within OnQueryCanceled is dropped by _Answer.
template <class Predicate>
void CefMessageRouterBrowserSide::_CancelWhere(Predicate matches) {
    std::vector<std::pair<QueryKey, Pending>> cancelled;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        for (auto query = Queries.begin(); query != Queries.end();) {
            if (matches(query->second)) {
                cancelled.emplace_back(*query);
                query = Queries.erase(query);
            } else {
                ++query;
            }
        }
    }
    for (const auto& [key, pending] : cancelled) {
        if (pending.Taker)
            pending.Taker->OnQueryCanceled(pending.Browser, pending.Frame, key.second);
    }
}

// ------------------------------------ //
//! The query and cancel functions of every context of a render-side router
class RouterFunctions : public CefV8Handler {
public:
    explicit RouterFunctions(CefRefPtr<CefMessageRouterRendererSide> router)
        : Router(std::move(router)) {}

    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        if (name == Router->Config.js_query_function) {
            const int id = Router->_SendQuery(arguments, exception);
            // With an exception the result stays unset, yet the call still counts as handled:
            // CefV8Value::ExecuteFunction looks at the exception only after a true return.
            if (exception.empty())
                retval = CefV8Value::CreateInt(id);
            return true;
        }
        if (name == Router->Config.js_cancel_function) {
            retval = CefV8Value::CreateBool(Router->_CancelQuery(arguments));
            return true;
        }
        return false;
    }

private:
    const CefRefPtr<CefMessageRouterRendererSide> Router;
};

CefRefPtr<CefMessageRouterRendererSide>
CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config) {
    return new CefMessageRouterRendererSide(config);
}

void CefMessageRouterRendererSide::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                    CefRefPtr<CefV8Context> context) {
    if (!context || !context->IsValid())
        return;
    // One object serves both functions, and Execute tells them apart by name. It holds the router,
    // which therefore lives as long as the functions do.
    CefRefPtr<CefV8Handler> functions = new RouterFunctions(this);
    const CefRefPtr<CefV8Value> global = context->GetGlobal();
    global->SetValue(Config.js_query_function,
                     CefV8Value::CreateFunction(Config.js_query_function, functions));
    global->SetValue(Config.js_cancel_function,
                     CefV8Value::CreateFunction(Config.js_cancel_function, functions));
}

// Nothing is left to call in this context, so its queries are dropped and the browser side is told
// to cancel them. _SendCancel needs the context's frame, which ContextAccess::Release clears, so
// this has to run before that.
void CefMessageRouterRendererSide::OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                     CefRefPtr<CefV8Context> context) {
    for (auto query = Queries.begin(); query != Queries.end();) {
        if (query->second.Context.get() == context.get()) {
            _SendCancel(context, query->first);
            query = Queries.erase(query);
        } else {
            ++query;
        }
    }
}

bool CefMessageRouterRendererSide::OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                                            CefRefPtr<CefFrame>,
                                                            CefProcessId sourceProcess,
                                                            CefRefPtr<CefProcessMessage> message) {
    if (sourceProcess != PID_BROWSER || !message || message->GetName() != Config.js_query_function)
        return false;

    const CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    const auto found = Queries.find(arguments->GetInt(0));
    // The script may have cancelled the query, or its context may have been released, while the
    // answer was on its way.
    if (found == Queries.end())
        return true;

    // A persistent query stays for its further answers until it fails
    const bool success = arguments->GetBool(1);
    // Copied, and erased where it ends, before the callback runs: the callback can send or cancel
    // queries itself and so change Queries under the iterator.
    const Query query = found->second;
    if (!query.Persistent || !success)
        Queries.erase(found);

    CefV8ValueList callbackArguments;
    CefRefPtr<CefV8Value> callback;
    if (success) {
        callback = query.OnSuccess;
        callbackArguments.push_back(CefV8Value::CreateString(arguments->GetString(2)));
    } else {
        callback = query.OnFailure;
        callbackArguments.push_back(CefV8Value::CreateInt(arguments->GetInt(2)));
        callbackArguments.push_back(CefV8Value::CreateString(arguments->GetString(3)));
    }
    // Both callbacks are optional, and an answer without one still ends a plain query. The call
    // enters the query's context, so a query sent from inside the callback finds a current
    // context.
    if (callback)
        callback->ExecuteFunctionWithContext(query.Context, nullptr, callbackArguments);
    return true;
}

// Returns 0 whenever it sets the exception, and then nothing has been stored or sent.
int CefMessageRouterRendererSide::_SendQuery(const CefV8ValueList& arguments,
                                             CefString& exception) {
    const CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    const CefRefPtr<CefV8Value> settings = arguments.size() == 1 ? arguments[0] : nullptr;
    const CefRefPtr<CefV8Value> request =
        settings && settings->IsObject() ? settings->GetValue("request") : nullptr;
    if (!context || !request || !request->IsString()) {
        exception = "Invalid arguments; expecting a single object with a string request";
        return 0;
    }
    const CefString text = request->GetStringValue();
    // A request of exactly MAX_REQUEST_LENGTH characters still passes.
    if (text.length() > MAX_REQUEST_LENGTH) {
        exception = "Invalid arguments; the request passes " + std::to_string(MAX_REQUEST_LENGTH) +
                    " characters";
        return 0;
    }

    Query query;
    query.Context = context;
    const CefRefPtr<CefV8Value> persistent = settings->GetValue("persistent");
    query.Persistent = persistent && persistent->GetBoolValue();
    const CefRefPtr<CefV8Value> onSuccess = settings->GetValue("onSuccess");
    // A callback that is not a function is left out without an error, and the query goes ahead.
    if (onSuccess && onSuccess->IsFunction())
        query.OnSuccess = onSuccess;
    const CefRefPtr<CefV8Value> onFailure = settings->GetValue("onFailure");
    if (onFailure && onFailure->IsFunction())
        query.OnFailure = onFailure;

    const int id = ++LastQueryId;
    // Stored before the message goes out, so that the answer finds the query however soon it
    // comes.
    Queries[id] = query;

    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(Config.js_query_function);
    // The browser side reads these by position: the id at 0, the request at 1, persistence at 2.
    message->GetArgumentList()->SetInt(0, id);
    message->GetArgumentList()->SetString(1, text);
    message->GetArgumentList()->SetBool(2, query.Persistent);
    context->GetFrame()->SendProcessMessage(PID_BROWSER, message);
    return id;
}

bool CefMessageRouterRendererSide::_CancelQuery(const CefV8ValueList& arguments) {
    const CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context || arguments.size() != 1 || !arguments[0] || !arguments[0]->IsInt())
        return false;
    const auto found = Queries.find(arguments[0]->GetIntValue());
    // Ids count up over all contexts of this router, so a guessed id could belong to another
    // context; its query is left alone and the script gets false.
    if (found == Queries.end() || found->second.Context.get() != context.get())
        return false;
    Queries.erase(found);
    _SendCancel(context, arguments[0]->GetIntValue());
    return true;
}

void CefMessageRouterRendererSide::_SendCancel(const CefRefPtr<CefV8Context>& context,
                                               int queryId) {
    // A context without a frame has no way to reach the browser side, so the cancel is skipped.
    const CefRefPtr<CefFrame> frame = context->GetFrame();
    if (!frame)
        return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(Config.js_cancel_function);
    message->GetArgumentList()->SetInt(0, queryId);
    frame->SendProcessMessage(PID_BROWSER, message);
}
