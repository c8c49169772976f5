/*
 * Exercises a StandardWorld through its creation, lookup and removal calls, and through the
 * systems that run in a tick. Creating or removing a component puts it on its type's added or
 * removed list; a tick then lets the caches of paired components follow those lists and captures
 * position states where the settings allow. The tests therefore read the lists before a tick and
 * the caches after one. Destroying an entity goes through the removed lists, while clearing the
 * world bypasses them. No engine runs, which limits what models and animations can do.
 */
#include "Generated/StandardWorld.h"

#include "Support/StandardWorldFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <tuple>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Belongs to no component of the world, so the lookups must report it as unknown instead of merely
// absent.
constexpr auto UNKNOWN_TYPE = static_cast<COMPONENT_TYPE>(500);

const Float3 SOME_PLACE(1.f, 2.f, 3.f);
const Float4 TURNED(0.f, 0.f, 0.f, 1.f);

const ComponentTypeInfo NO_TYPE_INFO(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE);

} // namespace

TEST_CASE("StandardWorld answers the lookups of its own types and passes others on",
          "[entities][standardworld]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID bare = world.CreateEntity();
    const ObjectID placed = world.CreateEntity();
    // Not stepped afterwards, so this Position is still on the added list when GetAddedFor asks
    // for it.
    Position& position = world.Create_Position(placed, SOME_PLACE, TURNED);

    SECTION("GetComponent and GetComponentWithType") {
        // Component and Known are separate answers: a known type that the entity lacks gives
        // nullptr with true, and only an unknown type gives false.
        struct Case {
            ObjectID Id;
            COMPONENT_TYPE Type;
            void* Component;
            ComponentTypeInfo Info;
            bool Known;
        };
        // Without a script executor the script type id stays unresolved
        const ComponentTypeInfo positionInfo(0, -1);
        for (const Case& row : {Case{bare, Position::TYPE, nullptr, NO_TYPE_INFO, true},
                                Case{placed, Position::TYPE, &position, positionInfo, true},
                                Case{placed, Camera::TYPE, nullptr, NO_TYPE_INFO, true},
                                Case{placed, UNKNOWN_TYPE, nullptr, NO_TYPE_INFO, false}}) {
            CAPTURE(row.Id, static_cast<int>(row.Type));
            CHECK(world.GetComponent(row.Id, row.Type) ==
                  std::tuple<void*, bool>(row.Component, row.Known));
            CHECK(world.GetComponentWithType(row.Id, row.Type) ==
                  std::tuple<void*, ComponentTypeInfo, bool>(row.Component, row.Info, row.Known));
        }

        // The typed form returns a reference and so cannot answer with nullptr; a missing
        // component has to throw.
        CHECK(&world.GetComponent<Position>(placed) == &position);
        CHECK_THROWS_WITH(world.GetComponent<Camera>(placed),
                          "Component for entity with id was not found");
    }

    SECTION("GetStatesFor") {
        CHECK(world.GetStatesFor(Position::TYPE) ==
              std::tuple<void*, bool>(&world.GetStatesFor_Position(), true));
        // RenderNode is a component type of this world but keeps no states, so here the flag is
        // false even though GetComponent knows the type.
        CHECK(world.GetStatesFor(RenderNode::TYPE) == std::tuple<void*, bool>(nullptr, false));
    }

    SECTION("GetAddedFor appends after what the result holds") {
        int existing = 0;
        // The entry already present shows that the call appends instead of clearing: 1 existing, 1
        // Position, 0 Cameras, which makes 2.
        std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>> added{
            {&existing, 99, NO_TYPE_INFO}};

        CHECK(world.GetAddedFor(Position::TYPE, added));
        // True means the type is known, even though no Camera was added.
        CHECK(world.GetAddedFor(Camera::TYPE, added));
        CHECK_FALSE(world.GetAddedFor(UNKNOWN_TYPE, added));
        REQUIRE(added.size() == 2);
        CHECK(std::get<0>(added[0]) == &existing);
        CHECK(added[1] == std::tuple<void*, ObjectID, ComponentTypeInfo>(&position, placed,
                                                                         ComponentTypeInfo(0, -1)));
    }

    SECTION("GetRemovedFor") {
        world.Create_Camera(bare, 90, true);
        // Fetched before the removal, since the lookup finds nothing afterwards. Later only the
        // address is compared; the pointer is never followed.
        Camera* camera = world.GetComponentPtr_Camera(bare);
        REQUIRE(world.RemoveComponent_Camera(bare));
        // A second removal reports false and must not put another entry on the removed list.
        CHECK_FALSE(world.RemoveComponent_Camera(bare));

        std::vector<std::tuple<void*, ObjectID>> removed;
        CHECK(world.GetRemovedFor(Camera::TYPE, removed));
        CHECK(world.GetRemovedFor(Position::TYPE, removed));
        CHECK_FALSE(world.GetRemovedFor(UNKNOWN_TYPE, removed));
        CHECK(removed == std::vector<std::tuple<void*, ObjectID>>{{camera, bare}});
    }
}

