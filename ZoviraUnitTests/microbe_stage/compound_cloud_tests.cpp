/*
 * Tests the compound clouds without graphics: first the geometry and the pixel mapping, which need
 * no world, then clouds in a world that is stepped tick by tick. CloudWorld registers the
 * compounds; tests pick clouds by place and first compound, change their densities and compare
 * them after a Step. Tests with a player make an OpenGame before the world, because the system
 * reads the active creature from the game. SweptClouds repeats the simulation on copies of the
 * densities as a reference for the real step, and cases that end the program run in a child
 * process.
 */
#include "ZoviraGame.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/fluid_system.h"
#include "microbe_stage/player_data.h"

#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Threading/ThreadingManager.h"

#include "Support/ChildProcess.h"
#include "Support/GameFixture.h"
#include "Support/GameWorlds.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::Test::RunInChildProcess;
using Korvanesh::Test::TestLog;

namespace {

//! A game on a borrowed engine that lets the test make its Implementation
//! A game with its controls bound, whose Implementation the test makes
class OpenGame : public Test::TestGame {
public:
    // Makes the definition before delegating, since the base class needs it when no member of this
    // class exists yet.
    explicit OpenGame(Korvanesh::Engine* engine)
        : OpenGame(engine, std::make_unique<Korvanesh::AppDef>()) {}

private:
    // The base is built before the members, so the definition is bound and passed on while the
    // pointer still owns it. The move then changes the owner but not the address, and the
    // reference given to the base stays valid.
    OpenGame(Korvanesh::Engine* engine, std::unique_ptr<Korvanesh::AppDef> definition)
        : TestGame(engine, Bound(*definition)), Definition(std::move(definition)) {}

    // Returns its argument, so that the controls can be bound within the initializer of the base
    // class.
    static Korvanesh::AppDef& Bound(Korvanesh::AppDef& definition) {
        Test::BindGameControls(definition);
        return definition;
    }

    std::unique_ptr<Korvanesh::AppDef> Definition;
};

// Names count from the letter a: id 1 gives "a" and id 5 gives "e". The first colour component
// repeats the id, so a test can tell which compound a slot's colour came from.
Compound cloudCompound(uint64_t id) {
    return Compound(id, std::string(1, static_cast<char>('a' + id - 1)), true, true, false,
                    Float4(static_cast<float>(id), 1.f, 2.f, 1.f));
}

// Ids run from 1 to count without gaps, which the expected first compounds of the groups, 1 and 5,
// depend on.
std::vector<Compound> cloudCompounds(uint64_t count) {
    std::vector<Compound> compounds;
    for (uint64_t id = 1; id <= count; ++id)
        compounds.push_back(cloudCompound(id));
    return compounds;
}

//! A cell-stage world without graphics whose clouds are registered
struct CloudWorld {
    explicit CloudWorld(uint64_t types) {
        Clouds().registerCloudTypes(Worlds.CellStage, cloudCompounds(types));
    }

    CompoundCloudSystem& Clouds() { return Worlds.CellStage.GetCompoundCloudSystem(); }

    //! The managed clouds at the place
    std::vector<CompoundCloudComponent*> At(const Float3& place) {
        // One place holds a cloud for each group of four compounds, so the result has one entry
        // for up to four types and two for five.
        std::vector<CompoundCloudComponent*> found;
        for (const auto& [id, cloud] : Clouds().getClouds()) {
            if (cloud->getPosition() == place)
                found.push_back(cloud);
        }
        return found;
    }

    // Tells apart the clouds at one place by their first compound, 1 for the first group and 5 for
    // the second. Throws when there is none, so a test ends there and never works on a missing
    // cloud.
    CompoundCloudComponent& AtWithFirst(const Float3& place, CompoundId first) {
        for (CompoundCloudComponent* cloud : At(place)) {
            if (cloud->getCompoundId1() == first)
                return *cloud;
        }
        throw std::runtime_error("no such cloud");
    }

    GameWorldsFixture Worlds;
};

} // namespace

