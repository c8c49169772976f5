#pragma once
// A server with joined clients that record the cache and synchronisation messages reaching them,
// and a resource with a number and a text
#include "Common/Exceptions.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkRoleKit.h"
#include "Networking/SyncedResource.h"
#include "Networking/SyncedVariables.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Records every response-only message, from whomever, before handling it
class SyncClient : public TestClient {
public:
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        Received.push_back(response);
        TestClient::HandleResponseOnlyPacket(response, connection);
    }

    size_t Count(NETWORK_RESPONSE_TYPE type) const {
        return static_cast<size_t>(
            std::count_if(Received.begin(), Received.end(),
                          [type](const auto& response) { return response->GetType() == type; }));
    }

    //! The names of the cache updates received, in order
    std::vector<std::string> CacheNames() const {
        std::vector<std::string> names;
        for (const auto& response : Received) {
            if (response->GetType() == NETWORK_RESPONSE_TYPE::CacheUpdated)
                names.push_back(
                    static_cast<const ResponseCacheUpdated&>(*response).Variable.GetName());
        }
        return names;
    }

    //! The synchronisation messages received, in order: "value <name>", "resource <name>" and
    //! "end <succeeded>"
    std::vector<std::string> SyncSequence() const {
        std::vector<std::string> sequence;
        for (const auto& response : Received) {
            switch (response->GetType()) {
            case NETWORK_RESPONSE_TYPE::SyncValData:
                sequence.push_back(
                    "value " +
                    static_cast<const ResponseSyncValData&>(*response).Variable.GetName());
                break;
            case NETWORK_RESPONSE_TYPE::SyncResourceData: {
                const std::string& bytes =
                    static_cast<const ResponseSyncResourceData&>(*response).ResourceData;
                sf::Packet packet;
                packet.append(bytes.data(), bytes.size());
                sequence.push_back("resource " +
                                   SyncedResource::GetSyncedResourceNameFromPacket(packet));
                break;
            }
            case NETWORK_RESPONSE_TYPE::SyncDataEnd:
                sequence.push_back(std::string("end ") +
                                   (static_cast<const ResponseSyncDataEnd&>(*response).Succeeded
                                        ? "true"
                                        : "false"));
                break;
            default:
                break;
            }
        }
        return sequence;
    }

    std::vector<std::shared_ptr<NetworkResponse>> Received;
};

using SyncClientNode = RoleNode<SyncClient>;

//! A number and a text behind the resource's name
class TestResource final : public SyncedResource {
public:
    explicit TestResource(const std::string& name, int32_t number = 0, std::string text = "")
        : SyncedResource(name), Number(number), Text(std::move(text)) {}
    ~TestResource() override {
        Lock guard(GuardLock());
        ReleaseParentHooks(guard);
    }

    //! Changes the data and sends it
    void Change(int32_t number, const std::string& text) {
        {
            Lock guard(GuardLock());
            Number = number;
            Text = text;
        }
        NotifyUpdatedValue();
    }

    std::pair<int32_t, std::string> Get() const {
        Lock guard(GuardLock());
        return {Number, Text};
    }
    int GetUpdates() const {
        Lock guard(GuardLock());
        return Updates;
    }

protected:
    void UpdateCustomDataFromPacket(Lock&, sf::Packet& packet) override {
        int32_t number = 0;
        std::string text;
        if (!(packet >> number >> text))
            throw InvalidArgument("TestResource: invalid data");
        Number = number;
        Text = std::move(text);
    }
    void SerializeCustomDataToPacket(Lock&, sf::Packet& packet) override {
        packet << Number << Text;
    }
    void OnValueUpdated(Lock&) override { ++Updates; }

private:
    int32_t Number;
    std::string Text;
    int Updates = 0;
};

//! A value holding one int
inline std::shared_ptr<SyncedValue> IntValue(const std::string& name, int value) {
    return std::make_shared<SyncedValue>(
        std::make_unique<NamedVariableList>(name, VariableBlock(new DataBlock<int>(value))));
}

