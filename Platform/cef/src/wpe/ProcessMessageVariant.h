#pragma once
// Process messages as they cross between the program's process and a page's web process: the
// message's name and its argument list as a GVariant
#include "cef/ProcessMessage.h"

typedef struct _GVariant GVariant;

namespace cef_detail {

//! The name of the engine's messages that carry process messages
constexpr const char* PROCESS_MESSAGE_NAME = "process-message";

//! The list as a new floating "av" variant, its entries as in ProcessMessageToVariant
GVariant* ListToVariant(const CefRefPtr<CefListValue>& list);
//! Appends the entries of an "av" variant as ListToVariant makes it to the list
//! \returns false for a variant of another form, also in a nested value
bool ReadListVariant(GVariant* variant, const CefRefPtr<CefListValue>& list);

//! The message as a new floating "(sav)" variant: each argument a variant of a bool ("b"), an int
//! ("i"), a double ("d"), a text ("s"), bytes ("ay"), a dictionary ("a{sv}") or a list ("av") of
//! the same, or "()" for null
GVariant* ProcessMessageToVariant(const CefRefPtr<CefProcessMessage>& message);

//! The message of a variant as ProcessMessageToVariant makes it; null for a variant of another
//! form, also in a nested value, or one nested deeper than a page's message may be
CefRefPtr<CefProcessMessage> ProcessMessageFromVariant(GVariant* variant);

} // namespace cef_detail
