/*
 * Checks how the world drives systems written in script, and how the script function
 * ScriptSystemNodeHelper keeps a system's nodes in step with components. In the first part the
 * script classes note each call they get, so the tests can compare the order of calls with the
 * moments in the world that cause them. In the second part a script system rebuilds its node array
 * on each Step from the added and removed components, and the tests read the ids back through
 * script functions. Misuse is checked by log lines for systems and by script exceptions for the
 * helper.
 */
#include "Entities/ScriptSystemWrapper.h"

#include "Entities/GameWorld.h"
#include "Entities/ScriptComponentHolder.h"

#include "Support/ScriptWorldFixture.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <boost/intrusive_ptr.hpp>

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// Noting writes a word for each call, and First and Second change just Run, so the notes show
// which system ran when. Suspending adds the two optional methods. NoRun leaves out Run, and
// BadRelease throws from Release.
const char* const SystemScript = R"(
    class Noting : ScriptSystem {
        void Init(GameWorld@ world) { Note("init"); }
        void Release() { Note("release"); }
        void Run() { Note("run"); }
        void CreateAndDestroyNodes() { Note("nodes"); }
        void Clear() { Note("clear"); }
    }
    class First : Noting { void Run() { Note("first run"); } }
    class Second : Noting { void Run() { Note("second run"); } }
    class Suspending : Noting {
        void Suspend() { Note("suspend"); }
        void Resume() { Note("resume"); }
    }
    class NoRun {
        void Init(GameWorld@ world) {}
        void Release() {}
        void CreateAndDestroyNodes() {}
        void Clear() {}
    }
    class BadRelease : Noting { void Release() { Throw(1, "not now"); } }
)";

struct SystemFixture : ScriptWorldFixture {
    SystemFixture() : Scripts(Module(SystemScript, "systems.as")) { REQUIRE(Scripts->GetModule()); }

    // NewObject's reference goes to the world together with the object, also when the name is
    // refused, so there is nothing to release here.
    bool Register(const std::string& name, const char* className) {
        return World.RegisterScriptSystem(name, NewObject(*Scripts, className));
    }

    std::shared_ptr<ScriptModule> Scripts;
};

// Counts matching lines after the mark, which lets a test demand an exact number of messages, or
// none.
int CountLinesContaining(const std::string& text, size_t mark) {
    int count = 0;
    for (const std::string& line : TestLog().LinesSince(mark))
        count += line.find(text) != std::string::npos;
    return count;
}

//! Stand-in for a window, which the world only compares
alignas(8) char FakeWindowObject;
// There is a single char behind this pointer, so it may be compared with another but not used as a
// window.
Window* FakeWindow() {
    return reinterpret_cast<Window*>(&FakeWindowObject);
}

} // namespace

TEST_CASE("The world calls its script systems at their moments, in name order",
          "[entities][script]") {
    SystemFixture fixture;
    // Registered as "b" before "a", so the order of the notes below can come from the names but
    // not from registration.
    REQUIRE(fixture.Register("b", "Second"));
    REQUIRE(fixture.Register("a", "First"));
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"init", "init"});

    // Notes is static and keeps growing, so it is emptied before each step to leave just the calls
    // that step causes.
    ScriptFixture::Notes.clear();
    fixture.World.Step();
    // Both systems update their nodes before either one runs, so "nodes" comes twice and then the
    // two runs.
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"nodes", "nodes", "first run", "second run"});

    ScriptFixture::Notes.clear();
    fixture.World.ClearEntities();
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"clear", "clear"});

    ScriptFixture::Notes.clear();
    // Unregistering a name a second time gives false. Of the two "release" notes one belongs to
    // each system: "a" must not be released again together with the world.
    CHECK(fixture.World.UnregisterScriptSystem("a"));
    CHECK_FALSE(fixture.World.UnregisterScriptSystem("a"));
    fixture.World.Release();
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"release", "release"});
}

