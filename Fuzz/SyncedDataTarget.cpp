// What a joined client takes from its server: synchronised values and resources, the end of a
// full synchronisation and network cache updates. The input is a list of response messages in
// their wire form (type, the answered number, the body), each behind a one-byte length. A value
// or cache update that reads must be held afterwards under its name, unless the client's bounds
// refuse it. Run with -close_fd_mask=2 to keep the campaign quiet.
#include "Common/Exceptions.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkClientInterface.h"
#include "Networking/NetworkHandler.h"
#include "Networking/ReceivedValueLimits.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SyncedResource.h"
#include "Networking/SyncedVariables.h"

#include "FuzzSupport.h"
#include "ResponseStream.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

using namespace Korvanesh;
using Korvanesh::Fuzz::Expect;

namespace {

class FuzzClient final : public NetworkClientInterface {
public:
    void _OnProperlyConnected() override {}
};

//! A number and a text behind the name
class FuzzResource final : public SyncedResource {
public:
    FuzzResource() : SyncedResource("res") {}
    ~FuzzResource() override {
        Lock guard(GuardLock());
        ReleaseParentHooks(guard);
    }

protected:
    void UpdateCustomDataFromPacket(Lock&, sf::Packet& packet) override {
        int32_t number = 0;
        std::string text;
        if (!(packet >> number >> text))
            throw InvalidArgument("FuzzResource: invalid data");
        Number = number;
        Text = std::move(text);
    }
    void SerializeCustomDataToPacket(Lock&, sf::Packet& packet) override {
        packet << Number << Text;
    }

private:
    int32_t Number = 0;
    std::string Text;
};

//! The names that a store of the client holds, as far as its bounds let values in; a name
//! removed since stays counted, which only ever leaves a check out
class BoundedNames {
public:
    //! Whether the store must hold the value now
    bool Admits(const NamedVariableList& value) {
        sf::Packet packet;
        value.AddDataToPacket(packet);
        if (value.GetName().size() > ReceivedValueLimits::MAX_NAME_BYTES ||
            packet.getDataSize() > ReceivedValueLimits::MAX_VALUE_BYTES)
            return false;
        if (Names.count(value.GetName()) == 0 && Names.size() >= ReceivedValueLimits::MAX_VALUES)
            return false;
        Names.insert(value.GetName());
        return true;
    }

private:
    std::set<std::string> Names;
};

bool IsTaken(NETWORK_RESPONSE_TYPE type) {
    switch (type) {
    case NETWORK_RESPONSE_TYPE::SyncValData:
    case NETWORK_RESPONSE_TYPE::SyncDataEnd:
    case NETWORK_RESPONSE_TYPE::SyncResourceData:
    case NETWORK_RESPONSE_TYPE::CacheUpdated:
    case NETWORK_RESPONSE_TYPE::CacheRemoved:
        return true;
    default:
        return false;
    }
}

//! Where the server connection sends to
std::unique_ptr<DatagramSocket>& Sink() {
    static std::unique_ptr<DatagramSocket> sink = [] {
        auto socket = CreateUdpSocket();
        Expect(socket->Bind(0, sf::IpAddress::LocalHost), "the sink binds");
        return socket;
    }();
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzClient client;
    NetworkHandler handler(NETWORKED_TYPE::Client, &client, nullptr,
                           [] { return int64_t{1'700'000'000'000}; });
    handler.SetBindAddress(sf::IpAddress::LocalHost);
    Expect(handler.Init(uint16_t{0}), "the handler binds");
    const auto server =
        handler.OpenConnectionTo("127.0.0.1:" + std::to_string(Sink()->GetLocalPort()));
    Expect(server && client.JoinServer(server), "the client joins its server");

    SyncedVariables& variables = *handler.GetSyncedVariables();
    FuzzResource resource;
    resource.StartSync(variables);
    variables.PrepareForFullSync();
    BoundedNames values;
    BoundedNames cached;

    Fuzz::ForEachResponse(data, size, [&](const std::shared_ptr<NetworkResponse>& response) {
        if (!IsTaken(response->GetType()))
            return;

        client.HandleResponseOnlyPacket(response, *server);

        VisitResponse(
            *response,
            MessageHandlers{[&](const ResponseSyncValData& value) {
                                if (!values.Admits(value.Variable))
                                    return;
                                Expect(variables.IsVariableNameUsed(value.Variable.GetName()),
                                       "a received value is held under its name");
                            },
                            [&](const ResponseCacheUpdated& update) {
                                if (!cached.Admits(update.Variable))
                                    return;
                                const NamedVariableList* held =
                                    handler.GetCache()->GetVariable(update.Variable.GetName());
                                Expect(held && held->GetVariableCount() ==
                                                   update.Variable.GetVariableCount(),
                                       "a cache update is held under its name");
                            },
                            [](const NetworkResponse&) {}});
    });

    handler.Release();
    sf::Packet drained;
    sf::IpAddress sender;
    uint16_t port = 0;
    while (Sink()->Receive(drained, sender, port) == DATAGRAM_STATUS::Done) {
    }
    return 0;
}
