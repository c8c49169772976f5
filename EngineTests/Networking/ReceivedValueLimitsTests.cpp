// What a client keeps of the values its server sends: the cached and synchronised values past the
// bounds of name, size and count are refused with a limited line, also when a server floods them
#include "Networking/ReceivedValueLimits.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Networking/NetworkCache.h"
#include "Networking/NetworkRoleKit.h"
#include "Networking/SyncedVariables.h"
#include "Support/HeapBytes.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <numeric>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

NamedVariableList IntList(const std::string& name, int value) {
    return NamedVariableList(name, VariableBlock(new DataBlock<int>(value)));
}

//! A value whose packet form takes exactly the bytes given
NamedVariableList ValueOfBytes(const std::string& name, size_t bytes) {
    const auto sized = [&name](size_t length) {
        return NamedVariableList(
            name, VariableBlock(new DataBlock<std::string>(std::string(length, 'v'))));
    };
    sf::Packet packet;
    sized(0).AddDataToPacket(packet);
    REQUIRE(packet.getDataSize() <= bytes);
    return sized(bytes - packet.getDataSize());
}

//! A client joined to a server on loopback; the client's stores take the server's values
struct JoinedClient {
    JoinedClient() { JoinClient(Client, Server); }

    //! Gives the value to both of the client's stores as its server's message would
    void Give(const NamedVariableList& value) {
        ResponseCacheUpdated update(0, value);
        CHECK(Cache().HandleUpdatePacket(&update,
                                         Client.Interface.GetServerConnection()->GetPeerLog()));
        CHECK(Synced().HandleResponseOnlySync(std::make_shared<ResponseSyncValData>(0, value),
                                              *Client.Interface.GetServerConnection()));
    }
    //! Whether the cache and the synchronised values hold the name
    std::pair<bool, bool> Holds(const std::string& name) {
        return {Cache().GetVariable(name) != nullptr, Synced().IsVariableNameUsed(name)};
    }

    NetworkCache& Cache() { return *Client.Handler.GetCache(); }
    SyncedVariables& Synced() { return *Client.Handler.GetSyncedVariables(); }
    //! The server's end of the client's connection
    std::shared_ptr<Connection> ServerEnd() {
        const auto& players = Server.Interface.GetPlayers();
        REQUIRE(players.size() == 1);
        return players.front()->GetConnection();
    }

    std::shared_ptr<NetworkTestClock> Clock = std::make_shared<NetworkTestClock>();
    ServerNode Server{Clock, nullptr, 2};
    ClientNode Client{Clock, nullptr};
};

size_t LogBytesSince(size_t mark) {
    const auto lines = TestLog().LinesSince(mark);
    return std::accumulate(lines.begin(), lines.end(), size_t{0},
                           [](size_t sum, const std::string& line) { return sum + line.size(); });
}

} // namespace

TEST_CASE("A client refuses a server's value whose name or size or count passes its bound",
          "[networking]") {
    using Limits = ReceivedValueLimits;
    JoinedClient joined;

    struct Case {
        NamedVariableList Value;
        bool Kept;
    };
    const std::vector<Case> cases = {
        {IntList(std::string(Limits::MAX_NAME_BYTES, 'n'), 1), true},
        {IntList(std::string(Limits::MAX_NAME_BYTES + 1, 'm'), 1), false},
        {ValueOfBytes("fits", Limits::MAX_VALUE_BYTES), true},
        {ValueOfBytes("too large", Limits::MAX_VALUE_BYTES + 1), false},
    };
    for (const auto& check : cases) {
        INFO(check.Value.GetName().substr(0, 20) << ", " << check.Kept);
        const auto mark = TestLog().Mark();
        joined.Give(check.Value);
        CHECK(joined.Holds(check.Value.GetName()) == std::make_pair(check.Kept, check.Kept));
        CHECK(TestLog().HasLineContaining("refusing the server's value", mark) == !check.Kept);
        // The refusals' lines of the next case start in a window of their own
        joined.Clock->Advance(10001);
    }

    // A kept value that grows past the bound keeps what it held
    joined.Give(ValueOfBytes("fits", Limits::MAX_VALUE_BYTES + 1));
    CHECK(joined.Cache().GetVariable("fits")->GetValueDirect()->ConvertToString().size() ==
          ValueOfBytes("fits", Limits::MAX_VALUE_BYTES).GetValueDirect()->ConvertToString().size());

    // Up to the count, and then no new name, while the kept ones still change
    for (size_t i = 2; i < Limits::MAX_VALUES; ++i)
        joined.Give(IntList("fill" + std::to_string(i), 0));
    CHECK(joined.Holds("fill" + std::to_string(Limits::MAX_VALUES - 1)) ==
          std::make_pair(true, true));
    joined.Clock->Advance(10001);
    const auto mark = TestLog().Mark();
    for (int i = 0; i < 100; ++i)
        joined.Give(IntList("past" + std::to_string(i), 0));
    CHECK(joined.Holds("past0") == std::make_pair(false, false));
    CHECK(TestLog().HasLineContaining("NetworkCache: refusing the server's value past0, as " +
                                          std::to_string(Limits::MAX_VALUES) +
                                          " values are kept already",
                                      mark));
    // Both stores write to the one limited log of the server's connection: its window of ten
    // lines and the count of those it left out before
    CHECK(TestLog().LinesSince(mark).size() <= 11);

    joined.Give(IntList("fill2", 7));
    CHECK(joined.Cache().GetVariable("fill2")->GetValueDirect()->ConvertToInt() == 7);
    CHECK(joined.Synced().IsVariableNameUsed("fill2"));
}

TEST_CASE(
    "Sixty thousand new values of each kind from a server leave the client within a few MB and its "
    "log within 50 KB",
    "[networking]") {
    JoinedClient joined;
    const auto serverend = joined.ServerEnd();
    const auto toserver = joined.Client.Interface.GetServerConnection();
    const std::vector<NetworkHandler*> both = {&joined.Client.Handler, &joined.Server.Handler};

    const auto mark = TestLog().Mark();
    const size_t before = HeapBytesInUse();
    constexpr int COUNT = 60000;
    constexpr int BATCH = 500;
    for (int first = 0; first < COUNT; first += BATCH) {
        // Values without entries: the names alone are what the client would keep
        for (int i = first; i < first + BATCH; ++i) {
            const NamedVariableList value("new" + std::to_string(i));
            serverend->SendPacketToConnection(ResponseCacheUpdated(0, value));
            serverend->SendPacketToConnection(ResponseSyncValData(0, value));
        }
        // Until the client has every number the server used, lost ones filled
        PumpUntil(both, [&] {
            joined.Clock->Advance(100);
            return toserver->GetLowestMissingMessage() == serverend->GetLastMessageNumber() + 1;
        });
    }
    const size_t after = HeapBytesInUse();
    INFO("heap grew by " << (after - before) << " bytes, the log by " << LogBytesSince(mark));
    CHECK(after < before + size_t{4} * 1024 * 1024);
    CHECK(LogBytesSince(mark) <= size_t{50} * 1024);

    const std::string lastkept = "new" + std::to_string(ReceivedValueLimits::MAX_VALUES - 1);
    CHECK(joined.Holds(lastkept) == std::make_pair(true, true));
    CHECK(joined.Holds("new" + std::to_string(COUNT - 1)) == std::make_pair(false, false));
    CHECK(toserver->IsOpen());
}
