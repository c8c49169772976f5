/*
 * Makes process messages with a fresh argument list, or copies one along with its arguments.
 */
#include "cef/ProcessMessage.h"

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
    return new CefProcessMessage(name, CefListValue::Create());
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const {
    return new CefProcessMessage(Name, Arguments->Copy());
}
