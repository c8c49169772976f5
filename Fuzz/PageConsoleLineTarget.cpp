// A console line of a page as its web process sends it to the program: the message's parameters
// in GLib's serialised form, read as the "(ussu)" tuple the page extension makes and also as a
// variant of any type. A line the reader takes has a line number that is not negative; anything
// of another form is refused.
#include "FuzzSupport.h"

#include "../Platform/cef/src/wpe/ConsoleLine.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

using Korvanesh::Fuzz::Expect;

namespace {

//! Reads the bytes as a serialised value of the type
void ReadAs(const char* type, const uint8_t* data, size_t size) {
    // GLib reads serialised values in place and wants them aligned, so they get a copy
    void* copy = g_malloc(size == 0 ? 1 : size);
    if (size != 0)
        std::memcpy(copy, data, size);
    GVariant* parameters = g_variant_ref_sink(
        g_variant_new_from_data(G_VARIANT_TYPE(type), copy, size, FALSE, g_free, copy));
    // A value inside a variant is what a message of any form gives
    GVariant* inner = g_variant_is_of_type(parameters, G_VARIANT_TYPE_VARIANT)
                          ? g_variant_get_variant(parameters)
                          : g_variant_ref(parameters);

    cef_detail::ConsoleLine line;
    if (cef_detail::ReadConsoleLine(inner, line)) {
        Expect(g_variant_is_of_type(inner, G_VARIANT_TYPE("(ussu)")),
               "only the console tuple is read");
        Expect(line.Line >= 0, "line numbers are not negative");
    }
    g_variant_unref(inner);
    g_variant_unref(parameters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAs("(ussu)", data, size);
    ReadAs("v", data, size);
    return 0;
}
