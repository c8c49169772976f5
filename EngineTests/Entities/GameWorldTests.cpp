/*
 * Tests the base GameWorld through TestWorld, a subclass with one component pool that writes hooks
 * called by the base into Calls. A test creates entities, then ticks, links or releases the world
 * and compares Calls, the entity list and the log lines since a mark with what it expects, so the
 * order of calls is checked as well as their presence. OnDestroy and TickSystems let a test run
 * code in the middle of a destruction or a tick. A world that holds entities must be released
 * before it goes, because the base destructor ends the process otherwise.
 */
#include "Entities/GameWorld.h"

#include "Application/Engine.h"
#include "Entities/ComponentPool.h"
#include "Handlers/IDFactory.h"
#include "Rendering/Window.h"

#include "Support/ChildProcess.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include "bsf/RenderTarget.h"
#include "bsf/Scene.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

struct Health {
    // The cast gives the test a type value of its own, which GetComponent below compares against.
    // It has to differ from the value in Unknown.
    static constexpr COMPONENT_TYPE TYPE = static_cast<COMPONENT_TYPE>(10001);
    explicit Health(int points) : Points(points) {}
    int Points;
};

//! A component type that the test world does not know
struct Unknown {
    // TestWorld compares no type with this value, so a lookup falls through to the base
    // GetComponent and comes back as an unknown type.
    static constexpr COMPONENT_TYPE TYPE = static_cast<COMPONENT_TYPE>(10002);
};

//! A world with one component type that records what the base world asks of it
class TestWorld final : public GameWorld {
public:
    // Passes 7 as the world type, which the id test reads back through GetType. The default id of
    // -1 makes the world take its id from the id factory.
    explicit TestWorld(int id = -1) : GameWorld(7, nullptr, id) {}
    //! Releases a world that a failed check left with entities, so the process goes on
    ~TestWorld() {
        // Releasing here, while the TestWorld part still exists, lets the base reach the overrides
        // below. From the base destructor, virtual calls would no longer arrive in this class.
        if (!GetEntities().empty())
            Release();
    }

    using GameWorld::_ApplyLocalControlUpdateMessage;
    using GameWorld::_CreateComponentsFromCreationMessage;
    using GameWorld::_CreateStatesFromUpdateMessage;
    using GameWorld::DelayedEntityDestruction;
    using GameWorld::GetComponent;
    using GameWorld::Parents;

    //! Gives the entity its component
    ObjectID CreateWithHealth(int points) {
        const ObjectID id = CreateEntity();
        // The component is stored under the entity's id, so DestroyAllIn and Find need nothing but
        // that id.
        Healths.ConstructNew(id, points);
        return id;
    }

    // The base part goes first, then the component, then the record, and the hook comes last.
    // OnDestroy therefore sees the entity's own Health already gone, while entities later in line
    // still have theirs. ClearEntities and Release don't come through here; they empty the pool in
    // _ResetOrReleaseComponents.
    void DestroyAllIn(ObjectID id) override {
        GameWorld::DestroyAllIn(id);
        Healths.Destroy(id, true);
        Calls.push_back("destroy " + std::to_string(id));
        if (OnDestroy)
            OnDestroy(id);
    }

    // The pointer tells whether the entity has the component, the bool whether the type is known.
    // For Health the bool is true even when Find gives null, which lets GetComponent<T> throw
    // NotFound for a missing component and InvalidArgument for an unknown type. Without the using
    // declaration above, this override would hide that template.
    std::tuple<void*, bool> GetComponent(ObjectID id, COMPONENT_TYPE type) override {
        if (type == Health::TYPE)
            return {Healths.Find(id), true};
        return GameWorld::GetComponent(id, type);
    }

    void RunFrameRenderSystems(int tick, int timeInTick) override {
        // Keeps the tick and the time in it, so Render(16, 3, 20) shows up as "render 3 20".
        Calls.push_back("render " + std::to_string(tick) + " " + std::to_string(timeInTick));
    }

    void HandleAddedAndDeleted() override { Calls.push_back("added and removed"); }

    // Empties the pool's lists of added and removed components without writing to Calls, so the
    // expected call lists don't mention it.
    void ClearAddedAndRemoved() override {
        Healths.ClearAdded();
        Healths.ClearRemoved();
    }

