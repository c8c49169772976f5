#pragma once
// Input read as GLib's serialised values, the form in which a page's web process sends its
// messages to the program
#include <glib.h>

#include <cstdint>
#include <cstring>

namespace Korvanesh::Fuzz {

//! The bytes read as a serialised value of the type; a value inside a variant comes out of it, as
//! a message of any form gives it. The caller lets the result go with g_variant_unref.
inline GVariant* ReadVariant(const char* type, const uint8_t* data, size_t size) {
    // GLib reads serialised values in place and wants them aligned, so they get a copy
    void* copy = g_malloc(size == 0 ? 1 : size);
    if (size != 0)
        std::memcpy(copy, data, size);
    GVariant* value = g_variant_ref_sink(
        g_variant_new_from_data(G_VARIANT_TYPE(type), copy, size, FALSE, g_free, copy));
    GVariant* inner = g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)
                          ? g_variant_get_variant(value)
                          : g_variant_ref(value);
    g_variant_unref(value);
    return inner;
}

} // namespace Korvanesh::Fuzz
