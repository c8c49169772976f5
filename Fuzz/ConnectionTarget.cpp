// Datagrams from a peer through a connection, at whatever handshake stage they reach, on a clock
// that moves with the input. The input is a list of datagrams, each behind a one-byte length and
// a one-byte count of 100 ms steps to pass before it. Each input goes to three connections: a new
// one that this side opened; one that the peer opened, started as the handler starts it once the
// peer acknowledged the answer to its connect request, here an answer in packet FIRST_PACKET_ID
// (where a connection this side opens starts its ids, so that the same inputs acknowledge the
// packets of both); and one whose message numbers start just below the end of their range, so
// that the datagrams take them across the wrap. The connections' per-peer bookkeeping must stay
// within the handler's limits, and their books keep at most two sendings of each message in flight.
// Run with -close_fd_mask=2 to keep the campaign quiet.
#include "Common/ErrorReporter.h"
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

//! How far below the end of their range the third connection's numbers start: its receive
//! window awaits 0xFFFFFFFE, and its own messages go out as 0xFFFFFFFE, then 1 on
constexpr uint32_t NUMBERS_BELOW_END = 3;

//! Where one connection's datagrams go
struct Sink {
    Sink() { Expect(Socket->Bind(0, sf::IpAddress::LocalHost), "the sink binds"); }

    //! Drops what the connection sent
    void Drain() {
        sf::Packet packet;
        sf::IpAddress sender;
        uint16_t port = 0;
        while (Socket->Receive(packet, sender, port) == DATAGRAM_STATUS::Done) {
        }
    }

    [[nodiscard]] uint16_t Port() const { return Socket->GetLocalPort(); }

    std::unique_ptr<DatagramSocket> Socket = CreateUdpSocket();
};

struct Setup {
    Setup() : Handler(NETWORKED_TYPE::Server, &Interface, nullptr, [] { return Now; }) {
        Handler.SetBindAddress(sf::IpAddress::LocalHost);
        Expect(Handler.Init(uint16_t{0}), "the handler binds");
    }

    FuzzInterface Interface;
    NetworkHandler Handler;
    Sink Ours;
    Sink Theirs;
    //! What the connection the peer opened logs, like the handler's logs of new senders and of
    //! peers
    PeerLogs Logs{std::make_shared<RateLimitedReporter>(
                      nullptr, [] { return Now; }, "Fuzz: new senders"),
                  std::make_shared<RateLimitedReporter>(
                      nullptr, [] { return Now; }, "Fuzz: peers")};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;

    Connection ours(sf::IpAddress::LocalHost, setup.Ours.Port());
    Connection theirs(sf::IpAddress::LocalHost, setup.Theirs.Port(), setup.Logs);
    Connection wrapping(sf::IpAddress::LocalHost, setup.Ours.Port());
    Expect(ours.Init(&setup.Handler), "the connection this side opened starts");
    theirs.InitAnswered(&setup.Handler, Connection::FIRST_PACKET_ID);
    Expect(wrapping.Init(&setup.Handler), "the connection with wrapping numbers starts");
    wrapping.FlushMessages();
    wrapping._SetNumbersForTesting(wrapping.GetLastPacketId(), 0U - NUMBERS_BELOW_END,
                                   1U - NUMBERS_BELOW_END);
    setup.Ours.Drain();
    setup.Theirs.Drain();

    const auto& limits = setup.Handler.GetSettings();
    Fuzz::ForEachTimedDatagram(data, size, 0, [&](int steps, const uint8_t* bytes, size_t length) {
        Now += 100 * static_cast<int64_t>(steps);
        for (Connection* connection : {&ours, &theirs, &wrapping}) {
            sf::Packet packet;
            packet.append(bytes, length);
            connection->HandlePacket(packet, Now);
            connection->UpdateListening();
            Expect(connection->GetReceivedPacketIdCount() <= limits.MaxReceivedPacketIds,
                   "received ids stay within the limit");
            Expect(connection->GetUnconfirmedAckFieldCount() <= limits.MaxUnconfirmedAckFields,
                   "sent acknowledgement fields stay within the limit");
            Expect(!connection->IsOpen() || connection->GetUnsentAckCount() == 0,
                   "an open connection acknowledges every kept packet in the update after it");
            // A closed connection sends nothing more and walks its books no more: what an answer
            // finished just before the close stays there until the release empties them
            Expect(
                !connection->IsOpen() ||
                    connection->GetSendingCount() <=
                        SendBooks::KEPT_SENDINGS * connection->GetMessagesInFlight(),
                "an open connection's books keep at most two sendings of each message in flight");
        }
        setup.Ours.Drain();
        setup.Theirs.Drain();
    });

    ours.Release();
    theirs.Release();
    wrapping.Release();
    setup.Ours.Drain();
    setup.Theirs.Drain();
    return 0;
}
