/*
 * Exercises ZoviraCommon from its construction to the script callbacks behind physics contacts.
 * Tests write data files and a script module through ModuleFixture, load them, and judge the
 * outcome by return values and by the lines the shared test log gained after a mark. For
 * collisions, collisionModule builds scripts that log their calls and TouchingBodies makes two
 * bodies overlap in a ticking world, so a contact can be followed from a material pair to a log
 * line. Fixture, ZoviraCommon and bodies are declared in that order, so the bodies go first and
 * the script services last.
 */
#include "zovira_common.h"

#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Common/Exceptions.h"
#include "Entities/GameWorld.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include "Support/EventEngine.h"
#include "Support/ParameterFiles.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Catch::Matchers::StartsWith;

namespace {

//! An engine that is never started and holds only an event handler and a game module loader
class ModuleEngine : public Korvanesh::Test::EventEngine {
public:
    // The loader is handed over as a unique_ptr and is not initialised here; ModuleFixture::Module
    // does that once the module can be found.
    ModuleEngine() { _Adopt(std::make_unique<Korvanesh::GameModuleLoader>()); }
};

//! The simulation data files and the script services that a game module needs, with the
//! module "microbe_stage" written as given
class ModuleFixture {
public:
    //! Writes the module file and its one source file, then indexes the data folder
    void Module(const std::string& source) {
        // The order matters: the source must be on disk before the folder is indexed, and the
        // index must be ready before the loader starts.
        Files.WriteModule(source);
        // REQUIRE ends the test here, so a failed index does not show up later as a confusing
        // module error.
        REQUIRE(Index.Init(&Korvanesh::Test::TestLog()));
        Engine.GetGameModuleLoader()->Init();
    }

    // Members are destroyed in reverse order: the engine with its loader goes first, while the
    // executor and the ID factory still exist, and the data files go last.
    ParameterFiles Files;
    Korvanesh::IDFactory Ids;
    Korvanesh::ScriptExecutor Executor{Korvanesh::EngineScriptBinders()};
    Korvanesh::FileSystem Index;
    ModuleEngine Engine;
};

} // namespace

// The first check also proves that no earlier test left an instance behind. The nested blocks fix
// when each object dies, so the pointer can be checked after each step.
TEST_CASE("The common game set-up is current while it lives", "[common]") {
    REQUIRE(ZoviraCommon::Get() == nullptr);
    {
        ZoviraCommon first;
        CHECK(ZoviraCommon::Get() == &first);
        {
            // A newer instance takes over the pointer without an error. When it dies the pointer
            // becomes null and does not go back to first.
            ZoviraCommon second;
            CHECK(ZoviraCommon::Get() == &second);
        }
        // Only the current one clears the pointer
        CHECK(ZoviraCommon::Get() == nullptr);
        // An instance that is no longer current can still be used; it has no scripts because
        // nothing was loaded.
        CHECK(first.getMicrobeScripts() == nullptr);
    }
    CHECK(ZoviraCommon::Get() == nullptr);
}

TEST_CASE("Loading the game's data and scripts leaves a data failure to the caller", "[common]") {
    ParameterFiles files;
    // The rest of the data set stays in place, so this one file is the cause of the failure.
    files.Drop("Biomes.json");
    ZoviraCommon common;

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    // Message compares the whole text, so the folder in front of the file name is part of what is
    // checked.
    CHECK_THROWS_MATCHES(
        common.loadScriptsAndConfigs(), Korvanesh::Exception,
        Message("The file '" + ParameterFiles::FOLDER + "Biomes.json' failed to load!"));
    // An empty log shows that the exception comes before the "loading main scripts" line and that
    // the failure is not logged on the way.
    CHECK(log.LinesSince(mark).empty());
    CHECK(common.getMicrobeScripts() == nullptr);
}

