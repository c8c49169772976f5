/*
 * Runs the hover system against membranes, positions and clouds that the test fills in, and judges
 * it by the "PlayerMouseHover" events it sends and the errors it logs. Cells are placed through
 * the fixture, which also makes their script components and rebuilds the node cache. The system
 * then ticks, a recorder catches the event, and Texts() flattens its values into strings to
 * compare. There is no window in these cases, so the pointer is at the origin and distances are
 * measured from there.
 */
#include "microbe_stage/player_hover_info.h"

#include "generated/cell_stage_world.h"
#include "generated/node_cache.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Support/GameFixture.h"

#include "Addons/GameModule.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/DataStoring/NamedVars.h"
#include "Entities/ComponentPool.h"
#include "Entities/ScriptComponentHolder.h"
#include "Events/Event.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include "Support/TestLog.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::ObjectID;
using Korvanesh::Test::TestLog;

namespace {

//! A cell membrane whose encompassing radius the test sets
struct TestMembrane : Korvanesh::Component {
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(30001);
    explicit TestMembrane(float radius) : Component(TYPE), Radius(radius) {}
    float calculateEncompassingCircleRadius() const { return Radius; }
    float Radius;
};

//! Clouds that hold the same entries everywhere
struct TestClouds {
    // Records the queried point before answering, so a case can check both where the system looked
    // and how often.
    std::vector<std::tuple<uint16_t, float>> getCompoundsAt(const Float3& point) {
        Points.push_back(point);
        return Entries;
    }

    std::vector<std::tuple<uint16_t, float>> Entries;
    std::vector<Float3> Points;
};

// All four classes are created under the one registered name "MicrobeComponent", and nextShape
// picks which. Shapeless has no properties, CountFirst has speciesName in second place, and
// OtherName starts with a string of another name. Any value other than 1, 2 or 3 gives the
// well-formed class.
const char* const MICROBE_SCRIPT = R"(
class MicrobeComponent : ScriptComponent { string speciesName = "plain"; }
class Shapeless : ScriptComponent {}
class CountFirst : ScriptComponent { int count = 0; string speciesName; }
class OtherName : ScriptComponent { string name; }
int nextShape = 0;
ScriptComponent@ MakeMicrobe(GameWorld@ world)
{
    if (nextShape == 1)
        return Shapeless();
    if (nextShape == 2)
        return CountFirst();
    if (nextShape == 3)
        return OtherName();
    return MicrobeComponent();
}
)";

//! A game with the script component "MicrobeComponent", cells whose membranes the test places,
//! and clouds whose compounds it sets
struct HoverFixture : GameFixture {
    // The order is fixed: the module must be loaded before its factory function can be found, and
    // the type must be registered before its holder can be fetched.
    HoverFixture() {
        LoadModule(MICROBE_SCRIPT);
        Module = Game->getMicrobeScripts()->GetScript()->GetModule()->GetModule();
        AngelScript::asIScriptFunction* factory = Module->GetFunctionByName("MakeMicrobe");
        // GetFunctionByName does not add a reference to the function it returns, so one is added
        // before the function is handed on.
        factory->AddRef();
        REQUIRE(World->RegisterScriptComponentType("MicrobeComponent", factory));
        // With false the pointer adopts the reference it is given instead of adding another, and
        // drops it when the fixture goes.
        Microbes.reset(World->GetScriptComponentHolder("MicrobeComponent"), false);
        Recorder = std::make_unique<GenericEventRecorder>("PlayerMouseHover");
    }

    // The recorder goes before the other members and before the base class, so it is gone while
    // the game still stands.
    ~HoverFixture() { Recorder.reset(); }

    //! A cell with a membrane of the radius around the point and, unless shape is -1, a
    //! "MicrobeComponent" of the shape (0 a well-formed one of the species)
    ObjectID Cell(const Float3& at, float radius, const std::string& species = "plain",
                  int shape = 0) {
        const ObjectID id = World->CreateEntity();
        AddMembrane(id, at, radius);
        // nextShape is written before Create, because the factory reads it while the component is
        // being made. It keeps its value afterwards; a shape of -1 skips this block and leaves it
        // untouched.
        if (shape >= 0) {
            *static_cast<int*>(Module->GetAddressOfGlobalVar(
                Module->GetGlobalVarIndexByName("nextShape"))) = shape;
            AngelScript::asIScriptObject* microbe = Microbes->Create(id);
            REQUIRE(microbe);
            if (shape == 0)
                *static_cast<std::string*>(microbe->GetAddressOfProperty(0)) = species;
            // Create hands back a reference that belongs to the caller, so it is dropped once the
            // species is written.
            microbe->Release();
        }
        return id;
    }

