/*
 * Runs small simulations with Catch2 to check how PhysicalWorld treats material pairs, overlap and
 * contact callbacks, body ownership and position providers. The callbacks get no context argument,
 * so they leave their results in the file-level Record and Refused, which a test has to reset
 * before it simulates. A test sets up its pairs first, then makes bodies, steps the world and
 * compares positions, callback counts and log lines. Log checks take a mark first and compare only
 * the lines written after it.
 */
#include "Physics/PhysicalWorld.h"

#include "Common/Exceptions.h"
#include "Physics/PhysicalMaterial.h"
#include "Physics/PhysicsMaterialManager.h"

#include "Support/PhysicsFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! What the material callbacks were told; reset by each test that uses them
struct CallbackRecord {
    int Overlaps = 0;
    int Contacts = 0;
    //! The material ids of the bodies each overlap callback got, in its argument order
    std::vector<std::pair<int, int>> OverlapMaterials;
    // What RecordOverlap returns: true lets the two bodies collide, false lets them pass through
    // each other
    bool OverlapAnswer = true;
};

// The callbacks only add to this, so without a fresh CallbackRecord the counts of one test or row
// would run into the next
CallbackRecord Record;

bool RecordOverlap(PhysicalWorld&, PhysicsBody& first, PhysicsBody& second) {
    ++Record.Overlaps;
    // The ids are stored as they came, unsorted, so a test can look at the order as well as the
    // materials
    Record.OverlapMaterials.emplace_back(first.GetPhysicalMaterialID(),
                                         second.GetPhysicalMaterialID());
    return Record.OverlapAnswer;
}

void RecordContact(PhysicalWorld&, PhysicsBody&, PhysicsBody&) {
    ++Record.Contacts;
}

} // namespace

TEST_CASE("Physics materials are found by name and id, and a replaced one leaves no id behind",
          "[physics]") {
    PhysicsMaterialManager manager;
    manager.LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("rock", 1));
    // A null material has to be ignored: the lookups below still find just "rock" with id 1
    manager.LoadedMaterialAdd(nullptr);

    CHECK(manager.GetMaterialID("rock") == 1);
    CHECK(manager.GetMaterial(1)->GetName() == "rock");
    // An unknown name gives -1, the same value that stands for no material when a body is created
    CHECK(manager.GetMaterialID("sand") == -1);
    CHECK(manager.GetMaterial("sand") == nullptr);
    CHECK(manager.GetMaterial(2) == nullptr);

    SECTION("A material of the same name replaces the old one and its id") {
        // "rock" moves from id 1 to id 5, and the old id entry has to go too, or GetMaterial(1)
        // would still lead to the replaced material
        manager.LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("rock", 5));
        CHECK(manager.GetMaterialID("rock") == 5);
        CHECK(manager.GetMaterial(5) == manager.GetMaterial("rock"));
        CHECK(manager.GetMaterial(1) == nullptr);
    }

    SECTION("A material with another name takes over the id but keeps the first by name") {
        // Id 1 now leads to "sand", while "rock" is still found by name and still reports 1: two
        // materials share an id and only the newer one can be reached by it
        manager.LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("sand", 1));
        CHECK(manager.GetMaterial(1)->GetName() == "sand");
        CHECK(manager.GetMaterialID("rock") == 1);

        // Replacing the first by name must not drop the id entry that now belongs to "sand"
        manager.LoadedMaterialAdd(std::make_unique<PhysicalMaterial>("rock", 9));
        CHECK(manager.GetMaterial(1)->GetName() == "sand");
    }
}

