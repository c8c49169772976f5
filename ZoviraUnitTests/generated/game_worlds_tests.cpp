/*
 * Checks the C++ side of the game worlds: the operations generated per component type, the lookups
 * by type number, the lists of added and removed components, and the world types. A macro turns
 * each entry of the worlds' component lists into a struct of static functions with uniform names,
 * so one templated test body can serve many component types. The first templated test runs without
 * scripts and compares only type numbers; the second uses a scripted fixture and compares script
 * types too. World.Step() separates ticks in these tests: what was recorded as added or removed
 * before it is no longer reported after it.
 */
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"

#include "Support/GameWorlds.h"
#include "Support/ScriptArrays.h"

#include <catch2/catch.hpp>

#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Korvanesh::COMPONENT_TYPE;
using Korvanesh::ComponentTypeInfo;

namespace {

// What a lookup hands back as type information when it finds no component.
const ComponentTypeInfo NO_TYPE_INFO(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE);

using Added = std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>;
using Removed = std::vector<std::tuple<void*, ObjectID>>;

//! The arguments with which the tests create a component after its entity id
template <class T>
auto argumentsFor() {
    // The branches return different tuple types, which one auto function can do only because if
    // constexpr discards the branches not taken. The types are spelled out so that the creator
    // gets exactly these: "first" arrives as a std::string, not as a character pointer.
    if constexpr (std::is_same_v<T, SpeciesComponent>) {
        return std::tuple<std::string>("first");
    } else if constexpr (std::is_same_v<T, SpawnedComponent>) {
        return std::tuple<double>(25.0);
    } else if constexpr (std::is_same_v<T, MembraneComponent>) {
        return std::tuple<MEMBRANE_TYPE>(WALL);
    } else if constexpr (std::is_same_v<T, CompoundCloudComponent>) {
        // Clouds made outside their system report to one that never made them
        static CompoundCloudSystem owner;
        // Static because the returned tuple holds a reference to the owner and a pointer to this
        // compound, and both are used after the function has returned.
        static const Compound compound(1, "a", true, true, false, Korvanesh::Float4(1.f));
        return std::tuple<CompoundCloudSystem&, const Compound*, const Compound*, const Compound*,
                          const Compound*>(owner, &compound, nullptr, nullptr, nullptr);
    } else if constexpr (std::is_same_v<T, AgentCloudComponent>) {
        return std::tuple<CompoundId, float, float, float>(3, 0.5f, 0.25f, 1.f);
    } else if constexpr (std::is_same_v<T, TimedLifeComponent>) {
        return std::tuple<int32_t>(120);
    } else {
        // Any other type is created from the entity id alone. A component whose creator requires
        // more needs a branch above, or its struct does not compile.
        return std::tuple<>();
    }
}

//! The fixture's world of a type
TestCellStageWorld& TestWorldOf(GameWorldsFixture& fixture, CellStageWorld*) {
    // The unnamed pointer only selects the overload; the caller passes null and it is never read.
    return fixture.CellStage;
}
TestMicrobeEditorWorld& TestWorldOf(GameWorldsFixture& fixture, MicrobeEditorWorld*) {
    return fixture.Editor;
}

//! The per-type operations of one component type of one game world, and the world of the
//! fixture that has it (the tables below use the types and names of some of them only)
#define ZOVIRA_TEST_OPERATIONS(World, Class, Number, ScriptName, ...)                              \
    struct World##_##Class {                                                                       \
        using Type = Class;                                                                        \
        [[maybe_unused]] static constexpr auto TYPE = static_cast<COMPONENT_TYPE>(Number);         \
        [[maybe_unused]] static constexpr const char* SCRIPT_TYPE = ScriptName;                    \
        static auto& WorldOf(GameWorldsFixture& fixture) {                                         \
            return TestWorldOf(fixture, static_cast<World*>(nullptr));                             \
        }                                                                                          \
        static Class& Create(World& world, ObjectID id) {                                          \
            return std::apply(                                                                     \
                [&](auto&&... arguments) -> Class& {                                               \
                    return world.Create_##Class(id, arguments...);                                 \
                },                                                                                 \
                argumentsFor<Class>());                                                            \
        }                                                                                          \
        static Class& Get(World& world, ObjectID id) { return world.GetComponent_##Class(id); }    \
        static Class* Find(World& world, ObjectID id) {                                            \
            return world.GetComponentPtr_##Class(id);                                              \
        }                                                                                          \
        static bool Remove(World& world, ObjectID id) {                                            \
            return world.RemoveComponent_##Class(id);                                              \
        }                                                                                          \
        static uint64_t Count(World& world) { return world.GetComponentCount_##Class(); }          \
        static Class* AtIndex(World& world, uint64_t index) {                                      \
            return world.GetComponentPtrByIndex_##Class(index);                                    \
        }                                                                                          \
        static CScriptArray* Ids(World& world) {                                                   \
            return world.GetComponentIndexWrapper_##Class();                                       \
        }                                                                                          \
    };
// Each entry becomes a struct named after world and class, such as
// CellStageWorld_MembraneComponent. Its Create unpacks the tuple from argumentsFor behind the id,
// so that one ends up calling Create_MembraneComponent(id, WALL). The functions take the plain
// world type, while WorldOf returns the fixture's test world, which converts to it.
ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_TEST_OPERATIONS, CellStageWorld)
ZOVIRA_MICROBE_EDITOR_WORLD_COMPONENTS(ZOVIRA_TEST_OPERATIONS, MicrobeEditorWorld)
#undef ZOVIRA_TEST_OPERATIONS

} // namespace

