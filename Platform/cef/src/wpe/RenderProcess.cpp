// The render side of the library in a page's web process: the program's render process handler,
// the registered script extensions, script contexts and process messages of each page. The page
// extension starts it when the program names the module of its application.
#include "../Library.h"
#include "ExtensionProtocol.h"
#include "ProcessMessageVariant.h"
#include "ScriptValues.h"
#include "WebEngine.h"
#include "WebProcessData.h"

#include <wpe/webkit-web-extension.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace cef_detail {
namespace {

//! The exception the last call left in the context, if any, as an error line saying what failed
void LogException(JSCContext* script, const std::string& what) {
    const std::string exception = ScriptValues::TakeException(script);
    if (!exception.empty())
        CefLog(LOGSEVERITY_ERROR, what + ": " + exception);
}

//! Navigates the frame (null: nothing) as its page's script would
void LoadInFrame(WebKitFrame* frame, const std::string& url) {
    JSCContext* script = frame ? webkit_frame_get_js_context(frame) : nullptr;
    if (!script)
        return;
    JSCValue* location = jsc_context_evaluate(script, "window.location", -1);
    JSCValue* result =
        jsc_value_object_invoke_method(location, "assign", G_TYPE_STRING, url.c_str(), G_TYPE_NONE);
    LogException(script, "Loading " + url);
    if (result)
        g_object_unref(result);
    g_object_unref(location);
    g_object_unref(script);
}

//! Runs the code in the frame's page (null: nothing); a failure is an error line of the log
void RunInFrame(WebKitFrame* frame, const std::string& code, const std::string& url,
                int startLine) {
    JSCContext* script = frame ? webkit_frame_get_js_context(frame) : nullptr;
    if (!script)
        return;
    JSCValue* result = jsc_context_evaluate_with_source_uri(script, code.c_str(), -1, url.c_str(),
                                                            static_cast<guint>(startLine));
    LogException(script,
                 "Script run in the page failed (" + url + ":" + std::to_string(startLine) + ")");
    if (result)
        g_object_unref(result);
    g_object_unref(script);
}

//! Sends the message to the page's browser in the program, as far as the page's budget lets
void SendToProgram(WebKitWebPage* page, const CefRefPtr<CefProcessMessage>& message);

//! A page of this process as a browser with its main frame. Its identifier is the one its
//! browser has in the program's process.
class RenderBrowser : public CefBrowser, public CefFrame {
public:
    explicit RenderBrowser(WebKitWebPage* page)
        : Page(page), Identifier(static_cast<int>(webkit_web_page_get_id(page))) {}

    // CefBrowser
    int GetIdentifier() override { return Identifier; }
    //! The host is in the program's process
    CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
    CefRefPtr<CefFrame> GetMainFrame() override { return this; }
    bool IsSame(CefRefPtr<CefBrowser> that) override {
        return that && that->GetIdentifier() == Identifier;
    }

    // CefFrame
    bool IsMain() override { return true; }
    //! The program's URL of the page, as the browser process has it
    CefString GetURL() override {
        const char* url = Page ? webkit_web_page_get_uri(Page) : nullptr;
        return url ? CefString(WebEngine::FromPageURL(url)) : CefString();
    }
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }

    void LoadURL(const CefString& url) override { LoadInFrame(_MainFrame(), url.ToString()); }

    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                           int startLine) override {
        RunInFrame(_MainFrame(), code.ToString(), scriptUrl.ToString(), startLine);
    }

    void SendProcessMessage(CefProcessId targetProcess,
                            CefRefPtr<CefProcessMessage> message) override {
        if (!message || !Page)
            return;
        if (targetProcess != PID_BROWSER) {
            CefLog(LOGSEVERITY_ERROR, "A render process sends messages only to the browser "
                                      "process: " +
                                          message->GetName().ToString() + " was dropped");
            return;
        }
        SendToProgram(Page, message);
    }

    //! The page is gone; nothing reaches it from now on
    void Forget() { Page = nullptr; }

