/*
 * Runs script-defined components through their whole life in a test world: registering a factory,
 * creating, finding, releasing, and what stays after an entity or the world itself is gone. The
 * tests drive a holder that the world hands out and then compare the ids in its added and removed
 * lists, which grow until a tick or an explicit clear empties them. Ownership is manual
 * throughout: each component or array that a call gives back carries a reference that the test
 * must release. Refusals are checked through the return value together with log lines written
 * after a mark.
 */
#include "Entities/ScriptComponentHolder.h"

#include "Entities/GameWorld.h"
#include "Handlers/IDFactory.h"

#include "Support/ScriptWorldFixture.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <boost/intrusive_ptr.hpp>

#include <catch2/catch.hpp>

#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// The three factories cover the outcomes Create has to handle: an object, a null and a script
// exception. The global kept holds a holder from inside the script, so it can outlive the world's
// own use of it. UseKept gives true just when both creating for 4 and finding 3 yield null.
const char* const HealthScript = R"(
    class health : ScriptComponent { int Points = 10; }
    ScriptComponent@ MakeHealth(GameWorld@ world) { return health(); }
    ScriptComponent@ MakeNothing(GameWorld@ world) { return null; }
    ScriptComponent@ MakeFailing(GameWorld@ world) { Throw(1, "no health today"); return null; }

    ScriptComponentHolder@ kept;
    void Keep(GameWorld@ world) {
        @kept = world.GetScriptComponentHolder("health");
        kept.Create(3);
    }
    bool UseKept() { return kept.Create(4) is null && kept.Find(3) is null; }
    void DropKept() { @kept = null; }
)";

//! A world with the script type "health", made by MakeHealth
struct HolderFixture : ScriptWorldFixture {
    HolderFixture() : Scripts(Module(HealthScript, "health.as")) {
        REQUIRE(Scripts->GetModule());
        REQUIRE(World.RegisterScriptComponentType("health", Factory("MakeHealth")));
        // Passing false adopts the reference that came with the returned holder. The default would
        // add another one that nothing here gives back.
        Holder.reset(World.GetScriptComponentHolder("health"), false);
        REQUIRE(Holder);
    }

    //! The module's function with a reference for the caller
    asIScriptFunction* Factory(const char* name) {
        // GetFunctionByName lends the function without adding a reference, so one is added for the
        // registration to take over. The name must be one of the module's functions.
        asIScriptFunction* function = Scripts->GetModule()->GetFunctionByName(name);
        function->AddRef();
        return function;
    }

    //! Create, keeping only whether it gave a component
    bool Create(ObjectID entity) {
        // The component stays in the holder after the Release below, since that gives back just
        // the reference made for the caller. Tests can therefore create freely and look the
        // component up afterwards.
        asIScriptObject* component = Holder->Create(entity);
        if (!component)
            return false;
        component->Release();
        return true;
    }

    bool HasComponent(ObjectID entity) {
        asIScriptObject* component = Holder->Find(entity);
        if (component)
            component->Release();
        // The pointer is compared with null after its release but not followed, so it doesn't
        // matter whether the object is still alive.
        return component != nullptr;
    }

    std::vector<ObjectID> AddedIDs() const { return IDsOf(Holder->GetAdded()); }
    std::vector<ObjectID> RemovedIDs() const { return IDsOf(Holder->GetRemoved()); }

    // Takes the id, element 1 of each entry, and keeps the order of the list, so comparing with an
    // expected vector checks the order of events as well.
    static std::vector<ObjectID> IDsOf(const std::vector<ScriptComponentHolder::Entry>& list) {
        std::vector<ObjectID> ids;
        for (const auto& entry : list)
            ids.push_back(std::get<1>(entry));
        return ids;
    }

    // Members go in reverse order of declaration: Holder gives up its reference first, then the
    // module goes, and the world in the base class last.
    std::shared_ptr<ScriptModule> Scripts;
    boost::intrusive_ptr<ScriptComponentHolder> Holder;
};

// At gives the address of an element, which is read as an ObjectID, so the array must hold ids.
// The caller keeps its reference and has to release the array itself.
std::vector<ObjectID> ArrayIDs(CScriptArray* array) {
    std::vector<ObjectID> ids;
    for (asUINT i = 0; i < array->GetSize(); ++i)
        ids.push_back(*static_cast<const ObjectID*>(array->At(i)));
    return ids;
}

