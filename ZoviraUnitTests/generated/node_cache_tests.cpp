/*
 * Checks that a node cache holds a node for an entity exactly while the entity has all of the
 * cache's component types. CachedCellStageWorld owns two caches that share Position and updates
 * them whenever the world handles its added and deleted components. The tests create or remove
 * components, call Step and then read the index, because nothing reaches the index before the
 * step. A node refers to the pools' own component objects, so several checks compare addresses and
 * not values.
 */
#include "generated/cell_stage_world.h"
#include "generated/node_cache.h"

#include "Support/GameWorlds.h"

#include <catch2/catch.hpp>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::Position;

namespace {

const Float3 SOME_PLACE(1.f, 2.f, 3.f);
const Float4 TURNED(0.f, 0.f, 0.f, 1.f);

//! A cell-stage world whose systems are two node caches over its pools and the engine's, driven
//! as the world drives its systems' caches
class CachedCellStageWorld final : public TestCellStageWorld {
public:
    // The base world does its own handling first and the two caches follow, so one Step is enough
    // for the tests to see their nodes change.
    void HandleAddedAndDeleted() override {
        TestCellStageWorld::HandleAddedAndDeleted();
        UpdateNodeCaches(Agents, Touching);
    }

    NodeCache<AgentProperties, EngulfableComponent, Position> Agents{
        ComponentAgentProperties, ComponentEngulfableComponent, ComponentPosition};
    NodeCache<DamageOnTouchComponent, Position> Touching{ComponentDamageOnTouchComponent,
                                                         ComponentPosition};

protected:
    // Empties the caches together with the base world's systems, so that no node outlives a reset
    // and refers to a component from before it.
    void _ResetSystems() override {
        TestCellStageWorld::_ResetSystems();
        Agents.Clear();
        Touching.Clear();
    }
};

struct CacheFixture {
    // Members are made in the order of their declaration, so the id factory exists before the
    // world and is destroyed after it.
    Korvanesh::IDFactory Ids;
    CachedCellStageWorld World;
};

} // namespace

TEST_CASE("A node is made after the last of its types arrives", "[worlds][nodecache]") {
    CacheFixture fixture;
    CachedCellStageWorld& world = fixture.World;
    // A reference to the live index, so each later check sees what the last step left there.
    const auto& agents = world.Agents.GetIndex();
    const ObjectID id = world.CreateEntity();

    AgentProperties& agent = world.Create_AgentProperties(id);
    world.Step();
    EngulfableComponent& engulfable = world.Create_EngulfableComponent(id);
    world.Step();
    // Two steps have passed, but with two of the three types present there must be no node yet.
    CHECK(agents.empty());

    Position& position = world.Create_Position(id, SOME_PLACE, TURNED);
    // The last type is there now, yet the cache learns of it in the next step.
    CHECK(agents.empty());
    world.Step();
    REQUIRE(agents.size() == 1);
    const auto& node = *agents.at(id);
    CHECK(&node.Get<AgentProperties>() == &agent);
    CHECK(&node.Get<EngulfableComponent>() == &engulfable);
    CHECK(&node.Get<Position>() == &position);

    // The other cache wants a type the entity lacks
    CHECK(world.Touching.GetIndex().empty());
    // Position came in an earlier tick, so the cache must also find components that are older than
    // the one completing the node.
    world.Create_DamageOnTouchComponent(id);
    world.Step();
    CHECK(world.Touching.GetIndex().size() == 1);

    SECTION("all types made between two ticks") {
        const ObjectID other = world.CreateEntity();
        // The types are made in the reverse of the cache's order, which must not matter.
        world.Create_Position(other, SOME_PLACE, TURNED);
        world.Create_EngulfableComponent(other);
        world.Create_AgentProperties(other);
        world.Step();
        CHECK(agents.size() == 2);
        CHECK(&agents.at(other)->Get<AgentProperties>() ==
              world.GetComponentPtr_AgentProperties(other));
    }

    SECTION("a component made and removed between two ticks gets no node") {
        const ObjectID other = world.CreateEntity();
        world.Create_Position(other, SOME_PLACE, TURNED);
        world.Create_EngulfableComponent(other);
        world.Create_AgentProperties(other);
        // The entity keeps its other two types, so the cache sees an addition whose component is
        // already gone.
        world.RemoveComponent_AgentProperties(other);
        world.Step();
        CHECK(agents.size() == 1);
        CHECK(agents.count(other) == 0);
    }
}