TEST_CASE("Cloud containment, local cells and grid centres", "[microbe][clouds]") {
    // A cloud holds its low edge but not its high one: x = -100 is inside the cloud at 0, while x
    // = 100 belongs to the neighbour at 200. Thus a point on a shared edge is in one cloud and not
    // in two.
    struct Containment {
        Float3 cloud;
        Float3 point;
        bool inside;
    };
    for (const Containment& test : {
             Containment{Float3(0.f), Float3(-20, 0, -40), true},
             Containment{Float3(0.f), Float3(-100, 0, -100), true},
             Containment{Float3(0.f), Float3(99, 0, 20), true},
             Containment{Float3(200, 0, 0), Float3(99, 0, 20), false},
             Containment{Float3(0.f), Float3(100, 0, 20), false},
             Containment{Float3(200, 0, 0), Float3(100, 0, 20), true},
             Containment{Float3(0.f), Float3(-101, 0, 20), false},
             Containment{Float3(-200, 0, 0), Float3(-101, 0, 20), true},
             Containment{Float3(-200, 0, 0), Float3(-100, 0, 20), false},
             Containment{Float3(0.f), Float3(0, 0, 99), true},
             Containment{Float3(0.f), Float3(0, 0, 100), false},
             Containment{Float3(0, 0, 200), Float3(0, 0, 100), true},
             Containment{Float3(0.f), Float3(0, 0, -100), true},
             Containment{Float3(0.f), Float3(0, 0, -101), false},
             Containment{Float3(0, 0, -200), Float3(0, 0, -101), true},
         }) {
        CAPTURE(test.cloud, test.point);
        CHECK(CompoundCloudSystem::cloudContainsPosition(test.cloud, test.point) == test.inside);
    }

    // A cell is 2 units wide and counted from the low corner: x = -20 gives (-20 + 100) / 2 = 40,
    // and x = 99 gives 99.5, cut to 99.
    struct Local {
        Float3 point;
        std::pair<size_t, size_t> cell;
    };
    for (const Local& test :
         {Local{Float3(-20, 0, -40), {40, 30}}, Local{Float3(-100, 0, -100), {0, 0}},
          Local{Float3(99, 0, 99), {99, 99}}, Local{Float3(0.f), {50, 50}}}) {
        CAPTURE(test.point);
        CHECK(CompoundCloudSystem::convertWorldToCloudLocal(Float3(0.f), test.point) == test.cell);
    }
    // Points beyond the edges must throw and not be moved to the nearest cell. The high edge at
    // 100 already counts as outside.
    for (const Float3& outside :
         {Float3(100, 0, 0), Float3(0, 0, 100), Float3(-101, 0, 0), Float3(-150, 0, 0)}) {
        CAPTURE(outside);
        CHECK_THROWS_AS(CompoundCloudSystem::convertWorldToCloudLocal(Float3(0.f), outside),
                        Korvanesh::InvalidArgument);
    }

    // The centre is the multiple of 200 nearest to the player: 99 / 200 = 0.495 goes to 0, and 100
    // / 200 = 0.5 goes up to 200.
    struct Centre {
        Float3 player;
        Float3 centre;
    };
    for (const Centre& test : {
             Centre{Float3(0.f), Float3(0.f)},
             Centre{Float3(99, 0, 0), Float3(0.f)},
             Centre{Float3(100, 0, 0), Float3(200, 0, 0)},
             Centre{Float3(101, 0, 0), Float3(200, 0, 0)},
             Centre{Float3(100, 0, 100), Float3(200, 0, 200)},
             Centre{Float3(100, 0, 200), Float3(200, 0, 200)},
             Centre{Float3(-200, 0, 0), Float3(-200, 0, 0)},
             // Halves go away from zero, although the origin cloud holds this point
             Centre{Float3(-100, 0, -100), Float3(-200, 0, -200)},
             Centre{Float3(-99, 0, -99), Float3(0.f)},
         }) {
        CAPTURE(test.player);
        CHECK(CompoundCloudSystem::calculateGridCenterForPlayerPos(test.player) == test.centre);
    }
}

