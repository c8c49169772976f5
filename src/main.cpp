// The game program: starts the browser, the engine and the game, opens the game's window on the
// main menu page and runs the main loop until the player quits. It reads its data from "./Data"
// and writes its log and configuration files into the working folder, which only one game at a
// time may do.
#include "ZoviraGame.h"

#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Configuration/AppDefine.h"
#include "GUI/GlobalCEFHandler.h"
#include "Handlers/InstanceLock.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

//! The log's name; the browser's log, the persisted values and the lock file are named after it
const std::string LOG_NAME = "Zovira";

//! Says on standard error what the lock on the game's files means for this start
//! \returns false when another game holds it, and this one must not start
bool CheckFilesLock(const Korvanesh::InstanceLock& lock, const std::string& file) {
    std::string message;
    switch (lock.GetState()) {
    case Korvanesh::InstanceLock::STATE::HELD:
        return true;
    case Korvanesh::InstanceLock::STATE::TAKEN:
        message = "Zovira: another Zovira is running in this folder (it holds \"" + file +
                  "\"), not starting, so as to leave its log, settings and persisted values "
                  "alone\n";
        break;
    case Korvanesh::InstanceLock::STATE::UNAVAILABLE:
        message = "Zovira: cannot lock \"" + file + "\" (" + lock.GetProblem() +
                  "), so another Zovira started in this folder would not be noticed\n";
        break;
    }
    std::fwrite(message.data(), 1, message.size(), stderr);
    return lock.GetState() != Korvanesh::InstanceLock::STATE::TAKEN;
}

//! Everything between the browser's start and its shutdown
int RunGame(int argc, char* argv[]) {
    // A folder that cannot be written (a read-only install) is no reason not to play: the game
    // runs without saving its log, settings and persisted values, and the old ones stay whole
    if (access(".", W_OK) != 0) {
        const std::string message = "Zovira: cannot write into the working folder (" +
                                    std::string(std::strerror(errno)) +
                                    "), running without saving the log and the settings\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
    }
    Korvanesh::Logger log(LOG_NAME + "Log.txt", std::nothrow);
    log.Info(zovira::ZoviraGame::getVersionText() + " starting");

    const std::unique_ptr<Korvanesh::AppDef> definition(Korvanesh::AppDef::GenerateAppdefine(
        "./ZoviraEngine.conf", "./ZoviraGame.conf", "./ZoviraKeys.conf", nullptr,
        &zovira::ZoviraGame::addDefaultKeyBindings));
    if (!definition) {
        log.Error("Zovira: the configuration files could not be loaded, quitting");
        return 1;
    }
    definition->SetApplicationIdentification(zovira::ZoviraGame::getVersionText(), "Zovira",
                                             zovira::ZoviraGame::getVersionText());
    definition->StoreWindowDetails(zovira::ZoviraGame::getVersionText(), true, nullptr, nullptr);

    zovira::ZoviraGame game;
    if (!game.PassCommandLine(argc, argv)) {
        log.Error("Zovira: invalid command line, quitting");
        return 1;
    }
    // A program started to import assets closes once they are done, without starting the game
    const bool importing = !game.GetEngine()->GetQueuedImports().empty();

    if (!game.Initialize(definition.get())) {
        log.Error("Zovira: the engine could not start, quitting");
        game.ForceRelease();
        return 1;
    }
    if (!importing) {
        // A data file that cannot be read ends the start; the game closes in order, saving what
        // it keeps
        try {
            game.CustomizeEnginePostLoad();
        } catch (const std::exception& error) {
            log.Error("Zovira: the game's data could not be loaded, quitting: " +
                      Korvanesh::OutsideTextForLog(error.what()));
            game.MarkAsClosing();
        }
    }

    return game.RunMessageLoop();
}

} // namespace

int main(int argc, char* argv[]) {
    // Taken before the browser starts, which writes its log and cache beside the game's files.
    // The browser's processes are programs of their own, so none of them comes through here.
    const std::string lockFile = LOG_NAME + ".lock";
    const Korvanesh::InstanceLock lock(lockFile);
    if (!CheckFilesLock(lock, lockFile))
        return 1;

    // A child process of the browser does the browser's work and ends here
    int childResult = 0;
    std::shared_ptr<Korvanesh::CEFApplicationKeeper> browser;
    if (Korvanesh::GlobalCEFHandler::CEFFirstCheckChildProcess(argc, argv, childResult, browser,
                                                               LOG_NAME, nullptr))
        return childResult;

    const int result = RunGame(argc, argv);
    Korvanesh::GlobalCEFHandler::CEFLastThingInProgram();
    return result;
}
