#include "GUI/CefApplication.h"

#include "Common/Logger.h"
#include "Events/Event.h"
#include "GUI/CefLocalResourceRequest.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/LocalFilePath.h"

#include "cef/Log.h"
#include "cef/Scheme.h"
#include "cef/V8.h"

#include <SFML/Network/Packet.hpp>

#include <exception>
#include <vector>

namespace Korvanesh::GUI {
namespace {

//! The bytes of a message's binary argument as a packet
sf::Packet PacketFrom(const CefRefPtr<CefListValue>& arguments) {
    sf::Packet packet;
    if (const CefRefPtr<CefBinaryValue> binary = arguments->GetBinary(0)) {
        std::vector<unsigned char> bytes(binary->GetSize());
        binary->GetData(bytes.data(), bytes.size(), 0);
        packet.append(bytes.data(), bytes.size());
    }
    return packet;
}

} // namespace

CefApplication::CefApplication() = default;

CefApplication::~CefApplication() {
    // Page values that outlive the application keep the page API, which sends nothing more
    if (PageAPI)
        PageAPI->ForgetOwner();
}

void CefApplication::RegisterCustomExtension(std::shared_ptr<CustomExtension> extension) {
    CustomExtensions.push_back(std::move(extension));
}

void CefApplication::OnBeforeCommandLineProcessing(const CefString& processType,
                                                   CefRefPtr<CefCommandLine> commandLine) {
    if (!processType.empty())
        return;

    if (commandLine->HasSwitch("off-screen-rendering-enabled")) {
        if (!commandLine->HasSwitch("disable-extensions") &&
            !commandLine->HasSwitch("disable-pdf-extension"))
            commandLine->AppendSwitch("disable-surfaces");

        if (!commandLine->HasSwitch("enable-gpu")) {
            commandLine->AppendSwitch("disable-gpu");
            commandLine->AppendSwitch("disable-gpu-compositing");
        }
    }

    if (commandLine->HasSwitch("use-views") && !commandLine->HasSwitch("top-chrome-md"))
        commandLine->AppendSwitchWithValue("top-chrome-md", "non-material");

    if (!commandLine->HasSwitch("cache-path") &&
        !commandLine->HasSwitch("disable-gpu-shader-disk-cache"))
        commandLine->AppendSwitch("disable-gpu-shader-disk-cache");
}

void CefApplication::OnContextInitialized() {
    CefRegisterSchemeHandlerFactory("http", std::string(LOCAL_HOST_NAME),
                                    new CefLocalResourceRequestHandlerFactory());
}

void CefApplication::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    extraInfo->SetInt(0, static_cast<int>(CustomExtensions.size()));

    for (size_t k = 0; k < CustomExtensions.size(); ++k) {
        const CustomExtension& extension = *CustomExtensions[k];
        extraInfo->SetString(1 + 3 * k, extension.ExtName);
        extraInfo->SetString(2 + 3 * k, extension.Contents);
        extraInfo->SetBool(3 + 3 * k, extension.HandlerFactory != nullptr);

        if (k > 0) {
            Logger::Log().Warning("CefApplication: loading multiple extensions, performance might "
                                  "be worse than with one large extension");
        }
        Logger::Log().Info("CefApplication: sending extension to renderer process: " +
                           extension.ExtName);
    }
}

