// The game systems as the game's scripts see them, and the failures of the registration steps
// of the simulation data, systems, player data and hex functions
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/simulation_parameters.h"
#include "microbe_stage/spawn_system.h"
#include "scripting/script_initializer.h"

#include "Support/GameFixture.h"
#include "Support/GameScripts.h"
#include "Support/GameWorlds.h"
#include "Support/ParameterFiles.h"
#include "Support/TestLog.h"

#include "Script/ScriptModule.h"
#include "ScriptBindings/EngineScriptBinders.h"
#include "Utility/Random.h"

#include <angelscript.h>

#include <catch2/catch.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Float4;
using Korvanesh::Test::TestLog;

namespace {

//! The references the script engine counts on the function
int References(AngelScript::asIScriptFunction* function) {
    // AddRef comes first, so the count can't reach zero and destroy the function in between.
    // Release then returns the count left after its own decrement, which is the one from before
    // the pair: 2 becomes 3, then 2 is returned.
    function->AddRef();
    return function->Release();
}

//! How many lines logged since the mark are exactly the line
size_t Count(size_t mark, const std::string& line) {
    // Whole lines are compared, level prefix included, so a line that merely contains the text
    // isn't counted.
    const std::vector<std::string> lines = TestLog().LinesSince(mark);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// Made notes what it was given before returning 42, so a test can check both arguments and the
// result. Throws raises its exception before the return, so its 7 must never reach a caller.
const std::string FACTORIES = R"(
    ObjectID Made(CellStageWorld@ world, Float3 pos) {
        Note(pos.X + ' ' + pos.Y + ' ' + pos.Z + ' ' + (world is null ? 'null' : 'world'));
        return 42;
    }
    ObjectID Throws(CellStageWorld@ world, Float3 pos) {
        Throw(1, 'no spawning here');
        return 7;
    }
)";

//! The script interface and a world, which goes first
struct SystemScripts : GameScripts {
    SpawnSystem& Spawns() { return Worlds.CellStage.GetSpawnSystem(); }

    // The pointer is borrowed: GetFunctionByName adds no reference, so the counts the tests
    // compare aren't shifted by it, and it is good only while the module lives. A name that is
    // missing or overloaded gives null, which ends the test here.
    AngelScript::asIScriptFunction* Function(const std::shared_ptr<Korvanesh::ScriptModule>& module,
                                             const char* name) {
        REQUIRE(module->GetModule());
        AngelScript::asIScriptFunction* function = module->GetModule()->GetFunctionByName(name);
        REQUIRE(function);
        return function;
    }

    // Members are destroyed before the base class, so a spawn system that still holds script
    // factories releases them while the script engine exists. Moving the world into a base listed
    // after GameScripts would keep that order, listing it before would not.
    GameWorldsFixture Worlds;
};

} // namespace

TEST_CASE("A spawn type without a factory raises a script exception and adds nothing",
          "[scripting][spawn]") {
    SystemScripts scripts;
    // The failed call must leave by the exception, or 'added' would be noted. The valid call after
    // it gets id 0, which shows that the refused one used up no id.
    CHECK(scripts.Run(FACTORIES + R"(
        void Run(SpawnSystem@ spawns) {
            try { spawns.addSpawnType(null, 1, 2); Note('added'); } catch { NoteException(); }
            // Ids count from 0 and are never reused
            Note('' + spawns.addSpawnType(@Made, 1, 2));
        })",
                      &scripts.Spawns()) ==
          std::vector<std::string>{"Caught (unknown type) application exception: no func given "
                                   "for ScriptSpawnerWrapper",
                                   "0"});

    // The script's exception text above is this same message with the exception's type put before
    // it.
    CHECK_THROWS_WITH(ScriptSpawnerWrapper(nullptr), "no func given for ScriptSpawnerWrapper");
}

