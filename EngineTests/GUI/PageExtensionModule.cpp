// An application's page extension in a module of its own, as an application ships one for its
// pages: the page's web process loads the module to make the extension's natives
#include "GUI/GlobalCEFHandler.h"

#include "cef/V8.h"

namespace {

//! "Echo" answers with its one text argument after "echo: "
class EchoHandler : public CefV8Handler {
public:
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
        if (name.ToString() != "Echo")
            return false;
        if (arguments.size() != 1 || !arguments[0]->IsString()) {
            exception = "Echo takes one text";
            return true;
        }
        retval = CefV8Value::CreateString("echo: " + arguments[0]->GetStringValue().ToString());
        return true;
    }
};

CefRefPtr<CefV8Handler> MakeEchoHandler(Korvanesh::GUI::CefApplication*) {
    return new EchoHandler();
}

} // namespace

//! The extension's handler factory, for the program that registers the extension
extern "C" __attribute__((visibility("default"))) void* korvanesh_test_echo_factory() {
    return reinterpret_cast<void*>(&MakeEchoHandler);
}
