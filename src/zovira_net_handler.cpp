/*
 * Passes the engine's client callbacks on to the running game and turns connection news into
 * events for the pages. Once connected, the handler asks for the default world; the world, changes
 * of local control and received entities then each go to a method of ZoviraGame. The handler
 * stores no game pointer but looks the game up in each hook that needs it, and such a hook throws
 * InvalidState when no game runs.
 */
#include "zovira_net_handler.h"

#include "ZoviraGame.h"
#include "zovira_common.h"

#include "Application/Engine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Physics/PhysicsMaterialManager.h"

#include <boost/intrusive_ptr.hpp>

namespace zovira {

namespace {

//! The game the handler serves
//! \exception Korvanesh::InvalidState when no game runs
ZoviraGame& runningGame() {
    ZoviraGame* game = ZoviraGame::Get();
    if (!game)
        throw Korvanesh::InvalidState("ZoviraNetHandler: no game is running");
    return *game;
}

// The block's type follows the argument: show is stored as a bool, server and message as
// std::string.
template <class T>
void addValue(Korvanesh::NamedVars& values, const std::string& name, const T& value) {
    values.AddVar(name, new Korvanesh::VariableBlock(new Korvanesh::DataBlock<T>(value)));
}

} // namespace

void sendConnectStatus(Korvanesh::EventHandler* events, bool show,
                       const std::optional<std::string>& server,
                       const std::optional<std::string>& message) {
    if (!events)
        return;

    Korvanesh::NamedVars values;
    addValue(values, "show", show);
    // An absent value adds no variable at all, while an empty string is still sent, so the
    // receiver can tell the two apart.
    if (server)
        addValue(values, "server", *server);
    if (message)
        addValue(values, "message", *message);

    // Passing false makes the pointer adopt the new event without adding a reference of its own.
    events->CallEvent(boost::intrusive_ptr<Korvanesh::GenericEvent>(
        new Korvanesh::GenericEvent("ConnectStatusMessage", values), false));
}

ZoviraNetHandler::~ZoviraNetHandler() = default;

bool ZoviraNetHandler::_CustomHandleRequestPacket(const std::shared_ptr<Korvanesh::NetworkRequest>&,
                                                  Korvanesh::Connection&) {
    return false;
}

bool ZoviraNetHandler::_CustomHandleResponseOnlyPacket(
    const std::shared_ptr<Korvanesh::NetworkResponse>&, Korvanesh::Connection&) {
    return false;
}

void ZoviraNetHandler::_OnDisconnectFromServer(const std::string&, bool) {}

void ZoviraNetHandler::_OnNewConnectionStatusMessage(const std::string& message) {
    sendConnectStatus(runningGame().GetEngine()->GetEventHandler(), true, std::nullopt, message);
}

std::shared_ptr<Korvanesh::PhysicsMaterialManager>
ZoviraNetHandler::GetPhysicsMaterialsForReceivedWorld(int32_t, const std::string&) {
    // Each call builds a separate set, and the returned unique_ptr converts to the shared one.
    return ZoviraCommon::createPhysicsMaterials();
}

void ZoviraNetHandler::_OnProperlyConnected() {
    // The join's answer is the world itself, which comes back through _OnWorldJoined
    DoJoinDefaultWorld();
}

void ZoviraNetHandler::_OnWorldJoined(std::shared_ptr<Korvanesh::GameWorld> world) {
    runningGame().onServerWorldReceived(std::move(world));
}

void ZoviraNetHandler::_OnLocalControlChanged(Korvanesh::GameWorld*) {
    runningGame().updateLocalPlayerEntity();
}

void ZoviraNetHandler::_OnEntityReceived(Korvanesh::GameWorld*, Korvanesh::ObjectID id) {
    // Only the id is passed on; the game gets no word of which world the entity came from.
    runningGame().doSpawnCellFromServerReceivedComponents(id);
}

} // namespace zovira