TEST_CASE("Cloud channels map densities through atan", "[microbe][clouds]") {
    DensityGrid density;
    density.allocate();
    density.at(0, 0) = 0.f;
    density.at(1, 0) = 1e9f;
    density.at(0, 1) = 100.f;
    density.at(99, 99) = -5.f;

    const size_t rowPitch = 100 * 4;
    // The start value of 7 is none of the results expected in the written channel, so bytes that
    // must stay untouched can be recognised.
    std::vector<uint8_t> pixels(rowPitch * 100, 7);
    CompoundCloudSystem::fillCloudChannel(density, 2, rowPitch, pixels.data());
    // A pixel lies at y * rowPitch + x * 4 plus the channel, so x runs along a row. The density of
    // 1e9 would give about 801 and is held at 255; 100 gives atan(0.3) * 510 = 148.6, cut to 148;
    // the negative one gives 0.
    CHECK(pixels[2] == 0);
    CHECK(pixels[4 + 2] == 255);
    CHECK(pixels[rowPitch + 2] == static_cast<uint8_t>(std::atan(0.3f) * 510));
    CHECK(pixels[99 * rowPitch + 99 * 4 + 2] == 0);
    // Other channels stay
    CHECK(pixels[4 + 1] == 7);
    CHECK(pixels[4 + 3] == 7);

    // Every density gives the curve's value, also those that skip the atan
    const size_t cell = 5 * rowPitch + size_t{5} * 4;
    // The channel is full at a density of about 182, where atan reaches 0.5, so the range covers
    // the curve and a long stretch at 255. Small steps also catch an error next to the point where
    // the atan is skipped.
    for (float value = 0.f; value < 400.f; value += 0.37f) {
        density.at(5, 5) = value;
        CompoundCloudSystem::fillCloudChannel(density, 0, rowPitch, pixels.data());
        CAPTURE(value);
        CHECK(pixels[cell] ==
              std::clamp(static_cast<int>(std::atan(value * 0.003f) * 510), 0, 255));
    }
}

TEST_CASE("Clouds are made in groups of four compounds, nine to a group", "[microbe][clouds]") {
    // One and four compounds still fit one group, and the fifth opens a second one.
    for (const uint64_t types : {1, 4, 5}) {
        CAPTURE(types);
        CloudWorld world(types);
        // Division rounded up: (4 + 3) / 4 = 1 and (5 + 3) / 4 = 2, so five types make 18 clouds.
        const size_t groups = (types + 3) / 4;
        CHECK(world.Clouds().getClouds().size() == groups * 9);
        CHECK(world.Worlds.CellStage.GetComponentCount_CompoundCloudComponent() == groups * 9);

        for (const Float3& place : CompoundCloudSystem::calculateGridPositions(Float3(0.f))) {
            CAPTURE(place);
            std::vector<CompoundId> firsts;
            for (const CompoundCloudComponent* cloud : world.At(place)) {
                firsts.push_back(cloud->getCompoundId1());
                CHECK(cloud->isInitialized());
                // Without graphics a cloud counts as initialized although it has neither scene
                // node nor texture.
                CHECK_FALSE(cloud->getSceneNode());
                CHECK_FALSE(cloud->getTexture());
            }
            // The clouds are listed by entity id, which says nothing certain about the order of
            // the groups at a place.
            std::sort(firsts.begin(), firsts.end());
            CHECK(firsts ==
                  (groups == 1 ? std::vector<CompoundId>{1} : std::vector<CompoundId>{1, 5}));
        }
    }

    // The second group holds just compound 5. Its other slots have no compound, and no grid is
    // allocated for them.
    CloudWorld five(5);
    const CompoundCloudComponent& second = five.AtWithFirst(Float3(0.f), 5);
    CHECK(second.getCompoundId2() == CompoundCloudComponent::NO_COMPOUND);
    CHECK(second.density(1).empty());
    const CompoundCloudComponent& first = five.AtWithFirst(Float3(0.f), 1);
    CHECK(first.getCompoundId4() == 4);
    CHECK(first.getColour(3) == Float4(4.f, 1.f, 2.f, 1.f));
}