TEST_CASE("A spawn type holds its script factory until it is removed", "[scripting][spawn]") {
    SystemScripts scripts;
    auto module = scripts.Module(FACTORIES + R"(
        SpawnerTypeId Add(SpawnSystem@ spawns) { return spawns.addSpawnType(@Made, 0.5, 20); }
        void Remove(SpawnSystem@ spawns, SpawnerTypeId id) { spawns.removeSpawnType(id); }
    )");
    AngelScript::asIScriptFunction* made = scripts.Function(module, "Made");
    // The module holds references of its own, so the checks below compare with this count instead
    // of a fixed number.
    const int before = References(made);

    Korvanesh::ScriptRunningSetup add("Add");
    const auto added = scripts.Executor.RunScript<SpawnerTypeId>(module, add, &scripts.Spawns());
    REQUIRE(added.Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
    // One more than before means that the handle passed in the call was released when the script
    // ended and that the stored type keeps exactly one.
    CHECK(References(made) == before + 1);

    Korvanesh::ScriptRunningSetup remove("Remove");
    // An id without a type changes nothing
    REQUIRE(scripts.Executor.RunScript<void>(module, remove, &scripts.Spawns(), added.Value + 1)
                .Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
    CHECK(References(made) == before + 1);
    REQUIRE(
        scripts.Executor.RunScript<void>(module, remove, &scripts.Spawns(), added.Value).Status ==
        Korvanesh::SCRIPT_CALL_STATUS::Success);
    // A reference leaked by the removal would leave before + 1 here, and one released twice would
    // give a lower count.
    CHECK(References(made) == before);

    // This runs after the removal above, so the count starts from the same baseline. The type is
    // added anew and then dropped without naming its id.
    SECTION("the spawn system forgetting its types lets it go too") {
        REQUIRE(scripts.Executor.RunScript<SpawnerTypeId>(module, add, &scripts.Spawns()).Status ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
        CHECK(References(made) == before + 1);
        scripts.Spawns().Clear();
        CHECK(References(made) == before);
    }
}

TEST_CASE("A script's spawn type runs on the spawn system's cycles", "[scripting][spawn]") {
    GameFixture game;
    // A fixed seed makes the numbers drawn from the main generator repeat from run to run, so the
    // result doesn't change by chance.
    Korvanesh::Random numbers(4711);
    numbers.SetAsMain();
    // The executor hands out a weak pointer; the locked one keeps the module, and with it the
    // script's global counter, alive across the separate calls of Add and Calls.
    auto module = game.Executor.CreateNewModule("Spawns", "spawns.as", 1).lock();
    module->AddScriptSegment("spawns.as", 1, R"(
        int calls = 0;
        ObjectID Spawn(CellStageWorld@ world, Float3 pos) {
            if (world !is null && pos.Y == 0)
                ++calls;
            return 0;
        }
        SpawnerTypeId Add(CellStageWorld@ world) {
            return world.GetSpawnSystem().addSpawnType(@Spawn, 1, 10);
        }
        int Calls() { return calls; }
    )");
    Korvanesh::ScriptRunningSetup add("Add");
    REQUIRE(
        game.Executor
            .RunScript<SpawnerTypeId>(module, add, static_cast<CellStageWorld*>(game.World.get()))
            .Status == Korvanesh::SCRIPT_CALL_STATUS::Success);

    // The player jumps far each tick, so the whole disc is new ground in every cycle
    for (int tick = 1; tick <= 4; ++tick) {
        // The position is set before Step so that the systems see the new place in the same tick.
        // The x values are 1000, 2000, 3000 and 4000, and y stays 0, which the script's factory
        // checks.
        game.World->GetComponent_Position(game.Player)._Position =
            Float3(1000.0f * static_cast<float>(tick), 0.0f, 0.0f);
        game.World->Step();
    }
    Korvanesh::ScriptRunningSetup calls("Calls");
    const auto called = game.Executor.RunScript<int32_t>(module, calls);
    REQUIRE(called.Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
    // A call counts only if it came with a world and at height 0. The exact number is left open,
    // as the test is about the factory being reached at all.
    CHECK(called.Value > 0);
}

TEST_CASE("A wrapped factory runs with the world and the position", "[scripting][spawn]") {
    SystemScripts scripts;
    auto module = scripts.Module(FACTORIES);
    AngelScript::asIScriptFunction* made = scripts.Function(module, "Made");
    AngelScript::asIScriptFunction* throws = scripts.Function(module, "Throws");
    const int madeBefore = References(made);
    const int throwsBefore = References(throws);

    {
        // Each wrapper takes over one reference
        made->AddRef();
        // The wrapper releases its reference when it is destroyed. Without the AddRef before it,
        // that release would take one the module relies on, and the count after the block would be
        // one below madeBefore.
        const auto wrapper = std::make_shared<ScriptSpawnerWrapper>(made);
        CHECK((*wrapper)(scripts.Worlds.CellStage, Float3(1.5f, 0.f, -2.f)) == 42);
        CHECK(Korvanesh::Test::ScriptFixture::Notes == std::vector<std::string>{"1.5 0 -2 world"});

        throws->AddRef();
        const auto failing = std::make_shared<ScriptSpawnerWrapper>(throws);
        const size_t mark = TestLog().Mark();
        // The script's exception is not passed on to the caller: the wrapper logs an error and
        // gives the null object. The second call shows that a failed factory is still run, and
        // reported, the next time.
        CHECK((*failing)(scripts.Worlds.CellStage, Float3(0.f)) == Korvanesh::NULL_OBJECT);
        CHECK((*failing)(scripts.Worlds.CellStage, Float3(0.f)) == Korvanesh::NULL_OBJECT);
        CHECK(Count(mark, "[ERROR] Failed to run Wrapped SpawnSystem function") == 2);
    }
    // The shared pointers were the sole owners, so both wrappers ended with the block and have
    // given back what they took over.
    CHECK(References(made) == madeBefore);
    CHECK(References(throws) == throwsBefore);
}

TEST_CASE("Scripts take from and add to compound clouds", "[scripting][clouds]") {
    SystemScripts scripts;
    CompoundCloudSystem& clouds = scripts.Worlds.CellStage.GetCompoundCloudSystem();
    clouds.registerCloudTypes(scripts.Worlds.CellStage,
                              {Compound(1, "glucose", true, true, false, Float4(1.f))});
    CompoundCloudComponent* centre = nullptr;
    for (const auto& [id, cloud] : clouds.getClouds()) {
        if (cloud->getPosition() == Float3(0.f))
            centre = cloud;
    }
    REQUIRE(centre);

    // The cell (x, z) of the centre cloud lies at (-100 + 2x, 0, -100 + 2z)
    struct Row {
        // Used for both x and z, so the rows lie on the cloud's diagonal and don't touch each
        // other's cells.
        size_t Cell;
        float Amount;
        // The share of the cell's amount that is asked for, from 0 to 1.
        float Rate;
        // Whole units only: the fraction is cut off.
        int Taken;
        float Left;
    };
    // Half of 10 takes 5 and leaves 5. Of 1.5, a share of 0.9 is 1.35, so 1 is taken, and the
    // remaining 0.5, less than a whole unit, is cleared to 0. A share of 0.5 is 0.75, so nothing
    // is taken and the cell keeps its 1.5.
    const std::vector<Row> rows{
        {10, 10.f, 0.5f, 5, 5.f}, {20, 1.5f, 0.9f, 1, 0.f}, {30, 1.5f, 0.5f, 0, 1.5f}};
    std::string body;
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        // The density is addressed by the compound's slot in the cloud, here 0, while the scripts
        // name the compound by its id, 1.
        centre->density(0).at(row.Cell, row.Cell) = row.Amount;
        // Cell 10 gives -100 + 20 = -80. The cast to int is needed, as in size_t arithmetic the
        // negative result would wrap to a huge number.
        const std::string at = "Float3(" + std::to_string(-100 + 2 * static_cast<int>(row.Cell)) +
                               ", 0, " + std::to_string(-100 + 2 * static_cast<int>(row.Cell)) +
                               ")";
        const std::string rate = std::to_string(row.Rate);
        // The amount available is asked first because taking changes the cell; both must give the
        // same number. The braces let each row's block declare the same variable names again.
        body += "{ int available = clouds.amountAvailable(1, " + at + ", " + rate + ");\n" +
                "  int taken = clouds.takeCompound(1, " + at + ", " + rate + ");\n" +
                "  Note(available + ' ' + taken); }\n";
        expected.push_back(std::to_string(row.Taken) + " " + std::to_string(row.Taken));
    }
    // Where no cloud of the compound lies
    body += R"(
        Note(clouds.takeCompound(1, Float3(1000, 0, 0), 1) + ' ' +
             clouds.amountAvailable(1, Float3(1000, 0, 0), 1) + ' ' +
             clouds.addCloud(1, 5, Float3(1000, 0, 0)) + ' ' +
             clouds.takeCompound(2, Float3(0, 0, 0), 1) + ' ' +
             clouds.addCloud(2, 5, Float3(0, 0, 0)));
        Note('' + clouds.addCloud(1, 2.5, Float3(-60, 0, -80)));
    )";
    // The first three calls miss every cloud, the last two name a compound that was never
    // registered. Both cases give 0 or false and raise no exception.
    expected.push_back("0 0 false 0 false");
    expected.push_back("true");

    CHECK(scripts.Run("void Run(CompoundCloudSystem@ clouds) {\n" + body + "}", &clouds) ==
          expected);
    for (const Row& row : rows) {
        CAPTURE(row.Cell);
        CHECK(centre->density(0).at(row.Cell, row.Cell) == row.Left);
    }
    // The point (-60, 0, -80) is cell x = 40 / 2 = 20, z = 20 / 2 = 10. The two differ so that
    // swapped axes would be noticed.
    CHECK(centre->density(0).at(20, 10) == 2.5f);
}

TEST_CASE("Scripts read the process biome's dissolved compounds", "[scripting][processes]") {
    ParameterFiles files;
    SimulationParameters::init();
    GameScripts scripts;
    ProcessSystem processes;

    // Glucose is a known compound that this biome lacks, so its amount reads as 0. A look-up that
    // inserted missing entries would give the same text, which is why the biome's size is checked
    // afterwards.
    CHECK(scripts.Run(R"(
        void Run(ProcessSystem@ processes) {
            CompoundId oxygen = SimulationParameters::compoundRegistry().getTypeId('oxygen');
            CompoundId glucose = SimulationParameters::compoundRegistry().getTypeId('glucose');
            processes.setProcessBiome(0);
            Note(processes.getDissolved(oxygen) + ' ' + processes.getDissolved(glucose));
        })",
                      &processes) == std::vector<std::string>{"0.25 0"});
    CHECK(processes.getProcessBiome() == 0);
    // The look-up added nothing to the biome
    CHECK(SimulationParameters::biomeRegistry.getTypeData(0).compounds.size() == 1);
}

TEST_CASE("Without a window the target point is the origin", "[scripting][control]") {
    SystemScripts scripts;
    // The world is passed as its base type because the script function takes a GameWorld handle.
    CHECK(scripts.Run(R"(
        void Run(GameWorld@ world) {
            Float3 target = PlayerMicrobeControlSystem::getTargetPoint(world);
            Note(target.X + ' ' + target.Y + ' ' + target.Z);
        })",
                      static_cast<Korvanesh::GameWorld*>(&scripts.Worlds.CellStage)) ==
          std::vector<std::string>{"0 0 0"});
}