    std::vector<std::string> Calls;
    // Called at the end of DestroyAllIn with the id of the destroyed entity. May be left empty.
    std::function<void(ObjectID)> OnDestroy;
    // Called while the tick systems run, where DestroyEntity is refused and QueueDestroyEntity has
    // to be used. May be left empty.
    std::function<void()> TickSystems;
    ComponentPool<Health> Healths;

protected:
    void _RunTickSystems() override {
        // Recorded before the hook runs, so the entry is there even if the hook throws. The
        // exception then travels out through Tick.
        Calls.push_back("tick systems");
        if (TickSystems)
            TickSystems();
    }
    void _ResetSystems() override { Calls.push_back("reset systems"); }
    // Drops the whole pool in one go, so the entities in it get no "destroy" record and no
    // OnDestroy call.
    void _ResetOrReleaseComponents() override {
        Healths.Clear();
        Calls.push_back("reset components");
    }
    void _DoSystemsInit() override { Calls.push_back("init systems"); }
    void _DoSystemsRelease() override { Calls.push_back("release systems"); }
    void _DoSuspendSystems() override { Calls.push_back("suspend"); }
    void _DoResumeSystems() override { Calls.push_back("resume"); }
};

//! The renderer, started by the first of two windows, for worlds initialised with graphics
struct WindowsFixture {
    // Member order matters: the initialiser of First starts the renderer, and Second then takes
    // the address of the running one. Destruction goes the other way, so both windows are gone
    // before Rendering is.
    GraphicsFixture Rendering;
    Window First{Rendering.InitRenderer(), &Rendering.Definition};
    Window Second{&Rendering.Renderer, &Rendering.Definition};
};

//! The render target of the world camera's viewport
std::shared_ptr<bs::RenderTarget> CameraTarget(const GameWorld& world) {
    // Null while the world isn't linked to a window, which is how a test sees that unlinking took
    // effect.
    return world.GetCameraSceneObject()->getComponent<bs::CCamera>()->getViewport()->getTarget();
}

std::string DestroyCall(ObjectID id) {
    // Has to give the same text as the record made in DestroyAllIn.
    return "destroy " + std::to_string(id);
}

//! An authoritative world ready to tick without graphics
struct WorldFixture {
    WorldFixture() {
        REQUIRE(World.Init(WorldNetworkSettings{true, false, true}, nullptr));
        // Init records "init systems". Dropping it lets the tests compare Calls from an empty
        // start.
        World.Calls.clear();
    }

    // Declared before World so that it exists when World is built with the default id of -1, and
    // outlives it.
    IDFactory Ids;
    TestWorld World;
};

} // namespace

TEST_CASE("World ids and entity ids come from the id factory", "[entities][world]") {
    // Catch runs the test case anew for each section, so both start with a fresh factory.
    IDFactory ids;

    SECTION("world ids") {
        struct Case {
            int Given;
            int Expected;
        };
        // The factory has handed out nothing yet, so its next id is 1, then 2
        for (const Case& row : {Case{-1, 1}, Case{0, 0}, Case{12, 12}, Case{-5, 2}}) {
            CAPTURE(row.Given);
            TestWorld world(row.Given);
            // 0 and 12 are kept as given and use up no factory id. So -5, the second negative id
            // in the list, gets 2 and not 4.
            CHECK(world.GetID() == row.Expected);
            CHECK(world.GetType() == 7);
        }
    }

    SECTION("entity ids") {
        struct Case {
            WorldNetworkSettings Settings;
            bool Local;
            bool SendableError;
        };
        const std::string sendableError =
            "GameWorld: base version of _CreateSendableComponentForEntity";
        // The first flag decides whether entity ids are local. With the second flag set as well,
        // the world asks for a sendable component and the base version logs an error. The second
        // flag has no such effect on a local world, so one row of the four expects the line.
        for (const Case& row :
             {Case{{false, false, true}, true, false}, Case{{false, true, true}, true, false},
              Case{{true, false, true}, false, false}, Case{{true, true, true}, false, true}}) {
            CAPTURE(row.Settings.IsAuthoritative, row.Settings.AutoCreateNetworkComponents);
            TestWorld world(1);
            REQUIRE(world.Init(row.Settings, nullptr));
            const size_t mark = TestLog().Mark();

            // Taking an id shows where the factory stands, as the entity gets the one after it. In
            // the first row ProduceID gives 1, so next is 2. The world was given its id and took
            // none.
            const int next = ids.ProduceID() + 1;
            const ObjectID id = world.CreateEntity();
            if (row.Local) {
                CHECK(id < 0);
                // A local id is the factory's id with the top bit set, which makes it negative as
                // a signed number: 2 becomes 0x80000002, or -2147483646. The comparison is
                // unsigned so that it works on the bits.
                CHECK(static_cast<uint32_t>(id) == (static_cast<uint32_t>(next) | 0x80000000u));
            } else {
                CHECK(id == next);
            }
            CHECK(world.GetEntities() == std::vector<ObjectID>{id});
            CHECK(world.DoesEntityExist(id));
            // Compared with the flag, so the other three rows check that the line is absent.
            CHECK(TestLog().HasLineContaining(sendableError, mark) == row.SendableError);
            world.Release();
        }
    }
}