TEST_CASE("Clouds follow the player to a new grid cell", "[microbe][clouds]") {
    Korvanesh::Engine engine(nullptr);
    OpenGame game(&engine);
    // The game must be complete before the world is stepped, because the cloud system asks it for
    // the active creature.
    REQUIRE(game.createImpl());
    CloudWorld world(5);
    TestCellStageWorld& cells = world.Worlds.CellStage;

    const ObjectID player = cells.CreateEntity();
    game.playerData().setActiveCreature(player);
    Korvanesh::Position& position =
        cells.Create_Position(player, Float3(0.f), Float4::IdentityQuaternion());

    // Remembers clouds by address, since a cloud that moves stays the same object. The density put
    // into each one shows later whether it was cleared.
    std::map<CompoundCloudComponent*, Float3> before;
    for (const auto& [id, cloud] : world.Clouds().getClouds()) {
        cloud->addCloud(cloud->getCompoundId1(), 500.f, 50, 50);
        before[cloud] = cloud->getPosition();
    }

    position._Position = Float3(200, 0, 0);
    position.Marked = true;
    cells.Step();
    CHECK(world.Clouds().getGridCenter() == Float3(200, 0, 0));

    size_t moved = 0;
    for (const auto& [cloud, place] : before) {
        CAPTURE(place);
        const float densityThere = cloud->density(0).at(50, 50);
        // With the centre at 200 the columns -200, 0 and 200 become 0, 200 and 400. Just the
        // column at -200 is no longer needed, so its clouds go to 400 and start there empty. The
        // others keep place and contents.
        if (place.X == -200) {
            ++moved;
            CHECK(cloud->getPosition().X == 400.f);
            CHECK(densityThere == 0.f);
        } else {
            CHECK(cloud->getPosition() == place);
            CHECK(densityThere > 0.f);
        }
    }
    // The column has three places with two groups each, so 3 * 2 = 6 clouds move.
    CHECK(moved == 6);
    for (const Float3& place : CompoundCloudSystem::calculateGridPositions(Float3(200, 0, 0)))
        CHECK(world.At(place).size() == 2);
    // Clouds are reused and not made anew, so system and world still count 18.
    CHECK(world.Clouds().getClouds().size() == 18);
    CHECK(cells.GetComponentCount_CompoundCloudComponent() == 18);
}

TEST_CASE("Clouds warn when the player has no position", "[microbe][clouds]") {
    Korvanesh::Engine engine(nullptr);
    OpenGame game(&engine);
    REQUIRE(game.createImpl());
    CloudWorld world(1);

    // The mark limits the search to lines logged after it, so messages from setup cannot satisfy
    // the check.
    const size_t mark = TestLog().Mark();
    world.Worlds.CellStage.Step();
    CHECK(TestLog().HasLineContaining("CompoundCloudSystem: Run: playerData().activeCreature() is "
                                      "NULL_OBJECT. Using default position",
                                      mark));

    // The creature is now known but has no Position, which must give a warning of its own.
    const ObjectID player = world.Worlds.CellStage.CreateEntity();
    game.playerData().setActiveCreature(player);
    const size_t second = TestLog().Mark();
    world.Worlds.CellStage.Step();
    CHECK(TestLog().HasLineContaining("CompoundCloudSystem: Run: playerEntity(" +
                                          std::to_string(player) + ") has no position",
                                      second));
}