TEST_CASE("A script system name is registered once", "[entities][script]") {
    SystemFixture fixture;
    REQUIRE(fixture.Register("only", "First"));

    asIScriptObject* second = fixture.NewObject(*fixture.Scripts, "Second");
    // The object now has two references, one for the world to take and one for the test. A Release
    // that returns 0 proves that the refused registration dropped its own.
    second->AddRef();
    CHECK_FALSE(fixture.World.RegisterScriptSystem("only", second));
    // The world released the reference it was given; ours is the last
    CHECK(second->Release() == 0);

    // The returned object carries a reference for the caller. Its class name shows that the
    // refused Second didn't replace First.
    asIScriptObject* registered = fixture.World.GetScriptSystem("only");
    REQUIRE(registered);
    CHECK(std::string(registered->GetObjectType()->GetName()) == "First");
    registered->Release();

    const size_t mark = TestLog().Mark();
    CHECK(fixture.World.GetScriptSystem("other") == nullptr);
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameWorld: GetScriptSystemDirect: world has no system called: other", mark));

    CHECK_FALSE(fixture.World.RegisterScriptSystem("null", nullptr));
    CHECK(TestLog().HasLineContaining(
        "[ERROR] GameWorld: RegisterScriptSystem: passed null object as new system", mark));
}

// The missing method doesn't stop registration; it shows when the system is to run. Two ticks must
// give two errors, so the system isn't dropped or silenced after the first.
TEST_CASE("A script system without Run logs on every tick", "[entities][script]") {
    SystemFixture fixture;
    REQUIRE(fixture.Register("norun", "NoRun"));

    const size_t mark = TestLog().Mark();
    fixture.World.Step();
    fixture.World.Step();
    CHECK(CountLinesContaining(
              "[ERROR] Script system(norun): failed to find Run method on as object", mark) == 2);
}

TEST_CASE("Suspend and Resume are optional for script systems", "[entities][script]") {
    // Linking a window resumes and unlinking suspends, hence "resume" before "suspend". Noting has
    // neither method and expects no notes.
    const auto [className, expected] = GENERATE(table<const char*, std::vector<std::string>>({
        {"Noting", {}},
        {"Suspending", {"resume", "suspend"}},
    }));
    CAPTURE(className);

    SystemFixture fixture;
    REQUIRE(fixture.Register("system", className));
    // Removes the "init" that registering left behind.
    ScriptFixture::Notes.clear();

    const size_t mark = TestLog().Mark();
    fixture.World.OnLinkToWindow(FakeWindow(), nullptr);
    fixture.World.OnUnLinkedFromWindow(FakeWindow(), nullptr);
    CHECK(ScriptFixture::Notes == expected);
    // The wrapper's messages start with this text, so a count of zero means that a missing
    // optional method is passed over silently.
    CHECK(CountLinesContaining("Script system(", mark) == 0);
}

TEST_CASE("A script system whose Release fails keeps its object", "[entities][script]") {
    SystemFixture fixture;
    const size_t mark = TestLog().Mark();
    {
        // The inner block ends the wrapper's life early, so the destructor's message can be looked
        // for after it.
        ScriptSystemWrapper wrapper("bad", fixture.NewObject(*fixture.Scripts, "BadRelease"));
        wrapper.Release();
        CHECK(TestLog().HasLineContaining("[ERROR] Script system(bad): failed to call Release",
                                          mark));

        // A Release that throws doesn't count as done: the object can still be fetched, with a
        // reference for the caller. CHECK goes on after a failure, so the null test guards the
        // release.
        asIScriptObject* kept = wrapper.GetASImplementationObject();
        CHECK(kept);
        if (kept)
            kept->Release();
        // The complaint must come from the destructor, so it may not be in the log yet.
        CHECK_FALSE(TestLog().HasLineContaining("Release has not been called", mark));
    }
    CHECK(TestLog().HasLineContaining(
        "[ERROR] ScriptSystemWrapper: Release has not been called before destructor", mark));

    // Without an object there is nothing to wrap, and the constructor throws instead of logging.
    CHECK_THROWS_WITH(ScriptSystemWrapper("none", nullptr),
                      "ScriptSystemWrapper not given an angelscript object");
}