TEST_CASE("A node goes after the first of its types leaves", "[worlds][nodecache]") {
    CacheFixture fixture;
    CachedCellStageWorld& world = fixture.World;
    const auto& agents = world.Agents.GetIndex();
    const ObjectID id = world.CreateEntity();
    const ObjectID bystander = world.CreateEntity();
    // Both entities get the types of both caches. The bystander's nodes must survive whatever
    // happens to the first entity.
    for (const ObjectID entity : {id, bystander}) {
        world.Create_AgentProperties(entity);
        world.Create_EngulfableComponent(entity);
        world.Create_Position(entity, SOME_PLACE, TURNED);
        world.Create_DamageOnTouchComponent(entity);
    }
    world.Step();
    REQUIRE(agents.size() == 2);

    SECTION("one type removed") {
        // Catch runs the section again for each value, so each of the three types is once the one
        // that leaves.
        const auto type = GENERATE(0, 1, 2);
        CAPTURE(type);
        switch (type) {
        case 0:
            world.RemoveComponent_AgentProperties(id);
            break;
        case 1:
            world.RemoveComponent_EngulfableComponent(id);
            break;
        default:
            world.RemoveComponent_Position(id);
        }
        world.Step();
        CHECK(agents.size() == 1);
        CHECK(agents.count(bystander) == 1);
        // Only a removed Position ends the other cache's node
        CHECK(world.Touching.GetIndex().count(id) == (type == 2 ? 0u : 1u));
    }

    SECTION("the entity destroyed") {
        world.DestroyEntity(id);
        world.Step();
        CHECK(agents.count(id) == 0);
        CHECK(world.Touching.GetIndex().count(id) == 0);
        CHECK(agents.size() == 1);
    }

    SECTION("the world cleared") {
        // The mark takes effect during the following step, after which neither cache may hold a
        // node.
        world.MarkForClear();
        world.Step();
        CHECK(agents.empty());
        CHECK(world.Touching.GetIndex().empty());
    }
}

TEST_CASE("A component removed and made again between two ticks keeps its node",
          "[worlds][nodecache]") {
    CacheFixture fixture;
    CachedCellStageWorld& world = fixture.World;
    const auto& agents = world.Agents.GetIndex();
    const ObjectID id = world.CreateEntity();
    world.Create_AgentProperties(id);
    world.Create_EngulfableComponent(id);
    world.Create_Position(id, SOME_PLACE, TURNED);
    world.Step();
    REQUIRE(agents.size() == 1);

    SECTION("a game component") {
        // Removal and creation both reach the cache in the same update. The count of 1 alone would
        // also pass with a node still referring to the removed component, hence the address check.
        world.RemoveComponent_EngulfableComponent(id);
        EngulfableComponent& again = world.Create_EngulfableComponent(id);
        world.Step();
        REQUIRE(agents.size() == 1);
        CHECK(&agents.at(id)->Get<EngulfableComponent>() == &again);
    }

    SECTION("an engine component") {
        // The same replacement for Position, whose pool is the engine's and not the game's.
        world.RemoveComponent_Position(id);
        Position& again = world.Create_Position(id, SOME_PLACE, TURNED);
        world.Step();
        REQUIRE(agents.size() == 1);
        CHECK(&agents.at(id)->Get<Position>() == &again);
    }
}