TEST_CASE("Destroying a parent destroys its children after it", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;

    const ObjectID parent = world.CreateWithHealth(1);
    const ObjectID child = world.CreateWithHealth(2);
    const ObjectID grandchild = world.CreateWithHealth(3);
    const ObjectID other = world.CreateWithHealth(4);
    const ObjectID otherChild = world.CreateWithHealth(5);
    // Builds two separate trees, with grandchild below child below parent, and otherChild below
    // other. The link of the second tree is added between the two of the first, so a tree's links
    // don't sit side by side.
    world.SetEntitysParent(child, parent);
    world.SetEntitysParent(otherChild, other);
    world.SetEntitysParent(grandchild, child);

    // Each destruction notes which of the three still have their component
    std::vector<std::vector<bool>> componentsLeft;
    world.OnDestroy = [&](ObjectID) {
        componentsLeft.push_back({world.Healths.Find(parent) != nullptr,
                                  world.Healths.Find(child) != nullptr,
                                  world.Healths.Find(grandchild) != nullptr});
    };

    SECTION("the parent") {
        world.DestroyEntity(parent);
        CHECK(world.Calls == std::vector<std::string>{DestroyCall(parent), DestroyCall(child),
                                                      DestroyCall(grandchild)});
        // One row for each destruction. When the hook runs for the parent, its own component is
        // gone and the two below it still exist; then the child's goes, then the grandchild's. A
        // child can thus no longer find its parent's component while it is being destroyed.
        CHECK(componentsLeft == std::vector<std::vector<bool>>{{false, true, true},
                                                               {false, false, true},
                                                               {false, false, false}});
        CHECK(world.GetEntities() == std::vector<ObjectID>{other, otherChild});
        // The pairs hold the child first and its parent second. Both links of the destroyed tree
        // are gone and the other tree keeps its own.
        CHECK(world.Parents == std::vector<std::pair<ObjectID, ObjectID>>{{otherChild, other}});

        world.DestroyEntity(other);
        CHECK(world.Parents.empty());
        CHECK(world.GetEntities().empty());
    }

    SECTION("a child") {
        world.DestroyEntity(child);
        CHECK(world.Calls == std::vector<std::string>{DestroyCall(child), DestroyCall(grandchild)});
        CHECK(world.GetEntities() == std::vector<ObjectID>{parent, other, otherChild});
        CHECK(world.Healths.Find(parent)->Points == 1);
        // The link from child to parent is removed too, although the parent lives on.
        CHECK(world.Parents == std::vector<std::pair<ObjectID, ObjectID>>{{otherChild, other}});
    }

    world.Release();
}

TEST_CASE("Bad destruction requests change nothing", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID entity = world.CreateEntity();

    // NULL_OBJECT throws, whereas an id that merely belongs to no entity is logged further down
    // and the call returns.
    CHECK_THROWS_MATCHES(world.DestroyEntity(NULL_OBJECT), InvalidArgument,
                         Catch::Message("Cannot destroy NULL_OBJECT"));
    CHECK_THROWS_MATCHES(world.QueueDestroyEntity(NULL_OBJECT), InvalidArgument,
                         Catch::Message("Cannot destroy NULL_OBJECT"));

    const size_t mark = TestLog().Mark();
    // The world holds a single entity, so its id plus 100 names none.
    world.DestroyEntity(entity + 100);
    world.QueueDestroyEntity(entity + 100);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] GameWorld: DestroyEntity: unknown entity id: " +
                                       std::to_string(entity + 100),
                                   "[ERROR] GameWorld: QueueDestroyEntity: unknown entity id: " +
                                       std::to_string(entity + 100)});

    CHECK(world.GetEntities() == std::vector<ObjectID>{entity});
    CHECK(world.DelayedEntityDestruction.empty());
    // An empty list shows that neither request got as far as DestroyAllIn.
    CHECK(world.Calls.empty());
    world.Release();
}

