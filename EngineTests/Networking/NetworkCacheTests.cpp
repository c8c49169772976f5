// The network cache over loopback: a server publishes each changed value to its joined players
// once, a late joiner receives the whole cache, clients only take values, and the script
// wrappers
#include "Networking/NetworkCache.h"

#include "Networking/SyncKit.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Each call builds a new list, so a second call with the same name and value can serve as the
// expected side of a comparison, as the late-joiner test does.
NamedVariableList IntList(const std::string& name, int value) {
    return NamedVariableList(name, VariableBlock(new DataBlock<int>(value)));
}

//! The value that the cache holds under the name, as an int
int CachedInt(const NetworkCache& cache, const std::string& name) {
    // GetVariable gives null for a name the cache does not hold; the REQUIRE ends the test there,
    // before the pointer is used.
    const NamedVariableList* variable = cache.GetVariable(name);
    REQUIRE(variable);
    return variable->GetValueDirect()->ConvertToInt();
}

} // namespace

// Local updates are refused first, then the same kind of value is accepted from packets, and last
// come the two ways to remove one.
TEST_CASE("A client's cache takes values and publishes none", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ClientNode client(clock, nullptr);
    NetworkCache& cache = *client.Handler.GetCache();

    // On a client UpdateVariable returns false and stores nothing, which the lookup after it
    // confirms.
    CHECK_FALSE(cache.UpdateVariable(IntList("speed", 3)));
    CHECK_FALSE(cache.GetVariable("speed"));

    // Three packets: a new name, a second name, then the first name again. The third replaces the
    // value instead of adding one, so speed ends at 4 while size keeps 1.
    ResponseCacheUpdated first(0, IntList("speed", 3));
    CHECK(cache.HandleUpdatePacket(&first, TestLog()));
    ResponseCacheUpdated other(0, IntList("size", 1));
    CHECK(cache.HandleUpdatePacket(&other, TestLog()));
    ResponseCacheUpdated replacing(0, IntList("speed", 4));
    CHECK(cache.HandleUpdatePacket(&replacing, TestLog()));
    CHECK(CachedInt(cache, "speed") == 4);
    CHECK(CachedInt(cache, "size") == 1);

    ResponseCacheRemoved removal(0, "speed");
    CHECK(cache.HandleUpdatePacket(&removal));
    CHECK_FALSE(cache.GetVariable("speed"));
    // Handling the same removal again still gives true although the name is gone, so the result
    // does not tell whether anything was removed.
    CHECK(cache.HandleUpdatePacket(&removal));

    // Unlike UpdateVariable, RemoveVariable works on a client. Its result does tell whether the
    // name was there: true once, then false.
    CHECK(cache.RemoveVariable("size"));
    CHECK_FALSE(cache.GetVariable("size"));
    CHECK_FALSE(cache.RemoveVariable("size"));
}

TEST_CASE("A server publishes each change to every player once, and a late joiner gets the "
          "cache in order",
          "[networking][threading]") {
    // Declared before the players, so it is destroyed after them.
    CommandPool pool;
    // Three places, of which the third stays empty until the late joiner takes it.
    Players players(3);
    NetworkCache& cache = players.ServerCache();

    // Without players the value is only stored
    CHECK(cache.UpdateVariable(IntList("gravity", 10)));
    CHECK(CachedInt(cache, "gravity") == 10);

    players.Join(0);
    players.Join(1);
    // Reads the last packet id of the server's connection to each of the first two players. The
    // checks below take one step of that id as one packet sent, and no step as nothing sent.
    const auto sent = [&] {
        return std::make_pair(players.PlayerConnection(0)->GetLastPacketId(),
                              players.PlayerConnection(1)->GetLastPacketId());
    };
    // Waits until both clients hold exactly this value. Comparing the whole list matters when a
    // name changes: a client still holding gravity 10 does not end the wait for 11.
    const auto bothHold = [&](const std::string& name, int value) {
        PumpUntil(players.All(), [&] {
            for (size_t i = 0; i < 2; ++i) {
                const NamedVariableList* held = players.ClientCache(i).GetVariable(name);
                if (!held || !(*held == IntList(name, value)))
                    return false;
            }
            return true;
        });
    };
    // The value was set before anyone joined, so its arrival shows that joining delivers the
    // stored cache. Waiting for it here also keeps that delivery out of the packet counts below.
    bothHold("gravity", 10);

    auto before = sent();
    CHECK(cache.UpdateVariable(IntList("speed", 1)));
    CHECK(sent() == std::make_pair(before.first + 1, before.second + 1));
    bothHold("speed", 1);

    before = sent();
    // Setting an equal value returns true but sends nothing: true means that the server took the
    // value, not that it published it.
    CHECK(cache.UpdateVariable(IntList("speed", 1)));
    CHECK(sent() == before);

    CHECK(cache.UpdateVariable(IntList("gravity", 11)));
    CHECK(sent() == std::make_pair(before.first + 1, before.second + 1));
    bothHold("gravity", 11);
    // The list has an entry for each update received, not for each value held: gravity at the
    // join, then speed, then the changed gravity.
    CHECK(players.Client(0).CacheNames() ==
          std::vector<std::string>{"gravity", "speed", "gravity"});

    // The changed value went to the end
    players.Join(2);
    // Two entries are enough for the late joiner, since it gets the current values only and never
    // sees gravity at 10.
    PumpUntil(players.All(), [&] { return players.Client(2).CacheNames().size() == 2; });
    CHECK(players.Client(2).CacheNames() == std::vector<std::string>{"speed", "gravity"});
    CHECK(CachedInt(players.ClientCache(2), "gravity") == 11);
    CHECK(CachedInt(players.ClientCache(2), "speed") == 1);

    // A removal reaches every player, once
    before = sent();
    CHECK(cache.RemoveVariable("speed"));
    CHECK_FALSE(cache.GetVariable("speed"));
    CHECK(sent() == std::make_pair(before.first + 1, before.second + 1));
    // The packet count covers only the first two players, so this wait also checks the third one's
    // cache.
    PumpUntil(players.All(), [&] {
        for (size_t i = 0; i < 3; ++i) {
            if (players.ClientCache(i).GetVariable("speed"))
                return false;
        }
        return true;
    });
    CHECK(CachedInt(players.ClientCache(2), "gravity") == 11);
    before = sent();
    // Removing a name that is already gone returns false and sends no packet.
    CHECK_FALSE(cache.RemoveVariable("speed"));
    CHECK(sent() == before);
}