void CefApplication::OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    CefMessageRouterConfig config;
    config.js_query_function = "cefQuery";
    config.js_cancel_function = "cefQueryCancel";
    RendererRouter = CefMessageRouterRendererSide::Create(config);

    std::vector<std::shared_ptr<CustomExtension>> received;

    const int count = extraInfo->GetType(0) == VTYPE_INT ? extraInfo->GetInt(0) : 0;
    for (int k = 0; k < count; ++k) {
        const size_t first = 1 + 3 * static_cast<size_t>(k);
        if (extraInfo->GetType(first) != VTYPE_STRING ||
            extraInfo->GetType(first + 1) != VTYPE_STRING ||
            extraInfo->GetType(first + 2) != VTYPE_BOOL) {
            CefLog(LOGSEVERITY_ERROR, "CefApplication: the extension list ends after " +
                                          std::to_string(k) + " of " + std::to_string(count) +
                                          " extensions");
            break;
        }

        const std::string name = extraInfo->GetString(first).ToString();
        CustomExtension::HandlerFactoryFunction factory = nullptr;
        if (extraInfo->GetBool(first + 2)) {
            const auto registered = GlobalCEFHandler::FindCustomExtension(name);
            if (registered && registered->HandlerFactory) {
                factory = registered->HandlerFactory;
            } else {
                CefLog(LOGSEVERITY_ERROR, "Handler ptr read fail");
            }
        }

        received.push_back(std::make_shared<CustomExtension>(
            name, extraInfo->GetString(first + 1).ToString(), factory, nullptr));
    }

    CustomExtensions = std::move(received);
}

void CefApplication::OnWebKitInitialized() {
    // The script engine starts once per render process
    if (!PageAPI) {
        PageAPI = new JSNativeCoreAPI(this);
        CefRegisterExtension(JSNativeCoreAPI::EXTENSION_NAME, JSNativeCoreAPI::SOURCE, PageAPI);
    }

    for (const auto& extension : CustomExtensions) {
        CefRefPtr<CefV8Handler> handler =
            extension->HandlerFactory ? extension->HandlerFactory(this) : nullptr;
        CefRegisterExtension(extension->ExtName, extension->Contents, handler);
    }
    CustomExtensions.clear();
}

void CefApplication::SendCustomExtensionMessage(const CefRefPtr<CefProcessMessage>& message) {
    if (!RememberedBrowser) {
        CefLog(LOGSEVERITY_ERROR,
               "CefApplication: no browser to send the page's message through: " +
                   message->GetName().ToString());
        return;
    }
    RememberedBrowser->GetMainFrame()->SendProcessMessage(PID_BROWSER, message);
}

void CefApplication::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
    RememberedBrowser = browser;
}

void CefApplication::OnBrowserDestroyed(CefRefPtr<CefBrowser>) {
    RememberedBrowser = nullptr;
}

void CefApplication::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context) {
    if (RendererRouter)
        RendererRouter->OnContextCreated(browser, frame, context);
}

void CefApplication::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Context> context) {
    if (RendererRouter)
        RendererRouter->OnContextReleased(browser, frame, context);
    if (PageAPI)
        PageAPI->ClearContextValues(context);
}

bool CefApplication::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                              CefRefPtr<CefProcessMessage> message) {
    if (RendererRouter &&
        RendererRouter->OnProcessMessageReceived(browser, frame, sourceProcess, message))
        return true;
    if (!PageAPI)
        return false;

    const CefString name = message->GetName();
    if (name == CefString("OnEvent") || name == CefString("OnGeneric")) {
        sf::Packet packet = PacketFrom(message->GetArgumentList());
        try {
            if (name == CefString("OnEvent")) {
                PageAPI->HandleEvent(Event(packet));
            } else {
                GenericEvent event(packet);
                PageAPI->HandleGenericEvent(event);
            }
        } catch (const std::exception& error) {
            CefLog(LOGSEVERITY_ERROR, "CefApplication: the engine's " + name.ToString() +
                                          " message holds no event: " + error.what());
        }
        return true;
    }

    return PageAPI->HandleProcessMessage(message);
}

CefRefPtr<JSNativeCoreAPI> CefApplication::GetPageAPI() const {
    return PageAPI;
}

} // namespace Korvanesh::GUI

extern "C" __attribute__((visibility("default"))) CefApp* cef_render_application_create() {
    CefApp* application = new Korvanesh::GUI::CefApplication();
    application->AddRef();
    return application;
}
