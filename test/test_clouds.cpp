/*
 * Tests the compound clouds in two layers. Tables of rows first pin the static geometry: which
 * cloud holds a point, which cell of the cloud the point falls in, and where the grid of clouds is
 * centred for a player position. The fixture cases then run a cell-stage world: they register
 * compound types, tick once, gather the clouds and compare their places and first compounds with
 * the grid that the same static functions compute. Pointers gathered after the first tick stay in
 * use after the player moves, so those cases rely on clouds being moved and not replaced.
 */
#include "microbe_stage/compound_cloud_system.h"

#include "test_zovira_game.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/compounds.h"
#include "microbe_stage/player_data.h"

#include "KorvaneshTest/PartialEngine.h"

#include "Common/Exceptions.h"
#include "Entities/Components.h"
#include "Handlers/IDFactory.h"
// The harness takes a network handler, and none is given
#include "Networking/NetworkHandler.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace zovira;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

//! One row: a cloud centred there contains the point, or not
struct ContainsRow {
    Float3 Centre;
    Float3 Point;
    bool Inside;
};

// CHECK lets the remaining rows run after a failure, and the captured centre and point tell which
// row it was.
void checkContains(const std::vector<ContainsRow>& rows) {
    for (const ContainsRow& row : rows) {
        CAPTURE(row.Centre, row.Point);
        CHECK(CompoundCloudSystem::cloudContainsPosition(row.Centre, row.Point) == row.Inside);
    }
}

} // namespace

// On X and Z a cloud reaches from its centre minus 100, inclusive, to its centre plus 100,
// exclusive, so neighbours 200 apart neither overlap nor leave a gap. For a point at X 100 the
// origin cloud ends just below it and answers no, while the cloud at 200 begins exactly there and
// answers yes.
TEST_CASE("Cloud contains check is correct", "[microbe]") {
    SECTION("within origin cloud") {
        checkContains({
            {{0, 0, 0}, {-20, 0, -40}, true},
            {{0, 0, 0}, {-100, 0, -100}, true},
            {{0, 0, 0}, {0, 0, 0}, true},
            {{0, 0, 0}, {40, 0, 40}, true},
        });
    }

    SECTION("Right edge isn't part of a cloud, but the next one") {
        checkContains({
            {{0, 0, 0}, {99, 0, 20}, true},
            {{200, 0, 0}, {99, 0, 20}, false},
            {{0, 0, 0}, {100, 0, 20}, false},
            {{200, 0, 0}, {100, 0, 20}, true},
            {{0, 0, 0}, {101, 0, 20}, false},
            {{200, 0, 0}, {101, 0, 20}, true},
        });
    }

    SECTION("Left edge is part of a cloud, and not the next one") {
        checkContains({
            {{0, 0, 0}, {-99, 0, 20}, true},
            {{-200, 0, 0}, {-99, 0, 20}, false},
            {{0, 0, 0}, {-100, 0, 20}, true},
            {{-200, 0, 0}, {-100, 0, 20}, false},
            {{0, 0, 0}, {-101, 0, 20}, false},
            {{-200, 0, 0}, {-101, 0, 20}, true},
        });
    }

    // The same half-open rule on Z, where the bottom is the side of larger Z: 99 is still inside
    // the origin cloud and 100 belongs to the one centred at 200.
    SECTION("Bottom edge isn't part of a cloud, but the next one") {
        checkContains({
            {{0, 0, 0}, {0, 0, 99}, true},
            {{0, 0, 200}, {0, 0, 99}, false},
            {{0, 0, 0}, {0, 0, 100}, false},
            {{0, 0, 200}, {0, 0, 100}, true},
            {{0, 0, 0}, {0, 0, 101}, false},
            {{0, 0, 200}, {0, 0, 101}, true},
        });
    }

    SECTION("Top edge is part of a cloud, and not the next one") {
        checkContains({
            {{0, 0, 0}, {0, 0, -99}, true},
            {{0, 0, -200}, {0, 0, -99}, false},
            {{0, 0, 0}, {0, 0, -100}, true},
            {{0, 0, -200}, {0, 0, -100}, false},
            {{0, 0, 0}, {0, 0, -101}, false},
            {{0, 0, -200}, {0, 0, -101}, true},
        });
    }
}

