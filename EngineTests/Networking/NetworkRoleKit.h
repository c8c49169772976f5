#pragma once
// Client and server roles that record their hooks, a thread pool for the command queue and
// custom command handlers that record or hold back what they run
#include "Networking/CommandHandler.h"
#include "Networking/ConnectedPlayer.h"
#include "Networking/NetworkClientInterface.h"
#include "Networking/NetworkServerInterface.h"
#include "Networking/NetworkTestKit.h"
#include "Threading/ThreadingManager.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Korvanesh::Test {

//! Long enough for any machine; only a failing test ever waits this long
constexpr auto CommandDeadline = std::chrono::seconds(10);

class TestClient : public NetworkClientInterface {
public:
    using NetworkClientInterface::DoJoinDefaultWorld;

    void _OnProperlyConnected() override { ++ProperlyConnected; }
    void _OnNewConnectionStatusMessage(const std::string& message) override {
        StatusLines.push_back(message);
    }
    void _OnDisconnectFromServer(const std::string& reason, bool flag) override {
        Disconnects.emplace_back(reason, flag);
    }

    int ProperlyConnected = 0;
    std::vector<std::string> StatusLines;
    std::vector<std::pair<std::string, bool>> Disconnects;
};

class TestServer : public NetworkServerInterface {
public:
    using NetworkServerInterface::_HandleServerJoinRequest;

    explicit TestServer(int maxplayers) : NetworkServerInterface(maxplayers, "Test server") {
        SetServerAllowPlayers(true);
    }

    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        if (response->GetType() == NETWORK_RESPONSE_TYPE::ServerHeartbeat)
            ++Heartbeats;
        NetworkServerInterface::HandleResponseOnlyPacket(response, connection);
    }
    void _OnPlayerDisconnect(std::shared_ptr<ConnectedPlayer> player) override {
        DisconnectedIds.push_back(player->GetID());
    }
    bool AllowPlayerConnectVeto(std::shared_ptr<NetworkRequest>, Connection&,
                                std::string&) override {
        return !Veto;
    }

    bool Veto = false;
    int Heartbeats = 0;
    std::vector<int> DisconnectedIds;
};

using ServerNode = RoleNode<TestServer>;
using ClientNode = RoleNode<TestClient>;

//! A server that lets up to 8 players join, whose socket takes datagrams injected as if from any
//! sender
struct FloodedServer {
    explicit FloodedServer(const std::shared_ptr<NetworkTestClock>& clock)
        : Server(clock, _MakeSocket(), 8, "Target") {
        Server.Interface.SetServerAllowPlayers(true);
    }

    //! Set before the server is made
    FaultySocket* Injected = nullptr;
    RoleNode<NetworkServerInterface> Server;

private:
    std::unique_ptr<DatagramSocket> _MakeSocket() {
        auto socket = std::make_unique<FaultySocket>(FaultSettings{});
        Injected = socket.get();
        return socket;
    }
};

//! Opens the client's connection to the server and joins with it, until the server accepted
//! the client
inline void JoinClient(ClientNode& client, ServerNode& server) {
    const auto connection = client.Handler.OpenConnectionTo(server.Address());
    REQUIRE(connection);
    REQUIRE(client.Interface.JoinServer(connection));
    PumpUntil({&client.Handler, &server.Handler}, [&] {
        return client.Interface.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer;
    });
}

//! Passes of 10 ms until the player's command is answered; fails when it is not within 5 s.
//! attack runs at the start of each pass.
inline int CommandRoundTrip(ClientNode& player, ServerNode& server, NetworkTestClock& clock,
                            const std::function<void()>& attack) {
    const auto command = player.Interface.GetServerConnection()->SendPacketToConnection(
        std::make_shared<RequestRequestCommandExecution>("/where"), RECEIVE_GUARANTEE::Critical);
    for (int passes = 1; passes <= 500; ++passes) {
        attack();
        server.Handler.UpdateAllConnections();
        player.Handler.UpdateAllConnections();
        clock.Advance(10);
        if (command->Status != SentNetworkThing::STATUS_WAITING) {
            CHECK(command->Status == SentNetworkThing::STATUS_SUCCEEDED);
            return passes;
        }
    }
    FAIL("the player's command was not answered within 5 s");
    return 0;
}

//! The engine's thread pool for the test. Held: no task runs until Start.
class CommandPool {
public:
    explicit CommandPool(bool start = true) {
        if (start)
            Start();
    }
    ~CommandPool() {
        if (Started) {
            Pool.WaitForAllTasksToFinish();
            Pool.Release();
        }
    }

    void Start() {
        REQUIRE(Pool.Init());
        REQUIRE(Pool.CheckInit());
        Started = true;
    }
    void WaitForAll() { Pool.WaitForAllTasksToFinish(); }

private:
    ThreadingManager Pool{1};
    bool Started = false;
};

//! Takes the command names it is made with and records each command it runs
class RecordingCommands : public CustomCommandHandler {
public:
    explicit RecordingCommands(std::vector<std::string> names = {}) : Names(std::move(names)) {}

    bool CanHandleCommand(const std::string& name) override {
        std::lock_guard<std::mutex> guard(Mutex);
        AskedNames.push_back(name);
        return Names.empty() || std::find(Names.begin(), Names.end(), name) != Names.end();
    }

    void ExecuteCommand(const std::string& command, CommandSender* sender) override {
        std::lock_guard<std::mutex> guard(Mutex);
        Executed.emplace_back(command, sender);
        Changed.notify_all();
    }

    //! True once count commands ran, false when the deadline came first
    bool WaitForExecuted(size_t count) {
        std::unique_lock<std::mutex> guard(Mutex);
        return Changed.wait_for(guard, CommandDeadline, [&] { return Executed.size() >= count; });
    }

    std::vector<std::pair<std::string, CommandSender*>> GetExecuted() const {
        std::lock_guard<std::mutex> guard(Mutex);
        return Executed;
    }
    std::vector<std::string> GetAskedNames() const {
        std::lock_guard<std::mutex> guard(Mutex);
        return AskedNames;
    }

    //! Takes every name when empty
    const std::vector<std::string> Names;

private:
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> AskedNames;
    std::vector<std::pair<std::string, CommandSender*>> Executed;
};

} // namespace Korvanesh::Test
