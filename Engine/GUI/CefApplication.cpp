/*
 * Hands script extensions from the browser process to the render processes, and passes messages
 * between pages and the engine there. The browser process writes its registered extensions into a
 * flat list, and OnRenderThreadCreated reads the same layout back in the render process, turning
 * each factory's module and offset into an address again. OnWebKitInitialized then registers them
 * with the script engine, after the page API. From then on an arriving message is offered to the
 * query router first and to the page API second, while the page's own messages leave through the
 * remembered browser.
 */
#include "GUI/CefApplication.h"

#include "Common/Logger.h"
#include "Events/Event.h"
#include "GUI/CefLocalResourceRequest.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageMessages.h"

#include "cef/Log.h"
#include "cef/Scheme.h"
#include "cef/V8.h"

#include <SFML/Network/Packet.hpp>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

namespace Korvanesh::GUI {
namespace {

//! The bytes of a message's binary argument as a packet
sf::Packet PacketFrom(const CefRefPtr<CefListValue>& arguments) {
    sf::Packet packet;
    // Without a binary argument the packet stays empty.
    if (const CefRefPtr<CefBinaryValue> binary = arguments->GetBinary(0)) {
        std::vector<unsigned char> bytes(binary->GetSize());
        binary->GetData(bytes.data(), bytes.size(), 0);
        packet.append(bytes.data(), bytes.size());
    }
    return packet;
}

//! A loaded module: its name as the loader has it and the address its addresses are relative to
struct LoadedModule {
    std::string Path;
    uintptr_t Base = 0;
};

//! The path of a loaded module's file; the program's own is named by the system
std::string ModuleFile(const char* name) {
    // The loader lists the main program under an empty name, so its path has to come from /proc;
    // if that fails the result is empty.
    if (name && *name)
        return name;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

//! The loaded module that holds the address, if one does
std::optional<LoadedModule> ModuleHolding(uintptr_t address) {
    // The loader takes a plain function and one data pointer, so the lambda can capture nothing;
    // the question and its answer travel in this struct.
    struct Search {
        uintptr_t Address;
        std::optional<LoadedModule> Found;
    } search{address, std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                // Segment addresses are relative to the module's base: with base 0x7000, p_vaddr
                // 0x1000 and p_memsz 0x500, the segment covers 0x8000 up to but not including
                // 0x8500.
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && wanted->Address >= start &&
                    wanted->Address < start + segment.p_memsz) {
                    wanted->Found = LoadedModule{ModuleFile(info->dlpi_name), info->dlpi_addr};
                    // A nonzero result ends the walk over the modules.
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.Found;
}

//! The base of the module of the file when it is loaded already
std::optional<uintptr_t> LoadedBase(const std::string& path) {
    struct Search {
        const std::string& Path;
        std::optional<uintptr_t> Found;
    } search{path, std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            std::error_code error;
            // Compares the files themselves, not the spelling of their paths, so a symbolic link
            // or a relative name still matches. An entry without a real file sets the error and
            // counts as different instead of throwing through the loader's C code.
            if (!std::filesystem::equivalent(ModuleFile(info->dlpi_name), wanted->Path, error))
                return 0;
            wanted->Found = info->dlpi_addr;
            return 1;
        },
        &search);
    return search.Found;
}

//! Where the factory lies, for a render process, which has the factory's module at an address
//! of its own: its offset in its module (8 bytes), then the module's path; all zero and no path
//! for no factory
CefRefPtr<CefBinaryValue> FactoryPlace(CustomExtension::HandlerFactoryFunction factory) {
    const auto address = reinterpret_cast<uintptr_t>(factory);
    const std::optional<LoadedModule> module =
        factory ? ModuleHolding(address) : std::optional<LoadedModule>();
    // A factory at 0x7f0000001234 in a module based at 0x7f0000000000 gives 0x1234. An address
    // that no module holds is written like no factory at all.
    const uint64_t offset = module ? address - module->Base : 0;
    // The offset goes in the machine's own byte order, which FactoryAt can copy straight back
    // because both processes run on the same machine.
    std::string place(reinterpret_cast<const char*>(&offset), sizeof(offset));
    if (module)
        place += module->Path;
    return CefBinaryValue::Create(place.data(), place.size());
}

//! The factory at the place, its module loaded when it is not yet. Null for no factory, and
//! with the failure said for a place that names none.
CustomExtension::HandlerFactoryFunction FactoryAt(const CefRefPtr<CefBinaryValue>& place,
                                                  std::string& failure) {
    uint64_t offset = 0;
    if (!place || place->GetSize() < sizeof(offset)) {
        failure = "Handler ptr read fail";
        return nullptr;
    }
    std::string bytes(place->GetSize(), '\0');
    place->GetData(bytes.data(), bytes.size(), 0);
    std::memcpy(&offset, bytes.data(), sizeof(offset));
    const std::string path = bytes.substr(sizeof(offset));
    if (path.empty()) {
        // Offset zero without a path is what FactoryPlace writes for no factory, so null is
        // returned with the failure left empty. An offset without a path is malformed.
        if (offset != 0)
            failure = "Handler ptr read fail";
        return nullptr;
    }

    // Looked up before loading, which also covers a factory in the main program. The optional
    // tells "not loaded" from a base of 0, which a program linked at a fixed address has.
    std::optional<uintptr_t> base = LoadedBase(path);
    if (!base) {
        // Kept for the process's life, as its handlers are
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        link_map* map = nullptr;
        if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) {
            // The loader's error text can be null, in which case the path is reported instead.
            const char* error = dlerror();
            failure = "Handler ptr read fail: the extension's module cannot be loaded here: " +
                      std::string(error ? error : path);
            return nullptr;
        }
        // The same kind of base that LoadedBase finds, so the offset is added alike on both
        // routes.
        base = map->l_addr;
    }
    // The factory's address in this process: where its module was loaded, and its place there
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<CustomExtension::HandlerFactoryFunction>(*base + offset);
}

} // namespace

CefApplication::CefApplication() = default;

CefApplication::~CefApplication() {
    // Page values that outlive the application keep the page API, which sends nothing more
    if (PageAPI)
        PageAPI->ForgetOwner();
}

// The extension must not be null. It reaches the render processes whose extension list is filled
// after this call, so register before the first browser is created.
void CefApplication::RegisterCustomExtension(std::shared_ptr<CustomExtension> extension) {
    CustomExtensions.push_back(std::move(extension));
}

void CefApplication::OnBeforeCommandLineProcessing(const CefString& processType,
                                                   CefRefPtr<CefCommandLine> commandLine) {
    // The browser process has an empty type; the command lines of child processes are left as they
    // are.
    if (!processType.empty())
        return;

    // The defaults below are added around switches already given, so an explicit choice on the
    // command line wins.
    if (commandLine->HasSwitch("off-screen-rendering-enabled")) {
        if (!commandLine->HasSwitch("disable-extensions") &&
            !commandLine->HasSwitch("disable-pdf-extension"))
            commandLine->AppendSwitch("disable-surfaces");

        // Off-screen rendering runs without the GPU unless it is asked for.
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
    // Requests to this one host name are answered by the local factory; other http hosts keep
    // their usual handling.
    CefRegisterSchemeHandlerFactory("http", std::string(LOCAL_HOST_NAME),
                                    new CefLocalResourceRequestHandlerFactory());
}

void CefApplication::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extraInfo) {
    // Slot 0 holds the count and extension k fills slots 1 + 3k to 3 + 3k: the first takes 1 to 3,
    // the second 4 to 6. OnRenderThreadCreated depends on this layout, so change both together.
    extraInfo->SetInt(0, static_cast<int>(CustomExtensions.size()));

    for (size_t k = 0; k < CustomExtensions.size(); ++k) {
        const CustomExtension& extension = *CustomExtensions[k];
        extraInfo->SetString(1 + 3 * k, extension.ExtName);
        extraInfo->SetString(2 + 3 * k, extension.Contents);
        extraInfo->SetBinary(3 + 3 * k, FactoryPlace(extension.HandlerFactory));

        // Logged for each extension after the first, so three extensions give two warnings.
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
    // The browser side of the router must be configured with the same two names, or queries from
    // pages are not matched.
    config.js_query_function = PageMessages::QUERY_FUNCTION;
    config.js_cancel_function = PageMessages::QUERY_CANCEL_FUNCTION;
    RendererRouter = CefMessageRouterRendererSide::Create(config);

    std::vector<std::shared_ptr<CustomExtension>> received;

    // A first slot that is no int counts as no extensions.
    const int count = extraInfo->GetType(0) == VTYPE_INT ? extraInfo->GetInt(0) : 0;
    for (int k = 0; k < count; ++k) {
        const size_t first = 1 + 3 * static_cast<size_t>(k);
        // The types are checked before anything is read. The first incomplete triple ends the
        // reading, and the extensions before it are kept.
        if (extraInfo->GetType(first) != VTYPE_STRING ||
            extraInfo->GetType(first + 1) != VTYPE_STRING ||
            extraInfo->GetType(first + 2) != VTYPE_BINARY) {
            CefLog(LOGSEVERITY_ERROR, "CefApplication: the extension list ends after " +
                                          std::to_string(k) + " of " + std::to_string(count) +
                                          " extensions");
            break;
        }

        const std::string name = extraInfo->GetString(first).ToString();
        std::string failure;
        const CustomExtension::HandlerFactoryFunction factory =
            FactoryAt(extraInfo->GetBinary(first + 2), failure);
        // A factory that cannot be found does not drop its extension: it is still received, and
        // later registered without a native handler.
        if (!failure.empty())
            CefLog(LOGSEVERITY_ERROR, failure);

        received.push_back(std::make_shared<CustomExtension>(
            name, extraInfo->GetString(first + 1).ToString(), factory, nullptr));
    }

    CustomExtensions = std::move(received);
}

// Needs OnRenderThreadCreated to have run, since that fills the extension list with factories
// valid in this process.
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
    // With the list emptied and the page API set, a second call registers nothing again.
    CustomExtensions.clear();
}

// Needs a browser remembered by OnBrowserCreated; without one the message is logged by name and
// dropped. It goes through that browser's main frame, whichever frame it came from.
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
    // Script values belong to their context, so the page API is told while the context still
    // exists.
    if (PageAPI)
        PageAPI->ClearContextValues(context);
}