// Looks just at lines logged since the mark. A comparison adds 0 or 1, so a line with the text in
// it twice still counts once.
int CountLinesContaining(const std::string& text, size_t mark) {
    int count = 0;
    for (const std::string& line : TestLog().LinesSince(mark))
        count += line.find(text) != std::string::npos;
    return count;
}

} // namespace

// The two lists describe the net change since the last tick, so an id moves between them. In "C5 T
// R5 C5" the tick forgets the first creation, R5 puts 5 in the removed list, and the last C5 takes
// it out again and puts it in the added list. In "C5 R5" the release withdraws 5 from the added
// list. Releasing all empties both lists, even of the earlier removal of 3.
TEST_CASE("Creating and releasing script components fills the added and removed lists",
          "[entities][script]") {
    // Operations: C creates, R releases, T empties the lists as a tick does, A releases all
    struct Case {
        const char* Name;
        const char* Operations;
        int FailedCreates;
        std::vector<ObjectID> Added;
        std::vector<ObjectID> Removed;
        // Null means that the row makes no claim about the log.
        const char* Warning;
    };
    const auto row = GENERATE(values<Case>({
        {"create twice", "C5 C5", 1, {5}, {}, "called for existing component, id: 5"},
        {"create then release", "C5 R5", 0, {}, {5}, nullptr},
        {"release then create", "C5 T R5 C5", 0, {5}, {}, nullptr},
        {"release without component", "R5", 0, {}, {}, nullptr},
        {"release all reports no removal", "C3 C4 T C5 R3 A", 0, {}, {}, nullptr},
    }));
    CAPTURE(row.Name);

    // Made after GENERATE, so each row starts with an empty world. The mark follows the set-up,
    // which keeps its log lines out of the checks.
    HolderFixture fixture;
    const size_t mark = TestLog().Mark();

    int failed = 0;
    std::istringstream operations(row.Operations);
    for (std::string operation; operations >> operation;) {
        // "C5" gives 5. "T" and "A" have no digits, and their 0 is not used.
        const ObjectID entity = operation.size() > 1 ? std::stoi(operation.substr(1)) : 0;
        switch (operation[0]) {
        case 'C':
            failed += !fixture.Create(entity);
            break;
        case 'R':
            fixture.Holder->ReleaseComponent(entity);
            break;
        case 'T':
            fixture.World.ClearAddedAndRemoved();
            break;
        case 'A':
            fixture.Holder->ReleaseAllComponents();
            break;
        }
    }

    CHECK(failed == row.FailedCreates);
    CHECK(fixture.AddedIDs() == row.Added);
    CHECK(fixture.RemovedIDs() == row.Removed);

    std::vector<std::tuple<asIScriptObject*, ObjectID>> removed;
    // The call has to succeed in rows without removals too: true tells that the world knows the
    // type, not that something was removed.
    CHECK(fixture.World.GetRemovedForScriptDefined("health", removed));
    CHECK(removed.size() == row.Removed.size());

    if (row.Warning) {
        CHECK(TestLog().HasLineContaining(
            std::string("[WARNING] ScriptComponentHolder: Create: ") + row.Warning, mark));
    }
}

TEST_CASE("A script component holder finds components and lists them in id order",
          "[entities][script]") {
    HolderFixture fixture;
    // Created out of order on purpose, so that 3, 5, 7 below can't just be the order of creation.
    for (const ObjectID entity : {7, 3, 5})
        REQUIRE(fixture.Create(entity));

    CScriptArray* index = fixture.Holder->GetIndex();
    REQUIRE(index);
    CHECK(ArrayIDs(index) == std::vector<ObjectID>{3, 5, 7});
    index->Release();

    asIScriptObject* found = fixture.Holder->Find(5);
    REQUIRE(found);
    CHECK(std::string(found->GetObjectType()->GetName()) == "health");
    found->Release();
    CHECK(fixture.Holder->Find(4) == nullptr);

    // Destroy tells by its result that there was a component to remove, and the lookup after it
    // must come back empty.
    CHECK(fixture.Holder->Destroy(5));
    CHECK(fixture.Holder->Find(5) == nullptr);
}

