#include "GUI/GlobalCEFHandler.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "GUI/CefApplication.h"
#include "GUI/JSAsync.h"
#include "GUI/LocalFilePath.h"

#include "cef/App.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

namespace Korvanesh {

CEFApplicationKeeper::CEFApplicationKeeper() = default;

CEFApplicationKeeper::~CEFApplicationKeeper() = default;

CefRefPtr<GUI::CefApplication> CEFApplicationKeeper::GetCEFApp() const {
    return CEFApp;
}

// ------------------------------------ //
namespace {

//! Ends the program when the browser's folders cannot be used, telling why in the start-failure
//! report of the working folder and on standard output
[[noreturn]] void ReportStartFailure(const std::filesystem::filesystem_error& error, int argcount,
                                     char** args) {
    const std::string text =
        std::string("Error missing file or accessing cache location: ") + error.what() + "\n";

    std::ofstream report("Korvanesh_start_failure_.txt", std::ios::trunc);
    report << text << "Args are (" << argcount << ")\n";
    for (int i = 0; i < argcount; ++i)
        report << args[i] << "\n";
    report << "\n";
    report.close();

    std::cout << text << std::flush;
    std::abort();
}

} // namespace

bool GlobalCEFHandler::CEFFirstCheckChildProcess(int argcount, char** args, int& returnvalue,
                                                 std::shared_ptr<CEFApplicationKeeper>& keeper,
                                                 const std::string& logname, void*) {
    for (int i = 0; i < argcount; ++i) {
        if (std::string_view(args[i]).find("--nogui") != std::string_view::npos) {
            CEFDisabled = true;
            std::cout << "Not using CEF because --nogui is specified" << std::endl;
            return false;
        }
    }

    keeper = std::make_shared<CEFApplicationKeeper>();
    keeper->CEFApp = new GUI::CefApplication();

    const CefMainArgs mainArgs(argcount, args);
    const int exitCode = CefExecuteProcess(mainArgs, keeper->CEFApp, nullptr);
    if (exitCode >= 0) {
        returnvalue = exitCode;
        return true;
    }

    CefSettings settings;
    settings.no_sandbox = true;
    settings.multi_threaded_message_loop = false;
    settings.external_message_pump = true;
    settings.windowless_rendering_enabled = true;
    try {
        const std::string workingFolder = std::filesystem::canonical(".").string();
        settings.locales_dir_path = std::filesystem::canonical("Data/locales").string();
        settings.log_file = workingFolder + "/" + logname + "LogCEF.txt";
        // Outside what pages may read (ResolveLocalFilePath)
        const std::string cache =
            workingFolder + "/Data/" + std::string(GUI::BROWSER_CACHE_FOLDER) + "/CEF";
        std::filesystem::create_directories(cache);
        settings.cache_path = cache;
    } catch (const std::filesystem::filesystem_error& error) {
        ReportStartFailure(error, argcount, args);
    }

    // A browser that does not start shows no pages; nothing else depends on it, so the program
    // goes on without
    AccessToThese = keeper.get();
    if (!CefInitialize(mainArgs, settings, keeper->CEFApp, nullptr)) {
        CEFStartFailed = true;
        Logger::Log().Error("GlobalCEFHandler: the browser did not start, pages cannot be shown "
                            "(the reason is in " +
                            logname + "LogCEF.txt)");
        return false;
    }

    CEFInitialized = true;
    return false;
}

void GlobalCEFHandler::CEFLastThingInProgram() {
    if (CEFInitialized)
        CefShutdown();
}

void GlobalCEFHandler::DoCEFMessageLoopWork() {
    if (CEFInitialized) {
        CefDoMessageLoopWork();
    } else if (!CEFDisabled && !CEFStartFailed) {
        Logger::Log().Error("DoCEFMessageLoopWork called before CEF is initialized");
    }
}

CEFApplicationKeeper* GlobalCEFHandler::GetCEFObjects() {
    return AccessToThese;
}

void GlobalCEFHandler::RegisterCustomExtension(std::shared_ptr<GUI::CustomExtension> extension) {
    if (!extension)
        throw InvalidArgument("GlobalCEFHandler: RegisterCustomExtension: no extension given");
    if (!AccessToThese)
        throw InvalidState(
            "GlobalCEFHandler: RegisterCustomExtension: the browser has not been started");

    CustomExtensions.push_back(extension);
    AccessToThese->CEFApp->RegisterCustomExtension(std::move(extension));
}

bool GlobalCEFHandler::HandleCustomExtensionProcessMessage(CefRefPtr<CefBrowser> browser,
                                                           CefProcessId sourceprocess,
                                                           CefRefPtr<CefProcessMessage> message) {
    for (const auto& extension : CustomExtensions) {
        if (extension->MessageHandler &&
            extension->MessageHandler->HandleProcessMessage(browser, sourceprocess, message))
            return true;
    }
    return false;
}

void GlobalCEFHandler::RegisterCustomJavaScriptQueryHandler(
    std::shared_ptr<GUI::JSAsyncCustom> handler) {
    if (!handler)
        throw InvalidArgument(
            "GlobalCEFHandler: RegisterCustomJavaScriptQueryHandler: no handler given");

    std::lock_guard<std::mutex> guard(JSHandlerMutex);
    CustomJSHandlers.push_back(handler);
    for (GUI::KorvaneshJavaScriptAsync* router : JSAsyncRouters) {
        Lock routerGuard(router->Mutex);
        router->RegisterNewCustom(routerGuard, handler);
    }
}

void GlobalCEFHandler::UnRegisterCustomJavaScriptQueryHandler(GUI::JSAsyncCustom* handler) {
    if (!handler)
        throw InvalidArgument(
            "GlobalCEFHandler: UnRegisterCustomJavaScriptQueryHandler: no handler given");

    std::lock_guard<std::mutex> guard(JSHandlerMutex);
    for (GUI::KorvaneshJavaScriptAsync* router : JSAsyncRouters)
        router->UnregisterCustom(handler);

    const auto found =
        std::find_if(CustomJSHandlers.begin(), CustomJSHandlers.end(),
                     [handler](const auto& registered) { return registered.get() == handler; });
    if (found != CustomJSHandlers.end())
        CustomJSHandlers.erase(found);
}

std::vector<std::shared_ptr<GUI::JSAsyncCustom>> GlobalCEFHandler::GetRegisteredCustomHandlers() {
    std::lock_guard<std::mutex> guard(JSHandlerMutex);
    return CustomJSHandlers;
}

void GlobalCEFHandler::RegisterJSAsync(GUI::KorvaneshJavaScriptAsync* router) {
    std::lock_guard<std::mutex> guard(JSHandlerMutex);
    JSAsyncRouters.push_back(router);
    Lock routerGuard(router->Mutex);
    for (const auto& handler : CustomJSHandlers)
        router->RegisterNewCustom(routerGuard, handler);
}

void GlobalCEFHandler::UnRegisterJSAsync(GUI::KorvaneshJavaScriptAsync* router) {
    std::lock_guard<std::mutex> guard(JSHandlerMutex);
    const auto found = std::find(JSAsyncRouters.begin(), JSAsyncRouters.end(), router);
    if (found != JSAsyncRouters.end())
        JSAsyncRouters.erase(found);
}

} // namespace Korvanesh