// The rows fix a cell at two world units a side, counted from the cloud's low edge and rounded
// down: (position - centre + 100) / 2. X -20 gives 80 / 2 = 40, Z -40 gives 60 / 2 = 30, and 99
// gives 199 / 2, cut to 99, the last cell.
TEST_CASE("Cloud local coordinate calculation math is right", "[microbe]") {
    using Cell = std::pair<size_t, size_t>;

    SECTION("Origin cloud") {
        const std::vector<std::pair<Float3, Cell>> rows{
            {{-20, 0, -40}, {40, 30}},
            {{-100, 0, -100}, {0, 0}},
            {{99, 0, 99}, {99, 99}},
            {{0, 0, 0}, {50, 50}},
        };
        for (const auto& [position, cell] : rows) {
            CAPTURE(position);
            CHECK(CompoundCloudSystem::convertWorldToCloudLocal(Float3(0, 0, 0), position) == cell);
        }
    }

    SECTION("Out of range throws") {
        // The accepted range is the one the contains check uses. 100 would give cell 100, one past
        // the last, and -101 lies just below the low edge, while -100 itself is valid and gives
        // cell 0.
        for (const Float3& position :
             {Float3(100, 0, 0), Float3(0, 0, 100), Float3(-150, 0, 0), Float3(-101, 0, 0)}) {
            CAPTURE(position);
            CHECK_THROWS_AS(
                CompoundCloudSystem::convertWorldToCloudLocal(Float3(0, 0, 0), position),
                Korvanesh::InvalidArgument);
        }
    }
}

// Each coordinate goes to the nearest multiple of 200, and a half goes away from zero: 99 / 200 is
// below a half and gives 0, 100 gives 200, and -100 gives -200. At exactly -100 the grid centre is
// therefore not the origin cloud, although that cloud contains the point.
TEST_CASE("CloudManager grid center calculation", "[microbe]") {
    // Player position, grid centre
    const std::vector<std::pair<Float3, Float3>> rows{
        {{0, 0, 0}, {0, 0, 0}},         {{99, 0, 0}, {0, 0, 0}},
        {{100, 0, 0}, {200, 0, 0}},     {{101, 0, 0}, {200, 0, 0}},
        {{100, 0, 100}, {200, 0, 200}}, {{100, 0, 200}, {200, 0, 200}},
        {{-200, 0, 0}, {-200, 0, 0}},   {{-100, 0, -100}, {-200, 0, -200}},
        {{-99, 0, -99}, {0, 0, 0}},
    };
    for (const auto& [player, centre] : rows) {
        CAPTURE(player);
        CHECK(CompoundCloudSystem::calculateGridCenterForPlayerPos(player) == centre);
    }
}

// ------------------------------------ //
// The cloud manager: clouds of a cell-stage world with a player, on a test engine and game

namespace {

using CloudTypePair = std::pair<CompoundId, CompoundId>;

//! The compound of the cases: a useful cloud compound that is not environmental
Compound cloudCompound(uint64_t id, const std::string& name, const Float4& colour) {
    return Compound(id, name, true, true, false, colour);
}

const std::vector<Compound> ONE_TYPE{cloudCompound(1, "a", Float4(0, 1, 2, 3))};

// The cases below expect four compounds to a cloud, taken in this order: 1 to 4 share the first
// cloud and 5 starts a second. That makes two clouds on each of nine places, 18 in all.
const std::vector<Compound> FIVE_TYPES{
    cloudCompound(1, "a", Float4(0, 1, 2, 1)), cloudCompound(2, "b", Float4(3, 4, 5, 1)),
    cloudCompound(3, "c", Float4(6, 7, 8, 1)), cloudCompound(4, "d", Float4(9, 10, 11, 1)),
    cloudCompound(5, "e", Float4(12, 13, 14, 1))};

//! The first compounds of the two clouds that five types make on each place
const CloudTypePair FIVE_TYPES_FIRST{1, 5};

//! The nine grid places around the grid centre of the player's position
std::array<Float3, 9> gridAround(const Float3& playerPosition) {
    // The expected places come from the system's own functions, so they follow any change to the
    // grid. For a player at X 1000 the centre is at 1000, since that is already a multiple of 200.
    return CompoundCloudSystem::calculateGridPositions(
        CompoundCloudSystem::calculateGridCenterForPlayerPos(playerPosition));
}

//! A cell-stage world with a player at the origin, which is the game's active creature
class CloudManagerTestsFixture {
public:
    CloudManagerTestsFixture() {
        // The world's entities must go before it does, also when the set-up fails
        try {
            setUp();
        } catch (...) {
            // The destructor does not run when the constructor throws, though the members already
            // built are still destroyed, so the release has to happen here too. Rethrowing lets a
            // failed REQUIRE in setUp end the case.
            world.Release();
            throw;
        }
    }

