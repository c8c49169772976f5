// The game application as a network client: joining a server, playing in the world it sends
// and setting up the cells it sends
#include "ZoviraGame.h"

#include "microbe_stage/simulation_parameters.h"
#include "zovira_game_implementation.h"
#include "zovira_module_calls.h"
#include "zovira_net_handler.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/NetworkHandler.h"

namespace zovira {

using Korvanesh::Logger;
using Korvanesh::SCRIPT_CALL_STATUS;

void ZoviraGame::connectToServer(const std::string& address) {
    // The client is null until the engine first asks for it, and its owner can be null too. Both
    // cases end in the exception below, before any connection is touched.
    Korvanesh::NetworkHandler* handler = network ? network->GetOwner() : nullptr;
    if (!handler)
        throw Korvanesh::InvalidState(
            "ZoviraGame: connectToServer: the game has no network handler");

    Logger::Log().Info("Connecting to server at: " + address);

    // The old server is left before the new connection is opened, so a bad address afterwards does
    // not bring the previous game back. Not quiet, so the page is sent the "Disconnected: ..."
    // status before the new attempt's own.
    if (network->IsConnected())
        disconnectFromServer(false, "Disconnect by user, joining another server");

    Korvanesh::EventHandler* events = GetEngine()->GetEventHandler();
    const auto connection = handler->OpenConnectionTo(address);
    if (!connection) {
        sendConnectStatus(events, true, std::nullopt, "Invalid address specified");
        return;
    }

    // The handshake, the join and the world come back through the handler's hooks
    if (network->JoinServer(connection)) {
        // Only this status carries the address; the failure cases pass std::nullopt with their
        // message.
        sendConnectStatus(events, true, address, "Opening connection");
    } else {
        sendConnectStatus(events, true, std::nullopt,
                          "Unknown error from JoinServer (try disconnecting?)");
    }
}

void ZoviraGame::disconnectFromServer(bool quiet, const std::string& reason) {
    Logger::Log().Info("Initiating disconnect from server");

    // Reports its own status line on the way
    if (network)
        network->DisconnectFromServer(reason, false);

    // Skipped when no world has arrived yet, as when a join is given up from the menu. exitToMenu
    // then carries on with the menu steps itself after its call to this method.
    if (impl && impl->cellStage) {
        // No longer connected, so this clears the world and goes to the menu
        exitToMenu();
        // Off the engine's list too, so that no tick runs the released world
        GetEngine()->DestroyWorld(impl->cellStage);
        // With the pointer empty, the next startNewGame makes a new world instead of clearing and
        // reusing this one.
        impl->cellStage.reset();
    }

    // Sent last, so it follows whatever status the steps above reported. A loud leave with reason
    // "unexpected world type" reads "Disconnected: unexpected world type".
    Korvanesh::EventHandler* events = GetEngine()->GetEventHandler();
    if (quiet) {
        sendConnectStatus(events, false);
    } else {
        sendConnectStatus(events, true, std::nullopt, "Disconnected: " + reason);
    }
}

void ZoviraGame::onServerWorldReceived(std::shared_ptr<Korvanesh::GameWorld> world) {
    if (!world)
        throw Korvanesh::InvalidArgument("ZoviraGame: onServerWorldReceived: no world given");

    // The game plays only in a cell stage; whatever else a server sends is not kept
    auto cellStage = world->GetType() == CellStageWorld::WORLD_TYPE
                         ? std::dynamic_pointer_cast<CellStageWorld>(world)
                         : nullptr;
    // Null both for another type number and for a matching number whose object fails the cast.
    if (!cellStage) {
        Logger::Log().Error("ZoviraGame: the server sent a world of type " +
                            std::to_string(world->GetType()) +
                            " instead of a cell stage, leaving the server");
        // This world never became impl->cellStage, so disconnectFromServer would not release it;
        // it has to go here.
        GetEngine()->DestroyWorld(world);
        disconnectFromServer(false, "unexpected world type");
        return;
    }

    if (getCellStage()) {
        Logger::Log().Error("double join happened, ignoring, TODO: FIX");
        return;
    }

    Logger::Log().Info("ZoviraGame: client received world, moving to cell stage");
    // Only the cast pointer is moved from; world still refers to the same object and is used again
    // below. This must precede createCellStageCamera, which dereferences impl->cellStage.
    setCellStage(std::move(cellStage));

    sendConnectStatus(GetEngine()->GetEventHandler(), false);
    sendGuiEvent("MicrobeStageEnteredClient");

    showOnMainWindow(world);
    // setCellStage leaves the receivers alone, so they are switched here. The last argument passes
    // the editor keys' current state back in.
    impl->enableReceivers(false, true, impl->microbeEditorKeys->enabled);
    setPageInputMode(Korvanesh::GUI::INPUT_MODE_PAGE_REQUESTED);

    // Must come before createBackgroundPlane, which parents the background to this world's camera
    // object.
    createCellStageCamera();

    // The server's clouds reach us as its entities
    KORVANESH_ASSERT(SimulationParameters::compoundRegistry.getSize() > 0,
                     "compound registry is empty when creating cloud entities for them");
    KORVANESH_ASSERT(getMicrobeScripts(), "microbe scripts not loaded");

    Logger::Log().Info("Calling world setup script setupScriptsForWorld_Client");
    if (runModuleFunction<void>(getMicrobeScripts(), "setupScriptsForWorld_Client",
                                impl->cellStage.get())
            .Status != SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Error("Failed to run script setup function: setupScriptsForWorld_Client");
        // Without its setup the joined world is not playable, so a failure closes the application
        // and the background is not made.
        MarkAsClosing();
        return;
    }

    Logger::Log().Info("Finished calling setupScriptsForWorld");
    createBackgroundPlane();
}

void ZoviraGame::updateLocalPlayerEntity() {
    Logger::Log().Info("ZoviraGame: updating our local player id, local control changed");

    CellStageWorld* world = getCellStage();
    if (!world) {
        Logger::Log().Warning("ZoviraGame: local control changed before a world was joined, "
                              "ignoring");
        return;
    }

    const std::vector<Korvanesh::ObjectID>& controlled = world->GetOurLocalControl();
    // Stays NULL_OBJECT when we control nothing, which clears the player's active creature. For
    // example, a list of 12 and 40 selects 12, and an empty list selects none.
    Korvanesh::ObjectID player = Korvanesh::NULL_OBJECT;
    if (!controlled.empty()) {
        if (controlled.size() > 1) {
            Logger::Log().Warning("ZoviraGame: we have more than 1 locally controlled entity, "
                                  "assuming first is our cell");
        }
        player = controlled.front();
    }

    playerData().setActiveCreature(player);
    Logger::Log().Info("ZoviraGame: active entity is now: " + std::to_string(player));
}

void ZoviraGame::doSpawnCellFromServerReceivedComponents(Korvanesh::ObjectID id) {
    Logger::Log().Info("ZoviraGame: doSpawnCellFromServerReceivedComponents for entity: " +
                       std::to_string(id));

    CellStageWorld* world = getCellStage();
    // An entity that arrives this early is dropped, not queued for when the world comes.
    if (!world) {
        Logger::Log().Warning("ZoviraGame: entity received before a world was joined, ignoring: " +
                              std::to_string(id));
        return;
    }

    // Only cells have a membrane
    if (!world->GetComponentPtr_MembraneComponent(id)) {
        Logger::Log().Info("Skipping this one as this is probably not a cell");
        return;
    }

    KORVANESH_ASSERT(getMicrobeScripts(), "microbe scripts not loaded");

    if (runModuleFunction<void>(getMicrobeScripts(), "setupClientSideReceivedCell", world, id)
            .Status == SCRIPT_CALL_STATUS::Success) {
        Logger::Log().Info("Successfully ran setupClientSideReceivedCell");
    } else {
        // A failure here is only logged: unlike a failed world setup, it does not close the game.
        Logger::Log().Error("Failed to run setupClientSideReceivedCell");
    }
}

} // namespace zovira
