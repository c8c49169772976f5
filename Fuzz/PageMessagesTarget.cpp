// The messages a page sends to its View: a security level, a message name (one the View knows,
// or any text) and its arguments, from a page on the local page host or from elsewhere. The View
// takes or refuses each without failing, and a page elsewhere never acts above level 0.
#include "FuzzSupport.h"
#include "PageSetup.h"

#include "GUI/PageMessages.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

using namespace Korvanesh;
using namespace Korvanesh::Fuzz;

namespace {

using namespace GUI::PageMessages;

//! The messages a View knows, then the query router's (saved inputs rely on this order)
constexpr auto NAMES = [] {
    std::array<std::string_view, FROM_PAGE.size() + 2> names{};
    std::copy(FROM_PAGE.begin(), FROM_PAGE.end(), names.begin());
    names[FROM_PAGE.size()] = QUERY_FUNCTION;
    names[FROM_PAGE.size() + 1] = QUERY_CANCEL_FUNCTION;
    return names;
}();
constexpr size_t NAME_COUNT = NAMES.size();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PageSetup& setup = PageSetup::Get();
    MessageReader reader(data, size);

    const auto level = static_cast<GUI::VIEW_SECURITYLEVEL>(reader.Byte() % 4);
    const uint8_t pick = reader.Byte();
    const bool local = (pick & 0x80) == 0;
    const std::string name = pick % 16 < NAME_COUNT ? std::string(NAMES[pick % 16]) : reader.Text();

    CefRefPtr<PageStandIn> page(new PageStandIn(
        local ? "http://korvanesh.invalid/Data/gui/page.html" : "http://elsewhere.invalid/"));
    const boost::intrusive_ptr<GUI::View> view = setup.MakeView(level, page);

    // Two messages, so that a registration meets the event it listens for
    for (int i = 0; i < 2 && !reader.Empty(); ++i) {
        CefRefPtr<CefProcessMessage> message =
            CefProcessMessage::Create(i == 0 ? name : reader.Text());
        reader.Arguments(message->GetArgumentList());
        const bool taken = view->OnProcessMessageReceived(page, page, PID_RENDERER, message);

        const std::string sent = message->GetName().ToString();
        if (!local && sent != NOTIFY_VIEW_INPUT_STATUS && sent != NOTIFY_VIEW_SCROLLABLE_STATUS &&
            sent != QUERY_FUNCTION && sent != QUERY_CANCEL_FUNCTION)
            Expect(!taken, "a page elsewhere is refused what needs rights");
    }

    PageSetup::Release(view, page);
    return 0;
}
