/*
 * Tests the two ways of making a game world, the registered factory and the built-in creation for
 * reserved type numbers. A factory registers itself while it lives and a second one aborts the
 * process, so that case runs in a child process. The creation cases share a table and check the
 * log, the type and the id of the result; every world made goes into a holder that releases it.
 */
#include "Entities/GameWorldFactory.h"

#include "Generated/StandardWorld.h"
#include "Handlers/IDFactory.h"

#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Releases the world, which must be a StandardWorld, and says what it was made as
struct MadeWorld {
    explicit MadeWorld(std::shared_ptr<GameWorld> world) : World(std::move(world)) {}
    // Runs at the end of each table row, also when a REQUIRE ends the test early. Rows that make
    // no world leave it null.
    ~MadeWorld() {
        if (World)
            World->Release();
    }

    bool IsStandard() const { return dynamic_cast<StandardWorld*>(World.get()) != nullptr; }

    std::shared_ptr<GameWorld> World;
};

} // namespace

TEST_CASE("One world factory is registered at a time", "[entities][factory]") {
    CHECK(GameWorldFactory::Get() == nullptr);
    {
        GameWorldFactory factory;
        CHECK(GameWorldFactory::Get() == &factory);
    }
    CHECK(GameWorldFactory::Get() == nullptr);

    // A second factory aborts, which would end the whole test run if it happened in this process.
    const ChildResult result = RunInChildProcess([] {
        GameWorldFactory first;
        GameWorldFactory second;
    });
    CHECK(result.Signal == SIGABRT);
    CHECK_THAT(result.Output,
               Catch::Matchers::Contains("[FATAL] Multiple GameWorldFactories created, at: "));
}

TEST_CASE("The default factory and the built-in creation make standard worlds",
          "[entities][factory]") {
    IDFactory ids;
    GameWorldFactory factory;

    struct Case {
        const char* Name;
        bool BuiltIn;
        int Type;
        int ForcedId;
        bool Made;
        bool NewId;
        bool Warned;
    };
    for (const Case& row : {
             Case{"default, type 0", false, 0, 17, true, false, false},
             Case{"default, type 0, new id", false, 0, -1, true, true, false},
             Case{"default, another type", false, 5, -1, true, true, true},
             Case{"built-in, 1024", true, 1024, 17, true, false, false},
             Case{"built-in, 1024, new id", true, 1024, -1, true, true, false},
             Case{"built-in, 1025", true, 1025, 17, false, false, false},
             Case{"built-in, 2000", true, 2000, -1, false, false, false},
         }) {
        CAPTURE(row.Name);
        const size_t mark = TestLog().Mark();
        // Uses up one id to learn the counter's position, so the next world that asks for a new id
        // gets this value plus one. Nothing else may take an id before the creation below.
        const int nextId = ids.ProduceID() + 1;

        const MadeWorld made(row.BuiltIn ? CreateInbuiltWorld(row.Type, nullptr, row.ForcedId)
                                         : factory.CreateNewWorld(row.Type, nullptr, row.ForcedId));

        const std::vector<std::string> expectedLog =
            row.Warned ? std::vector<
                             std::string>{"[WARNING] Standard GameWorldFactory: worldtype is not 0"}
                       : std::vector<std::string>{};
        CHECK(TestLog().LinesSince(mark) == expectedLog);

        if (!row.Made) {
            CHECK_FALSE(made.World);
            continue;
        }
        REQUIRE(made.World);
        CHECK(made.IsStandard());
        // Holds for the row with type 5 as well: the default factory only warns and still makes a
        // standard world.
        CHECK(made.World->GetType() == 1024);
        // A forced id of -1 asks for a new one; 17 is taken as it is.
        CHECK(made.World->GetID() == (row.NewId ? nextId : row.ForcedId));
    }
}