TEST_CASE("Cells add to and take from clouds", "[microbe][clouds]") {
    CloudWorld world(5);
    CompoundCloudSystem& clouds = world.Clouds();
    CompoundCloudComponent& group1 = world.AtWithFirst(Float3(0.f), 1);
    CompoundCloudComponent& group2 = world.AtWithFirst(Float3(0.f), 5);

    struct Added {
        CompoundId compound;
        float density;
        CompoundCloudComponent* cloud;
    };
    // The system has to choose the cloud by compound: ids 1 to 4 go to the first group and 5 to
    // the second, all at the same place. The origin falls into cell 50, 50.
    for (const Added& added : {Added{3, 10, &group1}, Added{4, 12, &group1}, Added{1, 13, &group1},
                               Added{2, 14, &group1}, Added{5, 15, &group2}}) {
        CAPTURE(added.compound);
        CHECK(clouds.addCloud(added.compound, added.density, Float3(0.f)));
        CHECK(added.cloud->amountAvailable(added.compound, 50, 50, 1.f) ==
              static_cast<int>(added.density));
    }
    // Collects from both groups at this place, hence five entries.
    CHECK(clouds.getCompoundsAt(Float3(0.f)).size() == 5);

    // Outside every cloud, or a compound that forms none
    CHECK_FALSE(clouds.addCloud(1, 5, Float3(1000, 0, 0)));
    CHECK_FALSE(clouds.addCloud(9, 5, Float3(0.f)));
    CHECK(clouds.takeCompound(9, Float3(0.f), 1.f) == 0);
    CHECK_THROWS_WITH(group1.addCloud(5, 1.f, 0, 0),
                      "This cloud doesn't contain the used CompoundId");

    SECTION("taking whole amounts") {
        // Whole units are taken and a rest below 1 is dropped, so 10.5 gives 10 and leaves 0, not
        // 0.5.
        group1.density(0).at(10, 10) = 10.5f;
        CHECK(group1.amountAvailable(1, 10, 10, 1.f) == 10);
        CHECK(group1.takeCompound(1, 10, 10, 1.f) == 10);
        CHECK(group1.density(0).at(10, 10) == 0.f);

        // At half the rate 5.25 is cut to 5. The rest of 5.5 is above 1 and stays.
        group1.density(0).at(10, 10) = 10.5f;
        CHECK(group1.takeCompound(1, 10, 10, 0.5f) == 5);
        CHECK(group1.density(0).at(10, 10) == 5.5f);

        // Cell 10 begins at -100 + 2 * 10 = -80 in the world. The 5.5 left by the lines above give
        // 5, and the last 0.5 is dropped.
        const Float3 atCell(-100 + 2 * 10, 0, -100 + 2 * 10);
        CHECK(clouds.takeCompound(1, atCell, 1.f) == 5);
        CHECK(clouds.amountAvailable(1, atCell, 1.f) == 0);
    }

    SECTION("a density of 1 does not survive a tick") {
        group1.density(0).at(20, 20) = 1.f;
        group1.density(0).at(30, 30) = 1000.f;
        world.Worlds.CellStage.Step();
        // Sums five cells to each side, so a density that the current had carried along would be
        // found as well.
        float total = 0;
        for (size_t x = 15; x < 26; ++x) {
            for (size_t y = 15; y < 26; ++y)
                total += group1.density(0).at(x, y);
        }
        CHECK(total == 0.f);
        CHECK(group1.density(0).at(30, 30) > 0.f);
    }
}

namespace {

//! The cloud step written as the plain single-threaded sweep, cell after cell in row order,
//! kept on copies of every used slot's grids: the system's step must give the same densities
class SweptClouds {
public:
    //! Copies the current densities; the work grids start empty, as in new clouds
    explicit SweptClouds(const CompoundCloudSystem& clouds) {
        // Only slots with an allocated grid are copied, which are those that hold a compound.
        for (const auto& [id, cloud] : clouds.getClouds()) {
            for (size_t slot = 0; slot < 4; ++slot) {
                if (!cloud->density(slot).empty())
                    Slots.push_back({cloud, slot, cloud->density(slot), Empty()});
            }
        }
    }

    //! One tick with the fluid's current as it is now
    void Step(const FluidSystem& fluid) {
        // Diffusion writes the work grid and advection turns it back into densities, so the order
        // is fixed. The work grid is kept between ticks, because the next diffusion starts from
        // its old values. Call this once after each step of the world, or the two fall out of
        // time.
        for (Slot& slot : Slots) {
            Diffuse(slot.OldDensity, slot.Density);
            Advect(slot.OldDensity, slot.Density, fluid, slot.Cloud->getPosition());
        }
    }

    //! The cells, over every slot, whose density differs from the cloud's
    [[nodiscard]] std::vector<std::string> Differences() const {
        // Returns all differing cells and not just the first, so that a failure shows how far it
        // has spread. The floats are compared exactly, without a tolerance.
        std::vector<std::string> found;
        for (const Slot& slot : Slots) {
            for (size_t x = 0; x < CLOUD_SIMULATION_WIDTH; ++x) {
                for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; ++y) {
                    const float swept = slot.Density.at(x, y);
                    const float stepped = slot.Cloud->density(slot.Index).at(x, y);
                    if (swept != stepped) {
                        found.push_back("slot " + std::to_string(slot.Index) + " [" +
                                        std::to_string(x) + "][" + std::to_string(y) + "] " +
                                        std::to_string(swept) + " != " + std::to_string(stepped));
                    }
                }
            }
        }
        return found;
    }

private:
    // The cloud is borrowed, for its position and its current densities, and must outlive the
    // sweep. Density and OldDensity are copies of its own.
    struct Slot {
        const CompoundCloudComponent* Cloud;
        size_t Index;
        DensityGrid Density;
        DensityGrid OldDensity;
    };

