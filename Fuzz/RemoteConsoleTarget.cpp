// The remote console's requests from peers, on a steady clock that moves with the input. The
// console awaits tokens and makes offers as the input says, and peers on three connections (two
// from the local host, one from another address) present requests read from the input as a
// connection reads them off the wire: session requests with any token, console access, closes and
// any other type, with and without a session, on connections restricted to the console or not.
// Whatever the order, a token opens at most one session, a connection that gave too many wrong
// tokens is closed, and nothing is awaited past its time-out. Run with -close_fd_mask=2 to keep
// the campaign quiet.
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/Connection.h"
#include "Networking/DatagramSocket.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkServerInterface.h"
#include "Networking/RemoteConsole.h"
#include "Networking/RequestMessages.h"

#include "FuzzSupport.h"

#include <SFML/Network/Packet.hpp>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>

using namespace Korvanesh;

namespace {

class FuzzServer final : public NetworkServerInterface {
public:
    FuzzServer() : NetworkServerInterface(4, "Fuzz server") {}
};

enum class STEP : uint8_t {
    //! token (4 bytes), local only (1), time-out in 100 ms steps (1)
    Await,
    //! connection (1), token (4)
    Offer,
    //! connection (1), restricted (1), length (1) and a request as the wire carries it
    Request,
    //! 100 ms steps (1), then the console's update
    Wait,
    //! connection (1)
    Close,
    Count
};

constexpr size_t PEERS = 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // What the console refuses is logged; nobody reads it here
    static Logger log("/dev/null");

    auto now = std::make_shared<PreciseTimePoint>(std::chrono::hours(1000));
    RemoteConsole console([now] { return *now; });

    FuzzServer role;
    NetworkHandler handler(NETWORKED_TYPE::Server, &role, nullptr, [now] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now->time_since_epoch())
            .count();
    });
    handler.SetBindAddress(sf::IpAddress::LocalHost);
    Fuzz::Expect(handler.Init(uint16_t{0}), "the handler binds");

    // Nothing is read from the peers' ports; what the console sends them is dropped there
    std::array<std::shared_ptr<Connection>, PEERS> connections;
    for (size_t peer = 0; peer < PEERS; ++peer) {
        const std::string host = peer == PEERS - 1 ? "127.0.0.2" : "127.0.0.1";
        connections[peer] = handler.OpenConnectionTo(host + ":" + std::to_string(40000 + peer));
        Fuzz::Expect(connections[peer] != nullptr, "the handler opens a connection");
    }

    std::set<int32_t> claimed;
    std::map<Connection*, uint32_t> wrongtokens;
    uint32_t number = 0;

    Fuzz::ByteReader input(data, size);
    while (!input.Empty()) {
        const auto step = static_cast<STEP>(input.Byte() % static_cast<uint8_t>(STEP::Count));
        switch (step) {
        case STEP::Await: {
            const int32_t token = input.Int();
            const bool local = input.Byte() % 2 == 0;
            const auto timeout = std::chrono::milliseconds(100 * input.Byte());
            const bool awaited = console.ExpectNewConnection(token, "Awaited", local, timeout);
            Fuzz::Expect(!awaited || claimed.count(token) == 0,
                         "a claimed token is never awaited again");
            break;
        }
        case STEP::Offer: {
            const auto& connection = connections[input.Byte() % PEERS];
            const int32_t token = input.Int();
            const bool offered = console.OfferConnectionTo(connection, "Offered", token);
            Fuzz::Expect(!offered || claimed.count(token) == 0,
                         "a claimed token is never offered again");
            break;
        }
        case STEP::Request: {
            const auto& connection = connections[input.Byte() % PEERS];
            const bool restricted = input.Byte() % 2 == 0;
            const std::string bytes = input.Text();
            sf::Packet packet;
            packet.append(bytes.data(), bytes.size());
            Fuzz::QuietReporter reporter;
            std::shared_ptr<NetworkRequest> request;
            try {
                request = NetworkRequest::LoadFromPacket(packet, ++number, &reporter);
            } catch (const InvalidArgument&) {
                break;
            }
            if (!request || !connection->IsOpen())
                break;

            const size_t sessions = console.GetActiveConnectionCount();
            const bool isopen = request->GetType() == NETWORK_REQUEST_TYPE::RemoteConsoleOpen;
            bool opened = false;
            // As a connection routes it: only to the console while restricted, else through the
            // default handling, which hands the console its requests
            if (restricted) {
                opened = console.CanOpenNewConnection(connection, request);
            } else {
                switch (request->GetType()) {
                case NETWORK_REQUEST_TYPE::RemoteConsoleOpen:
                case NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen:
                case NETWORK_REQUEST_TYPE::RemoteConsoleAccess:
                case NETWORK_REQUEST_TYPE::CloseRemoteConsole:
                    console.HandleRemoteConsoleRequestPacket(request, connection);
                    opened = console.GetActiveConnectionCount() > sessions;
                    break;
                default:
                    break;
                }
            }

            Fuzz::Expect(!opened || isopen, "only a session request opens a session");
            VisitRequest(*request,
                         MessageHandlers{
                             [&](const RequestRemoteConsoleOpen& open) {
                                 if (opened) {
                                     Fuzz::Expect(claimed.insert(open.SessionToken).second,
                                                  "a token opens one session");
                                 } else if (++wrongtokens[connection.get()] >=
                                            RemoteConsole::MAX_WRONG_TOKENS_PER_CONNECTION) {
                                     Fuzz::Expect(
                                         !connection->IsOpen(),
                                         "a connection that gave too many wrong tokens is closed");
                                 }
                             },
                             [](const NetworkRequest&) {}});
            break;
        }
        case STEP::Wait:
            *now += std::chrono::milliseconds(100 * input.Byte());
            console.UpdateStatus();
            break;
        case STEP::Close:
            connections[input.Byte() % PEERS]->SendCloseConnectionPacket();
            console.UpdateStatus();
            break;
        case STEP::Count:
            break;
        }
        Fuzz::Expect(console.GetActiveConnectionCount() <= claimed.size(),
                     "every session was opened by a claimed token");
    }

    // The longest time-out has passed
    *now += std::chrono::milliseconds(100 * 256);
    console.UpdateStatus();
    Fuzz::Expect(!console.IsAwaitingConnections(), "nothing is awaited past its time-out");

    handler.Release();
    return 0;
}