    // CreateNodes comes last because a node pairs a membrane with a position of the same entity,
    // so both must exist by then.
    void AddMembrane(ObjectID id, const Float3& at, float radius) {
        Membranes.ConstructNew(id, radius);
        Positions.ConstructNew(id, at, Korvanesh::Float4::IdentityQuaternion());
        Cells.CreateNodes();
    }

    //! Runs the system for a tick
    void Run() { Hover.Run(*World, Cells, Clouds); }

    //! Runs two ticks, which send one event
    Korvanesh::GenericEvent& Event() {
        // The event goes out on every second tick, so two ticks in a row hold exactly one,
        // whichever half of the pair comes first. The returned reference is good for as long as
        // the recorder keeps the event.
        const size_t before = Recorder->Received.size();
        Run();
        Run();
        REQUIRE(Recorder->Received.size() == before + 1);
        return *Recorder->Received.back();
    }

    AngelScript::asIScriptModule* Module = nullptr;
    boost::intrusive_ptr<Korvanesh::ScriptComponentHolder> Microbes;
    Korvanesh::ComponentPool<TestMembrane> Membranes;
    Korvanesh::ComponentPool<Korvanesh::Position> Positions;
    // Must be declared after the two pools, since members are built in declaration order and the
    // cache is built from them.
    NodeCache<TestMembrane, Korvanesh::Position> Cells{Membranes, Positions};
    TestClouds Clouds;
    PlayerHoverInfoSystem Hover;
    std::unique_ptr<GenericEventRecorder> Recorder;
};

//! The event's values as "name=value|value" texts, in order
std::vector<std::string> Texts(Korvanesh::GenericEvent& event) {
    std::vector<std::string> texts;
    Korvanesh::NamedVars& values = *event.GetVariables();
    for (size_t i = 0; i < values.GetVariableCount(); ++i) {
        const Korvanesh::NamedVariableList& list = *(*values.GetVec())[i];
        std::string text = list.GetName() + "=";
        // Values are joined by bars, as in "hoveredCells=a|b". A list without values leaves just
        // the name and the equals sign, which is how the cases recognise that nothing is hovered.
        for (size_t value = 0; value < list.GetVariableCount(); ++value) {
            const Korvanesh::VariableBlock& block = *list.GetValueDirect(value);
            // The flag is read as a bool and spelled out here, so the expected text does not
            // depend on how a bool block converts to a string.
            const std::string converted = list.GetName() == "noCompounds"
                                              ? (block.ConvertToBool() ? "true" : "false")
                                              : block.ConvertToString();
            text += (value > 0 ? "|" : "") + converted;
        }
        texts.push_back(text);
    }
    return texts;
}

} // namespace

TEST_CASE("Hovering over nothing tells of no compounds and no cells", "[hover]") {
    HoverFixture game;
    // The cell is 50 away from the pointer with a radius of 5, so it must not show up in the
    // event.
    game.Cell(Float3(50.0f, 0.0f, 0.0f), 5);
    CHECK(Texts(game.Event()) == std::vector<std::string>{"mousePos=[0.0, 0.0, 0.0]",
                                                          "noCompounds=true", "hoveredCells="});
    CHECK(game.Clouds.Points == std::vector<Float3>{Float3(0.0f)});
}

TEST_CASE("The hover event goes out on every second tick, with a running game", "[hover]") {
    HoverFixture game;
    std::vector<size_t> counts;
    for (int tick = 0; tick < 5; ++tick) {
        game.Run();
        counts.push_back(game.Recorder->Received.size());
    }
    // Ticks 2 and 4 send. Tick 5 starts a new pair, so the single run below, the sixth, completes
    // it and brings the total to 3.
    CHECK(counts == std::vector<size_t>{0, 1, 1, 2, 2});

    // Without a player data nothing is counted or sent
    REQUIRE(game.Game->createImpl());
    game.Run();
    CHECK(game.Recorder->Received.size() == 3);
}

