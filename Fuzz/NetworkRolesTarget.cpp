// Datagrams from a peer to a network handler of each role, over UDP on 127.0.0.1, on a clock that
// moves with the input. The first byte picks the role (server, client, master server); the rest
// is a list of datagrams, each behind a one-byte length and a one-byte count of 100 ms steps to
// pass before it. A server admits the peer as a new sender, whose connection's packet ids start
// where a connection this side opens starts them, so that an input may show the peer's address;
// a client has opened a connection to the peer and is joining it as its server. Every datagram goes
// through the handler's own receive pass and the role's handling; the handler's bookkeeping must
// stay within its limits. Run with -close_fd_mask=2 to keep the campaign quiet.
#include "Common/Logger.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkClientInterface.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkMasterServerInterface.h"
#include "Networking/NetworkServerInterface.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <memory>

#include <poll.h>

using namespace Korvanesh;

namespace {

int64_t Now = 1'700'000'000'000;

class FuzzClient final : public NetworkClientInterface {
public:
    void _OnProperlyConnected() override { DoJoinDefaultWorld(); }
};

class FuzzServer final : public NetworkServerInterface {
public:
    FuzzServer() : NetworkServerInterface(4, "Fuzz server") { SetServerAllowPlayers(true); }
};

enum class ROLE : uint8_t { Server, Client, Master };

std::unique_ptr<NetworkInterface> MakeInterface(ROLE role) {
    switch (role) {
    case ROLE::Server:
        return std::make_unique<FuzzServer>();
    case ROLE::Client:
        return std::make_unique<FuzzClient>();
    case ROLE::Master:
        return std::make_unique<NetworkMasterServerInterface>();
    }
    return nullptr;
}

NETWORKED_TYPE TypeOf(ROLE role) {
    switch (role) {
    case ROLE::Server:
        return NETWORKED_TYPE::Server;
    case ROLE::Client:
        return NETWORKED_TYPE::Client;
    case ROLE::Master:
        return NETWORKED_TYPE::Master;
    }
    return NETWORKED_TYPE::Error;
}

//! Waits, with a bound, until the handler's socket has a datagram to read
void AwaitDatagram(NetworkHandler& handler) {
    pollfd waiting{handler.GetSocketHandle(), POLLIN, 0};
    Fuzz::Expect(poll(&waiting, 1, 1000) == 1, "a datagram sent on 127.0.0.1 arrives");
}

//! Drops what the handler sent to the peer
void Drain(DatagramSocket& peer) {
    sf::Packet packet;
    sf::IpAddress sender;
    uint16_t port = 0;
    while (peer.Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the handler refuses is logged; nobody reads it here
    static Logger log("/dev/null");
    if (size < 1)
        return 0;

    const auto role = static_cast<ROLE>(data[0] % 3);
    std::unique_ptr<NetworkInterface> interface = MakeInterface(role);
    NetworkHandler handler(TypeOf(role), interface.get(), nullptr, [] { return Now; });
    handler.SetBindAddress(sf::IpAddress::LocalHost);
    handler.SetFirstPacketIds([](const auto&...) { return Connection::FIRST_PACKET_ID; });
    Fuzz::Expect(handler.Init(uint16_t{0}), "the handler binds");

    std::unique_ptr<DatagramSocket> peer = CreateUdpSocket();
    Fuzz::Expect(peer->Bind(0, sf::IpAddress::LocalHost), "the peer binds");

    if (role == ROLE::Client) {
        auto& client = static_cast<FuzzClient&>(*interface);
        const auto server = handler.OpenConnectionTo(
            "127.0.0.1:" + std::to_string(static_cast<int>(peer->GetLocalPort())));
        Fuzz::Expect(server != nullptr, "the client opens a connection to the peer");
        Fuzz::Expect(client.JoinServer(server), "the client starts joining the peer");
    }

    const auto& limits = handler.GetSettings();
    Fuzz::ForEachTimedDatagram(data, size, 1, [&](int steps, const uint8_t* bytes, size_t length) {
        Now += 100 * static_cast<int64_t>(steps);
        if (length == 0)
            return;
        sf::Packet packet;
        packet.append(bytes, length);
        peer->Send(packet, sf::IpAddress::LocalHost, handler.GetOurPort());
        AwaitDatagram(handler);
        handler.UpdateAllConnections();
        Fuzz::Expect(handler.GetConnectionCount() <= limits.MaxConnections,
                     "connections stay within the limit");
        Drain(*peer);
    });

    handler.Release();
    Drain(*peer);
    return 0;
}
