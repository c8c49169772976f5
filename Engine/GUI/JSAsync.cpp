/*
 * Settles page queries for one View. The built-in requests are matched first, by their exact text,
 * and answered on the spot; anything else is offered to the custom handlers until one of them
 * takes it. Construction enters the object with GlobalCEFHandler and BeforeRelease withdraws it,
 * which the destructor does not do. The handler list is shared between threads, so it is read and
 * changed under the object's mutex.
 */
#include "GUI/JSAsync.h"

#include "Common/Logger.h"
#include "Common/ProgramClose.h"
#include "Common/Services.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/GuiView.h"

#include <algorithm>

namespace Korvanesh::GUI {

KorvaneshJavaScriptAsync::KorvaneshJavaScriptAsync(View* owner) : Owner(owner) {
    GlobalCEFHandler::RegisterJSAsync(this);
}

KorvaneshJavaScriptAsync::~KorvaneshJavaScriptAsync() = default;

bool KorvaneshJavaScriptAsync::OnQuery(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                                       int64_t queryid, const CefString& request, bool persistent,
                                       CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
    if (request == CefString("KorvaneshVersion")) {
        // True here means that the access check has already failed the callback, so the query
        // counts as taken and must not be answered again.
        if (_VerifyJSAccess(frame, VIEW_SECURITYLEVEL_BASIC, callback))
            return true;
        callback->Success(VERSION);
        return true;
    }

    if (request == CefString("Quit")) {
        if (_VerifyJSAccess(frame, VIEW_SECURITYLEVEL_FULL, callback))
            return true;

        ProgramClose* application = Services::Get<ProgramClose>();
        if (!application) {
            Logger::Log().Error("JS API Quit: there is no application to close");
            callback->Failure(500, "There is no application to close");
            return true;
        }
        Logger::Log().Info("JS API Quit called from GUI View: " + std::to_string(Owner->GetID()));
        application->MarkAsClosing();
        callback->Success("1");
        return true;
    }

    // Held through the ProcessQuery calls as well, so a registration from another thread waits
    // until the query has been offered.
    Lock guard(Mutex);
    for (const auto& handler : CustomHandlers) {
        if (handler->ProcessQuery(this, request, queryid, persistent, callback))
            return true;
    }
    return false;
}

void KorvaneshJavaScriptAsync::OnQueryCanceled(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                               int64_t queryid) {
    // Registrations may change on other threads while the handlers run
    std::vector<std::shared_ptr<JSAsyncCustom>> handlers;
    {
        Lock guard(Mutex);
        handlers = CustomHandlers;
    }
    for (const auto& handler : handlers)
        handler->CancelQuery(this, queryid);
}

void KorvaneshJavaScriptAsync::BeforeRelease() {
    // Called before Mutex is taken, which keeps to the order of the two mutexes given in the
    // header.
    GlobalCEFHandler::UnRegisterJSAsync(this);

    Lock guard(Mutex);
    while (!CustomHandlers.empty()) {
        CustomHandlers.front()->CancelAllQueries(this);
        CustomHandlers.erase(CustomHandlers.begin());
    }
}

void KorvaneshJavaScriptAsync::RegisterNewCustom(Lock& guard,
                                                 const std::shared_ptr<JSAsyncCustom>& handler) {
    CheckLockHeld(guard);
    CustomHandlers.push_back(handler);
}

void KorvaneshJavaScriptAsync::UnregisterCustom(JSAsyncCustom* handler) {
    handler->CancelAllQueries(this);

    Lock guard(Mutex);
    const auto found =
        std::find_if(CustomHandlers.begin(), CustomHandlers.end(),
                     [handler](const auto& registered) { return registered.get() == handler; });
    if (found == CustomHandlers.end()) {
        Logger::Log().Warning(
            "KorvaneshJavaScriptAsync: UnregisterCustom: trying to remove nonexistent handler");
        return;
    }
    // Drops this list's reference, which may be the last one, so the raw pointer must not be used
    // afterwards.
    CustomHandlers.erase(found);
}

bool KorvaneshJavaScriptAsync::_VerifyJSAccess(
    const CefRefPtr<CefFrame>& frame, int requiredlevel,
    const CefRefPtr<CefMessageRouterBrowserSide::Callback>& callback) {
    // An equal level is enough: a level 3 frame may send "Quit", a level 2 frame gets the 403.
    if (Owner->GetSecurityLevelFor(frame) >= requiredlevel)
        return false;

    callback->Failure(403, "View doesn't have a high enough security level to access this feature");
    return true;
}

} // namespace Korvanesh::GUI