TEST_CASE("The per-type operations of StandardWorld", "[entities][standardworld]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = world.CreateEntity();

    SECTION("creation, access and counting") {
        Camera& camera = world.Create_Camera(id, 300, true);
        CHECK(camera.FOV == 300);
        CHECK(camera.SoundPerceiver);
        CHECK(camera.Marked);

        // A second Camera for the same entity is refused, not swapped in: the checks below still
        // find the first object and a count of 1.
        CHECK_THROWS_WITH(world.Create_Camera(id, 90, false),
                          "Entity with ID already has object in pool of this type");
        CHECK(&world.GetComponent_Camera(id) == &camera);
        CHECK(world.GetComponentPtr_Camera(id) == &camera);
        CHECK(world.GetComponentCount_Camera() == 1);
        CHECK(world.GetComponentIndex_Camera().at(id) == &camera);
        CHECK(world.GetComponentPtrByIndex_Camera(0) == &camera);
        // With one Camera the only valid index is 0, so 1 is already past the end.
        CHECK_THROWS_WITH(world.GetComponentPtrByIndex_Camera(1), "index out of range");

        BoxGeometry& box = world.Create_BoxGeometry(id, SOME_PLACE, "wood");
        CHECK(box.Size == SOME_PLACE);
        CHECK(box.Material == "wood");

        Position& position = world.Create_Position(id, SOME_PLACE, TURNED);
        Physics& physics = world.Create_Physics(id, position);
        CHECK(physics.ThisEntity == id);
        // Physics keeps the reference it was given, so this Position must outlive it.
        CHECK(&physics.UpdatePosition == &position);
    }

    SECTION("a missing component") {
        CHECK(world.GetComponentPtr_Position(id) == nullptr);
        // The getters differ on a missing component: the Ptr form gives nullptr, the reference
        // form throws and removal returns false.
        CHECK_THROWS_AS(world.GetComponent_Position(id), NotFound);
        CHECK_THROWS_WITH(world.GetComponent_Position(id),
                          "Component for entity with id was not found");
        CHECK_FALSE(world.RemoveComponent_Position(id));
        CHECK_THROWS_WITH(world.GetComponentPtrByIndex_Position(0), "index out of range");
    }

    SECTION("models and animations need the entity's RenderNode") {
        CHECK_THROWS_AS(world.Create_Model(id, "box", bs::HMaterial()), NotFound);
        CHECK_THROWS_AS(world.Create_Animated(id), NotFound);
        // A failed creation must leave no half-made component in the pool.
        CHECK(world.GetComponentCount_Model() == 0);
        CHECK(world.GetComponentCount_Animated() == 0);

        // Without an engine there is no scene object: a model gets no renderable, and an
        // animation cannot be made
        world.Create_RenderNode(id);
        const Model& model = world.Create_Model(id, "box", bs::HMaterial());
        CHECK_FALSE(model.GraphicalObject);
        CHECK(model.MeshName == "box");
        // The RenderNode exists now, so this is a different failure from the NotFound above. The
        // pool must again be left empty.
        CHECK_THROWS_AS(world.Create_Animated(id), bs::InternalErrorException);
        CHECK(world.GetComponentCount_Animated() == 0);
        // No tick has run since the node was made, so it is still on the added list, and the
        // failed creation did not enter it a second time.
        CHECK(world.ComponentRenderNode.GetAdded().size() == 1);
    }
}

