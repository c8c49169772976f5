#include "GUI/GlobalCEFHandler.h"

#include "Common/Convert.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "GUI/CefApplication.h"
#include "GUI/JSAsync.h"
#include "GUI/LocalFilePath.h"
#include "Handlers/FileSystem.h"

#include "cef/App.h"

#include <fcntl.h>
#include <platform/RegularFile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

//! Ends the program when the browser's locales cannot be found, telling why in the start-failure
//! report of the working folder and on standard output
[[noreturn]] void ReportStartFailure(const std::filesystem::filesystem_error& error, int argcount,
                                     char** args) {
    const std::string text =
        std::string("Error missing file or accessing cache location: ") + error.what() + "\n";

    std::string report = text + "Args are (" + std::to_string(argcount) + ")\n";
    for (int i = 0; i < argcount; ++i)
        report += std::string(args[i]) + "\n";
    report += "\n";

    // A link in its place, which may lead to any file of the user's, is refused
    const std::string reportFile = "Korvanesh_start_failure_.txt";
    const platform::RegularFile out(reportFile, O_WRONLY | O_CREAT | O_TRUNC);
    if (!out.IsOpen() || !platform::WriteAll(out.GetDescriptor(), report)) {
        std::cout << "Cannot write the start-failure report \"" << reportFile << "\" ("
                  << (out.IsOpen() ? std::strerror(errno) : out.GetProblem()) << ")\n";
    }

    std::cout << text << std::flush;
    std::abort();
}

//! Makes the folder and those above it that are missing, with the permissions (less the umask)
//! \returns empty, or why it cannot be made
std::string MakeFolders(const std::filesystem::path& folder, mode_t permissions) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        if (mkdir(made.c_str(), permissions) != 0 && errno != EEXIST)
            return std::strerror(errno);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return error ? error.message() : std::strerror(ENOTDIR);
    return {};
}

//! The user's cache folder ($XDG_CACHE_HOME, else ".cache" in the home folder), empty when the
//! user has none
std::filesystem::path UserCacheFolder() {
    const char* set = std::getenv("XDG_CACHE_HOME");
    // A relative path is no setting
    if (set && set[0] == '/')
        return set;
    // The special folder of the user's cache: ".cache" in the home folder
    constexpr int cacheFolder = 0x20;
    std::wstring home;
    FileSystem::GetSpecialFolder(home, cacheFolder);
    return Convert::Utf16ToUtf8(home);
}

//! Why a folder may not hold a part of the user's cache, empty when it may: it must be a folder of
//! the user's own that nobody else may write into, so that no other user can read the cache,
//! put something into it or swap a folder of their own in. A link leads wherever its maker
//! chose; only the user's cache folder itself may be a link, one of the user's own.
std::string NotTheUsersOwn(const std::filesystem::path& folder, bool usersLink) {
    const std::string named = "\"" + folder.string() + "\"";
    struct stat status {};
    if (lstat(folder.c_str(), &status) != 0)
        return named + ": " + std::strerror(errno);
    if (S_ISLNK(status.st_mode)) {
        if (!usersLink || status.st_uid != geteuid())
            return named + " is a symbolic link";
        if (stat(folder.c_str(), &status) != 0)
            return named + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode))
        return named + " is not a folder";
    if (status.st_uid != geteuid())
        return named + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return named + " may be written by others";
    return {};
}

//! Makes the folders below the user's cache folder, each missing one for the user alone, and
//! checks that the user's cache folder and each below it are the user's own (NotTheUsersOwn)
//! \returns empty, or why the cache may not go there
std::string MakeUsersFolders(const std::filesystem::path& userCache,
                             const std::filesystem::path& below) {
    std::string problem = MakeFolders(userCache, 0700);
    if (problem.empty())
        problem = NotTheUsersOwn(userCache, true);
    std::filesystem::path made = userCache;
    for (const auto& part : below) {
        if (!problem.empty())
            break;
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::strerror(errno);
        problem = NotTheUsersOwn(made, false);
    }
    return problem;
}

//! The browser's cache folder: in Data in the working folder, or where that cannot be made (a
//! read-only install, something other than a folder in the way) in the user's cache folder, which
//! one line says. Empty when neither can be made, or the user's cache folder is not the user's
//! own, which one error line says.
std::string MakeCacheFolder(const std::string& workingFolder, const std::string& logname) {
    std::string inData = workingFolder + "/Data/" + std::string(GUI::BROWSER_CACHE_FOLDER) + "/CEF";
    const std::string dataProblem = MakeFolders(inData, 0777);
    if (dataProblem.empty())
        return inData;

    std::string userProblem = "the user has no cache folder";
    const std::filesystem::path userCache = UserCacheFolder();
    if (!userCache.empty()) {
        const std::filesystem::path below = std::filesystem::path(logname) / "CEF";
        std::string inUserCache = (userCache / below).string();
        userProblem = MakeUsersFolders(userCache, below);
        if (userProblem.empty()) {
            Logger::Log().Info("GlobalCEFHandler: the browser's cache cannot be made in \"" +
                               inData + "\" (" + dataProblem + "), it is kept in \"" + inUserCache +
                               "\"");
            return inUserCache;
        }
        userProblem = "\"" + inUserCache + "\": " + userProblem;
    }
    Logger::Log().Error("GlobalCEFHandler: the browser's cache can be made neither in \"" + inData +
                        "\" (" + dataProblem + ") nor in the user's cache folder (" + userProblem +
                        "), pages cannot be shown");
    return {};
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
    std::string workingFolder;
    try {
        workingFolder = std::filesystem::canonical(".").string();
        settings.locales_dir_path = std::filesystem::canonical("Data/locales").string();
    } catch (const std::filesystem::filesystem_error& error) {
        ReportStartFailure(error, argcount, args);
    }
    settings.log_file = workingFolder + "/" + logname + "LogCEF.txt";

    AccessToThese = keeper.get();
    // Outside what pages may read (ResolveLocalFilePath). A browser without a cache is not
    // started; the program goes on without pages, as when the browser does not start.
    const std::string cache = MakeCacheFolder(workingFolder, logname);
    if (cache.empty()) {
        CEFStartFailed = true;
        return false;
    }
    settings.cache_path = cache;

    // A browser that does not start shows no pages; nothing else depends on it, so the program
    // goes on without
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