TEST_CASE("Queued destruction happens at the start of the next tick", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID first = world.CreateWithHealth(1);
    const ObjectID second = world.CreateWithHealth(2);
    const ObjectID third = world.CreateWithHealth(3);

    SECTION("from a tick system, where immediate destruction is refused") {
        // Set inside the hook and checked after the tick. Without it, a hook that never ran would
        // skip its checks unnoticed.
        bool refused = false;
        world.TickSystems = [&] {
            CHECK_THROWS_MATCHES(world.DestroyEntity(second), InvalidState,
                                 Catch::Message("Cannot DestroyEntity while ticking. Use "
                                                "QueueDestroyEntity instead"));
            refused = true;
            // A tick handles the queue before its systems run, so an entry made here waits for
            // tick 2.
            world.QueueDestroyEntity(second);
            world.TickSystems = nullptr;
        };
        world.Tick(1);
        CHECK(refused);
        CHECK(world.DoesEntityExist(second));

        world.Calls.clear();
        world.Tick(2);
        // The entity goes before added and removed components are handled and before the systems
        // run, so the systems of tick 2 no longer meet it.
        CHECK(world.Calls ==
              std::vector<std::string>{DestroyCall(second), "added and removed", "tick systems"});
        CHECK(world.GetEntities() == std::vector<ObjectID>{first, third});

        // Outside the tick systems immediate destruction works again
        world.DestroyEntity(first);
        CHECK_FALSE(world.DoesEntityExist(first));
    }

    SECTION("queued twice, in another order than the entities") {
        world.QueueDestroyEntity(third);
        world.QueueDestroyEntity(first);
        world.QueueDestroyEntity(third);
        // The second entry for the same entity is dropped.
        CHECK(world.DelayedEntityDestruction.size() == 2);

        world.Tick(1);
        // The queue is worked off in the order of the entity list. The entity first was created
        // before third, so it goes first although third was queued ahead of it.
        CHECK(world.Calls == std::vector<std::string>{DestroyCall(first), DestroyCall(third),
                                                      "added and removed", "tick systems"});
        CHECK(world.GetEntities() == std::vector<ObjectID>{second});
        CHECK(world.DelayedEntityDestruction.empty());
    }

    SECTION("entities that went before their turn") {
        world.QueueDestroyEntity(first);
        world.QueueDestroyEntity(third);
        world.QueueDestroyEntity(second);
        world.SetEntitysParent(third, second);
        world.DestroyEntity(first);
        world.Calls.clear();
        const size_t mark = TestLog().Mark();

        // The child goes with its parent, before its own queue entry comes up; the entry of
        // the entity destroyed directly is dropped
        world.Tick(1);
        CHECK(world.Calls == std::vector<std::string>{DestroyCall(second), DestroyCall(third),
                                                      "added and removed", "tick systems"});
        CHECK(world.GetEntities().empty());
        CHECK(world.DelayedEntityDestruction.empty());
        // A queue entry whose entity is already gone causes no error line, unlike a direct
        // DestroyEntity with an unknown id.
        CHECK(TestLog().LinesSince(mark).empty());
    }

    SECTION("a destruction that queues another") {
        // A component's release may queue a destruction while the queue is being handled
        world.OnDestroy = [&](ObjectID id) {
            if (id == first)
                world.QueueDestroyEntity(third);
        };
        world.QueueDestroyEntity(first);
        world.Tick(1);
        // Tick 1 destroys first, whose hook queues third. The new entry must survive the handling
        // of the old ones and wait for tick 2, even though third comes later in the entity list.
        CHECK(world.GetEntities() == std::vector<ObjectID>{second, third});
        CHECK(world.DelayedEntityDestruction == std::vector<ObjectID>{third});

        world.Tick(2);
        CHECK(world.GetEntities() == std::vector<ObjectID>{second});
    }

    SECTION("marked for clearing") {
        world.QueueDestroyEntity(second);
        world.MarkForClear();
        const size_t mark = TestLog().Mark();

        world.Tick(1);
        // There is no "destroy" record: the clear takes the place of single destructions, and the
        // queue entry for second is dropped with it.
        CHECK(world.Calls == std::vector<std::string>{"reset systems", "reset components",
                                                      "added and removed", "tick systems"});
        CHECK(world.GetEntities().empty());
        CHECK(world.DelayedEntityDestruction.empty());
        CHECK(world.Healths.GetIndex().empty());
        CHECK(TestLog().LinesSince(mark).empty());

        // Clearing happens once
        world.CreateEntity();
        world.Calls.clear();
        world.Tick(2);
        CHECK(world.GetEntityCount() == 1);
        CHECK(world.Calls == std::vector<std::string>{"added and removed", "tick systems"});
    }

    world.Release();
}