TEST_CASE("The position and render node cache follows the added and removed lists",
          "[entities][standardworld]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    // Held by reference, so the checks see the cache as it is after each Step.
    const auto& nodes = world.GetRenderingPositionSystem().GetIndex();

    const ObjectID id = world.CreateEntity();
    Position& position = world.Create_Position(id, SOME_PLACE, TURNED);
    world.Create_RenderNode(id);
    // Creation alone does not build the node; the tick does, from the added lists.
    world.Step();
    REQUIRE(nodes.size() == 1);
    CHECK(nodes.at(id)->First == &position);
    CHECK(nodes.at(id)->Second == world.GetComponentPtr_RenderNode(id));

    SECTION("removing either component drops the node") {
        // The node needs both components, so losing either must drop it. Each row ends by
        // restoring the pair, which lets the second row start from the same state.
        for (const bool removePosition : {true, false}) {
            CAPTURE(removePosition);
            if (removePosition) {
                world.RemoveComponent_Position(id);
            } else {
                world.RemoveComponent_RenderNode(id);
            }
            world.Step();
            CHECK(nodes.empty());

            // Back as it was for the other row
            if (removePosition) {
                world.Create_Position(id, SOME_PLACE, TURNED);
            } else {
                world.Create_RenderNode(id);
            }
            world.Step();
            REQUIRE(nodes.size() == 1);
        }
    }

    SECTION("a component removed and made again in one tick keeps the node") {
        // The id is now on the removed and on the added list of the same tick. The removal must
        // not win, and the node must point to the new component, since the old one is gone.
        world.RemoveComponent_RenderNode(id);
        RenderNode& again = world.Create_RenderNode(id);
        world.Step();
        REQUIRE(nodes.size() == 1);
        CHECK(nodes.at(id)->Second == &again);

        // The same for the other half of the pair, which the node holds in First.
        world.RemoveComponent_Position(id);
        Position& placedAgain = world.Create_Position(id, SOME_PLACE, TURNED);
        world.Step();
        REQUIRE(nodes.size() == 1);
        CHECK(nodes.at(id)->First == &placedAgain);
    }

    SECTION("the Sendable cache marks Sendables of marked positions") {
        Sendable& sendable = world.Create_Sendable(id);
        // The tick links the new Sendable with the Position. Only after it does Run have a pair to
        // work on.
        world.Step();
        CHECK(world.GetSendableMarkFromSystemPosition().GetIndex().size() == 1);

        // Run alone: the tick's SendableSystem sends the marked Sendables and clears the mark
        sendable.Marked = false;
        position.Marked = true;
        // Starting from a cleared Sendable and a marked Position, a set mark can only have come
        // from this system.
        world.GetSendableMarkFromSystemPosition().Run();
        CHECK(sendable.Marked);
    }
}

TEST_CASE("Position states are captured only where the rules allow", "[entities][standardworld]") {
    // The rows show the rule: a state is captured when interpolation is on and the world is
    // authoritative or controls the entity locally. So {false, false, true} captures nothing until
    // the entity is under local control.
    struct Case {
        const char* Name;
        WorldNetworkSettings Settings;
        bool LocallyControlled;
        bool Captured;
    };
    for (const Case& row : {
             Case{"authoritative", {true, false, true}, false, true},
             Case{"client, not under local control", {false, false, true}, false, false},
             Case{"client, under local control", {false, false, true}, true, true},
             Case{"interpolation off", {true, false, false}, false, false},
         }) {
        CAPTURE(row.Name);
        StandardWorldFixture fixture(row.Settings);
        TestStandardWorld& world = fixture.World;
        const ObjectID id = world.CreateEntity();
        // Has to be in place before the tick, which is when the capture is decided.
        if (row.LocallyControlled)
            world.OurActiveLocalControl.push_back(id);
        Position& position = world.Create_Position(id, SOME_PLACE, TURNED);
        // Marked is left as creation set it, because that mark is what asks for a capture.
        // StateMarked starts cleared so that the tick has to set it.
        position.StateMarked = false;

        world.Tick(10);

        const auto* history = world.GetStatesFor_Position().FindHistory(id);
        // Without a capture there is not even an empty history, and the mark stays on the
        // Position.
        if (!row.Captured) {
            CHECK(history == nullptr);
            CHECK(position.Marked);
            CHECK_FALSE(position.StateMarked);
            continue;
        }

        REQUIRE(history);
        const PositionState* newest = history->GetNewest();
        REQUIRE(newest);
        CHECK(newest->TickNumber == 10);
        CHECK(newest->DoesMatchState(position));
        CHECK_FALSE(position.Marked);
        CHECK(position.StateMarked);

        // Marked again without a change: nothing new is captured, but the mark is cleared
        position.Marked = true;
        position.StateMarked = false;
        world.Tick(11);
        // Compares addresses: the same object is still the newest, so tick 11 stored no equal
        // second state.
        CHECK(history->GetNewest() == newest);
        CHECK_FALSE(position.Marked);
        CHECK_FALSE(position.StateMarked);

        // A real move is captured
        position._Position.X += 1.f;
        position.Marked = true;
        world.Tick(12);
        CHECK(history->GetNewest()->TickNumber == 12);
        CHECK(position.StateMarked);
    }
}