bool CefApplication::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                              CefRefPtr<CefFrame> frame, CefProcessId sourceProcess,
                                              CefRefPtr<CefProcessMessage> message) {
    // The router takes the messages that belong to its queries; true means handled, and nobody
    // else sees them.
    if (RendererRouter &&
        RendererRouter->OnProcessMessageReceived(browser, frame, sourceProcess, message))
        return true;
    if (!PageAPI)
        return false;

    const CefString name = message->GetName();
    if (name == CefString(PageMessages::ON_EVENT) || name == CefString(PageMessages::ON_GENERIC)) {
        sf::Packet packet = PacketFrom(message->GetArgumentList());
        // Building an event from the packet can throw, and an exception must not escape into the
        // browser library that called.
        try {
            if (name == CefString(PageMessages::ON_EVENT)) {
                PageAPI->HandleEvent(Event(packet));
            } else {
                GenericEvent event(packet);
                PageAPI->HandleGenericEvent(event);
            }
        } catch (const std::exception& error) {
            CefLog(LOGSEVERITY_ERROR, "CefApplication: the engine's " + name.ToString() +
                                          " message holds no event: " + error.what());
        }
        // Also true when the event could not be read: the name was recognised, so there is nobody
        // else to offer the message to.
        return true;
    }

    return PageAPI->HandleProcessMessage(message);
}

// Null until OnWebKitInitialized has run.
CefRefPtr<JSNativeCoreAPI> CefApplication::GetPageAPI() const {
    return PageAPI;
}

} // namespace Korvanesh::GUI

// Exported with C linkage so that it can be looked up by its plain name. A new object starts with
// no references, so one is added for the caller, who receives a bare pointer and owns that
// reference; without it, the first smart pointer to let go would delete the application.
extern "C" __attribute__((visibility("default"))) CefApp* cef_render_application_create() {
    CefApp* application = new Korvanesh::GUI::CefApplication();
    application->AddRef();
    return application;
}
