/*
 * Checks the gradient noise, the water currents computed from it, the push those currents give to
 * physics bodies, timed life, and how agent clouds are packed and rebuilt. The noise and current
 * tests hold the row-at-a-time calls to the same values as the single-point calls, then fix some
 * results to known numbers. The entity tests create components on a world, tick it and read the
 * components back. A tick adds 50 ms to the fluid's clock, and the expected numbers of the current
 * and timed life tests rest on that step.
 */
#include "microbe_stage/fluid_system.h"
#include "microbe_stage/perlin_noise.h"

#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"

#include "Support/GameWorlds.h"
#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float2;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::Test::TestLog;

namespace {

//! A cell-stage world with a physical world, released when it goes
struct PhysicalCellStageWorld : CellStageWorld {
    PhysicalCellStageWorld()
        : CellStageWorld(std::make_shared<Korvanesh::PhysicsMaterialManager>(), -1) {
        // If Init fails, REQUIRE throws out of the constructor, so the destructor below does not
        // run and Release is not called on a world that was never set up.
        REQUIRE(Init({true, false, true}, nullptr));
    }
    ~PhysicalCellStageWorld() { Release(); }

    // Ticks are numbered one after the other, on from the world's own count.
    void Step() { Tick(GetTickNumber() + 1); }
};

} // namespace

TEST_CASE("Noise tables depend on the seed alone", "[microbe][fluid]") {
    const PerlinNoise first(69);
    CHECK(first.table() == PerlinNoise(69).table());
    CHECK(first.table() != PerlinNoise(13).table());

    // The shuffle is fully defined by the 32-bit Mersenne Twister and its rejection rule
    CHECK(std::vector<int>(first.table().begin(), first.table().begin() + 8) ==
          std::vector<int>{135, 148, 141, 41, 216, 107, 132, 2});
    // The second 256 entries repeat the first, which in Perlin noise lets a table value plus a
    // cell offset be looked up without wrapping.
    CHECK(std::equal(first.table().begin(), first.table().begin() + 256,
                     first.table().begin() + 256));
    // Sorting a copy shows that the table is a permutation: each value from 0 to 255 occurs
    // exactly once.
    std::vector<int> sorted(first.table().begin(), first.table().begin() + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i)
        REQUIRE(sorted[i] == i);

    // Every gradient is 0 at the corners of a cell
    for (const double at : {0.0, 1.0, -3.0, 255.0, 1000.0})
        CHECK(first.noise(at, at * 2, -at) == 0.5);
    // Away from the corners the gradients do contribute, so a noise that merely returned its
    // middle value of 0.5 would fail here.
    const double inside = first.noise(0.3, 0.7, 0.1);
    CHECK(inside > 0.0);
    CHECK(inside < 1.0);
    CHECK(inside != 0.5);
}

TEST_CASE("Noise along a row gives the noise of each point exactly", "[microbe][fluid]") {
    const PerlinNoise noise(1337);
    // Points over several lattice cells on both sides of zero, whole coordinates among them
    std::vector<double> ys;
    ys.reserve(154);
    // Runs from -7.5 to 7.5 in steps of 0.1. With the three points added after it, that makes the
    // 154 reserved.
    for (int i = 0; i < 151; ++i)
        ys.push_back(-7.5 + 0.1 * i);
    ys.push_back(3.0);
    // A negative whole coordinate as large as the table, and below it one far outside the table's
    // range.
    ys.push_back(-256.0);
    ys.push_back(1e5 + 0.37);
    // The axis is filled once and then serves all 28 rows (7 values of x by 4 of z), so
    // noiseAlongY must leave it unchanged.
    PerlinNoise::Axis axis;
    axis.assign(ys);

    for (const double x : {-300.7, -1.0, 0.0, 0.45, 3.999999, 254.5, 1e5 + 0.3}) {
        for (const double z : {0.0, 0.05, 7.25, -2.5}) {
            CAPTURE(x, z);
            const PerlinNoise::Coordinate atX(x);
            const PerlinNoise::Coordinate atZ(z);
            // Starting at an odd point, so that points are paired differently
            std::vector<double> row(ys.size(), -1.0);
            // Takes the points from index 3 up to the end, but writes from the start of the
            // output: point i lands in row[i - 3], 151 values in all.
            noise.noiseAlongY(atX, axis, 3, ys.size(), atZ, row.data());
            for (size_t i = 3; i < ys.size(); ++i) {
                CAPTURE(ys[i]);
                // Compared with == and no tolerance, so even a reordering of the floating-point
                // operations in one of the two paths can fail this.
                REQUIRE(row[i - 3] == noise.noise(x, ys[i], z));
            }
            // The first slot past the 151 results still holds its filler. Noise lies between 0 and
            // 1, so -1 cannot be mistaken for a result.
            CHECK(row[ys.size() - 3] == -1.0);
        }
    }
}