TEST_CASE("Hovered compounds show their display names and densities", "[hover]") {
    HoverFixture game;
    const uint16_t glucose =
        static_cast<uint16_t>(SimulationParameters::compoundRegistry.getTypeId("glucose"));
    const uint16_t oxygen =
        static_cast<uint16_t>(SimulationParameters::compoundRegistry.getTypeId("oxygen"));
    const std::string glucoseName =
        SimulationParameters::compoundRegistry.getTypeData(glucose).displayName;
    const std::string oxygenName =
        SimulationParameters::compoundRegistry.getTypeData(oxygen).displayName;

    // Two clouds with glucose at the point: the later entry wins
    game.Clouds.Entries = {{glucose, 12.345f}, {oxygen, 3.0f}, {glucose, 7.5f}};
    // The glucose density is 7.5 printed with two decimals, neither the earlier 12.345 nor the sum
    // 19.845. With compounds present the noCompounds value is absent altogether.
    CHECK(Texts(game.Event()) ==
          std::vector<std::string>{
              "mousePos=[0.0, 0.0, 0.0]",
              "compound" + std::to_string(glucose) + "=" + glucoseName + ": 7.50",
              "compound" + std::to_string(oxygen) + "=" + oxygenName + ": 3.00", "hoveredCells="});
}

TEST_CASE("Hovered cells show their species, or that it is extinct", "[hover]") {
    HoverFixture game;
    // The name "plain" ties this species to the cells, whose speciesName is "plain" by default. No
    // species is made for "gone", so that cell has to be shown as extinct.
    SpeciesComponent& species =
        game.World->Create_SpeciesComponent(game.World->CreateEntity(), "plain");
    species.genus = "Primum";
    species.epithet = "thrivium";

    // The player's own cell is left out even under the pointer
    game.AddMembrane(game.Player, Float3(0.0f), 10);
    // The player's cell gets a well-formed component of an existing species, so it can be missing
    // from the result just because it is the player's own.
    AngelScript::asIScriptObject* mine = game.Microbes->Create(game.Player);
    REQUIRE(mine);
    mine->Release();

    // Exactly at the radius counts; beyond it does not
    game.Cell(Float3(3.0f, 0.0f, 4.0f), 5);
    game.Cell(Float3(0.0f, 0.0f, 6.0f), 5.9f);
    game.Cell(Float3(-1.0f, 0.0f, 0.0f), 2, "gone");
    // A membrane without a script component is passed over
    game.Cell(Float3(0.0f), 3, "", -1);

    const std::vector<std::string> texts = Texts(game.Event());
    REQUIRE(texts.size() == 3);
    CHECK(texts[0] == "mousePos=[0.0, 0.0, 0.0]");
    CHECK(texts[1] == "noCompounds=true");
    // The cache's order is the hash map's: compare as a set
    std::vector<std::string> cells;
    const Korvanesh::NamedVariableList& list =
        *game.Recorder->Received.back()->GetVariables()->GetValueDirectRaw("hoveredCells");
    for (size_t i = 0; i < list.GetVariableCount(); ++i)
        cells.push_back(list.GetValueDirect(i)->ConvertToString());
    CHECK_THAT(cells, Catch::Matchers::UnorderedEquals(
                          std::vector<std::string>{"Primum thrivium", "Extinct(gone)"}));
}

TEST_CASE("Malformed microbe components are logged and left out", "[hover]") {
    HoverFixture game;
    const int shape = GENERATE(1, 2, 3);
    CAPTURE(shape);
    game.Cell(Float3(0.0f), 3, "", shape);

    // The mark is taken after the cell is made, so that lines logged during its creation stay out
    // of the comparison.
    const size_t mark = TestLog().Mark();
    const std::vector<std::string> texts = Texts(game.Event());
    CHECK(texts.back() == "hoveredCells=");
    // Two ticks ran but one line is expected, so cells are examined just on the tick that sends.
    // Shapes 2 and 3 share a message because either the wrong type or the wrong name in first
    // place is refused.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              shape == 1 ? "[ERROR] PlayerHoverInfoSystem: Run: MicrobeComponent object has no "
                           "properties"
                         : "[ERROR] PlayerHoverInfoSystem: Run: MicrobeComponent object doesn't "
                           "have \"string speciesName\" as the first property"});
}
