/*
 * Runs small scripts against the cell stage's components and checks both what the scripts note
 * down and what the C++ components hold afterwards. Most cases create a component from a script,
 * call its bound methods, compare the noted lines with an expected list and then read the same
 * component natively. This catches a binding that looks right from the script but reaches the
 * wrong field or loses precision. Components stay in the world between runs, so a later script can
 * pick up what an earlier one or the C++ side left.
 */
#include "scripting/script_initializer.h"

#include "generated/cell_stage_world.h"

#include "Support/GameScripts.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>

#include <catch2/catch.hpp>

#include <string>
#include <unordered_set>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::ObjectID;

namespace {

//! The fixture with one entity in the cell-stage world, whose id scripts have as "id"
struct ComponentScripts {
    // Puts the declaration of id in front of the body, so the body must not declare that name
    // again. Classes go into declarations, outside the body. The result is the list of noted
    // lines, empty when the script notes nothing.
    std::vector<std::string> Run(const std::string& body, const std::string& declarations = "") {
        return Fixture.Run("ObjectID id = " + std::to_string(Entity) + "; " + body, declarations);
    }

    TestCellStageWorld& World() { return Fixture.Worlds.CellStage; }

    // Must stay declared before Entity, whose initializer creates its entity in this fixture's
    // world; members are initialized in the order of declaration.
    GameScriptsFixture Fixture;
    const ObjectID Entity = Fixture.Worlds.CellStage.CreateEntity();
};

// Turns one entry of the component list into a script statement as a string literal. Neighbouring
// literals join, so the whole list becomes a single script.
#define ZOVIRA_TEST_READ_TYPE(World, Class, ...) "Note('' + " #Class "::TYPE); "
// Turns the same entry into its number as text plus a comma, ready for a braced list. As both
// macros walk one list, the noted lines and the expected ones have the same order.
#define ZOVIRA_TEST_TYPE_NUMBER(World, Class, Number, ...) #Number,

} // namespace

TEST_CASE("Scripts read the game component types' numbers and the membrane types",
          "[scripting][components]") {
    GameScriptsFixture fixture;
    std::vector<std::string> expected{
        ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_TEST_TYPE_NUMBER, CellStageWorld)};
    // The qualified DOUBLEMEMBRANE gives the first 3; the unqualified names then give 0 to 3 in
    // order, which shows that scripts can use both forms.
    expected.push_back("3 0 1 2 3");
    CHECK(fixture.Run(ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(
              ZOVIRA_TEST_READ_TYPE, CellStageWorld) "Note('' + MEMBRANE_TYPE::DOUBLEMEMBRANE + ' "
                                                     "' + MEMBRANE + ' ' + WALL + "
                                                     "' ' + CHITIN + ' ' + DOUBLEMEMBRANE);") ==
          expected);
    // These two numbers are written out by hand, so renumbering them shows up here even if the
    // component list changed along with them.
    CHECK(fixture.Run("Note('' + ProcessorComponent::TYPE + ' ' + MembraneComponent::TYPE);") ==
          std::vector<std::string>{"10003 10001"});
}