//! A server with clients that join on demand, on one clock
struct Players {
    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();

    explicit Players(size_t clients, std::unique_ptr<DatagramSocket> clientsocket = nullptr)
        : Server(Clock, nullptr, 8) {
        for (size_t i = 0; i < clients; ++i) {
            Clients.push_back(std::make_unique<SyncClientNode>(
                Clock, i == 0 ? std::move(clientsocket) : nullptr));
        }
    }

    std::vector<NetworkHandler*> All() {
        std::vector<NetworkHandler*> handlers{&Server.Handler};
        for (const auto& client : Clients)
            handlers.push_back(&client->Handler);
        return handlers;
    }

    SyncClient& Client(size_t index) { return Clients.at(index)->Interface; }
    NetworkHandler& ClientHandler(size_t index) { return Clients.at(index)->Handler; }
    SyncedVariables& ServerSync() { return *Server.Handler.GetSyncedVariables(); }
    SyncedVariables& ClientSync(size_t index) { return *ClientHandler(index).GetSyncedVariables(); }
    NetworkCache& ServerCache() { return *Server.Handler.GetCache(); }
    NetworkCache& ClientCache(size_t index) { return *ClientHandler(index).GetCache(); }

    //! The server's connection to the client
    std::shared_ptr<Connection> PlayerConnection(size_t index) {
        for (const auto& player : Server.Interface.GetPlayers()) {
            const auto& connection = player->GetConnection();
            if (connection->GetTargetPort() == ClientHandler(index).GetOurPort())
                return connection;
        }
        return nullptr;
    }

    //! Updates every handler until done() holds; each pass moves the clock by StepMs
    void Pump(const std::function<bool()>& done, int passes = 400) {
        PumpUntil(
            All(),
            [&] {
                Clock->Advance(StepMs);
                return done();
            },
            passes);
    }

    void Join(size_t index) {
        SyncClient& client = Client(index);
        REQUIRE(client.JoinServer(ClientHandler(index).OpenConnectionTo(Server.Address())));
        Pump([&] { return client.GetConnectionState() == CLIENT_CONNECTION_STATE::JoinedServer; });
    }

    //! Asks for a full synchronisation as a client program does; the answer's count becomes the
    //! expected count once it arrives
    std::shared_ptr<SentRequest> RequestFullSync(size_t index) {
        ClientSync(index).PrepareForFullSync();
        return Client(index).GetServerConnection()->SendPacketToConnection(
            std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::GetAllSyncValues),
            RECEIVE_GUARANTEE::Critical);
    }

    //! The announced count, once the answer arrived
    std::string WaitForAnswer(size_t index, const std::shared_ptr<SentRequest>& request) {
        REQUIRE(request);
        Pump([&] { return request->Status != SentNetworkThing::STATUS_WAITING; });
        REQUIRE(request->Status == SentNetworkThing::STATUS_SUCCEEDED);
        const auto& allow = dynamic_cast<const ResponseServerAllow&>(*request->Answer);
        CHECK(allow.AcceptedType == SERVER_ACCEPTED_TYPE::SyncStarting);
        ClientSync(index).SetExpectedNumberOfVariablesReceived(std::stoull(allow.Message));
        return allow.Message;
    }

    ServerNode Server;
    std::vector<std::unique_ptr<SyncClientNode>> Clients;
    //! Milliseconds that each pass of Pump moves the clock, so that lost messages are resent.
    //! Passes with nothing to read wait in poll, which gives the thread pool's tasks, which keep
    //! real time, the time to run.
    int64_t StepMs = 100;
};

//! A response whose body is the given bytes, for sending what no message class would write
class RawResponse final : public NetworkResponse {
public:
    RawResponse(NETWORK_RESPONSE_TYPE type, std::string body)
        : NetworkResponse(type, 0), Body(std::move(body)) {}

    void _SerializeCustom(sf::Packet& packet) const override {
        packet.append(Body.data(), Body.size());
    }

private:
    const std::string Body;
};

} // namespace Korvanesh::Test