// The types that both templated tests run through; a struct that is not named here is declared but
// not exercised by them. A type added here must have the Marked and Type members that the first
// test reads.
#define ZOVIRA_TEST_ALL_OPERATIONS                                                                 \
    CellStageWorld_ProcessorComponent, CellStageWorld_CompoundBagComponent,                        \
        CellStageWorld_CompoundVenterComponent, CellStageWorld_MembraneComponent,                  \
        CellStageWorld_SpawnedComponent, CellStageWorld_CompoundAbsorberComponent,                 \
        CellStageWorld_EngulfableComponent, CellStageWorld_SpeciesComponent,                       \
        CellStageWorld_AgentProperties, CellStageWorld_DamageOnTouchComponent,                     \
        MicrobeEditorWorld_SpeciesComponent

// Each listed type becomes a test case of its own, and Catch2 reruns the body for each section, so
// a section starts with a new fixture and two entities without components.
TEMPLATE_TEST_CASE("The per-type operations of the game worlds", "[worlds]",
                   ZOVIRA_TEST_ALL_OPERATIONS) {
    using Ops = TestType;
    GameWorldsFixture fixture;
    auto& world = Ops::WorldOf(fixture);
    const ObjectID id = world.CreateEntity();
    const ObjectID other = world.CreateEntity();

    SECTION("an empty pool") {
        CHECK(Ops::Count(world) == 0);
        CHECK(Ops::Find(world, id) == nullptr);
        CHECK_THROWS_MATCHES(Ops::Get(world, id), Korvanesh::NotFound,
                             Message("Component for entity with id was not found"));
        // An index is valid only below the count, so 0 already fails on an empty pool. The largest
        // 64-bit value would expose an index that is narrowed or wraps around before it is
        // checked.
        for (const uint64_t index : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}}) {
            CAPTURE(index);
            CHECK_THROWS_MATCHES(Ops::AtIndex(world, index), Korvanesh::InvalidArgument,
                                 Message("index out of range"));
        }
        CHECK_FALSE(Ops::Remove(world, id));
    }

    SECTION("creation, access, counting and removal") {
        auto& first = Ops::Create(world, id);
        CHECK(first.Marked);
        CHECK(first.Type == Ops::TYPE);
        // A second creation for the same entity is refused, and the checks after it show that the
        // first component keeps its address and that the count stays 1.
        CHECK_THROWS_MATCHES(Ops::Create(world, id), Korvanesh::Exception,
                             Message("Entity with ID already has object in pool of this type"));
        CHECK(&Ops::Get(world, id) == &first);
        CHECK(Ops::Find(world, id) == &first);
        CHECK(Ops::Count(world) == 1);
        CHECK(Ops::AtIndex(world, 0) == &first);
        CHECK_THROWS_WITH(Ops::AtIndex(world, 1), "index out of range");

        auto& second = Ops::Create(world, other);
        CHECK(Ops::Count(world) == 2);
        // Compared as sets, because the test does not fix which of the two components has which
        // index.
        CHECK(std::set<void*>{Ops::AtIndex(world, 0), Ops::AtIndex(world, 1)} ==
              std::set<void*>{&first, &second});
        CHECK_THROWS_WITH(Ops::AtIndex(world, 2), "index out of range");

        CHECK(Ops::Remove(world, id));
        CHECK_FALSE(Ops::Remove(world, id));
        CHECK(Ops::Find(world, id) == nullptr);
        // Indices close up after a removal: whichever index the second component had, it must now
        // be at 0, with its address unchanged. An index kept across a removal may therefore no
        // longer fit.
        CHECK(Ops::AtIndex(world, 0) == &second);
    }

    SECTION("lookups by type number") {
        // The bool tells whether the world knows the type number, not whether the entity has the
        // component. A null pointer with true means a known type that this entity lacks.
        CHECK(world.GetComponent(id, Ops::TYPE) == std::tuple<void*, bool>(nullptr, true));
        CHECK(world.GetComponentWithType(id, Ops::TYPE) ==
              std::tuple<void*, ComponentTypeInfo, bool>(nullptr, NO_TYPE_INFO, true));

        auto& component = Ops::Create(world, id);
        CHECK(world.GetComponent(id, Ops::TYPE) == std::tuple<void*, bool>(&component, true));
        const auto [found, info, known] = world.GetComponentWithType(id, Ops::TYPE);
        CHECK(found == &component);
        // Only the type number is compared here; the scripted test below checks the script type as
        // well.
        CHECK(info.Type == static_cast<uint16_t>(Ops::TYPE));
        CHECK(known);
        // The world's type depends on the template parameter, so the template keyword is needed
        // for the angle bracket to be read as a template argument list.
        CHECK(&world.template GetComponent<typename Ops::Type>(id) == &component);
    }

    SECTION("added and removed lists") {
        auto& kept = Ops::Create(world, id);
        // Created and removed between two ticks: only removed
        const void* gone = &Ops::Create(world, other);
        // From here on gone is only compared as an address, because the component it pointed to
        // has been removed.
        REQUIRE(Ops::Remove(world, other));

        Added added;
        Removed removed;
        // As with the lookups, true means that the type number is known. After the tick below the
        // same calls still return true although they add nothing.
        CHECK(world.GetAddedFor(Ops::TYPE, added));
        CHECK(world.GetRemovedFor(Ops::TYPE, removed));
        // The component created and removed within the tick must leave no added entry, so nobody
        // is handed a pointer to something already gone.
        REQUIRE(added.size() == 1);
        CHECK(std::get<0>(added[0]) == &kept);
        CHECK(std::get<1>(added[0]) == id);
        CHECK(std::get<2>(added[0]).Type == static_cast<uint16_t>(Ops::TYPE));
        CHECK(removed == Removed{{const_cast<void*>(gone), other}});

        world.Step();
        // Emptied by hand, so that the checks below speak only for the second pair of queries.
        added.clear();
        removed.clear();
        CHECK(world.GetAddedFor(Ops::TYPE, added));
        CHECK(world.GetRemovedFor(Ops::TYPE, removed));
        CHECK(added.empty());
        CHECK(removed.empty());
    }

    SECTION("destroying an entity records its component once") {
        const void* component = &Ops::Create(world, id);
        // Moves the creation into an earlier tick, so this is the removal of a component that is
        // no longer newly added.
        world.Step();
        world.DestroyAllIn(id);
        // The second call finds nothing left to destroy and must not record the removal again,
        // hence the single entry expected below.
        world.DestroyAllIn(id);
        Removed removed;
        CHECK(world.GetRemovedFor(Ops::TYPE, removed));
        CHECK(removed == Removed{{const_cast<void*>(component), id}});
        CHECK(Ops::Count(world) == 0);

        // An entity without game components changes no pool
        removed.clear();
        // Drops the removal recorded above; otherwise the list would not be empty, whatever
        // destroying the other entity did.
        world.Step();
        world.DestroyAllIn(other);
        CHECK(world.GetRemovedFor(Ops::TYPE, removed));
        CHECK(removed.empty());
    }

    SECTION("releasing every component reports nothing") {
        Ops::Create(world, id);
        // Leaves one component from an earlier tick and one still waiting in the added list.
        // Releasing must drop that pending entry as well, and must not record either component as
        // removed.
        world.Step();
        Ops::Create(world, other);
        world._ResetOrReleaseComponents();
        CHECK(Ops::Count(world) == 0);
        CHECK(Ops::Find(world, id) == nullptr);

        Added added;
        Removed removed;
        CHECK(world.GetAddedFor(Ops::TYPE, added));
        CHECK(world.GetRemovedFor(Ops::TYPE, removed));
        CHECK(added.empty());
        CHECK(removed.empty());

        // The storage is reused
        Ops::Create(world, id);
        // Creating for the same id again does not throw the duplicate exception, so the release
        // has also forgotten which entities had a component.
        CHECK(Ops::Count(world) == 1);
    }
}