TEST_CASE("A throwing tick system leaves immediate destruction allowed", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID entity = world.CreateEntity();

    world.TickSystems = [] { throw InvalidState("system failed"); };
    CHECK_THROWS_AS(world.Tick(1), InvalidState);

    // The world has to leave its ticking state when the exception passes through Tick. Otherwise
    // this call would throw InvalidState, as it does from inside a tick system.
    world.DestroyEntity(entity);
    CHECK(world.GetEntities().empty());
    world.Release();
}

TEST_CASE("Clearing and releasing keep entities from coming back", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID parent = world.CreateWithHealth(1);
    const ObjectID child = world.CreateWithHealth(2);
    world.SetEntitysParent(child, parent);
    // Leaves an entry for an entity that both sections then remove by another way.
    world.QueueDestroyEntity(parent);

    SECTION("ClearEntities") {
        world.ClearEntities();
        CHECK(world.Calls == std::vector<std::string>{"reset systems", "reset components"});
        CHECK(world.Parents.empty());
        // The queue is left for the next tick, which finds nothing to destroy
        CHECK(world.DelayedEntityDestruction == std::vector<ObjectID>{parent});
        world.Tick(1);
        CHECK(world.DelayedEntityDestruction.empty());
    }

    SECTION("Release") {
        world.Release();
        // Release stops the systems first and then goes through the same two resets as
        // ClearEntities.
        CHECK(world.Calls ==
              std::vector<std::string>{"release systems", "reset systems", "reset components"});
        CHECK(world.GetEntities().empty());
        CHECK(world.Healths.GetIndex().empty());
    }

    // After the Release section this is a second call, so Release has to cope with a world that is
    // already released.
    world.Release();
}

TEST_CASE("A world's background state follows graphics and windows", "[entities][world]") {
    WindowsFixture windows;
    Graphics* const graphics = &windows.Rendering.Renderer;
    TestWorld world(1);
    // Calls is cleared first so that just this tick counts. True needs both the new tick number
    // and a recorded call, so a false result alone doesn't show that the number stayed; the
    // sections check GetTickNumber for that.
    const auto ticked = [&](int tick) {
        world.Calls.clear();
        world.Tick(tick);
        return world.GetTickNumber() == tick && !world.Calls.empty();
    };

    SECTION("without graphics the world always runs") {
        REQUIRE(world.Init(WorldNetworkSettings{}, nullptr));
        CHECK(world.Calls == std::vector<std::string>{"init systems"});
        CHECK(ticked(3));

        world.Calls.clear();
        world.Render(16, 3, 20);
        CHECK(world.Calls == std::vector<std::string>{"render 3 20"});
    }

    SECTION("with graphics it waits for a window") {
        REQUIRE(world.Init(WorldNetworkSettings{}, graphics));
        // Init with graphics leaves the world in the background until a window is linked. Tick
        // then returns without taking over the number, and Render logs an error and runs no
        // systems.
        CHECK_FALSE(ticked(3));
        CHECK(world.GetTickNumber() == 0);

        const size_t mark = TestLog().Mark();
        world.Calls.clear();
        world.Render(16, 3, 20);
        CHECK(world.Calls.empty());
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] GameWorld: Render: called while world is in "
                                       "the background (not attachedto a window)"});

        world.OnLinkToWindow(&windows.First, graphics);
        CHECK(world.Calls == std::vector<std::string>{"resume"});
        CHECK(ticked(4));

        world.Calls.clear();
        world.OnUnLinkedFromWindow(&windows.First, graphics);
        CHECK(world.Calls == std::vector<std::string>{"suspend"});
        CHECK_FALSE(ticked(5));
        // Tick 5 was skipped, so the number of the last tick that ran remains.
        CHECK(world.GetTickNumber() == 4);

        SECTION("or runs in the background when told to") {
            world.SetRunInBackground(true);
            CHECK(ticked(6));

            world.Calls.clear();
            world.OnLinkToWindow(&windows.Second, graphics);
            world.OnUnLinkedFromWindow(&windows.Second, graphics);
            // The world was already running in the background, so linking has nothing to resume
            // and unlinking nothing to suspend.
            CHECK(world.Calls.empty());
            CHECK(ticked(7));
        }
    }

    world.Release();
}