private:
    WebKitFrame* _MainFrame() { return Page ? webkit_web_page_get_main_frame(Page) : nullptr; }

    WebKitWebPage* Page;
    const int Identifier;
};

//! A frame inside a page. Its messages go through its page, as the browser process knows only
//! pages.
class RenderFrame : public CefFrame {
public:
    RenderFrame(WebKitFrame* frame, CefRefPtr<RenderBrowser> browser)
        : Frame(frame), Browser(std::move(browser)) {}

    bool IsMain() override { return false; }
    CefString GetURL() override {
        const char* url = Frame ? webkit_frame_get_uri(Frame) : nullptr;
        return url ? CefString(WebEngine::FromPageURL(url)) : CefString();
    }
    CefRefPtr<CefBrowser> GetBrowser() override { return Browser; }
    void LoadURL(const CefString& url) override { LoadInFrame(Frame, url.ToString()); }
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl,
                           int startLine) override {
        RunInFrame(Frame, code.ToString(), scriptUrl.ToString(), startLine);
    }
    void SendProcessMessage(CefProcessId targetProcess,
                            CefRefPtr<CefProcessMessage> message) override {
        Browser->SendProcessMessage(targetProcess, std::move(message));
    }

    //! The frame is gone; nothing reaches it from now on
    void Forget() { Frame = nullptr; }

private:
    WebKitFrame* Frame;
    const CefRefPtr<RenderBrowser> Browser;
};

//! The current script context of a frame, with the engine's script context it holds
struct FrameContext {
    CefRefPtr<CefFrame> Frame;
    CefRefPtr<CefV8Context> Context;
    JSCContext* Script = nullptr;
};

//! What the process keeps of a page
struct PageState {
    CefRefPtr<RenderBrowser> Browser;
    FrameContext Main;
    //! The frames inside the page that have had a context, until they go
    std::map<WebKitFrame*, FrameContext> SubFrames;
};

struct ProcessState {
    CefRefPtr<CefRenderProcessHandler> Handler;
    std::map<WebKitWebPage*, PageState> Pages;
    //! The page extension's way to the program, through each page's budget
    PageMessageSender Send = nullptr;
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

void SendToProgram(WebKitWebPage* page, const CefRefPtr<CefProcessMessage>& message) {
    State().Send(page, PROCESS_MESSAGE_NAME, ProcessMessageToVariant(message));
}

//! The declarations "native function NAME(PARAMETERS);" of the source, each made a variable
//! that takes the native function from the object of the name; the names in order
std::string BindNatives(const std::string& source, const std::string& natives,
                        std::vector<std::string>& names) {
    static constexpr std::string_view DECLARATION = "native function";
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isName = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    };

    std::string result;
    size_t copied = 0;
    for (size_t at = source.find(DECLARATION); at != std::string::npos;
         at = source.find(DECLARATION, at + 1)) {
        if (at > 0 && isName(source[at - 1]))
            continue;
        size_t cursor = at + DECLARATION.size();
        if (cursor >= source.size() || !isSpace(source[cursor]))
            continue;
        while (cursor < source.size() && isSpace(source[cursor]))
            ++cursor;
        const size_t nameStart = cursor;
        while (cursor < source.size() && isName(source[cursor]))
            ++cursor;
        const std::string name = source.substr(nameStart, cursor - nameStart);
        while (cursor < source.size() && isSpace(source[cursor]))
            ++cursor;
        if (name.empty() || (name[0] >= '0' && name[0] <= '9') || cursor >= source.size() ||
            source[cursor] != '(')
            continue;
        const size_t close = source.find(')', cursor);
        if (close == std::string::npos)
            continue;
        cursor = close + 1;
        while (cursor < source.size() && isSpace(source[cursor]))
            ++cursor;
        if (cursor >= source.size() || source[cursor] != ';')
            continue;

        result.append(source, copied, at - copied);
        result += "var " + name + " = " + natives + "." + name + ";";
        copied = cursor + 1;
        names.push_back(name);
    }
    result.append(source, copied, std::string::npos);
    return result;
}