    static DensityGrid Empty() {
        DensityGrid grid;
        grid.allocate();
        return grid;
    }

    // Mixes each inner cell with its neighbours in place. The neighbours at x - 1 and y - 1
    // already have this tick's values, the other two still those of the last tick, so the order of
    // the loops is part of the result. A lone 1000 with empty work grid becomes 965 at a = 0.035,
    // and the cell after it in the row gets 965 * 0.035 * 0.25, about 8.4.
    static void Diffuse(DensityGrid& old, const DensityGrid& dens) {
        const float a = 5 * 0.007f;
        for (size_t x = 1; x < 99; ++x) {
            for (size_t y = 1; y < 99; ++y) {
                old.at(x, y) =
                    (old.at(x + 1, y) + old.at(x - 1, y) + old.at(x, y - 1) + old.at(x, y + 1)) *
                        a * 0.25f +
                    (1 - a) * dens.at(x, y);
            }
        }
    }

    // Carries each inner cell's amount along the current and shares it among the four cells around
    // the point it reaches. The densities are cleared first, so what lay on the border is gone,
    // and amounts of 1 or less disappear.
    static void Advect(const DensityGrid& old, DensityGrid& dens, const FluidSystem& fluid,
                       const Float3& cloudPosition) {
        dens.clear();
        const Korvanesh::Float2 origin(cloudPosition.X, cloudPosition.Z);
        for (size_t x = 1; x < 99; ++x) {
            for (size_t y = 1; y < 99; ++y) {
                const float amount = old.at(x, y);
                if (amount <= 1)
                    continue;
                const Korvanesh::Float2 velocity =
                    fluid.getVelocityAt(
                        origin +
                        Korvanesh::Float2(static_cast<float>(x), static_cast<float>(y)) * 2.f) *
                    0.0525f;
                // The limits keep the target off the outermost edge: 98.5 gives x0 = 98, and x0 +
                // 1 = 99 is still the last cell of the grid.
                const float dx = std::clamp(x + 5 * velocity.X, 0.5f, 98.5f);
                const float dy = std::clamp(y + 5 * velocity.Y, 0.5f, 98.5f);
                const auto x0 = static_cast<size_t>(dx);
                const auto y0 = static_cast<size_t>(dy);
                // The four weights add up to 1, so the amount is kept apart from rounding. For dx
                // = 20.25 and dy = 30.5, cell 20, 30 gets 0.75 * 0.5 = 0.375 of it.
                const float s1 = dx - x0;
                const float s0 = 1 - s1;
                const float t1 = dy - y0;
                const float t0 = 1 - t1;
                dens.at(x0, y0) += s0 * amount * t0;
                dens.at(x0, y0 + 1) += s0 * amount * t1;
                dens.at(x0 + 1, y0) += s1 * amount * t0;
                dens.at(x0 + 1, y0 + 1) += s1 * amount * t1;
            }
        }
    }

    std::vector<Slot> Slots;
};

//! Calls fill with each used slot's densities and a number counting from 1, one for each slot
template <class Fill>
void FillUsedSlots(CompoundCloudSystem& clouds, Fill&& fill) {
    // With five compounds there are 9 * 5 = 45 used slots, so the numbers run from 1 to 45.
    size_t seed = 0;
    for (const auto& [id, cloud] : clouds.getClouds()) {
        for (size_t slot = 0; slot < 4; ++slot) {
            DensityGrid& density = cloud->density(slot);
            if (!density.empty())
                fill(density, ++seed);
        }
    }
}

