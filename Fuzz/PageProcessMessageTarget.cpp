// A process message of a page's render side as its web process sends it to the program: the
// message's parameters in GLib's serialised form, read as the "(sav)" tuple that the library
// makes and also as a variant of any type. A message the reader takes is written back, and the
// written form reads again as the same message.
#include "FuzzSupport.h"
#include "VariantInput.h"

#include "../Platform/cef/src/wpe/ProcessMessageVariant.h"

#include <cstdint>

using Korvanesh::Fuzz::Expect;
using Korvanesh::Fuzz::ReadVariant;

namespace {

//! Reads the bytes as a serialised value of the type
void ReadAs(const char* type, const uint8_t* data, size_t size) {
    GVariant* inner = ReadVariant(type, data, size);

    if (const CefRefPtr<CefProcessMessage> message = cef_detail::ProcessMessageFromVariant(inner)) {
        Expect(g_variant_is_of_type(inner, G_VARIANT_TYPE("(sav)")),
               "only the message tuple is read");
        GVariant* written = g_variant_ref_sink(cef_detail::ProcessMessageToVariant(message));
        const CefRefPtr<CefProcessMessage> again = cef_detail::ProcessMessageFromVariant(written);
        Expect(again != nullptr, "a written message reads again");
        GVariant* rewritten = g_variant_ref_sink(cef_detail::ProcessMessageToVariant(again));
        Expect(g_variant_equal(written, rewritten), "a written message reads as the same message");
        g_variant_unref(rewritten);
        g_variant_unref(written);
    }
    g_variant_unref(inner);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAs("(sav)", data, size);
    ReadAs("v", data, size);
    return 0;
}