    ~CloudManagerTestsFixture() { world.Release(); }

    // The game was built on the address of this object's engine, and playerPos points to a
    // component of this world. A copy would keep the addresses of the other object.
    CloudManagerTestsFixture(const CloudManagerTestsFixture&) = delete;
    CloudManagerTestsFixture& operator=(const CloudManagerTestsFixture&) = delete;

protected:
    //! Every entity of the world but the player, each of which must be a cloud
    std::vector<CompoundCloudComponent*> collectClouds() {
        std::vector<CompoundCloudComponent*> clouds;
        for (const Korvanesh::ObjectID entity : world.GetEntities()) {
            // The player is the one entity the fixture makes itself, and it gets a position but no
            // cloud, so it must be left out before the lookup.
            if (entity == player)
                continue;
            REQUIRE_NOTHROW(clouds.push_back(&world.GetComponent_CompoundCloudComponent(entity)));
        }
        return clouds;
    }

    //! Registers the cloud types, runs the first tick and collects the clouds
    std::vector<CompoundCloudComponent*> startClouds(const std::vector<Compound>& types) {
        // The order matters: the types have to be known before the tick, and the entities are read
        // only after it.
        world.GetCompoundCloudSystem().registerCloudTypes(world, types);
        world.Tick(1);
        return collectClouds();
    }

    //! Moves the player by 1000 on X and runs another tick
    void movePlayer() {
        // The position is written directly, so the component is marked as changed by hand before
        // the tick. The step adds up: a second call would take the player to 2000.
        playerPos->_Position.X += 1000;
        playerPos->Marked = true;
        world.Tick(1);
    }

