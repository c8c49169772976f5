// Players that acknowledge only some of what the server sends them, with thousands of responses
// waiting: whatever they acknowledge, the server's send window holds what they get to what they
// newly acknowledged and the window's least once a resend wait, and the other players keep their
// round trip
#include "Networking/NetworkRoleKit.h"
#include "Networking/NetworkTestKit.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Runs one scenario per acknowledgement pattern: an ordinary client and a raw peer share a server,
// the peer queues a large batch of commands, and a simulated minute passes in fixed steps. In each
// step the pattern acts on the peer, both handlers update, and the peer's drained datagrams are
// tallied in a Seen. The patterns read that same tally to choose what to acknowledge next, so
// draining must go through Take for the totals to hold. At the end the byte totals are checked
// against a bound computed from the tally and the clock.
constexpr int64_t STEP_MS = 100;
constexpr int64_t MINUTE_MS = 60000;

//! What the hostile player saw of the server's datagrams and acknowledged
struct Seen {
    //! The wire bytes of each normal datagram by packet id
    std::map<uint32_t, uint64_t> Bytes;
    std::vector<uint32_t> Acked;
    uint64_t NormalBytes = 0;
    uint64_t AckOnlyBytes = 0;
    //! Of normal datagrams acknowledged for the first time
    uint64_t NewlyAcked = 0;
    //! The number of the player's last echo, and the packet that carried its answer
    uint32_t EchoNumber = 0;
    uint32_t EchoAnswerPacket = 0;
    //! A packet of the server's that the player acknowledged while it joined
    uint32_t OldPacket = 0;

    // Adds every normal datagram to NormalBytes, even one whose packet id was seen before, while
    // Bytes keeps a single size per id. Acknowledgement-only datagrams are counted apart and never
    // enter Bytes, so the patterns can't pick them.
    void Take(const std::vector<DecodedDatagram>& datagrams) {
        for (const auto& datagram : datagrams) {
            if (datagram.AckOnly) {
                AckOnlyBytes += datagram.WireBytes;
                continue;
            }
            NormalBytes += datagram.WireBytes;
            Bytes[datagram.PacketId] = datagram.WireBytes;
            for (const auto& response : datagram.Responses) {
                // Matching the request number as well as the type keeps the answer to an earlier
                // echo from being taken for the current one.
                if (response->GetType() == NETWORK_RESPONSE_TYPE::None &&
                    response->GetInResponseTo() == EchoNumber)
                    EchoAnswerPacket = datagram.PacketId;
            }
        }
    }

    //! One acknowledgement-only datagram of the ids
    void Acknowledge(RawPeer& peer, const std::vector<uint32_t>& ids, uint16_t port) {
        if (ids.empty())
            return;
        for (const uint32_t id : ids) {
            // A repeated id is still sent below but adds nothing to NewlyAcked, so repeats can't
            // raise the bound the test allows.
            if (std::find(Acked.begin(), Acked.end(), id) != Acked.end())
                continue;
            Acked.push_back(id);
            const auto found = Bytes.find(id);
            // An id that Take never recorded, such as OldPacket from the join, has no known size
            // and counts as zero bytes.
            if (found != Bytes.end())
                NewlyAcked += found->second;
        }
        sf::Packet acks;
        WireData::FormatAckOnlyPacket(ids, acks);
        peer.Send(acks, port);
    }
};

//! What the player does at the elapsed time of the minute
struct Selective {
    const char* Name;
    std::function<void(RawPeer&, Seen&, int64_t, uint16_t)> Act;
};

const Selective SELECTIVE[] = {
    {"only the packet of each echo answer, asking ten echoes a second",
     [](RawPeer& peer, Seen& seen, int64_t, uint16_t port) {
         if (seen.EchoAnswerPacket != 0)
             seen.Acknowledge(peer, {seen.EchoAnswerPacket}, port);
         // Zero means no answer is waiting, so a step in which none arrived acknowledges nothing.
         seen.EchoAnswerPacket = 0;
         // The number is read before SendNext uses it, so that Take can recognise the answer.
         seen.EchoNumber = peer.NextNumber;
         peer.SendNext(RequestNone(NETWORK_REQUEST_TYPE::Echo), port);
     }},
    {"every fifth packet",
     [](RawPeer& peer, Seen& seen, int64_t, uint16_t port) {
         std::vector<uint32_t> ids;
         for (const auto& [id, bytes] : seen.Bytes) {
             if (id % 5 == 0 &&
                 std::find(seen.Acked.begin(), seen.Acked.end(), id) == seen.Acked.end() &&
                 ids.size() < WireData::MAX_ACK_ONLY_IDS)
                 ids.push_back(id);
         }
         seen.Acknowledge(peer, ids, port);
     }},
    {"only the newest packet once a second",
     [](RawPeer& peer, Seen& seen, int64_t elapsed, uint16_t port) {
         if (elapsed % 1000 == 0 && !seen.Bytes.empty())
             seen.Acknowledge(peer, {seen.Bytes.rbegin()->first}, port);
     }},
    {"one old packet a second",
     [](RawPeer& peer, Seen& seen, int64_t elapsed, uint16_t port) {
         if (elapsed % 1000 == 0)
             seen.Acknowledge(peer, {seen.OldPacket}, port);
     }},
};

} // namespace