TEST_CASE("Destroying an entity's components records each and drops its states",
          "[entities][standardworld]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID full = world.CreateEntity();
    const ObjectID bare = world.CreateEntity();

    // The order matters: Model needs the RenderNode and Physics needs the Position.
    Position& position = world.Create_Position(full, SOME_PLACE, TURNED);
    world.Create_RenderNode(full);
    world.Create_Sendable(full);
    world.Create_Received(full);
    world.Create_Model(full, "", bs::HMaterial());
    world.Create_Physics(full, position);
    world.Create_BoxGeometry(full, SOME_PLACE, "stone");
    world.Create_Camera(full, 90, false);
    // Lets the tick capture a first state, so that the later checks have a history to lose.
    world.Step();
    REQUIRE(world.GetStatesFor_Position().FindHistory(full));

    // Animated is listed although the entity has none, as it cannot be made without an engine. It
    // stands for a type with nothing to remove.
    const std::vector<COMPONENT_TYPE> types{Position::TYPE,    RenderNode::TYPE, Sendable::TYPE,
                                            Received::TYPE,    Model::TYPE,      Physics::TYPE,
                                            BoxGeometry::TYPE, Camera::TYPE,     Animated::TYPE};
    const auto removedOf = [&world](COMPONENT_TYPE type) {
        std::vector<std::tuple<void*, ObjectID>> removed;
        world.GetRemovedFor(type, removed);
        return removed;
    };

    SECTION("DestroyEntity") {
        // An entity without components must leave nothing on any list, so the entries found later
        // belong to the full one alone.
        world.DestroyEntity(bare);
        for (const COMPONENT_TYPE type : types)
            CHECK(removedOf(type).empty());

        world.DestroyEntity(full);
        for (const COMPONENT_TYPE type : types) {
            CAPTURE(static_cast<int>(type));
            const auto removed = removedOf(type);
            // Eight of the nine types were created and give one entry each; Animated gives 0.
            CHECK(removed.size() == (type == Animated::TYPE ? 0u : 1u));
            CHECK(std::get<void*>(world.GetComponent(full, type)) == nullptr);
        }
        // States are kept apart from the components, so their removal is checked separately.
        CHECK(world.GetStatesFor_Position().FindHistory(full) == nullptr);
    }

    SECTION("ClearEntities records nothing and forgets every state") {
        world.ClearEntities();
        for (const COMPONENT_TYPE type : types) {
            CAPTURE(static_cast<int>(type));
            CHECK(removedOf(type).empty());
            CHECK(std::get<void*>(world.GetComponent(full, type)) == nullptr);
        }
        CHECK(world.GetStatesFor_Position().FindHistory(full) == nullptr);
        // The caches normally shrink through the removed lists, which stay empty here. They have
        // to be emptied directly, or they would keep pointers to components that are gone.
        CHECK(world.GetRenderingPositionSystem().GetIndex().empty());
        CHECK(world.GetSendableMarkFromSystemPosition().GetIndex().empty());
    }
}

TEST_CASE("Received entities need nothing from their system", "[entities][standardworld]") {
    StandardWorldFixture fixture;
    TestStandardWorld& world = fixture.World;
    const ObjectID id = world.CreateEntity();
    Received& received = world.Create_Received(id);
    // Set so that a change by the system would show.
    received.Marked = true;

    const size_t mark = TestLog().Mark();
    // Run by itself instead of through a tick, so no other system can touch the component or write
    // to the log.
    world.GetReceivedSystem().Run(world, world.GetComponentIndex_Received());
    CHECK(world.GetComponentPtr_Received(id) == &received);
    CHECK(received.Marked);
    CHECK(TestLog().LinesSince(mark).empty());
}