    // The order of these members matters. The game takes the engine's address, so the engine comes
    // first, and destruction runs backwards: the world goes before the game, and the game before
    // the engine.
    Korvanesh::Test::PartialEngine engine;
    test::TestZoviraGame game{&engine};
    Korvanesh::IDFactory idFactory;
    CellStageWorld world{nullptr, -1};
    // Borrowed from the world, and null until setUp has created the position.
    Korvanesh::Position* playerPos = nullptr;
    Korvanesh::ObjectID player = 0;

private:
    void setUp() {
        game.callCreateImpl();
        world.SetRunInBackground(true);
        REQUIRE(world.Init(Korvanesh::WorldNetworkSettings::GetSettingsForHybrid(), nullptr));

        // The entity must exist before its id can be made the active creature and be given a
        // position.
        player = world.CreateEntity();
        game.playerData().setActiveCreature(player);
        REQUIRE_NOTHROW(playerPos = &world.Create_Position(player, Float3(0, 0, 0),
                                                           Float4::IdentityQuaternion()));
    }
};

//! For each place, whether a cloud sits on it; a second cloud on a place fails
std::vector<bool> checkCloudPositions(const std::vector<CompoundCloudComponent*>& clouds,
                                      const std::array<Float3, 9>& positions) {
    std::vector<bool> found(positions.size(), false);
    for (size_t i = 0; i < positions.size(); ++i) {
        // A cloud that sits on none of the places is passed over here. Callers therefore also
        // check the number of clouds: nine clouds, nine places found and no place taken twice
        // leave none over.
        for (const CompoundCloudComponent* cloud : clouds) {
            if (cloud->getPosition() == positions[i]) {
                CHECK_FALSE(found[i]);
                found[i] = true;
            }
        }
    }
    return found;
}

//! The first compounds of the clouds on each place, by the place's text
std::map<std::string, std::vector<CompoundId>>
groupCloudsByPosition(const std::vector<CompoundCloudComponent*>& clouds) {
    std::map<std::string, std::vector<CompoundId>> groups;
    for (const CompoundCloudComponent* cloud : clouds) {
        std::ostringstream place;
        // The printed position serves as the key, so clouds share a group when their positions
        // print alike.
        place << cloud->getPosition();
        groups[place.str()].push_back(cloud->getCompoundId1());
    }
    return groups;
}

//! Each place holds one cloud of each of the two first compounds
void checkGroupCompoundTypes(const std::map<std::string, std::vector<CompoundId>>& groups,
                             const CloudTypePair& firstTypes) {
    CAPTURE(firstTypes);
    const std::array<CompoundId, 2> types{firstTypes.first, firstTypes.second};
    // An empty map passes, since nothing here says how many places there must be. checkCloudGroups
    // gets that from the nine grid places.
    for (const auto& [place, ids] : groups) {
        CAPTURE(place, ids);
        CHECK(ids.size() == types.size());

        // The size and the flags are both needed. Ids 1 and 1 have the right size, but the second
        // 1 fails and the flag for 5 stays unset; ids 1, 5 and 7 set both flags but fail on size.
        std::vector<bool> found(types.size(), false);
        for (const CompoundId id : ids) {
            const auto type = std::find(types.begin(), types.end(), id);
            if (type != types.end()) {
                const size_t index = static_cast<size_t>(type - types.begin());
                CHECK_FALSE(found[index]);
                found[index] = true;
            }
        }
        CAPTURE(found);
        for (const bool flag : found)
            CHECK(flag);
    }
}

//! For each place, whether a cloud of each first compound sits on it; a cloud of another first
//! compound, or a second of one, fails
std::vector<std::pair<bool, bool>>
checkCloudTypesAtPositions(const std::vector<CompoundCloudComponent*>& clouds,
                           const std::array<Float3, 9>& positions,
                           const CloudTypePair& firstTypes) {
    std::vector<std::pair<bool, bool>> found(positions.size(), {false, false});
    for (size_t i = 0; i < positions.size(); ++i) {
        CAPTURE(i);
        for (const CompoundCloudComponent* cloud : clouds) {
            if (!(cloud->getPosition() == positions[i]))
                continue;
            CAPTURE(cloud->getCompoundId1(), cloud->getPosition(), firstTypes);

            bool matched = true;
            if (cloud->getCompoundId1() == firstTypes.first) {
                CHECK_FALSE(found[i].first);
                found[i].first = true;
            } else if (cloud->getCompoundId1() == firstTypes.second) {
                CHECK_FALSE(found[i].second);
                found[i].second = true;
            } else {
                // Such a cloud sets neither flag, and the CHECK below reports it while the loop
                // goes on to the others.
                matched = false;
            }
            CHECK(matched);
        }
    }
    return found;
}

//! Two clouds, one of each first compound, on each of the nine places around the player
void checkCloudGroups(const std::vector<CompoundCloudComponent*>& clouds,
                      const Float3& playerPosition, const CloudTypePair& firstTypes) {
    // The first check looks at every place that has clouds, on the grid or not; the second looks
    // at the nine grid places and finds empty ones.
    checkGroupCompoundTypes(groupCloudsByPosition(clouds), firstTypes);
    for (const auto& place :
         checkCloudTypesAtPositions(clouds, gridAround(playerPosition), firstTypes)) {
        CAPTURE(place);
        CHECK(place.first);
        CHECK(place.second);
    }
}

void checkAll(const std::vector<bool>& found) {
    for (const bool flag : found)
        CHECK(flag);
}

} // namespace

TEST_CASE_METHOD(CloudManagerTestsFixture,
                 "Cloud manager creates and positions clouds with 1 compound type", "[microbe]") {
    const auto clouds = startClouds(ONE_TYPE);
    CHECK(clouds.size() == 9);
    checkAll(checkCloudPositions(clouds, gridAround(Float3(0, 0, 0))));
}

