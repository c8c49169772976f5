#pragma once
// Page queries: the engine's own ("KorvaneshVersion", "Quit") and the application's handlers
#include "Common/ThreadSafe.h"

#include "cef/MessageRouter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Korvanesh {
class GlobalCEFHandler;
}

namespace Korvanesh::GUI {

class KorvaneshJavaScriptAsync;
class View;

//! An application's handler of page queries, registered for every page through
//! GlobalCEFHandler::RegisterCustomJavaScriptQueryHandler. Called on the main thread.
class JSAsyncCustom {
public:
    virtual ~JSAsyncCustom() = default;

    //! \returns true when it took the query; it then answers it through the callback
    virtual bool ProcessQuery(KorvaneshJavaScriptAsync* caller, const CefString& request,
                              int64_t queryid, bool persistent,
                              CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) = 0;
    //! The page cancelled the query
    virtual void CancelQuery(KorvaneshJavaScriptAsync* caller, int64_t queryid) = 0;
    //! Drop every query taken from the caller, which answers nothing more
    virtual void CancelAllQueries(KorvaneshJavaScriptAsync* caller) = 0;
};

//! The query handler of one View's router. It answers the engine's own queries at the rights of
//! the frame that asked (View::GetSecurityLevelFor) and offers every other query to the
//! application's handlers, in registration order.
//!
//! Router callbacks come on the main thread; handlers may be registered and unregistered from
//! any thread. The handler list is guarded by this object's mutex, which is taken after
//! GlobalCEFHandler's handler mutex when both are held.
class KorvaneshJavaScriptAsync : public CefMessageRouterBrowserSide::Handler, public ThreadSafe {
public:
    //! Registers itself with GlobalCEFHandler, which hands it the application's handlers
    explicit KorvaneshJavaScriptAsync(View* owner);
    //! BeforeRelease must have been called
    ~KorvaneshJavaScriptAsync() override;

    KorvaneshJavaScriptAsync(const KorvaneshJavaScriptAsync&) = delete;
    KorvaneshJavaScriptAsync& operator=(const KorvaneshJavaScriptAsync&) = delete;

    //! "KorvaneshVersion" (level 1) answers "0.8.0.0"; "Quit" (level 3) closes the application
    //! and answers "1"; a query the frame has no right to fails with 403. Other queries go to the
    //! custom handlers.
    //! \returns false when no handler took the query
    bool OnQuery(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int64_t queryid,
                 const CefString& request, bool persistent,
                 CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override;
    //! Tells every custom handler, in order
    void OnQueryCanceled(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         int64_t queryid) override;

    //! Unregisters from GlobalCEFHandler and lets every custom handler go, cancelling what each
    //! holds from this object
    void BeforeRelease();

    //! Appends the handler; the lock must hold this object's mutex
    void RegisterNewCustom(Lock& guard, const std::shared_ptr<JSAsyncCustom>& handler);
    //! Cancels the handler's queries from this object and removes it; an unknown handler logs a
    //! warning
    void UnregisterCustom(JSAsyncCustom* handler);

    View* GetView() const { return Owner; }

    //! The version that "KorvaneshVersion" answers
    static constexpr const char* VERSION = "0.8.0.0";

protected:
    //! \returns true when the frame's rights are below the level: the query has then been failed
    //! with 403
    bool _VerifyJSAccess(const CefRefPtr<CefFrame>& frame, int requiredlevel,
                         const CefRefPtr<CefMessageRouterBrowserSide::Callback>& callback);

private:
    //! Takes this object's mutex after its own handler mutex
    friend class Korvanesh::GlobalCEFHandler;

    View* const Owner;
    std::vector<std::shared_ptr<JSAsyncCustom>> CustomHandlers;
};

} // namespace Korvanesh::GUI