// A factory that returns null and one that throws must look the same from outside: Create gives
// null, logs the error with the type's name, and leaves neither a list entry nor a component
// behind.
TEST_CASE("A failing component factory makes Create log and give null", "[entities][script]") {
    const auto factory = GENERATE(as<std::string>{}, "MakeNothing", "MakeFailing");
    CAPTURE(factory);

    HolderFixture fixture;
    // Registering succeeds for both factories; the failure shows when Create runs them.
    REQUIRE(fixture.World.RegisterScriptComponentType("broken", fixture.Factory(factory.c_str())));
    boost::intrusive_ptr<ScriptComponentHolder> broken(
        fixture.World.GetScriptComponentHolder("broken"), false);

    const size_t mark = TestLog().Mark();
    CHECK(broken->Create(1) == nullptr);
    CHECK(TestLog().HasLineContaining("[ERROR] ScriptComponentHolder: Create: failed to run the "
                                      "angelscript factory function for this type (broken)",
                                      mark));
    CHECK(broken->GetAdded().empty());
    CHECK(broken->Find(1) == nullptr);
}

TEST_CASE("Registering a script component type keeps the first of a name", "[entities][script]") {
    HolderFixture fixture;
    asIScriptFunction* nothing = fixture.Scripts->GetModule()->GetFunctionByName("MakeNothing");
    // AddRef returns the new count, so one less is the count before the call. The Release after it
    // restores that count.
    const int references = nothing->AddRef() - 1;
    nothing->Release();

    SECTION("a taken name") {
        // Factory adds a reference and the refused registration must drop it, or the count below
        // would be one higher. The Create at the end of the section tells the factories apart:
        // MakeNothing would make it fail.
        CHECK_FALSE(
            fixture.World.RegisterScriptComponentType("health", fixture.Factory("MakeNothing")));
        CHECK(nothing->AddRef() - 1 == references);
        nothing->Release();

        // Still the first factory
        CHECK(fixture.Create(1));
    }

    SECTION("no factory") {
        // A missing factory is an exception, unlike a taken name, which gives false. The name must
        // stay unknown to the world afterwards.
        CHECK_THROWS_WITH(fixture.World.RegisterScriptComponentType("other", nullptr),
                          "ScriptComponentHolder not given a factory function");
        CHECK(fixture.World.GetScriptComponentHolder("other") == nullptr);
    }
}

TEST_CASE("Destroying an entity releases its script components", "[entities][script]") {
    // Declared before the fixture, so it is still there when the fixture's world is destroyed.
    IDFactory ids;
    HolderFixture fixture;
    const ObjectID now = fixture.World.CreateEntity();
    const ObjectID queued = fixture.World.CreateEntity();
    REQUIRE(fixture.Create(now));
    REQUIRE(fixture.Create(queued));
    // Forgets the two creations, so that the lists below tell of the destruction alone.
    fixture.World.ClearAddedAndRemoved();

    // Direct destruction takes the component at once and lists its id as removed. Queued
    // destruction leaves the component in place until the next Step.
    fixture.World.DestroyEntity(now);
    fixture.World.QueueDestroyEntity(queued);
    CHECK_FALSE(fixture.HasComponent(now));
    CHECK(fixture.HasComponent(queued));
    CHECK(fixture.RemovedIDs() == std::vector<ObjectID>{now});

    fixture.World.Step();
    CHECK_FALSE(fixture.HasComponent(queued));
    // The tick emptied the lists after its systems had seen them
    CHECK(fixture.RemovedIDs().empty());
}