TEST_CASE("Refused window links leave the link as it was", "[entities][world]") {
    WindowsFixture windows;
    Graphics* const graphics = &windows.Rendering.Renderer;
    TestWorld world(1);
    REQUIRE(world.Init(WorldNetworkSettings{}, graphics));

    CHECK_THROWS_MATCHES(world.OnLinkToWindow(nullptr, graphics), InvalidArgument,
                         Catch::Message("GameWorld attempted to be linked to a nullptr window"));

    const size_t mark = TestLog().Mark();
    // Unlinking a world that has no link gives a warning, while a null window, a second link and
    // the wrong window throw.
    world.OnUnLinkedFromWindow(&windows.First, graphics);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] GameWorld: unlink from window called while this "
                                   "wasn't linked to a window"});

    world.OnLinkToWindow(&windows.First, graphics);
    CHECK(CameraTarget(world) == windows.First.GetBSFWindow());
    CHECK_THROWS_MATCHES(
        world.OnLinkToWindow(&windows.Second, graphics), InvalidArgument,
        Catch::Message("GameWorld attempted to be linked to a window while it is already linked"));
    CHECK_THROWS_MATCHES(world.OnUnLinkedFromWindow(&windows.Second, graphics), InvalidArgument,
                         Catch::Message("GameWorld attempted to be unlinked from window that "
                                        "wasn't the one it was linked to"));

    // Still linked to the first window
    world.Calls.clear();
    // A world in the background would log an error here and record nothing, so the entry proves
    // that the link held.
    world.Render(16, 1, 0);
    CHECK(world.Calls == std::vector<std::string>{"render 1 0"});
    CHECK(CameraTarget(world) == windows.First.GetBSFWindow());
    world.OnUnLinkedFromWindow(&windows.First, graphics);
    CHECK(world.Calls == std::vector<std::string>{"render 1 0", "suspend"});
    CHECK_FALSE(CameraTarget(world));

    world.Release();
}

TEST_CASE("The tick clock queries read the engine's time since the last tick",
          "[entities][world]") {
    struct Case {
        int Elapsed;
        int Tick;
        int TimeInTick;
        float Progress;
    };
    // The rows follow from a tick length of 50. With 130 elapsed since tick 7, 130 / 50 gives two
    // whole ticks and 30 over, hence tick 9 and time 30. Progress is the elapsed time divided by
    // 50 and capped at 1: 20 gives 0.4, while 75 gives 1 and not 1.5. At exactly 50 the tick is
    // already 8 with time 0, yet progress is 1.
    for (const Case& row : {Case{130, 9, 30, 1.f}, Case{20, 7, 20, 0.4f}, Case{75, 8, 25, 1.f},
                            Case{25, 7, 25, 0.5f}, Case{50, 8, 0, 1.f}, Case{0, 7, 0, 0.f}}) {
        CAPTURE(row.Elapsed);
        WorldFixture fixture;
        fixture.World.Tick(7);

        ManualClock clock;
        // The clock moves after the engine is built, so the whole advance counts as time since the
        // last tick. The world isn't handed the engine, so it has to be alive during the queries
        // below.
        Engine engine(nullptr, clock.Function());
        clock.Advance(row.Elapsed);

        CHECK(fixture.World.GetTickAndTime() == std::make_tuple(row.Tick, row.TimeInTick));
        CHECK(fixture.World.GetTickProgress() == Approx(row.Progress));
        fixture.World.Release();
    }
}