TEST_CASE("Processor and compound bag scripts", "[scripting][components]") {
    ComponentScripts scripts;
    const ObjectID other = scripts.World().CreateEntity();

    // The raw text begins with the semicolon that ends the declaration of other. Inside, q = p
    // without @ copies the contents, so q is p stays false, and p = p checks that copying onto
    // itself loses nothing. Taking 5 from a stock of 3 returns 3 and leaves 0. Giving 8 twice
    // stops at the storage space of 10, while setCompound ignores that limit and stores 25.
    CHECK(scripts.Run("ObjectID other = " + std::to_string(other) + R"(;
        ProcessorComponent@ p = c.Create_ProcessorComponent(id);
        Note('' + p.getCapacity(7));
        p.setCapacity(2, 1.5);
        ProcessorComponent@ q = c.Create_ProcessorComponent(other);
        q.setCapacity(9, 4);
        q = p;
        Note('' + q.getCapacity(2) + ' ' + (q is p));
        p = p;

        CompoundBagComponent@ b = c.Create_CompoundBagComponent(id);
        b.setCompound(900, 3);
        Note(b.takeCompound(900, 5) + ' ' + b.getCompoundAmount(900));
        b.storageSpace = 10;
        b.giveCompound(901, 8);
        b.giveCompound(901, 8);
        Note('' + b.getCompoundAmount(901));
        b.setCompound(901, 25);
        Note('' + b.getCompoundAmount(901));
        Note(b.getPrice(902) + ' ' + b.getUsedLastTime(903));
        b.storageSpaceOccupied = 2.5;
    )") == std::vector<std::string>{"0", "1.5 false", "3 0", "10", "25", "0 0"});

    ProcessorComponent& processor = scripts.World().GetComponent_ProcessorComponent(scripts.Entity);
    // Asking for the capacity of 7 returned 0 and also left an entry behind; the read is not free
    // of effects.
    CHECK(processor.capacities.count(7) == 1);
    CHECK(processor.capacities.at(2) == 1.5);
    // The copy took the first's capacities in place of its own
    CHECK(scripts.World().GetComponent_ProcessorComponent(other).capacities ==
          processor.capacities);

    CompoundBagComponent& bag = scripts.World().GetComponent_CompoundBagComponent(scripts.Entity);
    // 902 and 903 were only read, through the price and the last use, yet each must have an entry
    // now.
    for (const CompoundId looked : {900, 901, 902, 903}) {
        CAPTURE(looked);
        CHECK(bag.compounds.count(looked) == 1);
    }
    CHECK(bag.storageSpace == 10.0);
    CHECK(bag.storageSpaceOccupied == 2.5);
}

TEST_CASE("Membrane scripts", "[scripting][components]") {
    ComponentScripts scripts;
    // Health 1.5 is cut to 1, and the zero colour channels come back as 0.25. The casts let the
    // script form values outside the enum, which the setter rejects with an exception. Of the
    // organelles sent, (1.5, -2) is found once and then gone. (0.1, 0.2) is not found, because the
    // stored floats differ from the doubles passed in, whereas 1.5 and -2 are exact in both.
    CHECK(scripts.Run(R"(
        MembraneComponent@ m = c.Create_MembraneComponent(id, MEMBRANE);
        m.setHealthFraction(1.5);
        m.setColour(Float4(1, 0, 0, 1));
        Float4 colour = m.getColour();
        Note(colour.X + ' ' + colour.Y + ' ' + colour.Z + ' ' + colour.W);
        try { m.setMembraneType(MEMBRANE_TYPE(7)); } catch { NoteException(); }
        try { m.setMembraneType(MEMBRANE_TYPE(-1)); } catch { NoteException(); }
        m.setMembraneType(CHITIN);
        Note('' + m.getMembraneType());
        Float3 outer = m.GetExternalOrganelle(1, 1);
        Note(outer.X + ' ' + outer.Y + ' ' + outer.Z + ' ' + m.calculateEncompassingCircleRadius());
        m.sendOrganelles(1.5, -2);
        m.sendOrganelles(0.1, 0.2);
        Note('' + m.removeSentOrganelle(3, 3) + ' ' + m.removeSentOrganelle(0.1, 0.2) + ' ' +
             m.removeSentOrganelle(1.5, -2) + ' ' + m.removeSentOrganelle(1.5, -2));
        m.clear();
    )") == std::vector<std::string>{
               "1 0.25 0.25 1",
               "Caught Korvanesh::InvalidArgument exception: MembraneComponent: unknown membrane "
               "type 7",
               "Caught Korvanesh::InvalidArgument exception: MembraneComponent: unknown membrane "
               "type -1",
               "2", "0 0 0 0", "false false true false"});

    // The reference is used again after the second script, which shows that the script changed
    // this same component and not a copy.
    MembraneComponent& membrane = scripts.World().GetComponent_MembraneComponent(scripts.Entity);
    CHECK(membrane.healthFraction == 1.f);
    // The pair that could not be matched is still there. It also shows that clear() raises the
    // flag below without emptying this list itself.
    CHECK(membrane.organellePositions == std::vector<Korvanesh::Float2>{{0.1f, 0.2f}});
    CHECK(membrane.clearNeeded);

    // The lower bound: -2 is cut to 0. An empty result means that the script noted nothing, in
    // particular no exception.
    CHECK(scripts.Run("c.GetComponent_MembraneComponent(id).setHealthFraction(-2);").empty());
    CHECK(membrane.healthFraction == 0.f);
}