// The body runs once per section. Both sections provide good data, so the false result comes from
// the module stage.
TEST_CASE("A game module that cannot be loaded makes loading fail", "[common]") {
    auto& log = Korvanesh::Test::TestLog();
    ZoviraCommon common;
    // The sections fill in mark and cause for the shared checks below. By then a section's own
    // files or fixture are gone, so those checks use only the registry, common and the log.
    size_t mark = 0;
    std::string cause;

    SECTION("no engine") {
        ParameterFiles files;
        // The mark is taken once the set-up is done, so lines logged by the set-up do not count.
        mark = log.Mark();
        CHECK_FALSE(common.loadScriptsAndConfigs());
        cause = "ZoviraCommon: the engine has no game module loader";
    }

    SECTION("a module that does not build") {
        ModuleFixture fixture;
        // The text is not valid script, so the module is found but its build fails.
        fixture.Module("int broken( {");
        mark = log.Mark();
        CHECK_FALSE(common.loadScriptsAndConfigs());
        cause = "module failed initial loading: microbe_stage";
    }

    // The data was loaded first; the failure line is followed by the exception's own
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    CHECK(common.getMicrobeScripts() == nullptr);
    const auto lines = log.LinesSince(mark);
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a huge
    // number.
    REQUIRE(lines.size() >= 3);
    CHECK(lines.front() == "[INFO] ZoviraCommon: loading main scripts");
    CHECK(lines[lines.size() - 2] ==
          "[ERROR] ZoviraCommon: microbe_stage module failed to load, exception:");
    // Only the start of the exception's text is fixed; whatever follows the cause is left open.
    CHECK_THAT(lines.back(), StartsWith("[EXCEPTION] " + cause));
}

TEST_CASE("The game's data and module load and the module is released", "[common]") {
    ModuleFixture fixture;
    fixture.Module("int unused() { return 0; }");
    ZoviraCommon common;

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    REQUIRE(common.loadScriptsAndConfigs());
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    REQUIRE(common.getMicrobeScripts() != nullptr);
    CHECK(common.getMicrobeScripts()->GetDescription() ==
          "GameModule(microbe_stage)  owned by: ZoviraGame.");

    const auto lines = log.LinesSince(mark);
    // Only the first and last lines are compared, so the loader may log what it likes in between.
    REQUIRE(lines.size() >= 2);
    CHECK(lines.front() == "[INFO] ZoviraCommon: loading main scripts");
    CHECK(lines.back() == "[INFO] ZoviraGame: script loading succeeded");

    common.releaseScripts();
    CHECK(common.getMicrobeScripts() == nullptr);
    // Releasing twice is allowed: the second call finds no module and must leave the pointer null.
    common.releaseScripts();
    CHECK(common.getMicrobeScripts() == nullptr);
}

TEST_CASE("Each call makes a new manager of the game's five materials with their pairs",
          "[common][physics]") {
    const auto first = ZoviraCommon::createPhysicsMaterials();
    const auto second = ZoviraCommon::createPhysicsMaterials();
    REQUIRE(first);
    REQUIRE(second);

    // The numbers are as binding as the names, because bodies are given their material by ID:
    // TouchingBodies(1, 3) below means "cell" against "agentCollision".
    const std::vector<std::pair<std::string, int>> materials{{"cell", 1},
                                                             {"floatingOrganelle", 2},
                                                             {"agentCollision", 3},
                                                             {"engulfableMaterial", 4},
                                                             {"chunkDamageMaterial", 5}};
    // Both managers are checked in full, so the second call must not depend on anything the first
    // one used up.
    for (Korvanesh::PhysicsMaterialManager* manager : {first.get(), second.get()}) {
        for (const auto& [name, id] : materials) {
            CAPTURE(name);
            REQUIRE(manager->GetMaterial(name));
            CHECK(manager->GetMaterial(name) == manager->GetMaterial(id));
            CHECK(manager->GetMaterialID(name) == id);
        }
        // 6 is one past the last ID and must give null, which shows that there is no sixth
        // material under the next number.
        CHECK(manager->GetMaterial(6) == nullptr);
    }
    // Different pointers for the same name show that the two managers do not share their
    // materials.
    CHECK(first->GetMaterial("cell") != second->GetMaterial("cell"));

    // Every pair is formed on "cell", one with itself; only agents and cells decide whether
    // they collide
    Korvanesh::PhysicalMaterial& cell = *first->GetMaterial("cell");
    for (int other = 1; other <= 5; ++other) {
        CAPTURE(other);
        const Korvanesh::PhysMaterialDataPair* pair = cell.GetPairWith(other);
        REQUIRE(pair);
        CHECK(pair->Collidable);
        CHECK(pair->ContactCallback);
        // For example, 3 needs both callbacks, while 4 needs the contact callback and a null
        // AABBCallback.
        CHECK((pair->AABBCallback != nullptr) == (other == 1 || other == 3));
    }
    CHECK(cell.GetPairWith(6) == nullptr);
    // Pairs are stored on one side only: "cell" knows its pair with 2, but 2 has none with "cell".
    // The loop starts at 2 because "cell" does have a pair with itself.
    for (int material = 2; material <= 5; ++material)
        CHECK(first->GetMaterial(material)->GetPairWith(1) == nullptr);
}