//! Puts something different into each slot: a large blob, a thin line, cells on the border, a
//! density of exactly 1, a negative density (scripts may add one), and scattered small values
void FillForSweep(CompoundCloudSystem& clouds) {
    FillUsedSlots(clouds, [](DensityGrid& density, size_t seed) {
        // The centre lies between 10 and 89 in both directions, so the blob, from 5 below to 4
        // above it, stays within the grid.
        const size_t cx = 10 + seed * 7 % 80;
        const size_t cy = 10 + seed * 13 % 80;
        for (size_t x = cx - 5; x < cx + 5; ++x) {
            for (size_t y = cy - 5; y < cy + 5; ++y)
                density.at(x, y) = 5000.f / static_cast<float>((x + 5 - cx) + (y + 5 - cy) + 1);
        }
        for (size_t y = 1; y < 99; ++y)
            density.at(seed * 3 % 98 + 1, y) = 2.5f;
        // The next three lines put density on the border, which the step must treat as the sweep
        // does: it is never diffused and is cleared by the advection.
        density.at(0, seed % 100) = 300.f;
        density.at(99, seed * 5 % 100) = 300.f;
        density.at(seed % 100, 99) = 300.f;
        density.at(50, 98) = 1.f;
        density.at(97, 3) = -40.f;
        // Walks through all 10000 cells in strides of 97, with x = cell / 100 and y = cell % 100.
        // It adds between 0 and 1.8, so values fall on both sides of the limit of 1.
        for (size_t cell = seed; cell < 10000; cell += 97)
            density.at(cell / 100, cell % 100) += static_cast<float>(cell % 7) * 0.3f;
    });
}

//! Densities in a few cells only, most rows of every grid empty, as clouds mostly are: the
//! step leaves empty rows alone, which must give what the sweep gives. The relaxation takes
//! rows seven at a time (1 .. 7, 8 .. 14, ...): single cells lie on the first and last rows of
//! such groups, on the grid's border and in its corners, and in a blob at a cloud's edge; some
//! slots stay empty.
void FillSparse(CompoundCloudSystem& clouds) {
    FillUsedSlots(clouds, [](DensityGrid& density, size_t seed) {
        switch (seed % 4) {
        case 0:
            break;
        case 1:
            // Row 7 ends the first group of seven and row 14 below ends the second. The cell
            // between them has 8, 15 and so on up to 92 as its row, each the first of a group.
            density.at(7, 20 + seed % 60) = 800.f;
            density.at(8 + 7 * (seed % 13), 50) = 300.f;
            density.at(14, 98) = 40.f;
            break;
        case 2:
            // Two cells in corners of the simulated area, 1 to 98, and after them two on the
            // border around it.
            density.at(98, 1) = 500.f;
            density.at(1, 98) = 500.f;
            density.at(0, 40) = 900.f;
            density.at(50, 99) = 900.f;
            break;
        default:
            // Three rows by three columns right at the low edge, where the neighbours at y = 0 are
            // border cells. The rows shift with the seed and so fall differently into the groups
            // of seven.
            for (size_t x = seed % 90 + 4; x < seed % 90 + 7; ++x) {
                for (size_t y = 1; y < 4; ++y)
                    density.at(x, y) = 2000.f;
            }
        }
    });
}

//! The engine's thread pool, started, and released when it goes
struct StartedPool {
    // Keeps the outcome for the test to check with REQUIRE. CheckInit is called only if Init
    // succeeded.
    StartedPool() { Started = Manager.Init() && Manager.CheckInit(); }
    ~StartedPool() { Manager.Release(); }

    Korvanesh::ThreadingManager Manager;
    bool Started = false;
};

} // namespace

TEST_CASE("The cloud step gives the densities of the single-threaded sweep",
          "[microbe][clouds][threading]") {
    // With a pool the step shares its work with the workers; without one it runs alone
    const bool pooled = GENERATE(false, true);
    CAPTURE(pooled);
    // Declared before the world and so destroyed after it: the pool is still there while the world
    // and its clouds go.
    std::optional<StartedPool> pool;
    if (pooled) {
        pool.emplace();
        REQUIRE(pool->Started);
    }

    // Densities everywhere, or in a few cells with empty rows around them
    const bool sparse = GENERATE(false, true);
    CAPTURE(sparse);
    CloudWorld world(5);
    if (sparse) {
        FillSparse(world.Clouds());
    } else {
        FillForSweep(world.Clouds());
    }
    // Copied after the filling and before the first step, so both simulations start from the same
    // densities.
    SweptClouds swept(world.Clouds());

    // The current changes with the world time, so each tick samples new values. Equal means
    // equal floats: the same operations run on the same values in the same order.
    for (int tick = 1; tick <= 30; ++tick) {
        CAPTURE(tick);
        // The world goes first, and the sweep then reads the current that this step left behind.
        // The other way round it would sample the current of the tick before.
        world.Worlds.CellStage.Step();
        swept.Step(world.Worlds.CellStage.GetFluidSystem());
        const std::vector<std::string> differences = swept.Differences();
        INFO(differences.size() << " cells differ, the first: "
                                << (differences.empty() ? "" : differences.front()));
        // Stops at the first tick that differs, since each later tick would carry the error on.
        REQUIRE(differences.empty());
    }
}