TEST_CASE("Absorber, venter, engulfable and damage scripts", "[scripting][components]") {
    ComponentScripts scripts;
    // Reading the amount of compound 3 gives 0 and the list stays empty, so this getter adds no
    // entry, unlike those of the processor and the bag. Compound 4 is allowed and then disallowed,
    // which must leave only 3. Damage passes through a float: 0.1 comes back as
    // double(float(0.1)), which does not equal the double 0.1.
    CHECK(scripts.Run(R"(
        CompoundAbsorberComponent@ a = c.Create_CompoundAbsorberComponent(id);
        Note(a.absorbedCompoundAmount(3) + ' ' + a.getAbsorbedCompounds().length());
        a.disable();
        a.setGrabScale(2.5);
        a.setAbsorbtionCapacity(7);
        a.setCanAbsorbCompound(3, true);
        a.setCanAbsorbCompound(4, true);
        a.setCanAbsorbCompound(4, false);

        CompoundVenterComponent@ v = c.Create_CompoundVenterComponent(id);
        v.setVentAmount(2.5);
        v.setDoDissolve(true);
        Note(v.getVentAmount() + ' ' + v.getDoDissolve());

        EngulfableComponent@ en = c.Create_EngulfableComponent(id);
        en.setSize(4.5);
        Note('' + en.getSize());

        DamageOnTouchComponent@ d = c.Create_DamageOnTouchComponent(id);
        d.setDamage(0.1);
        d.setDeletes(true);
        Note('' + (d.getDamage() == double(float(0.1))) + ' ' + (d.getDamage() == 0.1) + ' ' +
             d.getDeletes());
    )") == std::vector<std::string>{"0 0", "2.5 true", "4.5", "true false true"});

    CompoundAbsorberComponent& absorber =
        scripts.World().GetComponent_CompoundAbsorberComponent(scripts.Entity);
    // Confirms on the C++ side that the script's read of compound 3 left no entry.
    CHECK(absorber.absorbedCompounds.empty());
    CHECK_FALSE(absorber.enabled);
    CHECK(absorber.grabScale == 2.5f);
    CHECK(absorber.absorptionCapacity == 7.0);
    CHECK(absorber.canAbsorbCompound == std::unordered_set<CompoundId>{3});
    CHECK(scripts.World().GetComponent_DamageOnTouchComponent(scripts.Entity).getDamage() ==
          static_cast<double>(0.1f));

    // Filled in from C++ so that the next script has something to read: one entry, compound 5,
    // amount 1.5.
    absorber.absorbedCompounds[5] = 1.5f;
    CHECK(scripts.Run(R"(
        CompoundAbsorberComponent@ a = c.GetComponent_CompoundAbsorberComponent(id);
        array<CompoundId>@ absorbed = a.getAbsorbedCompounds();
        Note(absorbed.length() + ' ' + absorbed[0] + ' ' + a.absorbedCompoundAmount(5));
        a.enable();
    )") == std::vector<std::string>{"1 5 1.5"});
    // The first script switched the absorber off, so this can hold only if enable() reached the
    // same component.
    CHECK(absorber.enabled);
}

TEST_CASE("Species scripts set the component's fields and script objects",
          "[scripting][components]") {
    ComponentScripts scripts;
    // The first line notes the defaults, with the four colour channels 1, 0, 1, 1 written without
    // gaps as 1011. Both script objects are then assigned twice, so the component has to let go of
    // the first array and dictionary and keep the second. The cast back to Organelle gives 5, the
    // size of the second entry in the second array.
    CHECK(scripts.Run(R"(
        SpeciesComponent@ s = c.Create_SpeciesComponent(id, 'Coccus');
        Note('' + (s.organelles is null) + ' ' + (s.avgCompoundAmounts is null) + ' ' +
             s.population + ' ' + s.generation + ' ' + s.name + ' ' + s.colour.X + s.colour.Y +
             s.colour.Z + s.colour.W + ' ' + s.speciesMembraneType);
        @s.organelles = array<SpeciesStoredOrganelleType@>();
        s.organelles.insertLast(Organelle(2));
        @s.organelles = array<SpeciesStoredOrganelleType@>();
        s.organelles.insertLast(Organelle(4));
        s.organelles.insertLast(Organelle(5));
        dictionary amounts;
        amounts.set('glucose', 3.5);
        @s.avgCompoundAmounts = amounts;
        @s.avgCompoundAmounts = dictionary();
        s.avgCompoundAmounts.set('oxygen', 1.25);
        s.colour = Float4(0.5, 0.25, 0.75, 1);
        s.isBacteria = true;
        s.speciesMembraneType = DOUBLEMEMBRANE;
        s.stringCode = 'AB';
        s.genus = 'Genus';
        s.epithet = 'epithet';
        s.aggression = 1;
        s.fear = 2;
        s.activity = 3;
        s.focus = 4;
        s.opportunism = 5;
        s.population = 6;
        s.generation = 7;
        Note('' + cast<Organelle>(s.organelles[1]).size);
    )",
                      R"(
        class Organelle : SpeciesStoredOrganelleType {
            Organelle(int size) { this.size = size; }
            int size;
        }
    )") == std::vector<std::string>{"true true 50 0 Coccus 1011 0", "5"});

    const SpeciesComponent& species = scripts.World().GetComponent_SpeciesComponent(scripts.Entity);
    // The script has finished, so its local handles are gone and the component itself must be
    // keeping the array and the dictionary alive.
    REQUIRE(species.organelles);
    // Two entries belong to the second array; the first one held a single organelle.
    CHECK(species.organelles->GetSize() == 2);
    REQUIRE(species.avgCompoundAmounts);
    // Only oxygen may be left, as glucose went into the dictionary that was replaced.
    CHECK(species.avgCompoundAmounts->GetSize() == 1);
    CHECK(species.avgCompoundAmounts->Exists("oxygen"));
    CHECK(species.colour == Korvanesh::Float4(0.5f, 0.25f, 0.75f, 1.f));
    CHECK(species.isBacteria);
    CHECK(species.speciesMembraneType == DOUBLEMEMBRANE);
    CHECK(species.name == "Coccus");
    CHECK(species.stringCode == "AB");
    CHECK(species.genus == "Genus");
    CHECK(species.epithet == "epithet");
    // Five different values in one comparison, so two traits bound to each other's field would
    // show.
    CHECK(std::vector<double>{species.aggression, species.fear, species.activity, species.focus,
                              species.opportunism} == std::vector<double>{1, 2, 3, 4, 5});
    CHECK(species.population == 6);
    CHECK(species.generation == 7);
}

TEST_CASE("Agent properties pass their strings by value", "[scripting][components]") {
    // The case runs once per length. Common standard libraries keep up to 15 characters inside the
    // string object, so 15 fits while the agent type, one longer, needs the heap; 0 gives an empty
    // species name.
    const size_t length = GENERATE(0, 15, 100);
    CAPTURE(length);
    const std::string speciesName(length, 's');
    // The added mark keeps the two strings different at every length, so swapped setters or
    // getters cannot pass.
    const std::string agentType = std::string(length, 't') + "!";

    ComponentScripts scripts;
    // Both texts are pasted between single quotes, so they must not contain a quote or a
    // backslash. The parent -5 checks that the sign survives the trip in both directions.
    CHECK(scripts.Run("AgentProperties@ p = c.Create_AgentProperties(id); "
                      "p.setSpeciesName('" +
                      speciesName +
                      "'); "
                      "p.setAgentType('" +
                      agentType +
                      "'); "
                      "p.setParentEntity(-5); "
                      "Note(p.getSpeciesName()); Note(p.getAgentType()); "
                      "Note('' + p.getParentEntity());") ==
          std::vector<std::string>{speciesName, agentType, "-5"});

    const AgentProperties& properties =
        scripts.World().GetComponent_AgentProperties(scripts.Entity);
    // Read after the script has ended, so the component must own its text and not point into the
    // script's strings.
    CHECK(properties.getSpeciesName() == speciesName);
    CHECK(properties.getAgentType() == agentType);
    CHECK(properties.getParentEntity() == -5);
}