TEST_CASE("A new connection gets the whole cache, from a server only", "[networking][threading]") {
    CommandPool pool;
    Players players(2);
    players.Join(0);
    players.Join(1);
    // The whole (still empty) cache the joins sent is out of the way before values come
    pool.WaitForAll();
    // The pool is emptied first, because its work may still send; the passes then carry what it
    // sent. In the other order a late packet could land in the counts below.
    PumpPasses(players.All(), 3);

    NetworkCache& cache = players.ServerCache();
    for (const char* name : {"a", "b", "c"})
        CHECK(cache.UpdateVariable(IntList(name, 1)));
    PumpUntil(players.All(), [&] { return players.Client(1).CacheNames().size() == 3; });

    // Calling the hook again for a player who has already joined repeats the whole cache: three
    // names from the updates and three more give six, in the same order.
    cache._OnNewConnection(players.PlayerConnection(0));
    PumpUntil(players.All(), [&] { return players.Client(0).CacheNames().size() == 6; });
    CHECK(players.Client(0).CacheNames() == std::vector<std::string>{"a", "b", "c", "a", "b", "c"});

    // A client's cache sends its server nothing
    const auto toServer = players.Client(1).GetServerConnection();
    const uint32_t before = toServer->GetLastPacketId();
    // On the client's side the same call must do nothing. The pool wait and the passes after it
    // give a wrong send time to show before the packet id is compared.
    players.ClientCache(1)._OnNewConnection(toServer);
    pool.WaitForAll();
    PumpPasses(players.All(), 3);
    CHECK(toServer->GetLastPacketId() == before);
    CHECK(players.Client(1).CacheNames().size() == 3);
}

// GCC 12 at -O2 takes the virtual deletion that Release inlines here for a delete of the address
// of the block's counted base (a false -Wfree-nonheap-object)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
TEST_CASE("The cache's script wrappers", "[networking]") {
    auto clock = std::make_shared<NetworkTestClock>();
    ServerNode server(clock, nullptr, 2);
    NetworkCache& cache = *server.Handler.GetCache();

    // A list without a value can be stored, yet its wrapper is null, just as for an unknown name.
    // Callers cannot tell the two cases apart by the wrapper.
    CHECK(cache.UpdateVariable(NamedVariableList("empty")));
    CHECK_FALSE(cache.GetVariableWrapper("empty"));
    CHECK_FALSE(cache.GetVariableWrapper("missing"));

    CHECK(cache.UpdateVariable(IntList("lives", 3)));
    ScriptSafeVariableBlock* block = cache.GetVariableWrapper("lives");
    REQUIRE(block);
    CHECK(block->GetName() == "lives");
    CHECK(block->ConvertToInt() == 3);
    // The caller holds the only reference to the wrapper, so it has to release it.
    CHECK(block->GetRefCount() == 1);
    block->Release();

    auto* set = new ScriptSafeVariableBlock(new DataBlock<int>(7), "score");
    cache.SetVariableWrapper(set);
    // The count is still 1 after the call, so the test's own reference is the only one and the
    // test releases it. The value is read after that, which shows that the cache does not depend
    // on the wrapper.
    CHECK(set->GetRefCount() == 1);
    set->Release();
    CHECK(CachedInt(cache, "score") == 7);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