TEST_CASE("The setup functions run in order and the first that fails ends the setup", "[common]") {
    ModuleFixture fixture;
    std::string module;
    bool succeeds = true;
    // This is the log of a full success; the failing sections replace or shorten it.
    std::vector<std::string> expected{"[INFO] Calling global setup script setupProcesses",
                                      "[INFO] processes set up",
                                      "[INFO] Finished calling the above setup script",
                                      "[INFO] Calling global setup script setupOrganelles",
                                      "[INFO] organelles set up",
                                      "[INFO] Finished calling the above setup script",
                                      "[INFO] Finished calling script setup"};
    const std::string organelles = "void setupOrganelles() { LOG_INFO(\"organelles set up\"); }\n";

    SECTION("both run") {
        module = "void setupProcesses() { LOG_INFO(\"processes set up\"); }\n" + organelles;
    }

    SECTION("setupProcesses raises a script exception") {
        // Indexing an empty array is an error at run time, not at build time, so the module still
        // loads and the failure appears when the function is called.
        module = "void setupProcesses() { array<int> none; none[2] = 1; }\n" + organelles;
        succeeds = false;
        expected = {"[INFO] Calling global setup script setupProcesses",
                    "[ERROR] Failed to run script setup function: setupProcesses"};
    }

    SECTION("setupOrganelles is missing") {
        module = "void setupProcesses() { LOG_INFO(\"processes set up\"); }\n";
        succeeds = false;
        // Keeps the three lines of setupProcesses and the "Calling" line of setupOrganelles; the
        // error then takes the fifth place.
        expected.resize(4);
        expected.push_back("[ERROR] Failed to run script setup function: setupOrganelles");
    }

    fixture.Module(module);
    ZoviraCommon common;
    // Loading must succeed in the failing sections too: a missing setup function is noticed only
    // when it is called.
    REQUIRE(common.loadScriptsAndConfigs());

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    CHECK(common.runSetupScripts() == succeeds);

    // The executor's own lines about a failure come between ours
    std::vector<std::string> ours;
    for (const std::string& line : log.LinesSince(mark)) {
        // Lines that do not occur in expected are dropped, so the comparison covers the order and
        // number of the expected ones.
        if (std::find(expected.begin(), expected.end(), line) != expected.end())
            ours.push_back(line);
    }
    CHECK(ours == expected);
}

TEST_CASE("Setup functions fail without a loaded module", "[common]") {
    ZoviraCommon common;
    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    CHECK_FALSE(common.runSetupScripts());
    // The whole log is compared here, so it also shows that setupOrganelles is not tried after the
    // first failure.
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Calling global setup script setupProcesses",
                                   "[ERROR] Failed to run script setup function: setupProcesses"});
}

