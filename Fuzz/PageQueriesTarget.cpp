// A page's queries to its View's router: queries (an id, a request text, persistent or not)
// and cancels, in any order, at any security level, with an application handler that takes the
// requests starting with "take" and answers them later. Every query that is not persistent gets
// at most one answer, and the router holds nothing once the View is released.
#include "GUI/GlobalCEFHandler.h"
#include "GUI/JSAsync.h"

#include "FuzzSupport.h"
#include "PageSetup.h"

#include <map>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Fuzz;

namespace {

//! Takes the requests that start with "take" and answers each when the input says so
class LaterHandler : public GUI::JSAsyncCustom {
public:
    bool ProcessQuery(GUI::KorvaneshJavaScriptAsync*, const CefString& request, int64_t queryid,
                      bool, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) override {
        if (request.ToString().rfind("take", 0) != 0)
            return false;
        Held[queryid] = callback;
        return true;
    }
    void CancelQuery(GUI::KorvaneshJavaScriptAsync*, int64_t queryid) override {
        Held.erase(queryid);
    }
    void CancelAllQueries(GUI::KorvaneshJavaScriptAsync*) override { Held.clear(); }

    std::map<int64_t, CefRefPtr<CefMessageRouterBrowserSide::Callback>> Held;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PageSetup& setup = PageSetup::Get();
    static const auto handler = [] {
        auto made = std::make_shared<LaterHandler>();
        GlobalCEFHandler::RegisterCustomJavaScriptQueryHandler(made);
        return made;
    }();

    MessageReader reader(data, size);
    const auto level = static_cast<GUI::VIEW_SECURITYLEVEL>(reader.Byte() % 4);
    CefRefPtr<PageStandIn> page(new PageStandIn(reader.Byte() % 2 == 0
                                                    ? "http://korvanesh.invalid/Data/gui/page.html"
                                                    : "http://elsewhere.invalid/"));
    const boost::intrusive_ptr<GUI::View> view = setup.MakeView(level, page);

    while (!reader.Empty()) {
        const uint8_t operation = reader.Byte();
        const int id = reader.Byte() % 8;
        CefRefPtr<CefProcessMessage> message;
        switch (operation % 4) {
        case 0:
        case 1: {
            static const char* const known[] = {"KorvaneshVersion", "Quit", "take"};
            message = CefProcessMessage::Create("cefQuery");
            message->GetArgumentList()->SetInt(0, id);
            message->GetArgumentList()->SetString(
                1, operation % 4 == 0 ? std::string(known[operation / 4 % 3]) : reader.Text());
            message->GetArgumentList()->SetBool(2, reader.Byte() % 2 == 1);
            break;
        }
        case 2:
            message = CefProcessMessage::Create("cefQueryCancel");
            message->GetArgumentList()->SetInt(0, id);
            break;
        default: {
            // The handler answers one query it holds
            const auto held = handler->Held.find(id);
            if (held != handler->Held.end()) {
                if (reader.Byte() % 2 == 0)
                    held->second->Success("done");
                else
                    held->second->Failure(reader.Int(), reader.Text());
            }
            continue;
        }
        }
        Expect(view->OnProcessMessageReceived(page, page, PID_RENDERER, message),
               "the router takes every query and cancel");
    }

    PageSetup::Release(view, page);
    Expect(handler->Held.empty(), "a released page's queries are cancelled");
    return 0;
}