TEST_CASE("A material pair is formed afresh each time and found from either material",
          "[physics]") {
    PhysicsFixture physics;
    PhysicalMaterial& floor = physics.Material(FLOOR);
    PhysicalMaterial& crate = physics.Material(CRATE);

    // The pair is stored on the floor material alone; FormPairWith returns it so that the setters
    // can be chained
    floor.FormPairWith(crate).SetCallbacks(&RecordOverlap, &RecordContact).SetCollidable(false);

    PhysMaterialDataPair* pair = physics.World->GetMaterialPair(FLOOR, CRATE);
    REQUIRE(pair);
    // The world looks on both materials, so the argument order makes no difference while only one
    // of them holds a pair
    CHECK(pair == physics.World->GetMaterialPair(CRATE, FLOOR));
    CHECK(crate.GetPairWith(FLOOR) == nullptr);
    CHECK(pair->AABBCallback == &RecordOverlap);
    CHECK_FALSE(pair->Collidable);

    // Forming the pair again resets the existing object in place: the address stays the same, the
    // callbacks go back to null and Collidable to true. A pointer to the pair stays valid but
    // finds its settings gone
    PhysMaterialDataPair& again = floor.FormPairWith(crate);
    CHECK(&again == pair);
    CHECK(again.AABBCallback == nullptr);
    CHECK(again.ContactCallback == nullptr);
    CHECK(again.Collidable);

    SECTION("A pair on both materials: the first material's wins") {
        // Each material now holds its own pair for the other, so the argument order decides which
        // one is found
        crate.FormPairWith(floor).SetCallbacks(nullptr, &RecordContact);
        CHECK(physics.World->GetMaterialPair(CRATE, FLOOR) == crate.GetPairWith(FLOOR));
        CHECK(physics.World->GetMaterialPair(FLOOR, CRATE) == floor.GetPairWith(CRATE));
    }

    SECTION("An unknown first id is logged once and the second material's pair is found") {
        // Never added to the manager, so the world can't look up id 99, yet the crate still files
        // its pair under that id
        const PhysicalMaterial unknown("unknown", 99);
        crate.FormPairWith(unknown);

        const size_t mark = TestLog().Mark();
        CHECK(physics.World->GetMaterialPair(99, CRATE) == crate.GetPairWith(99));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] PhysicsBody has invalid material ID: 99"});

        const size_t both = TestLog().Mark();
        // Neither id can be looked up, so there is one error for each, in argument order, and no
        // pair
        CHECK(physics.World->GetMaterialPair(98, 99) == nullptr);
        CHECK(TestLog().LinesSince(both) ==
              std::vector<std::string>{"[ERROR] PhysicsBody has invalid material ID: 98",
                                       "[ERROR] PhysicsBody has invalid material ID: 99"});
    }
}

TEST_CASE("The material pair decides whether a falling box lands on the floor", "[physics]") {
    struct Row {
        const char* Name;
        //! Sets up the pair of floor and crate
        void (*Pair)(PhysicsFixture&);
        // A material id, or -1 for a box that has none
        int BoxMaterial;
        bool Lands;
        // Whether the callback is expected to run at all; the number of calls is left open
        bool Overlaps;
        bool Contacts;
    };

    // Without a pair the bodies collide as usual and no callback is told. The setup lambdas
    // capture nothing, since Pair is a plain function pointer, and reach the callback's answer
    // through Record
    const Row rows[] = {
        {"no pair", [](PhysicsFixture&) {}, CRATE, true, false, false},
        {"callbacks that allow the collision",
         [](PhysicsFixture& physics) {
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(CRATE))
                 .SetCallbacks(&RecordOverlap, &RecordContact);
         },
         CRATE, true, true, true},
        {"an overlap veto",
         [](PhysicsFixture& physics) {
             // Works only because the loop resets Record before it runs this setup; a later reset
             // would put the answer back to true
             Record.OverlapAnswer = false;
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(CRATE))
                 .SetCallbacks(&RecordOverlap, &RecordContact);
         },
         CRATE, false, true, false},
        {"a pair that is not collidable",
         [](PhysicsFixture& physics) {
             // The callbacks are set here as well, to show that a pair that is not collidable lets
             // the box through without asking either of them
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(CRATE))
                 .SetCallbacks(&RecordOverlap, &RecordContact)
                 .SetCollidable(false);
         },
         CRATE, false, false, false},
        {"a pair formed twice",
         [](PhysicsFixture& physics) {
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(CRATE))
                 .SetCallbacks(&RecordOverlap, &RecordContact);
             // The second call wipes the callbacks and leaves the pair collidable, so the box
             // lands and nothing is recorded
             physics.Material(FLOOR).FormPairWith(physics.Material(CRATE));
         },
         CRATE, true, false, false},
        {"a box without material",
         [](PhysicsFixture& physics) {
             // The floor gets pairs with itself and with the crate, so a box with id -1 that was
             // matched to either would show up in the counts
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(FLOOR))
                 .SetCallbacks(&RecordOverlap, &RecordContact);
             physics.Material(FLOOR)
                 .FormPairWith(physics.Material(CRATE))
                 .SetCallbacks(&RecordOverlap, &RecordContact);
         },
         -1, true, false, false},
    };

    for (const Row& row : rows) {
        INFO(row.Name);
        Record = CallbackRecord{};
        // A new fixture for each row, so no pair or body is carried over
        PhysicsFixture physics;
        row.Pair(physics);

        const auto box = physics.DropBox(2, row.BoxMaterial);
        // 40 ticks of 50 ms are 2 s, enough to fall from height 2 and come to rest, or to drop
        // well past the floor
        physics.Ticks(40);

        if (row.Lands) {
            // The box reaches 0.5 below its centre and the floor's top is at 0
            CHECK(box->GetPosition().Y == Approx(0.5f).margin(0.05f));
        } else {
            CHECK(box->GetPosition().Y < -2.f);
        }
        CHECK((Record.Overlaps > 0) == row.Overlaps);
        CHECK((Record.Contacts > 0) == row.Contacts);
    }
}

