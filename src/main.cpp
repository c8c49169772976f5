// The game program: starts the browser, the engine and the game, opens the game's window on the
// main menu page and runs the main loop until the player quits. It reads its data from "./Data"
// and writes its log and configuration files into the working folder.
#include "ZoviraGame.h"

#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Configuration/AppDefine.h"
#include "GUI/GlobalCEFHandler.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

//! The log's name; the browser's log and the persisted values are named after it
const std::string LOG_NAME = "Zovira";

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
