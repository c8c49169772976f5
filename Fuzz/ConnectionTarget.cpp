// Datagrams from a peer through a connection, at whatever handshake stage they reach, on a clock
// that moves with the input. The input is a list of datagrams, each behind a one-byte length and
// a one-byte count of 100 ms steps to pass before it. The connection's per-peer bookkeeping must
// stay within the handler's limits. Run with -close_fd_mask=2 to keep the campaign quiet.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;

    Connection connection(sf::IpAddress::LocalHost, setup.Sink->GetLocalPort());
    Expect(connection.Init(&setup.Handler), "the connection starts");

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
    return 0;
}
