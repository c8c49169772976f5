// Datagrams from a peer through a connection, at whatever handshake stage they reach, on a clock
// that moves with the input. The input is a list of datagrams, each behind a one-byte length and
// a one-byte count of 100 ms steps to pass before it. The connection's per-peer bookkeeping must
// stay within the handler's limits. Each input goes to two connections: a new one, and one whose
// message numbers start just below the end of their range, so that the datagrams take them across
// the wrap. Run with -close_fd_mask=2 to keep the campaign quiet.
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Korvanesh;
using Korvanesh::Fuzz::Expect;

namespace {

//! The default handling only, as every role starts with it
class FuzzInterface final : public NetworkInterface {
public:
    FuzzInterface() : NetworkInterface(NETWORKED_TYPE::Server) {}

    std::vector<std::shared_ptr<Connection>>& GetClientConnections() override {
        return Connections;
    }
    void HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                             Connection& connection) override {
        NetworkInterface::HandleRequestPacket(request, connection);
    }
    void HandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>& response,
                                  Connection& connection) override {
        _HandleDefaultResponseOnly(response, connection);
    }
    void TickIt() override {}
    void CloseDown() override {}

    std::vector<std::shared_ptr<Connection>> Connections;
};

int64_t Now = 1'700'000'000'000;

//! How far below the end of their range the second connection's numbers start: its receive
//! window awaits 0xFFFFFFFE, and its own messages go out as 0xFFFFFFFE, then 1 on
constexpr uint32_t NUMBERS_BELOW_END = 3;

struct Setup {
    Setup() : Handler(NETWORKED_TYPE::Server, &Interface, nullptr, [] { return Now; }) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        Expect(Handler.Init(uint16_t{0}), "the handler binds");
        Expect(Sink->Bind(0, sf::IpAddress::LocalHost), "the sink binds");
    }

    //! Drops what the connection sent
    void DrainSink() {
        sf::Packet packet;
        sf::IpAddress sender;
        uint16_t port = 0;
        while (Sink->Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
        }
    }

    FuzzInterface Interface;
    NetworkHandler Handler;
    std::unique_ptr<DatagramSocket> Sink = CreateUdpSocket();
};

//! below: 0 for the numbers of a new connection
void FeedConnection(Setup& setup, const uint8_t* data, size_t size, uint32_t below) {
    Connection connection(sf::IpAddress::LocalHost, setup.Sink->GetLocalPort());
    Expect(connection.Init(&setup.Handler), "the connection starts");
    if (below > 0) {
        connection.FlushMessages();
        connection._SetNumbersForTesting(connection.GetLastPacketId(), 0U - below, 1U - below);
    }

    const auto& limits = setup.Handler.GetSettings();
    Fuzz::ForEachTimedDatagram(data, size, 0, [&](int steps, const uint8_t* bytes, size_t length) {
        Now += 100 * static_cast<int64_t>(steps);
        sf::Packet packet;
        packet.append(bytes, length);

        connection.HandlePacket(packet, Now);
        connection.UpdateListening();
        Expect(connection.GetReceivedPacketIdCount() <= limits.MaxReceivedPacketIds,
               "received ids stay within the limit");
        Expect(connection.GetUnconfirmedAckFieldCount() <= limits.MaxUnconfirmedAckFields,
               "sent acknowledgement fields stay within the limit");
        Expect(!connection.IsOpen() || connection.GetUnsentAckCount() == 0,
               "an open connection acknowledges every kept packet in the update after it");
        setup.DrainSink();
    });

    connection.Release();
    setup.DrainSink();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    FeedConnection(setup, data, size, 0);
    FeedConnection(setup, data, size, NUMBERS_BELOW_END);
    return 0;
}