// ------------------------------------ //
// ScriptSystemNodeHelper

namespace {

// The entries in uses match the constructor parameters of Node after the id: 0 stands for Position
// and "health" for hp. Init fills uses once, and the tick reaches the helper through
// CreateAndDestroyNodes, while Update calls it without a tick. NodeID gives 0 for a null node, so
// the tests can see where one stands in the array.
const char* const NodeScript = R"(
    class health : ScriptComponent { int Points = 10; }
    ScriptComponent@ MakeHealth(GameWorld@ world) { return health(); }

    class Node {
        ObjectID id;
        Position@ position;
        health@ hp;
        Node(ObjectID id, Position@ position, health@ hp) {
            this.id = id;
            @this.position = position;
            @this.hp = hp;
        }
    }

    array<Node@> nodes;
    array<ScriptSystemUses> uses;

    class NodeSystem : ScriptSystem {
        GameWorld@ World;
        void Init(GameWorld@ world) {
            @World = world;
            AddUses(uses, 0);
            AddUses(uses, "health");
        }
        void Release() {}
        void Run() {}
        void CreateAndDestroyNodes() { ScriptSystemNodeHelper(World, @nodes, uses); }
        void Clear() { nodes.resize(0); }
    }

    void Update(GameWorld@ world) { ScriptSystemNodeHelper(world, @nodes, uses); }
    void AddNullNode() { nodes.insertLast(null); }
    int NodeCount() { return nodes.length(); }
    int NodeID(int index) { return nodes[index] is null ? 0 : nodes[index].id; }
    bool NodeHasComponents(int index) {
        return nodes[index].position !is null && nodes[index].hp !is null;
    }
)";

struct NodeFixture : ScriptWorldFixture {
    // The shared script helpers go in front of NodeScript, so both are built as one module.
    NodeFixture() : Scripts(Module(std::string(ScriptUsesHelpers) + NodeScript, "nodes.as")) {
        REQUIRE(Scripts->GetModule());
        asIScriptFunction* factory = Scripts->GetModule()->GetFunctionByName("MakeHealth");
        factory->AddRef();
        // The type must be known before the first tick, since the helper raises an exception for a
        // used name that the world doesn't have.
        REQUIRE(World.RegisterScriptComponentType("health", factory));
        Health.reset(World.GetScriptComponentHolder("health"), false);
        REQUIRE(World.RegisterScriptSystem("nodes", NewObject(*Scripts, "NodeSystem")));
    }

    //! Gives the entity the components named: 'p' Position, 'h' health
    void Give(ObjectID entity, const std::string& components) {
        // Letters are searched for, so "ph" and "hp" do the same.
        if (components.find('p') != std::string::npos)
            World.AddPosition(entity, static_cast<float>(entity));
        // The entity must not have health yet: Create gives null for an existing component, and
        // the result is released directly.
        if (components.find('h') != std::string::npos)
            Health->Create(entity)->Release();
    }

    // Asks the script for the length and then for one id at a time, so the result follows the
    // order of the node array, with 0 for a null node.
    std::vector<ObjectID> NodeIDs() {
        std::vector<ObjectID> ids;
        ScriptRunningSetup count("NodeCount");
        const int nodes = Executor.RunScript<int>(Scripts, count).Value;
        for (int i = 0; i < nodes; ++i) {
            ScriptRunningSetup id("NodeID");
            ids.push_back(Executor.RunScript<int>(Scripts, id, i).Value);
        }
        return ids;
    }

    // Passes the world to the function, also to AddNullNode, which declares no parameter, and
    // requires that the run succeeds.
    void Run(const char* function) {
        ScriptRunningSetup setup(function);
        REQUIRE(Executor.RunScript<void>(Scripts, setup, static_cast<GameWorld*>(&World)).Status ==
                SCRIPT_CALL_STATUS::Success);
    }

    // Declared before Health, so the holder's reference is given up while the module still exists.
    std::shared_ptr<ScriptModule> Scripts;
    boost::intrusive_ptr<ScriptComponentHolder> Health;
};

} // namespace