TEST_CASE("Releasing the world destroys its clouds", "[microbe][clouds]") {
    CloudWorld world(5);
    TestCellStageWorld& cells = world.Worlds.CellStage;
    // The fixture still owns the world after this, so the empty system can be examined and used
    // again.
    cells.Release();
    CHECK(world.Clouds().getClouds().empty());
    CHECK(cells.GetComponentCount_CompoundCloudComponent() == 0);
    CHECK(cells.GetEntities().empty());

    // Registration starts over
    world.Clouds().registerCloudTypes(cells, cloudCompounds(1));
    CHECK(world.Clouds().getClouds().size() == 9);
}

TEST_CASE("A cloud whose entity is destroyed elsewhere is made anew in its place",
          "[microbe][clouds]") {
    CloudWorld world(5);
    TestCellStageWorld& cells = world.Worlds.CellStage;
    // Copies the id and the pointer out of the map. The pointer is of no use once the entity is
    // destroyed, so the compound and the place are read before that.
    const auto [id, cloud] = *world.Clouds().getClouds().begin();
    const CompoundId first = cloud->getCompoundId1();
    const Float3 place = cloud->getPosition();

    const bool queued = GENERATE(false, true);
    CAPTURE(queued);
    // What scripts can do: destroy the entity now between ticks, or queue it for the next tick
    if (queued) {
        cells.QueueDestroyEntity(id);
    } else {
        cells.DestroyEntity(id);
    }
    // The complete list of lines is compared below, so a second warning, or any other line, fails
    // the test as well.
    const size_t mark = TestLog().Mark();
    cells.Step();

    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] CompoundCloudSystem: a cloud's entity was "
                                   "destroyed, making a new cloud in its place"});
    CHECK(world.Clouds().getClouds().size() == 18);
    CHECK(cells.GetComponentCount_CompoundCloudComponent() == 18);
    // A copy, so both iterators below belong to the same map. Exactly one cloud must have the lost
    // one's compound and place, and the check after it asks that it has a new id.
    const auto clouds = world.Clouds().getClouds();
    CHECK(std::count_if(clouds.begin(), clouds.end(), [&](const auto& entry) {
              return entry.second->getCompoundId1() == first &&
                     entry.second->getPosition() == place;
          }) == 1);
    CHECK_FALSE(clouds.count(id));
}

TEST_CASE("Clouds lost behind the system's back end the program", "[microbe][clouds]") {
    // The bodies are plain function pointers, which the lambdas below can become because they
    // capture nothing.
    struct Case {
        const char* name;
        void (*body)();
        const char* line;
    };
    const Case cases[] = {
        {"a changed group count",
         [] {
             // One type makes 9 clouds. Five types then need two groups at each place, which the
             // clouds already there do not match.
             CloudWorld world(1);
             world.Clouds().registerCloudTypes(world.Worlds.CellStage, cloudCompounds(5));
         },
         "A CompoundCloud entity has mysteriously been destroyed"},
        {"a world destroyed without Release",
         [] {
             Korvanesh::IDFactory ids;
             // Destroyed when the lambda returns, with its 18 clouds still alive because Release
             // was never called.
             CellStageWorld world(nullptr, -1);
             REQUIRE(world.Init({true, false, true}, nullptr));
             world.GetCompoundCloudSystem().registerCloudTypes(world, cloudCompounds(5));
         },
         "Entities not empty"},
    };
    for (const Case& test : cases) {
        CAPTURE(test.name);
        // Each body ends its process by a signal, so it runs in a child and the test looks at the
        // output afterwards.
        const auto result = RunInChildProcess(test.body);
        CHECK(result.Signalled);
        CHECK(result.Output.find(test.line) != std::string::npos);
        // The clouds of a world destroyed without Release do not report to their freed system
        CHECK(result.Output.find("AddressSanitizer") == std::string::npos);
    }
}