TEST_CASE("The overlap callback is asked for a pair of either creation order", "[physics]") {
    // Only the floor material holds the pair, so it has to be found whichever of the two bodies is
    // created first
    for (const bool floorFirst : {true, false}) {
        INFO("floor material on the first body: " << floorFirst);
        Record = CallbackRecord{};
        PhysicsMaterials materials;
        materials.Material(FLOOR)
            .FormPairWith(materials.Material(CRATE))
            .SetCallbacks(&RecordOverlap, nullptr);
        // Declared after the materials and so destroyed before them, as the world is given a raw
        // pointer to their manager
        PhysicalWorld world(nullptr, materials.Manager.get());

        const auto shape = world.CreateBox(0.5f, 0.5f, 0.5f);
        auto first = world.CreateBodyFromCollision(shape, 0, nullptr, floorFirst ? FLOOR : CRATE);
        auto second = world.CreateBodyFromCollision(shape, 1, nullptr, floorFirst ? CRATE : FLOOR);
        // Centres 0.9 apart with half-heights of 0.5 overlap by 0.1, so the callback is due within
        // this short simulation
        second->SetPosition(Float3(0, 0.9f, 0), Float4::IdentityQuaternion());
        world.SimulateWorld(0.05f, 4);

        CHECK(Record.Overlaps >= 1);
        // Bullet hands the bodies over in its own order: each call has one of either material
        for (const auto& [a, b] : Record.OverlapMaterials) {
            // The smaller and the larger id together pin down both materials in either order; this
            // relies on FLOOR being less than CRATE
            CHECK(std::min(a, b) == FLOOR);
            CHECK(std::max(a, b) == CRATE);
        }

        // A world destroyed with bodies still in it logs an error, so both are taken out first
        world.DestroyBody(first.get());
        world.DestroyBody(second.get());
    }
}

TEST_CASE("Interpenetrating bodies call the contact callback once per internal step", "[physics]") {
    Record = CallbackRecord{};
    PhysicsFixture physics;
    // Here the crate holds the pair, and the null overlap callback must not keep contacts from
    // being reported
    physics.Material(CRATE)
        .FormPairWith(physics.Material(FLOOR))
        .SetCallbacks(nullptr, &RecordContact);

    // Held in place halfway into the floor, so the two keep penetrating
    const auto box = physics.DropBox(-0.25f, CRATE);
    // Zero factors for moving and turning: neither gravity nor the push out of the floor can shift
    // the box
    box->ConstraintMovementAxises(Float3(0.f), Float3(0.f));

    std::vector<int> perTick;
    for (int tick = 0; tick < 10; ++tick) {
        // Record keeps a running total, so the share of one tick is the difference
        const int before = Record.Contacts;
        physics.Ticks(1);
        perTick.push_back(Record.Contacts - before);
    }

    INFO("contacts per tick: " << Catch::Detail::stringify(perTick));
    // A 50 ms tick is three internal steps of 1/60 s, give or take the carried remainder
    CHECK(Record.Contacts >= 29);
    CHECK(Record.Contacts <= 30);
    for (const int count : perTick) {
        // The remainder can move a step into a neighbouring tick, so a single tick may show 2 or 4
        // instead of 3
        CHECK(count >= 2);
        CHECK(count <= 4);
    }
}