namespace {

// The expected errors are built from these paths and a piece of the failing call's text, so a
// moved file or a reworded registration has to be followed here.
const char* const PLAYER_DATA_SOURCE = "src/scripting/player_data_bindings.cpp";
const char* const HEX_SOURCE = "src/scripting/hex_bindings.cpp";
const char* const DATA_SOURCE = "src/scripting/data_bindings.cpp";
const char* const SYSTEM_SOURCE = "src/scripting/system_bindings.cpp";

} // namespace

TEST_CASE("A failed registration of a step names its line and ends the step",
          "[scripting][bindings]") {
    struct Step {
        bool (*Function)(AngelScript::asIScriptEngine*);
        const char* Source;
        // Text from the step's first registration, which is the one that fails when everything is
        // already registered.
        const char* FirstFailing;
    };
    const Step step =
        GENERATE(Step{bindLockedMap, PLAYER_DATA_SOURCE, "lockedMap(engine, \"LockedMap\""},
                 Step{bindPlayerData, PLAYER_DATA_SOURCE, "playerData(engine, \"PlayerData\""},
                 Step{bindHexFunctions, HEX_SOURCE, "\"double getHexSize()\""},
                 Step{bindSimulationParameters, DATA_SOURCE, "RegisterObjectType(parameters"});
    CAPTURE(step.FirstFailing);

    // Called again on an engine that has the whole interface
    GameScripts scripts;
    // Taken after the fixture is set up, so only what the repeated call logs is compared.
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(step.Function(scripts.Executor.GetASEngine()));
    // The list holds exactly one error: a step that went on after its first failure would log
    // more.
    CHECK(ErrorsSince(mark) ==
          std::vector<std::string>{BindingFailedAt(step.Source, step.FirstFailing)});
}

TEST_CASE("The game systems' registration fails at the first type already there",
          "[scripting][bindings]") {
    // What the systems need, and a type of the same name as the first system
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    AngelScript::asIScriptEngine* engine = executor.GetASEngine();
    REQUIRE(engine->RegisterTypedef("CompoundId", "uint16") >= 0);
    REQUIRE(engine->RegisterTypedef("SpawnerTypeId", "uint32") >= 0);
    // Without reference counting, the type needs no AddRef and Release behaviours to be
    // registered.
    REQUIRE(engine->RegisterObjectType("CellStageWorld", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);
    // This takes the name, so the registration of the same type in bindGameSystems must fail.
    REQUIRE(engine->RegisterObjectType("SpawnSystem", 0,
                                       AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT) >= 0);

    const AngelScript::asUINT signatures = engine->GetFuncdefCount();
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(bindGameSystems(engine));
    CHECK(ErrorsSince(mark) == std::vector<std::string>{BindingFailedAt(
                                   SYSTEM_SOURCE, "spawn(engine, \"SpawnSystem\"")});
    // One function signature is registered before the type that fails, and it stays: the failed
    // step isn't rolled back. A higher count would mean that the step went on after the failure.
    CHECK(engine->GetFuncdefCount() == signatures + 1);
}