//! The source run in a block that keeps the natives in a constant of the name, so that its
//! declarations find them also in functions that run later, and no page script reaches them. Its
//! top-level var and function declarations stay global; a leading "use strict" stays its own.
std::string InNativesBlock(const std::string& source, const std::string& natives) {
    std::string directive;
    std::string body = source;
    const size_t start = source.find_first_not_of(" \t\r\n");
    for (const char* strict : {"\"use strict\"", "'use strict'"}) {
        if (start != std::string::npos && source.compare(start, std::strlen(strict), strict) == 0) {
            directive.assign(strict).append(";\n");
            body = source.substr(start + std::strlen(strict));
        }
    }
    return directive + "{ const " + natives + " = globalThis." + natives + ";\n" + body + "\n}";
}

//! Runs the extension's source in the script context, its natives bound to its handler. They
//! are handed over in a property of the global object that goes before any page script runs.
void RunExtension(JSCContext* script, const CefStandIn::RegisteredExtension& extension) {
    const std::string natives =
        "__natives_" + std::to_string(g_random_int()) + std::to_string(g_random_int());
    std::vector<std::string> names;
    const std::string source = InNativesBlock(BindNatives(extension.Code, natives, names), natives);

    JSCValue* holder = jsc_value_new_object(script, nullptr, nullptr);
    for (const std::string& name : names) {
        JSCValue* function = ScriptValues::MakeNative(script, name, extension.Handler);
        jsc_value_object_set_property(holder, name.c_str(), function);
        g_object_unref(function);
    }
    JSCValue* global = jsc_context_get_global_object(script);
    jsc_value_object_define_property_data(global, natives.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          holder);

    JSCValue* result = jsc_context_evaluate_with_source_uri(
        script, source.c_str(), -1, ("extension:" + extension.Name).c_str(), 1);
    const std::string exception = ScriptValues::TakeException(script);
    if (!exception.empty())
        CefLog(LOGSEVERITY_ERROR,
               "The script extension " + extension.Name + " failed: " + exception);
    jsc_value_object_delete_property(global, natives.c_str());

    if (result)
        g_object_unref(result);
    g_object_unref(global);
    g_object_unref(holder);
}

//! The frame's current context goes, if it has one
void ReleaseContext(PageState& page, FrameContext& frame) {
    if (!frame.Context)
        return;
    const CefRefPtr<CefV8Context> context = std::move(frame.Context);
    frame.Context = nullptr;
    if (State().Handler)
        State().Handler->OnContextReleased(page.Browser, frame.Frame, context);
    ScriptValues::ReleaseContext(context);
    g_object_unref(frame.Script);
    frame.Script = nullptr;
}

//! A frame inside a page is gone, with its context
void OnFrameGone(gpointer, GObject* gone) {
    auto* frame = reinterpret_cast<WebKitFrame*>(gone);
    for (auto& [webPage, page] : State().Pages) {
        const auto found = page.SubFrames.find(frame);
        if (found == page.SubFrames.end())
            continue;
        FrameContext context = std::move(found->second);
        page.SubFrames.erase(found);
        ReleaseContext(page, context);
        static_cast<RenderFrame*>(context.Frame.get())->Forget();
        return;
    }
}

//! The frame's context as the page holds it; a frame inside the page is taken in
FrameContext& ContextOf(PageState& page, WebKitFrame* frame) {
    if (webkit_frame_is_main_frame(frame))
        return page.Main;
    const auto found = page.SubFrames.find(frame);
    if (found != page.SubFrames.end())
        return found->second;
    FrameContext& made = page.SubFrames[frame];
    made.Frame = new RenderFrame(frame, page.Browser);
    g_object_weak_ref(G_OBJECT(frame), &OnFrameGone, nullptr);
    return made;
}