TEST_CASE("The removed ids of several component types come back as one array",
          "[entities][script]") {
    HolderFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    // Leaves pending removals of two kinds: 4 and 9 for Position, 12 for health. No tick may come
    // before the sections, because it would empty the removed lists.
    for (const ObjectID entity : {4, 9})
        fixture.World.AddPosition(entity, 1.f);
    fixture.World.Positions.Destroy(4, true);
    fixture.World.Positions.Destroy(9, true);
    REQUIRE(fixture.Create(12));
    fixture.Holder->ReleaseComponent(12);

    SECTION("engine component types") {
        CScriptArray* types = CScriptArray::Create(engine->GetTypeInfoByDecl("array<uint16>"));
        // Type 0 is Position here, so its removals are expected back. The unknown 77 is skipped
        // with one warning and doesn't spoil the result. InsertLast copies the value but takes a
        // non-const pointer, hence the cast.
        for (const uint16_t type : {uint16_t(0), uint16_t(77)})
            types->InsertLast(const_cast<uint16_t*>(&type));

        const size_t mark = TestLog().Mark();
        CScriptArray* removed = fixture.World.GetRemovedIDsForComponents(types);
        REQUIRE(removed);
        CHECK(ArrayIDs(removed) == std::vector<ObjectID>{4, 9});
        removed->Release();
        CHECK(CountLinesContaining(
                  "[WARNING] GameWorld: GetRemovedIDsForComponents: unknown component type: 77",
                  mark) == 1);
    }

    SECTION("script component types") {
        CScriptArray* names = CScriptArray::Create(engine->GetTypeInfoByDecl("array<string>"));
        for (const std::string& name : {std::string("health"), std::string("mana")})
            names->InsertLast(const_cast<std::string*>(&name));

        const size_t mark = TestLog().Mark();
        // The same rule by name: "health" yields 12, while "mana", which isn't registered, costs
        // one warning.
        CScriptArray* removed = fixture.World.GetRemovedIDsForScriptComponents(names);
        REQUIRE(removed);
        CHECK(ArrayIDs(removed) == std::vector<ObjectID>{12});
        removed->Release();
        CHECK(CountLinesContaining("[WARNING] GameWorld: GetRemovedIDsForScriptComponents: "
                                   "unknown component type: mana",
                                   mark) == 1);
    }

    // An array of the wrong element type is refused as a whole with null, unlike an unknown type
    // inside a good array, which is skipped. Each call gets a new array, and a null array gives
    // null as well.
    SECTION("arrays of the wrong element type") {
        const size_t mark = TestLog().Mark();
        CScriptArray* ints = CScriptArray::Create(engine->GetTypeInfoByDecl("array<int>"), 2);
        CHECK(fixture.World.GetRemovedIDsForComponents(ints) == nullptr);
        CHECK(TestLog().HasLineContaining(
            "[ERROR] GameWorld: GetRemovedIDsForComponents: given an array of wrong type", mark));

        ints = CScriptArray::Create(engine->GetTypeInfoByDecl("array<int>"), 2);
        CHECK(fixture.World.GetRemovedIDsForScriptComponents(ints) == nullptr);
        CHECK(TestLog().HasLineContaining("[ERROR] GameWorld: GetRemovedIDsForScriptComponents: "
                                          "given an array of wrong type (expected array<string>)",
                                          mark));
        CHECK(fixture.World.GetRemovedIDsForComponents(nullptr) == nullptr);
    }
}

TEST_CASE("A world released while a script holds a holder leaves the holder safe to use",
          "[entities][script]") {
    HolderFixture fixture;
    // Drops the fixture's own reference first, as it would otherwise raise the count of 2 expected
    // in the log.
    fixture.Holder.reset();

    // Keep stores the holder in a script global and makes a component for 3, which the world's
    // release then has to clear away.
    ScriptRunningSetup keep("Keep");
    REQUIRE(fixture.Executor
                .RunScript<void>(fixture.Scripts, keep, static_cast<GameWorld*>(&fixture.World))
                .Status == SCRIPT_CALL_STATUS::Success);

    const size_t mark = TestLog().Mark();
    fixture.World.Release();
    CHECK(TestLog().HasLineContaining("[ERROR] GameWorld: ImplRelease: RegisteredScriptComponent "
                                      "(holder): has external refs, count: 2",
                                      mark));
    CHECK(fixture.World.GetScriptComponentHolder("health") == nullptr);

    // The holder still answers after the release: the component of 3 is gone, and creating for 4
    // fails with the usual factory error instead of running MakeHealth.
    ScriptRunningSetup use("UseKept");
    const auto used = fixture.Executor.RunScript<bool>(fixture.Scripts, use);
    CHECK(used.Status == SCRIPT_CALL_STATUS::Success);
    CHECK(used.Value);
    CHECK(TestLog().HasLineContaining("ScriptComponentHolder: Create: failed to run the "
                                      "angelscript factory function for this type (health)",
                                      mark));

    // Gives up the script's reference while the module and its engine are still alive.
    ScriptRunningSetup drop("DropKept");
    CHECK(fixture.Executor.RunScript<void>(fixture.Scripts, drop).Status ==
          SCRIPT_CALL_STATUS::Success);
}