TEMPLATE_TEST_CASE("Game component lookups carry the script type of the handle", "[worlds]",
                   ZOVIRA_TEST_ALL_OPERATIONS) {
    using Ops = TestType;
    ScriptedGameWorldsFixture fixture;
    auto& world = Ops::WorldOf(fixture.Worlds);
    const int scriptType = fixture.ScriptTypeOf(Ops::SCRIPT_TYPE);
    // A negative id means that the script type was not found, and the comparisons below would then
    // mean nothing.
    REQUIRE(scriptType >= 0);
    const ComponentTypeInfo info(static_cast<uint16_t>(Ops::TYPE), scriptType);

    const ObjectID id = world.CreateEntity();
    auto& component = Ops::Create(world, id);

    Added added;
    CHECK(world.GetAddedFor(Ops::TYPE, added));
    // Compares the whole entry, script type included, so the added list and GetComponentWithType
    // must agree on the same information.
    CHECK(added == Added{{&component, id, info}});
    CHECK(world.GetComponentWithType(id, Ops::TYPE) ==
          std::tuple<void*, ComponentTypeInfo, bool>(&component, info, true));

    SECTION("the ids go to scripts in index order") {
        const ObjectID second = world.CreateEntity();
        Ops::Create(world, second);
        // Position i in the array must hold the entity whose component sits at index i, so scripts
        // can use one index for both. Two components are made because a single one could not show
        // a wrong order.
        const std::vector<ObjectID> ids = TakeScriptArray<ObjectID>(Ops::Ids(world));
        REQUIRE(ids.size() == 2);
        for (uint64_t index = 0; index < ids.size(); ++index)
            CHECK(Ops::AtIndex(world, index) == Ops::Find(world, ids[index]));
    }
}