TEST_CASE("GetComponent<T> tells an unknown type from a missing component", "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID with = world.CreateWithHealth(40);
    const ObjectID without = world.CreateEntity();

    // Comparing addresses shows that the reference leads to the component in the pool and not to a
    // copy.
    CHECK(&world.GetComponent<Health>(with) == world.Healths.Find(with));
    CHECK(world.GetComponent<Health>(with).Points == 40);
    CHECK_THROWS_MATCHES(world.GetComponent<Health>(without), NotFound,
                         Catch::Message("Component for entity with id was not found"));
    CHECK_THROWS_MATCHES(world.GetComponent<Unknown>(with), InvalidArgument,
                         Catch::Message("Unrecognized component type as template parameter"));
    world.Release();
}

TEST_CASE("The base world knows no component type and reports undecoded records",
          "[entities][world]") {
    WorldFixture fixture;
    TestWorld& world = fixture.World;
    const ObjectID entity = world.CreateEntity();
    // TestWorld answers for Health alone and overrides none of the queries below except through
    // the base, so the results are those of GameWorld.
    const auto type = static_cast<COMPONENT_TYPE>(3);

    CHECK(world.GetComponentWithType(entity, type) ==
          std::make_tuple(static_cast<void*>(nullptr), ComponentTypeInfo(0xFFFF, -1), false));
    CHECK(world.GetStatesFor(type) == std::make_tuple(static_cast<void*>(nullptr), false));

    // Starts with one entry, so the size check would notice a base that empties the list as well
    // as one that adds to it.
    std::vector<std::tuple<void*, ObjectID>> removed{{nullptr, 5}};
    std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>> added;
    CHECK_FALSE(world.GetRemovedFor(type, removed));
    CHECK_FALSE(world.GetAddedFor(type, added));
    CHECK(removed.size() == 1);
    CHECK(added.empty());

    sf::Packet packet;
    CHECK(world.CaptureEntityStaticState(entity, packet) == 0);
    CHECK(packet.getDataSize() == 0);

    struct Case {
        std::function<void()> Call;
        std::string Error;
    };
    const std::string prefix = "[ERROR] GameWorld: entity ";
    // A subclass decodes the records it knows before it calls the base, which has nothing to
    // decode them with. The number after the packet is 0 in the first row, which passes quietly,
    // and above 0 in the others, which are reported as undecoded.
    for (const Case& row :
         {Case{[&] { world._CreateComponentsFromCreationMessage(entity, packet, 0, -1); }, ""},
          Case{[&] { world._CreateComponentsFromCreationMessage(entity, packet, 2, 4); },
               prefix + "static state decoding was not complete before calling base GameWorld "
                        "implementation. Received entity won't be fully constructed"},
          Case{[&] { world._CreateStatesFromUpdateMessage(entity, 3, packet, 1, -1); },
               prefix + "component state decoding was not complete before calling base "
                        "GameWorld implementation. Not all states have been decoded"},
          Case{[&] { world._ApplyLocalControlUpdateMessage(entity, 3, packet, 1, 9); },
               prefix + "component state decoding for local control was not complete before "
                        "calling base GameWorld implementation"}}) {
        CAPTURE(row.Error);
        const size_t mark = TestLog().Mark();
        row.Call();
        const std::vector<std::string> lines = TestLog().LinesSince(mark);
        if (row.Error.empty()) {
            CHECK(lines.empty());
        } else {
            CHECK(lines == std::vector<std::string>{row.Error});
        }
    }
    world.Release();
}

TEST_CASE("Destroying a world that still has entities ends the process", "[entities][world]") {
    // The abort would take the whole test run with it, so it happens in a child process that hands
    // back its signal and output.
    const ChildResult result = RunInChildProcess([] {
        IDFactory ids;
        // A plain GameWorld is used because the destructor of TestWorld would release the entities
        // and prevent the abort. The world goes at the end of the lambda with its entity still in
        // place.
        GameWorld world(1, nullptr, 1);
        REQUIRE(world.Init(WorldNetworkSettings{}, nullptr));
        world.CreateEntity();
    });
    CHECK(result.Signal == SIGABRT);
    CHECK_THAT(result.Output,
               Catch::Matchers::Contains(
                   "[FATAL] GameWorld: Entities not empty in destructor. Was Release called?"));
}