TEST_CASE("Players that acknowledge selectively get no more than the send window's bound, and "
          "another player keeps its round trip",
          "[networking]") {
    for (const Selective& selective : SELECTIVE) {
        INFO("the player acknowledges " << selective.Name);
        auto clock = std::make_shared<NetworkTestClock>();
        ServerNode server(clock, nullptr, 2);
        const uint16_t port = server.Handler.GetOurPort();
        ClientNode player(clock, nullptr);
        JoinClient(player, server);
        // The baseline is measured before the raw peer joins, so it holds none of that peer's
        // load.
        const int quiet = CommandRoundTrip(player, server, *clock, [] {});

        RawPeer peer(sf::IpAddress(127, 0, 3, 1));
        const auto joined = LogIn(peer, server.Handler);
        peer.SendNext(RequestJoinServer(1), port);
        DeliverTo(server.Handler);
        Seen seen;
        const auto received = peer.Drain();
        peer.Acknowledge(received, port);
        for (const auto& datagram : received) {
            if (!datagram.AckOnly)
                seen.OldPacket = std::max(seen.OldPacket, datagram.PacketId);
        }
        REQUIRE(seen.OldPacket != 0);
        DeliverTo(server.Handler);
        REQUIRE(server.Interface.GetPlayers().size() == 2);
        peer.Drain();
        // The counters restart after the join, so the ratios checked below cover only the commands
        // and the minute that follows.
        peer.WireBytes = 0;
        peer.SentWireBytes = 0;
        const int64_t room = joined->GetSendWindow().GetRoom();
        const int64_t start = clock->Get();

        // 15 datagrams of 255 commands, each answered by a critical response
        const std::vector<std::shared_ptr<NetworkRequest>> commands(
            255, std::make_shared<RequestRequestCommandExecution>("/nothing"));
        for (const int datagrams : {8, 7}) {
            for (int i = 0; i < datagrams; ++i)
                peer.SendNext(commands, port);
            DeliverTo(server.Handler);
        }

        std::vector<int> trips;
        for (int64_t elapsed = 0; elapsed < MINUTE_MS; elapsed += STEP_MS) {
            selective.Act(peer, seen, elapsed, port);
            server.Handler.UpdateAllConnections();
            player.Handler.UpdateAllConnections();
            seen.Take(peer.Drain());
            // Probing at 500, 1500 and so on gives 60 trips, none in a step where the
            // once-a-second patterns act. The callback keeps draining the peer into the tally
            // during the probe.
            if (elapsed % 1000 == 500) {
                trips.push_back(
                    CommandRoundTrip(player, server, *clock, [&] { seen.Take(peer.Drain()); }));
            }
            clock->Advance(STEP_MS);
        }
        seen.Take(peer.Drain());

        // Read from the clock instead of MINUTE_MS, so any time that passes during the round trips
        // counts too.
        const int64_t took = clock->Get() - start;
        // The division drops an unfinished wait and the 1 makes up for it: a run of 3.5 waits
        // allows 4 least windows, on top of the starting room and twice the newly acknowledged
        // bytes.
        const int64_t bound = room + 2 * static_cast<int64_t>(seen.NewlyAcked) +
                              SendWindow::MIN_WINDOW * (1 + took / RoundTripEstimate::MIN_WAIT_MS);
        std::sort(trips.begin(), trips.end());
        // With 60 sorted trips the index is 60 * 95 / 100 = 57, so only the two slowest may exceed
        // the limit.
        const int slow = trips[trips.size() * 95 / 100];
        INFO("over " << took << " ms the player sent " << peer.SentWireBytes
                     << " bytes and newly acknowledged " << seen.NewlyAcked
                     << "; the server sent it " << seen.NormalBytes
                     << " bytes in normal datagrams ("
                     << static_cast<double>(seen.NormalBytes) /
                            static_cast<double>(peer.SentWireBytes)
                     << " times) within a bound of " << bound << ", and " << seen.AckOnlyBytes
                     << " in acknowledgement-only ones; the other player's round trip: quiet "
                     << quiet << " passes, 95th percentile " << slow);
        CHECK(static_cast<int64_t>(seen.NormalBytes) <= bound);
        CHECK(seen.AckOnlyBytes <= 2 * peer.SentWireBytes);
        CHECK(seen.NormalBytes + seen.AckOnlyBytes <= 5 * peer.SentWireBytes);
        CHECK(slow <= quiet + 1);
        CHECK(joined->IsOpen());
    }
}