TEST_CASE("The current along a row is the current at each of its points", "[microbe][fluid]") {
    GameWorldsFixture worlds;
    const FluidSystem& fluid = worlds.CellStage.GetFluidSystem();
    std::vector<float> columnZ;
    columnZ.reserve(131);
    // Columns 2 units apart, from -210 to 50, so the row crosses zero.
    for (int j = 0; j < 131; ++j)
        columnZ.push_back(-210.f + 2.f * static_cast<float>(j));
    FluidSystem::Columns columns;
    columns.assign(columnZ);

    // At the start, after one tick and after many: the time moves the noises' third coordinate
    for (const int ticks : {0, 1, 40}) {
        // The tick counts are totals since the start, not additions: the pass for 40 steps only 39
        // more times, until the clock reads 2000 ms.
        while (fluid.getTotalMs() < 50.f * static_cast<float>(ticks))
            worlds.CellStage.Step();
        for (const float x : {-300.f, -2.f, 0.f, 198.f, 1234.5f}) {
            CAPTURE(ticks, x);
            std::vector<Float2> row(columnZ.size());
            // Starts at column 1, so the result for column j is in row[j - 1].
            fluid.getVelocitiesAlongRow(x, columns, 1, columnZ.size(), row.data());
            for (size_t j = 1; j < columnZ.size(); ++j) {
                CAPTURE(columnZ[j]);
                const Float2 alone = fluid.getVelocityAt(Float2(x, columnZ[j]));
                REQUIRE(row[j - 1].X == alone.X);
                REQUIRE(row[j - 1].Y == alone.Y);
            }
        }
    }
}

TEST_CASE("The current field is pinned by its seeds and the world time", "[microbe][fluid]") {
    GameWorldsFixture worlds;
    FluidSystem& fluid = worlds.CellStage.GetFluidSystem();
    CHECK(fluid.getTotalMs() == 0.f);

    const Float2 atStart = fluid.getVelocityAt(Float2(10.f, -30.f));
    // These figures pin the whole chain from seeds to current. A change to a seed, a scale or the
    // way the currents are combined shows up here even if the row and point calls still agree.
    CHECK(atStart.X == Approx(-0.0375f).epsilon(1e-4));
    CHECK(atStart.Y == Approx(-0.01875f).epsilon(1e-4));

    worlds.CellStage.Step();
    CHECK(fluid.getTotalMs() == 50.f);
    const Float2 later = fluid.getVelocityAt(Float2(10.f, -30.f));
    CHECK(later.X == Approx(-0.03365f).epsilon(1e-3));
    CHECK(later.Y == Approx(-0.02068f).epsilon(1e-3));
}

TEST_CASE("Large-scale currents below the threshold count as none", "[microbe][fluid]") {
    struct Case {
        double large;
        float expected;
    };
    // The threshold itself still counts as none, in both directions. Just past it the full value
    // is used, not the excess: 0.41 gives 0.85 x 0.41 = 0.3485, so the current jumps there instead
    // of rising from zero.
    for (const Case& test : {Case{0.4, 0.f}, Case{-0.4, 0.f}, Case{0.41, 0.85f * 0.41f},
                             Case{-0.41, -0.85f * 0.41f}, Case{1.0, 0.85f}}) {
        CAPTURE(test.large);
        const Float2 current = FluidSystem::combineCurrents(0.0, 0.0, test.large, test.large);
        CHECK(current.X == Approx(test.expected));
        CHECK(current.Y == Approx(test.expected));
    }
    // The small-scale pair comes first in the arguments, has a weight of 0.15 and no such
    // threshold: -0.5 gives -0.075.
    const Float2 small = FluidSystem::combineCurrents(1.0, -0.5, 0.0, 0.0);
    CHECK(small.X == Approx(0.15f));
    CHECK(small.Y == Approx(-0.075f));
}

TEST_CASE("Currents push the bodies of fluid-affected entities", "[microbe][fluid]") {
    Korvanesh::IDFactory ids;
    PhysicalCellStageWorld world;
    REQUIRE(world.GetPhysicalWorld());

    // Makes an entity that the currents act on. Without a body it still has the Physics component,
    // so the fluid system meets one whose Body is null.
    const auto floating = [&](const Float3& at, bool body) {
        const ObjectID id = world.CreateEntity();
        Korvanesh::Position& position = world.Create_Position(id, at, Float4::IdentityQuaternion());
        Korvanesh::Physics& physics = world.Create_Physics(id, position);
        if (body) {
            physics.CreatePhysicsBody(world.GetPhysicalWorld(),
                                      world.GetPhysicalWorld()->CreateSphere(1.f), 1.f);
        }
        world.Create_FluidEffectComponent(id);
        return id;
    };
    const ObjectID pushed = floating(Float3(40.f, 0.f, -60.f), true);
    const ObjectID bodiless = floating(Float3(0.f), false);
    world.Step();

    // The current is a flat field over X and Z: its Y is the world's Z, both when looking up the
    // position and when comparing the velocity.
    const Float2 current = world.GetFluidSystem().getVelocityAt(Float2(40.f, -60.f)) * 0.525f;
    const Float3 velocity = world.GetComponent_Physics(pushed).Body->GetVelocity();
    CHECK(velocity.X == Approx(current.X).margin(1e-4));
    CHECK(velocity.Z == Approx(current.Y).margin(1e-4));
    CHECK_FALSE(world.GetComponent_Physics(bodiless).Body);
}