namespace {

//! A module whose collision functions log their calls as "<function> <first> <second>", with
//! " world" when they got a world; hitAgent keeps agents apart when told
std::string collisionModule(const std::vector<std::string>& leftOut, bool agentsCollide = true) {
    // The second string is the value the script function returns; an empty one marks a void
    // function.
    const std::vector<std::pair<std::string, std::string>> functions{
        {"hitAgent", agentsCollide ? "true" : "false"},
        {"beingEngulfed", "true"},
        {"cellHitAgent", ""},
        {"cellHitDamageChunk", ""},
        {"cellHitEngulfable", ""},
        {"cellHitFloatingOrganelle", ""},
        {"cellOnCellActualContact", ""}};

    std::string source;
    for (const auto& [name, result] : functions) {
        // A function left out is missing from the source altogether, so the module still builds
        // and the gap shows only when a collision asks for it.
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end())
            continue;
        // With entities 4 and 7, hitAgent becomes a bool function that logs "hitAgent 4 7 world".
        source += (result.empty() ? "void " : "bool ") + name +
                  "(GameWorld@ world, ObjectID first, ObjectID second) {\n"
                  "    LOG_INFO(\"" +
                  name +
                  " \" + first + \" \" + second + "
                  "(world is null ? \"\" : \" world\"));\n";
        if (!result.empty())
            source += "    return " + result + ";\n";
        source += "}\n";
    }
    return source;
}

//! A world with the game's physics materials, in which two bodies touch on every tick
class TouchingBodies {
public:
    TouchingBodies(int firstMaterial, int secondMaterial)
        : World(1, ZoviraCommon::createPhysicsMaterials(), -1) {
        // Init comes before the physical world is fetched, as the bodies are created in it.
        REQUIRE(World.Init(Korvanesh::WorldNetworkSettings{}, nullptr));
        Korvanesh::PhysicalWorld& physics = *World.GetPhysicalWorld();
        for (const int material : {firstMaterial, secondMaterial}) {
            Bodies.push_back(
                physics.CreateBodyFromCollision(physics.CreateSphere(1), 1, nullptr, material));
            // Each body gets an entity of its own; these IDs are what the script functions log and
            // what Called looks for.
            Bodies.back()->SetOwningEntity(World.CreateEntity());
        }
    }

    // The bodies are taken out of the physical world before the game world is released. The
    // pointers in Bodies are dropped after that, but before World itself is destroyed.
    ~TouchingBodies() {
        for (const auto& body : Bodies)
            World.GetPhysicalWorld()->DestroyBody(body.get());
        World.Release();
    }

    //! Puts the bodies into each other again and runs a world tick; the lines logged meanwhile
    std::vector<std::string> Touch() {
        // Both bodies go back to the origin on every call, because a collision may have pushed
        // them apart in the tick before.
        for (const auto& body : Bodies)
            body->SetPosition(Korvanesh::Float3(0, 0, 0), Korvanesh::Float4::IdentityQuaternion());
        auto& log = Korvanesh::Test::TestLog();
        const size_t mark = log.Mark();
        // The number is raised first, so ticks run 1, 2, 3 and none is repeated.
        World.Tick(++Tick);
        return log.LinesSince(mark);
    }

    //! The line of a recorded call with the two entities, in either order
    bool Called(const std::vector<std::string>& lines, const std::string& function) const {
        // Physics may report the two bodies either way round, so for entities 4 and 7 both "4 7
        // world" and "7 4 world" count. A call that got a null world lacks the ending and does not
        // match.
        const std::string first = std::to_string(Bodies[0]->GetOwningEntity());
        const std::string second = std::to_string(Bodies[1]->GetOwningEntity());
        return std::find(lines.begin(), lines.end(),
                         "[INFO] " + function + " " + first + " " + second + " world") !=
                   lines.end() ||
               std::find(lines.begin(), lines.end(),
                         "[INFO] " + function + " " + second + " " + first + " world") !=
                   lines.end();
    }

