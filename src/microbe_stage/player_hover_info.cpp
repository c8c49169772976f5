/*
 * Gathers what lies under the pointer and sends it as one event. Run in the header calls
 * startTick, which paces the work and gives the pointer's point; only with a point does Run
 * collect compounds and cells and hand them to sendEvent. There they become text: hoveredCells
 * reads a species name from each cell's script component, and speciesText looks it up among the
 * world's species. The time count in elapsed is the only state kept between ticks.
 */
#include "microbe_stage/player_hover_info.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/simulation_parameters.h"

#include "Application/Engine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVariableList.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Entities/ScriptComponentHolder.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptTypeName.h"

#include <angelscript.h>
#include <boost/intrusive_ptr.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace zovira {

using Korvanesh::Float3;
using Korvanesh::NamedVariableList;
using Korvanesh::ObjectID;
using Korvanesh::VariableBlock;

namespace {

//! A world tick, in milliseconds
constexpr int TICK_TIME = 50;
//! World milliseconds between events
constexpr int HOVER_INTERVAL = 100;

const std::string SPECIES_NAME_PROPERTY = "speciesName";

// Gives a raw pointer to a new block; the callers here pass it on to a NamedVariableList.
VariableBlock* textValue(const std::string& text) {
    return new VariableBlock(new Korvanesh::DataBlock<std::string>(text));
}

//! As the engine prints a Float3, with one decimal
std::string pointText(const Float3& point) {
    char text[128];
    // The point (1, 0, -2.5) gives "[1.0, 0.0, -2.5]"; snprintf cuts a longer text at the array's
    // size instead of writing past it.
    std::snprintf(text, sizeof(text), "[%.1f, %.1f, %.1f]", point.X, point.Y, point.Z);
    return text;
}

std::string compoundText(uint64_t compound, float density) {
    // A density of 12.5 gives "<display name>: 12.50".
    char amount[64];
    std::snprintf(amount, sizeof(amount), "%.2f", density);
    return SimulationParameters::compoundRegistry.getTypeData(compound).displayName + ": " + amount;
}

//! The species name that the cell's script component holds in its first property
//! \returns nothing, after logging why, for a component of another shape
std::optional<std::string> speciesNameOf(AngelScript::asIScriptObject& microbe) {
    if (microbe.GetPropertyCount() < 1) {
        Korvanesh::Logger::Log().Error(
            "PlayerHoverInfoSystem: Run: MicrobeComponent object has no properties");
        return std::nullopt;
    }

    // The type id of "string" is the same for the whole process
    const int stringType =
        Korvanesh::ScriptTypeIdCache<std::string>::Get(Korvanesh::ScriptExecutor::Get());
    const std::string name = microbe.GetPropertyName(0);
    // The type must be checked before the cast below, which reads the property's raw memory as a
    // std::string.
    if (microbe.GetPropertyTypeId(0) != stringType ||
        name.compare(0, SPECIES_NAME_PROPERTY.size(), SPECIES_NAME_PROPERTY) != 0) {
        Korvanesh::Logger::Log().Error(
            "PlayerHoverInfoSystem: Run: MicrobeComponent object doesn't have \"string " +
            SPECIES_NAME_PROPERTY + "\" as the first property");
        return std::nullopt;
    }
    return *static_cast<const std::string*>(microbe.GetAddressOfProperty(0));
}

//! "genus epithet" of the first species component of the name, or "Extinct(name)"
std::string speciesText(CellStageWorld& world, const std::string& speciesName) {
    for (const auto& [id, species] : world.GetComponentIndex_SpeciesComponent()) {
        if (species->name == speciesName)
            return species->genus + " " + species->epithet;
    }
    return "Extinct(" + speciesName + ")";
}

//! The species of the covering cells that have a "MicrobeComponent", the player's left out
std::vector<VariableBlock*> hoveredCells(CellStageWorld& world,
                                         const std::vector<ObjectID>& covering) {
    std::vector<VariableBlock*> cells;
    // The false makes the pointer take over the reference it is given without adding one, and it
    // releases that reference on every return.
    const boost::intrusive_ptr<Korvanesh::ScriptComponentHolder> microbes(
        world.GetScriptComponentHolder("MicrobeComponent"), false);
    if (!microbes)
        return cells;

    const PlayerData* player = runningPlayerData();
    // Without a player this is NULL_OBJECT, so no real cell is left out.
    const ObjectID playerCell = player ? player->activeCreature() : Korvanesh::NULL_OBJECT;

    for (const ObjectID id : covering) {
        if (id == playerCell)
            continue;

        AngelScript::asIScriptObject* microbe = microbes->Find(id);
        if (!microbe)
            continue;
        const std::optional<std::string> speciesName = speciesNameOf(*microbe);
        // The name has already been copied into speciesName, so the object can be released here,
        // before the result is tested; that way a component of another shape is released too.
        microbe->Release();

        if (speciesName)
            cells.push_back(textValue(speciesText(world, *speciesName)));
    }
    return cells;
}

} // namespace

std::optional<Float3> PlayerHoverInfoSystem::startTick(CellStageWorld& world) {
    if (!runningPlayerData())
        return std::nullopt;

    // Time counts only while a game runs. From 0, the first tick gives 50 and returns; the second
    // gives 100, is due and leaves 0, so every second tick sends.
    elapsed += TICK_TIME;
    if (elapsed < HOVER_INTERVAL)
        return std::nullopt;
    // The interval is spent before the camera is looked for, so a tick without a camera waits a
    // full interval before the next try. Subtracting rather than zeroing would carry over any
    // excess time.
    elapsed -= HOVER_INTERVAL;

    try {
        return PlayerMicrobeControlSystem::getTargetPoint(world);
    } catch (const Korvanesh::InvalidState&) {
        // No camera: nothing to show
        return std::nullopt;
    }
}

void PlayerHoverInfoSystem::sendEvent(CellStageWorld& world, const Float3& target,
                                      const std::vector<std::pair<uint64_t, float>>& compounds,
                                      const std::vector<ObjectID>& covering) {
    // The event starts with the reference that new gives it; false keeps the pointer from adding a
    // second one, which would never be released.
    const boost::intrusive_ptr<Korvanesh::GenericEvent> event(
        new Korvanesh::GenericEvent("PlayerMouseHover"), false);
    Korvanesh::NamedVars& values = *event->GetVariables();

    values.Add(std::make_shared<NamedVariableList>("mousePos", textValue(pointText(target))));

    if (compounds.empty()) {
        values.Add(std::make_shared<NamedVariableList>(
            "noCompounds", new VariableBlock(new Korvanesh::DataBlock<bool>(true))));
    }
    // A compound found in two clouds: the later entry replaces the earlier
    for (const auto& [compound, density] : compounds) {
        values.Add(std::make_shared<NamedVariableList>("compound" + std::to_string(compound),
                                                       textValue(compoundText(compound, density))));
    }

    // The list is added even when it is empty, so receivers find "hoveredCells" in each event.
    std::vector<VariableBlock*> cells = hoveredCells(world, covering);
    values.Add(std::make_shared<NamedVariableList>("hoveredCells", cells));

    Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    if (Korvanesh::EventHandler* events = engine ? engine->GetEventHandler() : nullptr)
        events->CallEvent(event);
}

} // namespace zovira
