/*
 * Checks the species and agent components: their starting values, what their setters keep, how
 * unnamed species get names, and who owns the script objects a species points to. Name numbering
 * is shared by all worlds in a process, so its test starts the test program again and reads the
 * names from the child's output. The ownership test counts references before a species takes the
 * objects, while it holds them and after it is gone.
 */
#include "microbe_stage/agent_components.h"
#include "microbe_stage/lineage_component.h"

#include "ScriptBindings/EngineScriptBinders.h"
#include "Support/ChildProcess.h"
#include "Support/GameWorlds.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>

#include <catch2/catch.hpp>

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Contains;

namespace {

// Serves both as the test's name and as the child's command-line argument, so the two cannot drift
// apart.
const char* const NEW_PROCESS_SPECIES = "Unnamed species in a new process";

} // namespace

// Run by the next test in a process of its own, where no species was made before
TEST_CASE(NEW_PROCESS_SPECIES, "[.]") {
    GameWorldsFixture fixture;
    std::string names;
    // Each name is followed by a space, which is why the expected output has one before the line
    // break.
    const auto add = [&names](const SpeciesComponent& species) { names += species.name + " "; };

    // The order of creation decides the numbers: the two worlds share one counter, giving noname0
    // and noname1, "Named" uses up no number, and the last species gets noname2.
    add(fixture.CellStage.Create_SpeciesComponent(fixture.CellStage.CreateEntity(), ""));
    add(fixture.Editor.Create_SpeciesComponent(fixture.Editor.CreateEntity(), ""));
    add(fixture.Editor.Create_SpeciesComponent(fixture.Editor.CreateEntity(), "Named"));
    add(fixture.CellStage.Create_SpeciesComponent(fixture.CellStage.CreateEntity(), ""));
    std::printf("species: %s\n", names.c_str());
}

TEST_CASE("Unnamed species are numbered from noname0 across every world", "[species]") {
    const auto child = Korvanesh::Test::RunInChildProcess([] {
        // Replaces the child with a fresh run of this same executable, so numbering starts over
        // whatever earlier tests created. Naming the test selects it even though its "[.]" tag
        // hides it from normal runs.
        execl("/proc/self/exe", "ZoviraUnitTests", NEW_PROCESS_SPECIES, nullptr);
        // Reached only if execl fails, since it does not return on success. Leaving with 127 fails
        // the exit code check, and _Exit skips the exit handlers of the test program.
        std::_Exit(127);
    });
    INFO(child.Output);
    CHECK(child.ExitCode == 0);
    CHECK_THAT(child.Output, Contains("species: noname0 noname1 Named noname2 \n"));
}

TEST_CASE("Species and agent components start from their defaults", "[species][agents]") {
    const SpeciesComponent species("Species");
    CHECK(species.Type == SpeciesComponent::TYPE);
    CHECK(static_cast<int>(SpeciesComponent::TYPE) == 10005);
    CHECK(species.Marked);
    // Both script pointers start as null: a species owns no script objects until some are
    // assigned.
    CHECK(species.organelles == nullptr);
    CHECK(species.avgCompoundAmounts == nullptr);
    CHECK(species.colour == Korvanesh::Float4(1.f, 0.f, 1.f, 1.f));
    CHECK_FALSE(species.isBacteria);
    CHECK(species.speciesMembraneType == MEMBRANE);
    CHECK(species.name == "Species");
    CHECK(species.genus.empty());
    CHECK(species.epithet.empty());
    CHECK(species.stringCode.empty());
    for (const double value :
         {species.aggression, species.fear, species.activity, species.focus, species.opportunism})
        CHECK(value == 0.0);
    CHECK(species.population == 50);
    CHECK(species.generation == 0);

    const AgentProperties agent;
    CHECK(static_cast<int>(agent.Type) == 10010);
    CHECK(agent.Marked);
    CHECK(agent.getSpeciesName().empty());
    CHECK(agent.getAgentType().empty());
    CHECK(agent.getParentEntity() == Korvanesh::NULL_OBJECT);

    const EngulfableComponent engulfable;
    CHECK(static_cast<int>(engulfable.Type) == 10012);
    CHECK(engulfable.getSize() == 0.f);

    const DamageOnTouchComponent damage;
    CHECK(static_cast<int>(damage.Type) == 10014);
    CHECK(damage.getDamage() == 0.0);
    CHECK_FALSE(damage.getDeletes());
}

TEST_CASE("Agent components keep what scripts set", "[agents]") {
    AgentProperties agent;
    agent.setSpeciesName("Toxic");
    agent.setAgentType("oxytoxy");
    agent.setParentEntity(-17);
    CHECK(agent.getSpeciesName() == "Toxic");
    CHECK(agent.getAgentType() == "oxytoxy");
    CHECK(agent.getParentEntity() == -17);

    EngulfableComponent engulfable;
    engulfable.setSize(2.5f);
    CHECK(engulfable.getSize() == 2.5f);

    DamageOnTouchComponent damage;
    damage.setDamage(0.1);
    // Held as a float
    CHECK(damage.getDamage() == static_cast<double>(0.1f));
    // Rounding 0.1 to a float and widening it again gives about 0.1000000015, so the value set is
    // not quite the one read back.
    CHECK(damage.getDamage() != 0.1);
    damage.setDeletes(true);
    CHECK(damage.getDeletes());
}

TEST_CASE("A species releases its script objects once when it goes", "[species]") {
    // Declared before the worlds so that it is destroyed after them: a species that still holds
    // script objects releases them while their engine exists.
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    AngelScript::asIScriptEngine* engine = executor.GetASEngine();
    GameWorldsFixture fixture;
    TestCellStageWorld& world = fixture.CellStage;

    AngelScript::CScriptArray* organelles =
        AngelScript::CScriptArray::Create(engine->GetTypeInfoByDecl("array<int>"));
    AngelScript::CScriptDictionary* amounts = AngelScript::CScriptDictionary::Create(engine);
    REQUIRE(organelles);
    REQUIRE(amounts);

    // The script engine's garbage collector holds references of its own
    const int organelleReferences = organelles->GetRefCount();
    const int amountReferences = amounts->GetRefCount();

    const ObjectID id = world.CreateEntity();
    SpeciesComponent& species = world.Create_SpeciesComponent(id, "");
    // The species takes over one reference of each
    organelles->AddRef();
    // Assigning the raw pointer adds no reference, hence the AddRef before it. Without that, the
    // species would give up the reference this test still needs for the checks below.
    species.organelles = organelles;
    amounts->AddRef();
    species.avgCompoundAmounts = amounts;
    CHECK(organelles->GetRefCount() == organelleReferences + 1);
    CHECK(amounts->GetRefCount() == amountReferences + 1);

    // Catch runs the whole body again for each section, so each way of removal starts with new
    // objects and a new species.
    SECTION("removed") {
        REQUIRE(world.RemoveComponent_SpeciesComponent(id));
    }
    SECTION("cleared with the world") {
        // Marking is followed by a step before the count is read; the species has to be gone by
        // the end of that step.
        world.MarkForClear();
        world.Step();
        REQUIRE(world.GetComponentCount_SpeciesComponent() == 0);
    }
    // Equality catches both mistakes: a higher count would mean the species kept its reference, a
    // lower one that it released twice.
    CHECK(organelles->GetRefCount() == organelleReferences);
    CHECK(amounts->GetRefCount() == amountReferences);
    // The test's own references from Create go last, which keeps both objects alive while their
    // counts are read.
    organelles->Release();
    amounts->Release();
}