    Korvanesh::GameWorld World;
    std::vector<boost::intrusive_ptr<Korvanesh::PhysicsBody>> Bodies;
    int Tick = 0;
};

size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

TEST_CASE("Touching bodies hand their world and entities to the module's collision functions",
          "[common][physics]") {
    // the second material, what decides whether the bodies collide, what is told of contact
    const auto [material, overlap, contact] = GENERATE(
        table<int, std::string, std::string>({{2, "", "cellHitFloatingOrganelle"},
                                              {3, "hitAgent", "cellHitAgent"},
                                              {4, "", "cellHitEngulfable"},
                                              {5, "", "cellHitDamageChunk"},
                                              {1, "beingEngulfed", "cellOnCellActualContact"}}));
    CAPTURE(material);

    ModuleFixture fixture;
    fixture.Module(collisionModule({}));
    ZoviraCommon common;
    REQUIRE(common.loadScriptsAndConfigs());

    TouchingBodies bodies(1, material);
    // The second tick shows that contacts are still reported after the first one has been handled.
    for (int tick = 0; tick < 2; ++tick) {
        const auto lines = bodies.Touch();
        CHECK(bodies.Called(lines, contact));
        if (!overlap.empty())
            CHECK(bodies.Called(lines, overlap));
        for (const std::string& line : lines)
            CHECK_THAT(line, !StartsWith("[ERROR]"));
    }
}

TEST_CASE("Agents that the module keeps apart have no contact", "[common][physics]") {
    ModuleFixture fixture;
    fixture.Module(collisionModule({}, false));
    ZoviraCommon common;
    REQUIRE(common.loadScriptsAndConfigs());

    TouchingBodies bodies(1, 3);
    const auto lines = bodies.Touch();
    // Without this check, a missing contact could also mean that the bodies never met.
    CHECK(bodies.Called(lines, "hitAgent"));
    CHECK_FALSE(bodies.Called(lines, "cellHitAgent"));
}

TEST_CASE("A collision function that cannot run is logged on every contact", "[common][physics]") {
    // the function left out, the second material, the function that must still run
    const auto [missing, material, stillRuns] = GENERATE(
        table<std::string, int, std::string>({{"cellHitAgent", 3, "hitAgent"},
                                              // The bodies collide all the same
                                              {"hitAgent", 3, "cellHitAgent"},
                                              {"cellOnCellActualContact", 1, "beingEngulfed"}}));
    CAPTURE(missing);

    ModuleFixture fixture;
    fixture.Module(collisionModule({missing}));
    ZoviraCommon common;
    REQUIRE(common.loadScriptsAndConfigs());

    TouchingBodies bodies(1, material);
    // Two ticks show that a failure is logged again and is not silenced after the first time.
    for (int tick = 0; tick < 2; ++tick) {
        const auto lines = bodies.Touch();
        CHECK(bodies.Called(lines, stillRuns));
        // The count is a minimum, since one tick may call the function more than once.
        CHECK(countLines(lines, "[ERROR] Failed to run script side " + missing) >= 1);
        // Each failure is one of the function's own
        size_t failures = 0;
        for (const std::string& line : lines) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test.
            if (line.rfind("[ERROR] Failed to run script side ", 0) == 0)
                ++failures;
        }
        CHECK(failures == countLines(lines, "[ERROR] Failed to run script side " + missing));
    }
}

TEST_CASE("Collisions without a loaded module are logged and the bodies collide",
          "[common][physics]") {
    // There is no module here, and of the fixture's services only the ID factory is created.
    Korvanesh::IDFactory ids;
    ZoviraCommon common;
    TouchingBodies bodies(1, 3);
    const auto lines = bodies.Touch();
    CHECK(countLines(lines, "[ERROR] Failed to run script side hitAgent") >= 1);
    // cellHitAgent is reached only through a contact, so its failure shows that the bodies
    // collided although hitAgent could not run.
    CHECK(countLines(lines, "[ERROR] Failed to run script side cellHitAgent") >= 1);
}