TEST_CASE("Bodies are created, reshaped and destroyed in their own world only", "[physics]") {
    PhysicsFixture physics;
    // Both worlds use the same material manager, so the refusals below depend on which world a
    // body belongs to and not on its material
    PhysicalWorld other(nullptr, physics.Manager.get());
    const auto foreign = other.CreateBodyFromCollision(other.CreateSphere(1), 1, nullptr, -1);
    const auto box = physics.DropBox(3, CRATE);

    // A missing shape gives a null body, not an exception
    CHECK(physics.World->CreateBodyFromCollision(nullptr, 1, nullptr, -1) == nullptr);

    SECTION("An unknown material is logged and becomes none") {
        const size_t mark = TestLog().Mark();
        const auto body =
            physics.World->CreateBodyFromCollision(physics.World->CreateSphere(1), 1, nullptr, 7);
        // The body is still created, just without a material
        CHECK(body->GetPhysicalMaterialID() == -1);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] PhysicalWorld: CreateBodyFromCollision: can't "
                                       "find physics material id: 7"});
    }

    SECTION("DestroyBody refuses a body of another world") {
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(physics.World->DestroyBody(foreign.get()));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] PhysicalWorld: DestroyBody: called with body "
                                       "that wasn't in this world"});
        // The refusal must leave the foreign body attached to its own world. The two bodies
        // counted in the fixture's world are the floor and the box
        CHECK(foreign->GetBody());
        CHECK(other.GetBodies().size() == 1);
        CHECK(physics.World->GetBodies().size() == 2);
    }

    SECTION("ChangeBodyShape refuses a body of another world and reshapes its own") {
        const auto sphere = physics.World->CreateSphere(0.25f);
        const size_t mark = TestLog().Mark();
        CHECK_FALSE(physics.World->ChangeBodyShape(foreign, sphere));
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] PhysicalWorld: ChangeBodyShape: passed body not part of this world"});
        CHECK_FALSE(physics.World->ChangeBodyShape(box, nullptr));

        CHECK(physics.World->ChangeBodyShape(box, sphere));
        CHECK(box->GetShape() == sphere.get());
        physics.Ticks(40);
        // A sphere of radius 0.25 rests lower than the box did
        CHECK(box->GetPosition().Y == Approx(0.25f).margin(0.05f));
    }

    SECTION("A destroyed body is detached and refused a second time") {
        CHECK(physics.World->DestroyBody(box.get()));
        // The object itself lives on because box still holds a reference; its rigid body and its
        // shape are gone
        CHECK(box->GetBody() == nullptr);
        CHECK(box->GetShape() == nullptr);
        CHECK(physics.World->GetBodies().size() == 1);
        CHECK_FALSE(physics.World->DestroyBody(box.get()));
        CHECK_FALSE(physics.World->ChangeBodyShape(box, physics.World->CreateSphere(1)));
    }

    // Catch2 runs the whole test once for each section, so this follows each of them and keeps the
    // other world from ending with a live body
    other.DestroyBody(foreign.get());
}

TEST_CASE("A world destroyed with live bodies logs their count and detaches them", "[physics]") {
    PhysicsMaterials materials;
    auto world = std::make_unique<PhysicalWorld>(nullptr, materials.Manager.get());
    const auto first = world->CreateBodyFromCollision(world->CreateSphere(1), 2, nullptr, CRATE);
    const auto second = world->CreateBodyFromCollision(world->CreateBox(1, 1, 1), 0, nullptr, -1);

    const size_t mark = TestLog().Mark();
    world.reset();

    // The static body of mass 0 counts as well as the dynamic one, hence 2
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[ERROR] PhysicalWorld: not all bodies have been destroyed, alive count: 2"});
    for (PhysicsBody* body : {first.get(), second.get()}) {
        CHECK(body->GetBody() == nullptr);
        // The world has given up its reference, so the test's own pointer is the last one and
        // frees the body
        CHECK(body->GetRefCount() == 1);
    }
    CHECK(first->GetMass() == 2);
    CHECK(first->GetPhysicalMaterialID() == CRATE);
}