//! Each load of a frame, the page's or one inside it, gets a new context with the extensions
void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* webPage, WebKitFrame* frame,
                           gpointer) {
    const auto found = State().Pages.find(webPage);
    if (found == State().Pages.end())
        return;
    PageState& page = found->second;
    FrameContext& context = ContextOf(page, frame);
    ReleaseContext(page, context);

    context.Script = webkit_frame_get_js_context_for_script_world(frame, world);
    context.Context = ScriptValues::MakeContext(page.Browser, context.Frame, context.Script);
    for (const CefStandIn::RegisteredExtension& extension : Library::Get().GetExtensions())
        RunExtension(context.Script, extension);
    if (State().Handler)
        State().Handler->OnContextCreated(page.Browser, context.Frame, context.Context);
}

gboolean OnPageMessage(WebKitWebPage* webPage, WebKitUserMessage* message, gpointer) {
    if (std::string_view(webkit_user_message_get_name(message)) != PROCESS_MESSAGE_NAME)
        return FALSE;
    const auto found = State().Pages.find(webPage);
    const CefRefPtr<CefProcessMessage> received =
        ProcessMessageFromVariant(webkit_user_message_get_parameters(message));
    if (found == State().Pages.end() || !received || !State().Handler)
        return TRUE;
    const CefRefPtr<RenderBrowser> browser = found->second.Browser;
    if (!State().Handler->OnProcessMessageReceived(browser, browser, PID_BROWSER, received)) {
        CefLog(LOGSEVERITY_WARNING,
               "The render process took no message " + received->GetName().ToString());
    }
    return TRUE;
}

void OnPageGone(gpointer, GObject* gone) {
    const auto found = State().Pages.find(reinterpret_cast<WebKitWebPage*>(gone));
    if (found == State().Pages.end())
        return;
    PageState page = std::move(found->second);
    State().Pages.erase(found);
    for (auto& [frame, context] : page.SubFrames) {
        ReleaseContext(page, context);
        static_cast<RenderFrame*>(context.Frame.get())->Forget();
    }
    ReleaseContext(page, page.Main);
    page.Browser->Forget();
    if (State().Handler)
        State().Handler->OnBrowserDestroyed(page.Browser);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* webPage, gpointer) {
    PageState& page = State().Pages[webPage];
    page.Browser = new RenderBrowser(webPage);
    page.Main.Frame = page.Browser;
    g_signal_connect(webPage, "user-message-received", G_CALLBACK(&OnPageMessage), nullptr);
    g_object_weak_ref(G_OBJECT(webPage), &OnPageGone, nullptr);
    if (State().Handler)
        State().Handler->OnBrowserCreated(page.Browser);
}

//! The program's application, made by the entry its module exports; null when it has none
CefRefPtr<CefApp> MakeApplication(const std::string& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        CefLog(LOGSEVERITY_ERROR,
               "The render process cannot load the program's module: " + std::string(dlerror()));
        return nullptr;
    }
    const auto create = reinterpret_cast<CefApp* (*)()>(dlsym(handle, RENDER_APPLICATION_ENTRY));
    if (!create) {
        CefLog(LOGSEVERITY_ERROR, "The program's module makes no render application: " + module);
        return nullptr;
    }
    // The entry hands over the reference it made
    CefApp* made = create();
    CefRefPtr<CefApp> application(made);
    made->Release();
    return application;
}

} // namespace
} // namespace cef_detail

using namespace cef_detail;

extern "C" G_MODULE_EXPORT void cef_render_process_start(WebKitWebExtension* extension,
                                                         GVariant* userData,
                                                         PageMessageSender send) {
    WebProcessData data;
    if (!send || !ReadWebProcessData(userData, data) || data.ApplicationModule.empty())
        return;
    State().Send = send;

    CefSettings settings;
    settings.log_file = data.LogFile;
    const CefRefPtr<CefApp> application = MakeApplication(data.ApplicationModule);
    Library& library = Library::Get();
    if (!application || !library.Start(CefMainArgs(), settings, application))
        return;
    library.MarkRenderProcessStarted();

    State().Handler = application->GetRenderProcessHandler();
    if (State().Handler) {
        State().Handler->OnRenderThreadCreated(data.ExtraInfo);
        State().Handler->OnWebKitInitialized();
    }

    g_signal_connect(extension, "page-created", G_CALLBACK(&OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&OnWindowObjectCleared), nullptr);
}