TEST_CASE("Timed life runs out and queues the entity's destruction", "[microbe][timedlife]") {
    GameWorldsFixture worlds;
    TestCellStageWorld& world = worlds.CellStage;
    const ObjectID lasting = world.CreateEntity();
    // Each tick takes off 50 ms: 120 goes to 70, 20 and then -30. The entity outlives the tick
    // that brings it below zero and is gone after the fourth, so this reference must not be read
    // after that last step.
    TimedLifeComponent& life = world.Create_TimedLifeComponent(lasting, 120);
    const ObjectID spent = world.CreateEntity();
    world.Create_TimedLifeComponent(spent, 0);

    world.Step();
    CHECK(life.timeToLive == 70);
    world.Step();
    // Queued on the first tick, destroyed at the start of the second
    CHECK_FALSE(world.DoesEntityExist(spent));
    CHECK(life.timeToLive == 20);
    world.Step();
    CHECK(life.timeToLive == -30);
    CHECK(world.DoesEntityExist(lasting));
    world.Step();
    CHECK_FALSE(world.DoesEntityExist(lasting));
}

TEST_CASE("Agent clouds travel with their compound and colour", "[microbe][agentcloud]") {
    GameWorldsFixture worlds;
    TestCellStageWorld& world = worlds.CellStage;
    const ObjectID id = world.CreateEntity();
    const AgentCloudComponent& sent = world.Create_AgentCloudComponent(id, 3, 0.5f, 0.25f, 1.f);
    CHECK(sent.colour == Float4(0.5f, 0.25f, 1.f, 1.f));

    // Running the system changes nothing
    world.Create_Position(id, Float3(1.f, 2.f, 3.f), Float4::IdentityQuaternion());
    world.Step();
    CHECK(sent.compoundId == 3);
    CHECK(sent.colour == Float4(0.5f, 0.25f, 1.f, 1.f));

    sf::Packet records;
    // Two records are written, the agent cloud and the position. Their number is not in the
    // packet's data as compared below, and the receiver is given it as an argument.
    CHECK(world.CaptureEntityStaticState(id, records) == 2);
    sf::Packet expected;
    // The exact integer types matter, because a packet stores each value at its own width. Alpha
    // is not sent, which is why the receiver has to fill in 1.
    expected << uint16_t{10006} << uint16_t{3} << 0.5f << 0.25f << 1.f;
    // Only the length of the expected record is compared, since the position's record follows it.
    // Building the strings by length keeps zero bytes from ending them early, and getData leaves
    // the read position alone, so the section below can still decode from the start.
    CHECK(std::string(static_cast<const char*>(records.getData()), expected.getDataSize()) ==
          std::string(static_cast<const char*>(expected.getData()), expected.getDataSize()));

    SECTION("a receiving world rebuilds it with alpha 1") {
        GameWorldsFixture receiving;
        const ObjectID copy = receiving.CellStage.CreateEntity();
        receiving.CellStage._CreateComponentsFromCreationMessage(copy, records, 2, -1);
        const AgentCloudComponent& received =
            receiving.CellStage.GetComponent_AgentCloudComponent(copy);
        CHECK(received.compoundId == 3);
        CHECK(received.colour == Float4(0.5f, 0.25f, 1.f, 1.f));
        CHECK(receiving.CellStage.GetComponentPtr_Position(copy));
    }

    SECTION("a record cut short creates nothing more") {
        GameWorldsFixture receiving;
        const ObjectID copy = receiving.CellStage.CreateEntity();
        sf::Packet cut;
        // One whole record without parameters, then an agent cloud that lacks two of its three
        // colour values. The count of 3 passed below also promises a third record that is not
        // there.
        cut << uint16_t{10013} << uint16_t{10006} << uint16_t{3} << 0.5f;
        const size_t mark = TestLog().Mark();
        receiving.CellStage._CreateComponentsFromCreationMessage(copy, cut, 3, -1);
        // Exactly one line is logged: decoding stops at the broken record and does not go on to
        // report the third.
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] GameWorld: entity decode: packet data ended too "
                                       "soon (no component parameters)"});
        // What was decoded before the break stays on the entity, while the half-read agent cloud
        // is not created with partial values.
        CHECK(receiving.CellStage.GetComponentPtr_FluidEffectComponent(copy));
        CHECK_FALSE(receiving.CellStage.GetComponentPtr_AgentCloudComponent(copy));
        CHECK_FALSE(receiving.CellStage.GetComponentPtr_Position(copy));
    }
}