TEST_CASE("A body takes its start from its position provider and reports its fall to it",
          "[physics]") {
    PhysicsFixture physics;

    SECTION("A body of mass 0 is static") {
        TestPositionProvider position(Float3(1, 5, 2));
        const auto body = physics.BoxAt(position, 0);
        physics.Ticks(10);

        CHECK(body->GetPosition() == Float3(1, 5, 2));
        CHECK(body->GetVelocity() == Float3(0.f));
        // A body that never moves has nothing to report, so the provider is not marked
        CHECK_FALSE(position.Marked);
    }

    SECTION("A dynamic body falls and lands") {
        TestPositionProvider position(Float3(1, 5, 2));
        const auto body = physics.BoxAt(position);
        CHECK(body->GetPosition() == Float3(1, 5, 2));

        physics.Ticks(1);
        CHECK(position.Marked);
        CHECK(position.Position.Y < 5.f);
        CHECK(position.Position.X == Approx(1.f));

        physics.Ticks(40);
        CHECK(position.Position.Y == Approx(0.5f).margin(0.05f));
    }

    SECTION("A provider destroyed before its body leaves the body simulating alone") {
        auto position = std::make_unique<TestPositionProvider>(Float3(0, 5, 0));
        const auto body = physics.BoxAt(*position);
        CHECK(position->GetBridge());

        // The link has to be cut from this side, or the next tick would report to a destroyed
        // provider
        position.reset();
        physics.Ticks(5);
        CHECK(body->GetPosition().Y < 5.f);
    }

    SECTION("A provider given to a second body lets go of the first") {
        TestPositionProvider position(Float3(0, 5, 0));
        const auto first = physics.BoxAt(position);
        const auto* firstBridge = position.GetBridge();
        const auto second = physics.BoxAt(position);
        CHECK(position.GetBridge() != firstBridge);

        // The first keeps falling without reporting; the second reports as it falls
        second->SetPosition(Float3(0, 20, 0), Float4::IdentityQuaternion());
        physics.Ticks(1);
        // The height tells which body reported: the first started at 5 and the second at 20, so a
        // value above 19 after one tick can only come from the second
        CHECK(position.Position.Y > 19.f);
        CHECK(first->GetPosition().Y < 5.f);
    }
}

namespace {

//! What the world refused to the contact callback below
std::vector<std::string> Refused;

// Catches the refusal inside the callback, so the next attempt still runs and the exception
// doesn't pass through the engine's step. Exceptions of other types are let through
void Attempt(const std::function<void()>& change) {
    try {
        change();
    } catch (const InvalidState& error) {
        Refused.emplace_back(error.what());
    }
}

//! Tries to destroy the first body and to give it another shape
void ChangeOnContact(PhysicalWorld& world, PhysicsBody& first, PhysicsBody&) {
    Attempt([&] { world.DestroyBody(&first); });
    Attempt([&] {
        // The pointer made from the raw body takes a reference of its own and drops it again, so
        // the attempt leaves the count as it was
        world.ChangeBodyShape(boost::intrusive_ptr<PhysicsBody>(&first), world.CreateSphere(2));
    });
}

} // namespace

TEST_CASE("A contact callback can neither destroy nor reshape a body while the world steps",
          "[physics]") {
    Refused.clear();
    PhysicsFixture physics;
    physics.Material(FLOOR)
        .FormPairWith(physics.Material(CRATE))
        .SetCallbacks(nullptr, &ChangeOnContact);
    // At 0.4 the box starts 0.1 deep in the floor, so a contact comes within the single tick below
    const auto box = physics.DropBox(0.4f, CRATE);
    const PhysicsShape* shape = box->GetShape();
    physics.Ticks(1);

    // Each contact call leaves two messages, and a tick can hold several internal steps, so there
    // may be more than 2. REQUIRE stops the test here, as the next checks index into the vector
    REQUIRE(Refused.size() >= 2);
    CHECK(Refused[0] == "PhysicalWorld: DestroyBody: called while physics update is in progress");
    CHECK(Refused[1] ==
          "PhysicalWorld: ChangeBodyShape: called while physics update is in progress");
    // Both bodies stay as they were, and go once the world has stepped
    CHECK(physics.World->GetBodies().size() == 2);
    REQUIRE(box->GetBody());
    CHECK(box->GetShape() == shape);
    // The call that was refused inside the callback succeeds now, and only the floor is left
    CHECK(physics.World->DestroyBody(box.get()));
    CHECK(physics.World->GetBodies().size() == 1);
}