TEST_CASE("Type numbers that are not a world's own go to StandardWorld", "[worlds]") {
    GameWorldsFixture fixture;

    // Keeps the world as a StandardWorld pointer, so one loop serves both worlds and the calls go
    // through the engine's interface.
    struct Case {
        const char* Name;
        Korvanesh::StandardWorld* World;
        uint16_t Number;
    };
    // Two of the editor's rows use numbers labelled membrane and agent, types that are not in the
    // editor's list; it must treat them just like the unknown number 500.
    for (const Case& row : {Case{"cell stage, unknown", &fixture.CellStage, 500},
                            Case{"editor, membrane", &fixture.Editor, 10001},
                            Case{"editor, agent", &fixture.Editor, 10010},
                            Case{"editor, unknown", &fixture.Editor, 500}}) {
        CAPTURE(row.Name);
        const auto type = static_cast<COMPONENT_TYPE>(row.Number);
        const ObjectID id = row.World->CreateEntity();
        // Here the bool is false, unlike the null and true given for a known type that the entity
        // lacks. The list queries return false for the same reason.
        CHECK(row.World->GetComponent(id, type) == std::tuple<void*, bool>(nullptr, false));
        CHECK(row.World->GetComponentWithType(id, type) ==
              std::tuple<void*, ComponentTypeInfo, bool>(nullptr, NO_TYPE_INFO, false));
        Added added;
        Removed removed;
        CHECK_FALSE(row.World->GetAddedFor(type, added));
        CHECK_FALSE(row.World->GetRemovedFor(type, removed));
    }

    // The engine's own types are StandardWorld's in both
    for (Korvanesh::StandardWorld* world :
         {static_cast<Korvanesh::StandardWorld*>(&fixture.CellStage),
          static_cast<Korvanesh::StandardWorld*>(&fixture.Editor)}) {
        const ObjectID id = world->CreateEntity();
        // The reference is kept so that the lookup by number can be checked to return this very
        // object and not a copy.
        Korvanesh::Position& position =
            world->Create_Position(id, Korvanesh::Float3(1.f), Korvanesh::Float4(0, 0, 0, 1));
        CHECK(world->GetComponent(id, Korvanesh::Position::TYPE) ==
              std::tuple<void*, bool>(&position, true));
    }
}

TEST_CASE("The game worlds have their world types", "[worlds]") {
    Korvanesh::IDFactory ids;
    // Built without arguments, the two test worlds report different types, 1 and 2.
    CHECK(TestCellStageWorld().GetType() == 1);
    CHECK(TestMicrobeEditorWorld().GetType() == 2);

    // The first argument replaces the world type and the last one sets the id, as the checks for 7
    // and 12 show.
    CellStageWorld chosen(7, nullptr, 12);
    REQUIRE(chosen.Init(Korvanesh::WorldNetworkSettings{}, nullptr));
    CHECK(chosen.GetType() == 7);
    CHECK(chosen.GetID() == 12);
    // Pairs with the successful Init above, which the REQUIRE guarantees at this point.
    chosen.Release();
}
