// A console line of a page as its web process sends it to the program: the message's parameters
// in GLib's serialised form, read as the "(ussu)" tuple the page extension makes and also as a
// variant of any type. A line the reader takes has a line number that is not negative; anything
// of another form is refused.
#include "FuzzSupport.h"
#include "VariantInput.h"

#include "../Platform/cef/src/wpe/ConsoleLine.h"

#include <cstdint>

using Korvanesh::Fuzz::Expect;
using Korvanesh::Fuzz::ReadVariant;

namespace {

//! Reads the bytes as a serialised value of the type
void ReadAs(const char* type, const uint8_t* data, size_t size) {
    GVariant* inner = ReadVariant(type, data, size);

    cef_detail::ConsoleLine line;
    if (cef_detail::ReadConsoleLine(inner, line)) {
        Expect(g_variant_is_of_type(inner, G_VARIANT_TYPE("(ussu)")),
               "only the console tuple is read");
        Expect(line.Line >= 0, "line numbers are not negative");
    }
    g_variant_unref(inner);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAs("(ussu)", data, size);
    ReadAs("v", data, size);
    return 0;
}
