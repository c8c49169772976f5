/*
 * Checks the cell stage's spawn system by stepping a world tick by tick and watching the calls
 * into registered factories, the entities that remain and the lines in the log. Several cases
 * register a factory, move the player's cell away from the origin and step three times, because
 * the first cycle falls on tick 3. A point reaches a factory when it lies in the disc round the
 * player but outside the disc of the cycle before, so the move has to come before the steps. The
 * main random generator has a fixed seed, which makes the draws repeatable.
 */
#include "microbe_stage/spawn_system.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"

#include "Support/GameFixture.h"

#include "Utility/Random.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

// Also seeds the replay generator further down, which has to start in the same state to repeat the
// draws.
constexpr int SEED = 4711;

//! A game whose player cell the tests move, with the main Random seeded
struct SpawnFixture : GameFixture {
    // Members are constructed before this body runs, so Numbers is already seeded when it becomes
    // the main generator. The spawn system then draws from it, and a test can compare its index
    // afterwards.
    SpawnFixture() { Numbers.SetAsMain(); }

    SpawnSystem& Spawns() { return World->GetSpawnSystem(); }

    // Writes straight into the component, so the player must still have a Position when this is
    // called.
    void MovePlayer(const Float3& to) { World->GetComponent_Position(Player)._Position = to; }

    //! An entity with a Position and a SpawnedComponent
    ObjectID Spawned(const Float3& at, double radiusSqr) {
        const ObjectID id = World->CreateEntity();
        World->Create_Position(id, at, Korvanesh::Float4::IdentityQuaternion());
        // The radius is stored squared: 100 here means a distance of 10.
        World->Create_SpawnedComponent(id, radiusSqr);
        return id;
    }

    Korvanesh::Random Numbers{SEED};
};

//! A factory that records the tick and the position of each call and makes nothing
struct RecordingFactory {
    struct Call {
        int Tick;
        Float3 Position;
    };

    // The closure holds a pointer to this recorder, so the recorder must stay where it is for as
    // long as the spawn type can run. Returning the null id leaves no entity behind, so only the
    // calls count.
    SpawnFactory Function() {
        return [this](CellStageWorld& world, Float3 position) {
            Calls.push_back({world.GetTickNumber(), position});
            return Korvanesh::NULL_OBJECT;
        };
    }

    std::vector<Call> Calls;
};