TEST_CASE("The node helper keeps one node per entity with every used component",
          "[entities][script]") {
    NodeFixture fixture;
    // 4 and 9 have both components, 6 and 7 just one each, so the first tick makes two nodes.
    // Index 1 below is the node of 9.
    fixture.Give(4, "ph");
    fixture.Give(9, "hp");
    fixture.Give(6, "p");
    fixture.Give(7, "h");

    fixture.World.Step();
    CHECK(fixture.NodeIDs() == std::vector<ObjectID>{4, 9});
    ScriptRunningSetup complete("NodeHasComponents");
    CHECK(fixture.Executor.RunScript<bool>(fixture.Scripts, complete, 1).Value);

    SECTION("a second call in the same tick makes no duplicates") {
        // No tick comes between the two updates, so 11 is still in the added lists at the second
        // one. The helper has to notice the existing node.
        fixture.Give(11, "ph");
        fixture.Run("Update");
        fixture.Run("Update");
        CHECK(fixture.NodeIDs() == std::vector<ObjectID>{4, 9, 11});
    }

    SECTION("an entity that gets its last component later gets its node then") {
        // The Position of 6 was added in an earlier tick and has left the added list. The new
        // health alone must lead the helper to look up the other component, and the node goes to
        // the end.
        fixture.Give(6, "h");
        fixture.World.Step();
        CHECK(fixture.NodeIDs() == std::vector<ObjectID>{4, 9, 6});
    }

    SECTION("a removed node takes the last node's place") {
        fixture.Give(11, "ph");
        fixture.World.Step();
        REQUIRE(fixture.NodeIDs() == std::vector<ObjectID>{4, 9, 11});

        // From 4, 9, 11 the node of 4 goes and 11, the last one, moves into its place, giving 11,
        // 9. Code that uses nodes may not count on a stable order.
        fixture.World.Positions.Destroy(4, true);
        fixture.World.Step();
        CHECK(fixture.NodeIDs() == std::vector<ObjectID>{11, 9});

        // The node moved into a removed node's place is looked at too
        fixture.Give(12, "ph");
        fixture.World.Step();
        REQUIRE(fixture.NodeIDs() == std::vector<ObjectID>{11, 9, 12});
        // One entity loses health, the other Position; losing either is enough. From 11, 9, 12 the
        // removal of 11 moves 12 to the front, and 12 must go as well, so the helper has to look
        // at that place again before it moves on.
        fixture.Health->ReleaseComponent(11);
        fixture.World.Positions.Destroy(12, true);
        fixture.World.Step();
        CHECK(fixture.NodeIDs() == std::vector<ObjectID>{9});
    }

    SECTION("null nodes name no entity and stay") {
        // New nodes are added before old ones are removed. The array grows to 4, 9, null, 11, and
        // then 11 takes the place of 4, which leaves 11, 9, null. The other order would have moved
        // the null to the front.
        fixture.Run("AddNullNode");
        fixture.Give(11, "ph");
        fixture.World.Positions.Destroy(4, true);
        fixture.World.Step();
        CHECK(fixture.NodeIDs() == std::vector<ObjectID>{11, 9, 0});
    }

    SECTION("clearing the world clears the nodes") {
        // ClearEntities reaches the script's Clear, which shrinks the array to nothing.
        fixture.World.ClearEntities();
        CHECK(fixture.NodeIDs().empty());
    }
}

