#pragma once
// The server role: joined players, join decisions, status answers and players' commands
#include "Networking/NetworkInterface.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SentNetworkThing.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class CommandHandler;
class ConnectedPlayer;
class GameWorld;
class RequestJoinGame;
class RequestRequestCommandExecution;

//! The base of a server program's network role. Every operation runs on the main thread:
//! message handling inside the network handler's update, TickIt after it, CloseDown during the
//! engine's close. The player lists have no lock of their own.
class NetworkServerInterface : public NetworkInterface {
public:
    //! Joining stays off until SetServerAllowPlayers(true)
    NetworkServerInterface(int maxplayers, const std::string& servername,
                           SERVER_JOIN_RESTRICT restriction = SERVER_JOIN_RESTRICT::None,
                           int additionalflags = 0);
    ~NetworkServerInterface() override;

    //! The connection of every joined player, in join order
    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override;

    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override;
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override;
    //! Drops the players whose connection closed, updates the others' heartbeats
    void TickIt() override;
    //! Kicks every player and releases the command queue; no TickIt follows
    void CloseDown() override;

    //! Makes every player receive the world
    virtual void VerifyWorldIsSyncedWithPlayers(std::shared_ptr<GameWorld> world);

    //! Inside the join checks, after the checks of the connection itself
    virtual void PlayerPreconnect(Connection& connection,
                                  std::shared_ptr<NetworkRequest> joinrequest);
    virtual void _OnPlayerConnected(std::shared_ptr<ConnectedPlayer> newplayer);
    //! The player's connection was found closed; it leaves the list after this
    virtual void _OnPlayerDisconnect(std::shared_ptr<ConnectedPlayer> player);
    //! Nothing in the engine calls it
    virtual bool PlayerPotentiallyKicked(ConnectedPlayer* player);
    virtual void _OnCloseDown();
    //! Nothing in the engine calls it; a server registers its commands on GetCommandHandler
    virtual void RegisterCustomCommandHandlers(CommandHandler* addhere);
    //! False refuses the join with the text put into message
    virtual bool AllowPlayerConnectVeto(std::shared_ptr<NetworkRequest> request,
                                        Connection& connection, std::string& message);

    //! The world a player joins for the options of its join-game request; none by default
    virtual std::shared_ptr<GameWorld> _GetWorldForJoinTarget(const std::string& options);
    //! The world that receives an entity update from a client; none (logged) by default
    virtual GameWorld* _GetWorldForEntityMessage(int32_t worldid);
    //! After the player started receiving the world
    virtual void _OnPlayerJoinedWorld(const std::shared_ptr<ConnectedPlayer>& player,
                                      const std::shared_ptr<GameWorld>& world);

    //! The first player whose connection is this very object; empty when none
    std::shared_ptr<ConnectedPlayer> GetPlayerForConnection(Connection& connection);

    //! Answers anyone, joined or not
    void RespondToServerStatusRequest(std::shared_ptr<NetworkRequest> request,
                                      Connection& connectiontouse);

    //! Tracked sends of the one response to every player, in join order
    void SendToAllPlayers(const std::shared_ptr<NetworkResponse>& response,
                          RECEIVE_GUARANTEE guarantee);
    void SendToAllButOnePlayer(const std::shared_ptr<NetworkResponse>& response, Connection* skipme,
                               RECEIVE_GUARANTEE guarantee);

    void SetServerAllowPlayers(bool allowjoining) { AllowJoin = allowjoining; }
    void SetServerStatus(SERVER_STATUS newstatus) { ServerStatus = newstatus; }

    const std::vector<std::shared_ptr<ConnectedPlayer>>& GetPlayers() const {
        return ServerPlayers;
    }
    SERVER_STATUS GetServerStatus() const { return ServerStatus; }
    //! Null after CloseDown
    CommandHandler* GetCommandHandler() const { return PrivateCommandHandler.get(); }

protected:
    //! Runs the join checks in order and accepts the connection as a new player when all pass
    void _HandleServerJoinRequest(std::shared_ptr<NetworkRequest> request, Connection& connection);

private:
    void _HandleJoinGameRequest(const RequestJoinGame& request, Connection& connection);
    void _HandleCommandRequest(const RequestRequestCommandExecution& request,
                               Connection& connection);
    //! Takes the player's connection out of the list that broadcasts reach
    void _ForgetPlayerConnection(const ConnectedPlayer& player);

    std::vector<std::shared_ptr<ConnectedPlayer>> ServerPlayers;
    std::vector<std::shared_ptr<Connection>> PlayerConnections;
    int32_t MaxPlayers;
    //! Its size is reported as the number of bots
    std::vector<int32_t> ActiveBots;
    std::string ServerName;
    bool AllowJoin = false;
    SERVER_JOIN_RESTRICT JoinRestriction;
    SERVER_STATUS ServerStatus = SERVER_STATUS::Starting;
    int32_t ExtraServerFlags;
    //! The last id handed out
    int32_t CurrentPlayerID = 1000;
    std::shared_ptr<CommandHandler> PrivateCommandHandler;
};

} // namespace Korvanesh