//! The spawn system's lines logged since the mark; the world's other systems log too
std::vector<std::string> SpawnLines(size_t mark) {
    std::vector<std::string> lines;
    for (const std::string& line : TestLog().LinesSince(mark)) {
        // Searching backwards from index 0 can match only at the start of the line, which makes
        // this a prefix test. Exception lines do not name a system, so they are kept whichever
        // system logged them.
        if (line.rfind("[WARNING] SpawnSystem", 0) == 0 || line.rfind("[EXCEPTION]", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST_CASE("Spawn types get ids that are never reused", "[spawn]") {
    SpawnSystem spawns;
    // No world is stepped here, so the null factories are never called and only the numbering
    // matters.
    CHECK(spawns.addSpawnType(nullptr, 1, 1) == 0);
    CHECK(spawns.addSpawnType(nullptr, 1, 1) == 1);
    spawns.removeSpawnType(0);
    // Id 7 was never handed out; removing it must neither fail nor disturb the counter, so the
    // next id is still 2.
    spawns.removeSpawnType(7);
    CHECK(spawns.addSpawnType(nullptr, 1, 1) == 2);
    // Clear drops the types but not the counter, otherwise an id kept from before could name a
    // later type.
    spawns.Clear();
    CHECK(spawns.addSpawnType(nullptr, 1, 1) == 3);
}

TEST_CASE("A spawn cycle runs on every second tick", "[spawn]") {
    SpawnFixture game;
    RecordingFactory factory;
    // Frequency 1 and radius 10 give 1 * 10² * 4 = 400, so 800 attempts per cycle. A cycle that
    // runs without a single call is therefore practically ruled out, and a call marks a cycle
    // reliably.
    game.Spawns().addSpawnType(factory.Function(), 1, 10);

    // The player jumps far each tick, so the whole disc is new ground in every cycle
    std::vector<int> cycleTicks;
    for (int tick = 1; tick <= 7; ++tick) {
        game.MovePlayer(Float3(1000.0f * static_cast<float>(tick), 0.0f, 0.0f));
        const size_t before = factory.Calls.size();
        game.World->Step();
        if (factory.Calls.size() > before)
            cycleTicks.push_back(game.World->GetTickNumber());
    }
    CHECK(cycleTicks == std::vector<int>{3, 5, 7});
}

TEST_CASE("A spawn type tries twice its frequency of points in the new ground", "[spawn]") {
    SpawnFixture game;
    RecordingFactory factory;
    // Frequency 0.0001 * 100² * 4 = 4: eight attempts, each going on when its draw is below 4
    game.Spawns().addSpawnType(factory.Function(), 0.0001, 100);
    // 5000 is far beyond twice the radius of 100, so the disc round the origin cannot overlap the
    // new one and turn points away.
    const Float3 player(5000.0f, 0.0f, 0.0f);
    game.MovePlayer(player);

    // Three steps hold exactly one cycle, so the recorded calls come from a single round of eight
    // attempts.
    for (int tick = 0; tick < 3; ++tick)
        game.World->Step();

    // The same draws from a generator of the same seed
    Korvanesh::Random replay(SEED);
    std::vector<Float3> expected;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The order of draws matters: x and z are drawn only after the first draw has passed.
        // Drawing them for a failed attempt too would shift every later number.
        if (!(4 > replay.GetNumber(0, 8)))
            continue;
        const float x = replay.GetNumber(-100.0f, 100.0f);
        const float z = replay.GetNumber(-100.0f, 100.0f);
        // A point in a corner of the square, such as (90, 90) with 16200 > 10000, has used up its
        // two draws but makes no call.
        if (x * x + z * z <= 10000.0f)
            expected.push_back(player + Float3(x, 0.0f, z));
    }
    // Without this, an empty list on both sides would pass and prove nothing.
    REQUIRE_FALSE(expected.empty());
    // Equal indices show that the system drew as many numbers as the replay, with no extra draws
    // for points it turned down.
    CHECK(game.Numbers.GetIndex() == replay.GetIndex());

    REQUIRE(factory.Calls.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        CHECK(factory.Calls[i].Position == expected[i]);
}

TEST_CASE("Nothing spawns where the player's disc was", "[spawn]") {
    SpawnFixture game;
    RecordingFactory factory;
    game.Spawns().addSpawnType(factory.Function(), 1, 10);

    // Even the very first cycle must treat the disc round the origin as old ground, so the
    // fixture's unmoved player gets no spawns.
    SECTION("a player at the origin from the start") {}

    SECTION("a player who stops after the first cycle") {
        game.MovePlayer(Float3(500.0f, 0.0f, 0.0f));
        for (int tick = 0; tick < 3; ++tick)
            game.World->Step();
        // Proves that the jump did cause spawns, so the silence checked below comes from the
        // player standing still. The calls are then cleared to count afresh.
        REQUIRE_FALSE(factory.Calls.empty());
        factory.Calls.clear();
    }

    for (int tick = 0; tick < 6; ++tick)
        game.World->Step();
    CHECK(factory.Calls.empty());
}

TEST_CASE("What a factory makes is marked as spawned with the type's squared radius", "[spawn]") {
    SpawnFixture game;
    std::vector<ObjectID> made;
    int calls = 0;
    // Every second call makes nothing
    game.Spawns().addSpawnType(
        [&](CellStageWorld& world, Float3 position) {
            // The counter is tested before it goes up: calls 1, 3, 5 make an entity, calls 2, 4, 6
            // return the null id.
            if (calls++ % 2 == 1)
                return Korvanesh::NULL_OBJECT;
            const ObjectID id = world.CreateEntity();
            world.Create_Position(id, position, Korvanesh::Float4::IdentityQuaternion());
            made.push_back(id);
            return id;
        },
        0.5, 4);
    game.MovePlayer(Float3(100.0f, 0.0f, 0.0f));

    for (int tick = 0; tick < 3; ++tick)
        game.World->Step();
    // Two calls are the least that cover both outcomes.
    REQUIRE(calls >= 2);
    // Rounds up because the first call makes one: 5 calls leave (5 + 1) / 2 = 3 entities.
    CHECK(made.size() == static_cast<size_t>((calls + 1) / 2));
    // Equal counts mean that the null results were not given a component either.
    CHECK(game.World->GetComponentCount_SpawnedComponent() == made.size());
    for (const ObjectID id : made)
        CHECK(game.World->GetComponent_SpawnedComponent(id).spawnRadiusSqr == 16.0);
}

TEST_CASE("A factory's entity that is already spawned is logged and spawning goes on", "[spawn]") {
    SpawnFixture game;
    // The huge squared radius keeps this entity from being removed for distance while the factory
    // keeps returning it.
    const ObjectID existing = game.Spawned(Float3(100.0f, 0.0f, 0.0f), 1e9);
    int calls = 0;
    game.Spawns().addSpawnType(
        [&](CellStageWorld&, Float3) {
            ++calls;
            return existing;
        },
        0.5, 4);
    game.MovePlayer(Float3(100.0f, 0.0f, 0.0f));

    const size_t mark = TestLog().Mark();
    for (int tick = 0; tick < 3; ++tick)
        game.World->Step();
    REQUIRE(calls >= 2);

    const std::string failure = "[ERROR] SpawnSystem failed to add SpawnedComponent, exception:";
    const std::string exception =
        "[EXCEPTION] Entity with ID already has object in pool of this type";
    std::vector<std::string> expected;
    for (int i = 0; i < calls; ++i) {
        expected.push_back(failure);
        expected.push_back(exception);
    }
    // Compares the whole log, not just the spawn lines, so each call must give exactly this pair
    // and nothing else may be logged.
    CHECK(TestLog().LinesSince(mark) == expected);
    // The failed add must leave the old value, not replace it with 4² = 16.
    CHECK(game.World->GetComponent_SpawnedComponent(existing).spawnRadiusSqr == 1e9);
}

TEST_CASE("Spawned entities beyond their distance go, two per cycle", "[spawn]") {
    SpawnFixture game;
    // Exactly at the distance stays
    const ObjectID edge = game.Spawned(Float3(0.0f, 0.0f, 10.0f), 100);
    // Squared distances are 10000, 2500 and 121, each above 100. The last one, at 11, sits just
    // past the limit.
    const std::vector<ObjectID> far{game.Spawned(Float3(100.0f, 0.0f, 0.0f), 100),
                                    game.Spawned(Float3(0.0f, 0.0f, -50.0f), 100),
                                    game.Spawned(Float3(-11.0f, 0.0f, 0.0f), 100)};
    const auto farLeft = [&] {
        size_t left = 0;
        for (const ObjectID id : far)
            left += game.World->DoesEntityExist(id) ? 1 : 0;
        return left;
    };

    // Queued in the cycle of tick 3, destroyed at the start of tick 4
    const size_t expected[] = {3, 3, 3, 1, 1, 0, 0, 0};
    for (const size_t left : expected) {
        game.World->Step();
        CAPTURE(game.World->GetTickNumber());
        CHECK(farLeft() == left);
        CHECK(game.World->DoesEntityExist(edge));
    }
}

TEST_CASE("Spawning waits for the player's cell and needs its Position", "[spawn]") {
    SpawnFixture game;
    RecordingFactory factory;
    game.Spawns().addSpawnType(factory.Function(), 1, 10);
    // At distance 100 with a squared radius of 1 this entity would be removed by a full cycle, so
    // its survival shows that despawning stopped as well as spawning.
    const ObjectID far = game.Spawned(Float3(100.0f, 0.0f, 0.0f), 1);

    SECTION("no player cell: the cycles are skipped") {
        game.Game->playerData().setActiveCreature(Korvanesh::NULL_OBJECT);
        const size_t mark = TestLog().Mark();
        for (int tick = 0; tick < 6; ++tick)
            game.World->Step();
        CHECK(SpawnLines(mark).empty());
    }

    SECTION("a player cell without Position: a warning per cycle") {
        game.World->RemoveComponent_Position(game.Player);
        const size_t mark = TestLog().Mark();
        // Five steps contain the cycles of ticks 3 and 5, hence the warning and its exception line
        // twice.
        for (int tick = 0; tick < 5; ++tick)
            game.World->Step();
        const std::vector<std::string> once{
            "[WARNING] SpawnSystem: no Position component in activeCreature, exception:",
            "[EXCEPTION] Component for entity with id was not found"};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        CHECK(SpawnLines(mark) == twice);
    }

    CHECK(factory.Calls.empty());
    CHECK(game.World->DoesEntityExist(far));
}

TEST_CASE("A world that is not authoritative spawns nothing", "[spawn]") {
    Korvanesh::IDFactory ids;
    Korvanesh::Random numbers(SEED);
    numbers.SetAsMain();
    TestCellStageWorld world(Korvanesh::WorldNetworkSettings{false, false, true});
    RecordingFactory factory;
    world.GetSpawnSystem().addSpawnType(factory.Function(), 1, 10);
    const ObjectID far = world.CreateEntity();
    world.Create_Position(far, Float3(100.0f, 0.0f, 0.0f), Korvanesh::Float4::IdentityQuaternion());
    world.Create_SpawnedComponent(far, 1);

    // Six ticks would include the cycles of ticks 3 and 5 in a world that runs them.
    for (int tick = 0; tick < 6; ++tick)
        world.Step();
    CHECK(factory.Calls.empty());
    CHECK(world.DoesEntityExist(far));
}

TEST_CASE("A factory may add and remove spawn types, its own too, while it runs", "[spawn]") {
    SpawnFixture game;
    SpawnSystem& spawns = game.Spawns();
    RecordingFactory added;
    std::vector<SpawnerTypeId> addedIds;
    int selfCalls = 0;
    int otherCalls = 0;

    // Types live in a hash map: which runs first is not fixed, so each removes the other and
    // itself, and adds a new type, on its first call
    SpawnerTypeId first = 0;
    SpawnerTypeId second = 0;
    const auto churn = [&](int& calls) {
        // The closure refers to the caller's counter and reads first and second when it runs, so
        // both ids must be assigned before the first step. Each closure owns its copy of the text,
        // long enough to need heap storage.
        return [&, big = std::string(1000, 'x')](CellStageWorld&, Float3) {
            // The captured text lives in the factory: reading it after the type went shows
            // a factory freed while it runs
            CHECK(big.size() == 1000);
            if (calls++ == 0) {
                spawns.removeSpawnType(first);
                spawns.removeSpawnType(second);
                addedIds.push_back(spawns.addSpawnType(added.Function(), 1, 10));
            }
            CHECK(big.back() == 'x');
            return Korvanesh::NULL_OBJECT;
        };
    };
    first = spawns.addSpawnType(churn(selfCalls), 1, 10);
    second = spawns.addSpawnType(churn(otherCalls), 1, 10);

    game.MovePlayer(Float3(500.0f, 0.0f, 0.0f));
    for (int tick = 0; tick < 3; ++tick)
        game.World->Step();

    // One of the two ran through its attempts; the other was gone before its turn; the new
    // type waits for the next cycle
    CHECK(((selfCalls > 1) != (otherCalls > 1)));
    CHECK(selfCalls + otherCalls > 1);
    CHECK(addedIds.size() == 1);
    CHECK(added.Calls.empty());

    // The jump to the other side makes the whole disc new again, and two more steps reach the
    // cycle of tick 5.
    game.MovePlayer(Float3(-500.0f, 0.0f, 0.0f));
    game.World->Step();
    game.World->Step();
    CHECK_FALSE(added.Calls.empty());
}
