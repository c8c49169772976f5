#pragma once
// The game's network client role
#include "Networking/NetworkClientInterface.h"

#include <memory>
#include <optional>
#include <string>

namespace Korvanesh {
class EventHandler;
} // namespace Korvanesh

namespace zovira {

//! Tells the pages about the connection with a "ConnectStatusMessage" event holding "show",
//! then "server" and "message" when given; nothing without an event handler
void sendConnectStatus(Korvanesh::EventHandler* events, bool show,
                       const std::optional<std::string>& server = std::nullopt,
                       const std::optional<std::string>& message = std::nullopt);

//! The game as a network client: answers the engine's questions about a joined server's world,
//! joins the server's default world once the server accepted us, shows the connection status
//! on the page and hands the received world and entities to the running game. The engine calls
//! every hook on the main thread.
class ZoviraNetHandler : public Korvanesh::NetworkClientInterface {
public:
    ~ZoviraNetHandler() override;

    //! The game has no requests of its own
    bool _CustomHandleRequestPacket(const std::shared_ptr<Korvanesh::NetworkRequest>& request,
                                    Korvanesh::Connection& connection) override;
    //! The game has no responses of its own
    bool
    _CustomHandleResponseOnlyPacket(const std::shared_ptr<Korvanesh::NetworkResponse>& response,
                                    Korvanesh::Connection& connection) override;

    //! The game cleans up in its own disconnectFromServer
    void _OnDisconnectFromServer(const std::string& reason, bool flag) override;
    //! Shows the status line on the page ("ConnectStatusMessage")
    void _OnNewConnectionStatusMessage(const std::string& message) override;

    //! A new manager with the game's physics materials, whatever the world
    std::shared_ptr<Korvanesh::PhysicsMaterialManager>
    GetPhysicsMaterialsForReceivedWorld(int32_t worldtype, const std::string& options) override;

    //! Asks the server for its default world
    void _OnProperlyConnected() override;
    //! The running game plays in the world
    void _OnWorldJoined(std::shared_ptr<Korvanesh::GameWorld> world) override;
    //! The running game picks its player cell again
    void _OnLocalControlChanged(Korvanesh::GameWorld* world) override;
    //! The running game sets the entity up when it is a cell
    void _OnEntityReceived(Korvanesh::GameWorld* world, Korvanesh::ObjectID id) override;
};

} // namespace zovira