TEST_CASE("The node helper raises script exceptions for misuse", "[entities][script]") {
    // Run catches what Body throws and notes it, so a misuse ends as a note and not as a failed
    // run. The global positions holds the single use 0, and WithName adds a name to a copy of it,
    // which makes two uses.
    const std::string prelude = R"(
        class health : ScriptComponent {}
        class Node { ObjectID id; Node(ObjectID id, Position@ p) { this.id = id; } }
        class FloatNode { float x; FloatNode(ObjectID id, Position@ p) {} }
        class EmptyNode { EmptyNode(ObjectID id, Position@ p) {} }
        class Node3 {
            ObjectID id;
            Node3(ObjectID id, Position@ p, ScriptComponent@ c) { this.id = id; }
        }
        array<ScriptSystemUses> positions;
        array<ScriptSystemUses> WithName(const string &in name) {
            array<ScriptSystemUses> uses = positions;
            AddUses(uses, name);
            return uses;
        }
        void Run(GameWorld@ world) {
            AddUses(positions, 0);
            try { Body(world); } catch { NoteException(); }
        }
    )";

    // A factory needs the id and one parameter for each use. With two uses that makes 3, so Node
    // with its 2 is refused and Node3 fits, which lets the "mana" row get as far as the world
    // lookup. "health" isn't registered in this world either, yet that row reports the factory, so
    // the factory is checked first. The property rows put a node in the array because the message
    // names the node by its index.
    const auto [name, body, expected] = GENERATE(table<std::string, std::string, std::string>({
        {"first property is not the id",
         "array<FloatNode@> nodes; nodes.insertLast(FloatNode(1, null)); "
         "ScriptSystemNodeHelper(world, @nodes, positions);",
         "cachedcomponents number 0 doesn't have 'ObjectID id' as its first property. Type " +
             std::to_string(asTYPEID_FLOAT) +
             " doesn't match ObjectID type: " + std::to_string(asTYPEID_INT32)},
        {"no properties",
         "array<EmptyNode@> nodes; nodes.insertLast(EmptyNode(1, null)); "
         "ScriptSystemNodeHelper(world, @nodes, positions);",
         "cachedcomponents number 0 doesn't have 'ObjectID id' as its first property"},
        {"no factory for the used types",
         "array<Node@> nodes; "
         "ScriptSystemNodeHelper(world, @nodes, WithName(\"health\"));",
         "type inside cachedcomponents has no suitable factory, expected one with 3 parameters, "
         "type: Node"},
        {"unknown script component type",
         "array<Node3@> nodes; "
         "ScriptSystemNodeHelper(world, @nodes, WithName(\"mana\"));",
         "systemcomponents has type that world doesn't have: mana"},
        {"null world", "array<Node@> nodes; ScriptSystemNodeHelper(null, @nodes, positions);",
         "ScriptSystemNodeHelper: world reference is null"},
        {"nodes not passed as a handle",
         "array<Node@> nodes; ScriptSystemNodeHelper(world, nodes, positions);",
         "expected cachedcomponents to be a handle to array type"},
        {"nodes not an array", "int nodes = 1; ScriptSystemNodeHelper(world, nodes, positions);",
         "expected cachedcomponents to be an array type: array but it is type: "},
        {"nodes of a type without type information",
         "array<int> nodes; ScriptSystemNodeHelper(world, @nodes, positions);",
         "failed to get type inside cachedcomponents, id: " + std::to_string(asTYPEID_INT32)},
        {"nodes not handles to script objects",
         "array<Position@> nodes; ScriptSystemNodeHelper(world, @nodes, positions);",
         "expected cachedcomponents to hold handles to script objects, but it holds type: "
         "Position@"},
    }));
    CAPTURE(name);

    ScriptWorldFixture fixture;
    // The row's statements become the body of the function that Run calls, and each row gets a new
    // module and world.
    auto module = fixture.Module(ScriptUsesHelpers + prelude + "void Body(GameWorld@ world) { " +
                                 body + " }");
    REQUIRE(module->GetModule());
    // Gives the helper an added Position to work on.
    fixture.World.AddPosition(1, 1.f);

    ScriptRunningSetup setup("Run");
    // Success is required here although the helper throws, because the script catches the
    // exception itself.
    REQUIRE(fixture.Executor.RunScript<void>(module, setup, static_cast<GameWorld*>(&fixture.World))
                .Status == SCRIPT_CALL_STATUS::Success);
    // The whole list is compared: there must be exactly one note, and its text must match to the
    // end. That is why the row with an int stops right after "type: ".
    CHECK(ScriptFixture::Notes == std::vector<std::string>{expected});
}
