/*
 * Holds a page's messages between the call that brings them and the main loop pass that handles
 * them. Push and TakeForPass keep Bytes equal to the sizes still waiting.
 */
#include "PageMessageQueue.h"

#include <glib.h>

namespace cef_detail {

void PageMessageQueue::VariantRelease::operator()(GVariant* variant) const {
    g_variant_unref(variant);
}

bool PageMessageQueue::Push(const std::string& name, GVariant* parameters) {
    const size_t size = parameters ? g_variant_get_size(parameters) : 0;
    // Bytes never exceeds BYTES, so this subtraction cannot wrap, as adding a huge size could.
    if (Waiting.size() >= MESSAGES || size > BYTES - Bytes)
        return false;
    Waiting.push_back({{name, std::unique_ptr<GVariant, VariantRelease>(
                                  parameters ? g_variant_ref_sink(parameters) : nullptr)},
                       size});
    Bytes += size;
    return true;
}

std::vector<PageMessageQueue::Message> PageMessageQueue::TakeForPass() {
    std::vector<Message> taken;
    size_t bytes = 0;
    // The first message goes whatever its size; otherwise one above BYTES_PER_PASS would block the
    // queue for good.
    while (!Waiting.empty() && taken.size() < MESSAGES_PER_PASS &&
           (taken.empty() || bytes + Waiting.front().Size <= BYTES_PER_PASS)) {
        bytes += Waiting.front().Size;
        Bytes -= Waiting.front().Size;
        taken.push_back(std::move(Waiting.front().Content));
        Waiting.pop_front();
    }
    return taken;
}

void PageMessageQueue::Clear() {
    Waiting.clear();
    Bytes = 0;
}

} // namespace cef_detail