TEST_CASE_METHOD(CloudManagerTestsFixture,
                 "Cloud manager creates and positions clouds with 5 compound types", "[microbe]") {
    const auto clouds = startClouds(FIVE_TYPES);
    CHECK(clouds.size() == 18);
    checkCloudGroups(clouds, Float3(0, 0, 0), FIVE_TYPES_FIRST);
}

TEST_CASE_METHOD(CloudManagerTestsFixture,
                 "Cloud manager repositions on player move clouds with 1 compound type",
                 "[microbe]") {
    const auto clouds = startClouds(ONE_TYPE);
    CHECK(clouds.size() == 9);
    checkAll(checkCloudPositions(clouds, gridAround(Float3(0, 0, 0))));

    // The same clouds move to the new grid
    movePlayer();
    // The pointers are those from before the move, and the expected grid is computed from the
    // player's new position, so a cloud left behind leaves one of the new places empty.
    checkAll(checkCloudPositions(clouds, gridAround(playerPos->_Position)));
}

TEST_CASE_METHOD(CloudManagerTestsFixture,
                 "Cloud manager repositions on player move clouds with 5 compound types",
                 "[microbe]") {
    const auto clouds = startClouds(FIVE_TYPES);
    CHECK(clouds.size() == 18);
    checkCloudGroups(clouds, playerPos->_Position, FIVE_TYPES_FIRST);

    SECTION("Moving 1000 units") {
        movePlayer();
        // The pairing is checked again along with the places: two clouds that both start with
        // compound 1 on one new place would fail.
        checkCloudGroups(clouds, playerPos->_Position, FIVE_TYPES_FIRST);
    }
}

TEST_CASE_METHOD(CloudManagerTestsFixture,
                 "Cloud manager puts spawned cloud in right entity with 5 compound types",
                 "[microbe]") {
    const auto clouds = startClouds(FIVE_TYPES);
    CHECK(clouds.size() == 18);

    // The player stands at the origin, so the middle place of the grid is there and must hold one
    // cloud of each group.
    CompoundCloudComponent* cloudGroup1AtOrigin = nullptr;
    CompoundCloudComponent* cloudGroup2AtOrigin = nullptr;
    for (CompoundCloudComponent* cloud : clouds) {
        if (!(cloud->getPosition() == Float3(0, 0, 0)))
            continue;
        if (cloud->getCompoundId1() == FIVE_TYPES_FIRST.first) {
            CHECK(cloudGroup1AtOrigin == nullptr);
            cloudGroup1AtOrigin = cloud;
        } else if (cloud->getCompoundId1() == FIVE_TYPES_FIRST.second) {
            CHECK(cloudGroup2AtOrigin == nullptr);
            cloudGroup2AtOrigin = cloud;
        }
    }
    // These pointers are dereferenced below, so a missing cloud has to end the case here; a CHECK
    // would carry on with null.
    REQUIRE(cloudGroup1AtOrigin);
    REQUIRE(cloudGroup2AtOrigin);

    const auto [x, y] =
        CompoundCloudSystem::convertWorldToCloudLocal(Float3(0, 0, 0), Float3(0, 0, 0));
    CHECK(x == 50);
    CHECK(y == 50);

    // compound, density, the cloud that must hold it
    const std::vector<std::tuple<CompoundId, float, CompoundCloudComponent*>> added{
        {3, 10.f, cloudGroup1AtOrigin},
        {4, 12.f, cloudGroup1AtOrigin},
        {1, 13.f, cloudGroup1AtOrigin},
        {2, 14.f, cloudGroup1AtOrigin},
        {5, 15.f, cloudGroup2AtOrigin}};
    // Each amount is read right after its cloud is added, with no tick between, from the cell (50,
    // 50) that the origin falls in. The densities are whole numbers, so the cast to int loses
    // nothing, and they all differ, so one compound's amount cannot pass for another's.
    for (const auto& [compound, density, cloud] : added) {
        CAPTURE(compound);
        world.GetCompoundCloudSystem().addCloud(compound, density, Float3(0, 0, 0));
        CHECK(cloud->amountAvailable(compound, x, y, 1) == static_cast<int>(density));
    }
}
