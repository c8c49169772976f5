/*
 * Converts process messages to GVariants and back, entry by entry. Writing and reading both
 * recurse through nested lists and dictionaries, and each value travels boxed in a variant whose
 * type tells the reader which setter to call. Writers return floating references that the
 * enclosing container takes over; readers release each child they get. A value that cannot be read
 * fails the whole conversion.
 */
#include "ProcessMessageVariant.h"

#include <glib.h>

#include <climits>

namespace cef_detail {
namespace {

bool ReadList(GVariant* variant, const CefRefPtr<CefListValue>& list, int depth);

//! Lists and dictionaries nest at most this deep
constexpr int MAX_DEPTH = 64;

GVariant* DictionaryToVariant(const CefRefPtr<CefDictionaryValue>& dictionary);

// Serves lists, keyed by index, and dictionaries, keyed by text, because their getters share
// names. The floating result is owned by nobody until a builder takes it.
template <class Container, class Key>
GVariant* EntryToVariant(const CefRefPtr<Container>& container, const Key& key) {
    switch (container->GetType(key)) {
    case VTYPE_BOOL:
        return g_variant_new_boolean(container->GetBool(key));
    case VTYPE_INT:
        return g_variant_new_int32(container->GetInt(key));
    case VTYPE_DOUBLE:
        return g_variant_new_double(container->GetDouble(key));
    case VTYPE_STRING:
        return g_variant_new_string(container->GetString(key).ToString().c_str());
    case VTYPE_BINARY: {
        const CefRefPtr<CefBinaryValue> binary = container->GetBinary(key);
        std::string bytes(binary->GetSize(), '\0');
        binary->GetData(bytes.data(), bytes.size(), 0);
        // GLib copies the bytes, so the local buffer may go when this returns.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    }
    case VTYPE_DICTIONARY:
        return DictionaryToVariant(container->GetDictionary(key));
    case VTYPE_LIST:
        return ListToVariant(container->GetList(key));
    default:
        // The empty tuple stands for null, and a value of a type not handled above is written as
        // null too.
        return g_variant_new_tuple(nullptr, 0);
    }
}

GVariant* DictionaryToVariant(const CefRefPtr<CefDictionaryValue>& dictionary) {
    GVariantBuilder builder;
    // With the type given up front, a dictionary without keys still ends as a valid empty "a{sv}",
    // which the reader can tell from an empty list.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    for (const CefString& key : keys)
        g_variant_builder_add(&builder, "{sv}", key.ToString().c_str(),
                              EntryToVariant(dictionary, key));
    return g_variant_builder_end(&builder);
}

bool ReadDictionary(GVariant* variant, const CefRefPtr<CefDictionaryValue>& dictionary, int depth);

//! Sets the entry from the variant's value
//! \returns false for a value of another form
template <class Container, class Key>
bool ReadEntry(GVariant* boxed, const CefRefPtr<Container>& container, const Key& key, int depth) {
    // This is a new reference, so every branch has to reach the unref at the end instead of
    // returning early.
    GVariant* value = g_variant_get_variant(boxed);
    bool read = true;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        container->SetBool(key, g_variant_get_boolean(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
        container->SetInt(key, g_variant_get_int32(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        container->SetDouble(key, g_variant_get_double(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        container->SetString(key, g_variant_get_string(value, nullptr));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(value, &size, 1);
        container->SetBinary(key, CefBinaryValue::Create(bytes, size));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("a{sv}"))) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        // The nested container goes one level deeper and is set even if reading it failed; the
        // false result tells the callers to give up on the whole.
        read = ReadDictionary(value, dictionary, depth + 1);
        container->SetDictionary(key, dictionary);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("av"))) {
        CefRefPtr<CefListValue> list = CefListValue::Create();
        read = ReadList(value, list, depth + 1);
        container->SetList(key, list);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UNIT)) {
        container->SetNull(key);
    } else {
        // Types that the writer does not make end here, for example a 64-bit integer ("x").
        read = false;
    }
    g_variant_unref(value);
    return read;
}

bool ReadList(GVariant* variant, const CefRefPtr<CefListValue>& list, int depth) {
    // The outermost list has depth 0, so a container at depth 64 is still read and one at 65
    // fails. Checking before the children are touched bounds the recursion, whatever the variant
    // holds.
    if (depth > MAX_DEPTH)
        return false;
    const gsize count = g_variant_n_children(variant);
    for (gsize index = 0; index < count; ++index) {
        GVariant* boxed = g_variant_get_child_value(variant, index);
        const bool read = ReadEntry(boxed, list, static_cast<size_t>(index), depth);
        // Released before the result is looked at, so that a failure leaks nothing.
        g_variant_unref(boxed);
        if (!read)
            return false;
    }
    return true;
}

bool ReadDictionary(GVariant* variant, const CefRefPtr<CefDictionaryValue>& dictionary, int depth) {
    if (depth > MAX_DEPTH)
        return false;
    const gsize count = g_variant_n_children(variant);
    for (gsize index = 0; index < count; ++index) {
        GVariant* entry = g_variant_get_child_value(variant, index);
        GVariant* key = g_variant_get_child_value(entry, 0);
        GVariant* boxed = g_variant_get_child_value(entry, 1);
        // The text belongs to the key variant, which therefore stays referenced until the entry
        // has been read.
        const bool read =
            ReadEntry(boxed, dictionary, CefString(g_variant_get_string(key, nullptr)), depth);
        g_variant_unref(boxed);
        g_variant_unref(key);
        g_variant_unref(entry);
        if (!read)
            return false;
    }
    return true;
}

} // namespace

GVariant* ListToVariant(const CefRefPtr<CefListValue>& list) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
    // Entries are added in index order, which is how the reader gets their positions back: the
    // list (true, 5) becomes [<true>, <5>].
    for (size_t index = 0; index < list->GetSize(); ++index)
        g_variant_builder_add(&builder, "v", EntryToVariant(list, index));
    return g_variant_builder_end(&builder);
}

// The type is checked first because the reading below takes children for boxed values. After
// false, the list may keep the entries read before the failing one, so its content is not to be
// used.
bool ReadListVariant(GVariant* variant, const CefRefPtr<CefListValue>& list) {
    return variant && g_variant_is_of_type(variant, G_VARIANT_TYPE("av")) &&
           ReadList(variant, list, 0);
}

GVariant* ProcessMessageToVariant(const CefRefPtr<CefProcessMessage>& message) {
    // The "@" puts the finished "av" in as it is and takes over its floating reference, so there
    // is nothing to release here.
    return g_variant_new("(s@av)", message->GetName().ToString().c_str(),
                         ListToVariant(message->GetArgumentList()));
}

CefRefPtr<CefProcessMessage> ProcessMessageFromVariant(GVariant* variant) {
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(sav)")))
        return nullptr;
    GVariant* name = g_variant_get_child_value(variant, 0);
    GVariant* arguments = g_variant_get_child_value(variant, 1);
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(g_variant_get_string(name, nullptr));
    // Fills the message's own argument list in place, starting at depth 0.
    const bool read = ReadList(arguments, message->GetArgumentList(), 0);
    g_variant_unref(arguments);
    g_variant_unref(name);
    // A message read only in part is dropped whole, so callers never see one with arguments cut
    // off.
    return read ? message : nullptr;
}

} // namespace cef_detail
