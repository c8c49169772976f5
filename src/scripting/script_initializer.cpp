#include "scripting/script_initializer.h"

#include "ZoviraGame.h"
#include "general/hex.h"
#include "generated/cell_stage_bindings.h"
#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_bindings.h"
#include "generated/microbe_editor_world.h"
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/lineage_component.h"
#include "microbe_stage/locked_map.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/simulation_parameters.h"

#include "Exceptions.h"
#include "Logger.h"
#include "Script/ScriptCalls.h"
#include "ScriptBindings/BindHelpers.h"
#include "ScriptBindings/GenericNatives.h"
#include "ScriptBindings/StandardWorldBindHelper.h"

#include <angelscript.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

// Components are not standard-layout (some have virtual functions), so their fields' offsets
// come from offsetof, which both compilers work out without touching an object
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace AngelScript;
using Korvanesh::ObjectID;

namespace zovira {
namespace {

//! Declares the component class as an uncounted reference type that scripts can't create,
//! followed at once by its type number
template <class T>
bool declareComponentType(asIScriptEngine* engine, const char* name) {
    KORVANESH_BIND(engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT));
    return bindComponentTypeId(engine, name, &T::TYPE);
}

bool bindProcessorComponent(asIScriptEngine* engine) {
    const char* type = "ProcessorComponent";
    KORVANESH_BIND_ALL(declareComponentType<ProcessorComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "ProcessorComponent& opAssign(const ProcessorComponent &in other)",
        asMETHODPR(ProcessorComponent, operator=, (const ProcessorComponent&), ProcessorComponent&),
        asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void setCapacity(BioProcessId id, double capacity)",
                                     asMETHOD(ProcessorComponent, setCapacity), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "double getCapacity(BioProcessId id)",
                                                asMETHOD(ProcessorComponent, getCapacity),
                                                asCALL_THISCALL));
    return true;
}

bool bindCompoundVenterComponent(asIScriptEngine* engine) {
    const char* type = "CompoundVenterComponent";
    KORVANESH_BIND_ALL(declareComponentType<CompoundVenterComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "float getVentAmount()",
                                                asMETHOD(CompoundVenterComponent, getVentAmount),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setVentAmount(float amount)",
                                                asMETHOD(CompoundVenterComponent, setVentAmount),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool getDoDissolve()",
                                                asMETHOD(CompoundVenterComponent, getDoDissolve),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setDoDissolve(bool dissolve)",
                                                asMETHOD(CompoundVenterComponent, setDoDissolve),
                                                asCALL_THISCALL));
    return true;
}

bool bindEngulfableComponent(asIScriptEngine* engine) {
    const char* type = "EngulfableComponent";
    KORVANESH_BIND_ALL(declareComponentType<EngulfableComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "float getSize()", asMETHOD(EngulfableComponent, getSize), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void setSize(float size)", asMETHOD(EngulfableComponent, setSize), asCALL_THISCALL));
    return true;
}

bool bindDamageOnTouchComponent(asIScriptEngine* engine) {
    const char* type = "DamageOnTouchComponent";
    KORVANESH_BIND_ALL(declareComponentType<DamageOnTouchComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "double getDamage()", asMETHOD(DamageOnTouchComponent, getDamage), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setDamage(double damage)",
                                                asMETHOD(DamageOnTouchComponent, setDamage),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "bool getDeletes()", asMETHOD(DamageOnTouchComponent, getDeletes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setDeletes(bool deletes)",
                                                asMETHOD(DamageOnTouchComponent, setDeletes),
                                                asCALL_THISCALL));
    return true;
}

//! The enumeration's values, registered in the order scripts have always listed them
bool bindMembraneType(asIScriptEngine* engine) {
    const char* type = "MEMBRANE_TYPE";
    KORVANESH_BIND(engine->RegisterEnum(type));
    KORVANESH_BIND(engine->RegisterEnumValue(type, "MEMBRANE", MEMBRANE));
    KORVANESH_BIND(engine->RegisterEnumValue(type, "DOUBLEMEMBRANE", DOUBLEMEMBRANE));
    KORVANESH_BIND(engine->RegisterEnumValue(type, "WALL", WALL));
    KORVANESH_BIND(engine->RegisterEnumValue(type, "CHITIN", CHITIN));
    return true;
}

bool bindMembraneComponent(asIScriptEngine* engine) {
    const char* type = "MembraneComponent";
    KORVANESH_BIND_ALL(declareComponentType<MembraneComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setColour(const Float4 &in colour)",
                                                asMETHOD(MembraneComponent, setColour),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setHealthFraction(float value)",
                                                asMETHOD(MembraneComponent, setHealthFraction),
                                                asCALL_THISCALL));
    KORVANESH_BIND_ALL(bindMembraneType(engine));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "MEMBRANE_TYPE getMembraneType() const",
                                                asMETHOD(MembraneComponent, getMembraneType),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setMembraneType(MEMBRANE_TYPE type)",
                                                asMETHOD(MembraneComponent, setMembraneType),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "Float4 getColour() const", asMETHOD(MembraneComponent, getColour), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void clear()", asMETHOD(MembraneComponent, clear), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "float calculateEncompassingCircleRadius() const",
        asMETHOD(MembraneComponent, calculateEncompassingCircleRadius), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "Float3 GetExternalOrganelle(double x, double y)",
        asMETHOD(MembraneComponent, GetExternalOrganelle), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void sendOrganelles(double x, double y)",
                                                asMETHOD(MembraneComponent, sendOrganelles),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "bool removeSentOrganelle(double x, double y)",
        asMETHOD(MembraneComponent, removeSentOrganelle), asCALL_THISCALL));
    return true;
}

//! The component's fields themselves; the two handles keep one reference each while set, which
//! the script engine's handle assignment and the component's destructor manage
bool bindSpeciesComponent(asIScriptEngine* engine) {
    const char* type = "SpeciesComponent";
    KORVANESH_BIND_ALL(declareComponentType<SpeciesComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterInterface("SpeciesStoredOrganelleType"));
    KORVANESH_BIND(engine->RegisterObjectProperty(type,
                                                  "array<SpeciesStoredOrganelleType@>@ organelles",
                                                  offsetof(SpeciesComponent, organelles)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "dictionary@ avgCompoundAmounts",
                                                  offsetof(SpeciesComponent, avgCompoundAmounts)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "MEMBRANE_TYPE speciesMembraneType",
                                                  offsetof(SpeciesComponent, speciesMembraneType)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "string stringCode",
                                                  offsetof(SpeciesComponent, stringCode)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "Float4 colour", offsetof(SpeciesComponent, colour)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "string name", offsetof(SpeciesComponent, name)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "string genus", offsetof(SpeciesComponent, genus)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "string epithet",
                                                  offsetof(SpeciesComponent, epithet)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "bool isBacteria",
                                                  offsetof(SpeciesComponent, isBacteria)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "double aggression",
                                                  offsetof(SpeciesComponent, aggression)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "double fear", offsetof(SpeciesComponent, fear)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "double activity",
                                                  offsetof(SpeciesComponent, activity)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "double focus", offsetof(SpeciesComponent, focus)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "double opportunism",
                                                  offsetof(SpeciesComponent, opportunism)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "int32 population",
                                                  offsetof(SpeciesComponent, population)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "int32 generation",
                                                  offsetof(SpeciesComponent, generation)));
    return true;
}

bool bindCompoundBagComponent(asIScriptEngine* engine) {
    const char* type = "CompoundBagComponent";
    KORVANESH_BIND_ALL(declareComponentType<CompoundBagComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "double getCompoundAmount(CompoundId compound)",
        asMETHOD(CompoundBagComponent, getCompoundAmount), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "double takeCompound(CompoundId compound, double to_take)",
        asMETHOD(CompoundBagComponent, takeCompound), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void giveCompound(CompoundId compound, double amount)",
        asMETHOD(CompoundBagComponent, giveCompound), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void setCompound(CompoundId compound, double amount)",
                                     asMETHOD(CompoundBagComponent, setCompound), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "double getPrice(CompoundId compound)",
                                                asMETHOD(CompoundBagComponent, getPrice),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "double getUsedLastTime(CompoundId compound)",
                                                asMETHOD(CompoundBagComponent, getUsedLastTime),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "double storageSpace",
                                                  offsetof(CompoundBagComponent, storageSpace)));
    KORVANESH_BIND(engine->RegisterObjectProperty(
        type, "double storageSpaceOccupied", offsetof(CompoundBagComponent, storageSpaceOccupied)));
    return true;
}

bool bindCompoundAbsorberComponent(asIScriptEngine* engine) {
    const char* type = "CompoundAbsorberComponent";
    KORVANESH_BIND_ALL(declareComponentType<CompoundAbsorberComponent>(engine, type));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void enable()", asMETHOD(CompoundAbsorberComponent, enable), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void disable()", asMETHOD(CompoundAbsorberComponent, disable), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setGrabScale(float scale)",
                                                asMETHOD(CompoundAbsorberComponent, setGrabScale),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "array<CompoundId>@ getAbsorbedCompounds()",
        asMETHOD(CompoundAbsorberComponent, getAbsorbedCompounds), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "float absorbedCompoundAmount(CompoundId compound)",
        asMETHOD(CompoundAbsorberComponent, absorbedCompoundAmount), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void setAbsorbtionCapacity(double capacity)",
        asMETHOD(CompoundAbsorberComponent, setAbsorbtionCapacity), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void setCanAbsorbCompound(CompoundId id, bool canAbsorb)",
        asMETHOD(CompoundAbsorberComponent, setCanAbsorbCompound), asCALL_THISCALL));
    return true;
}

//! The strings pass by value, through the generic adapter
bool bindAgentProperties(asIScriptEngine* engine) {
    const char* type = "AgentProperties";
    KORVANESH_BIND_ALL(declareComponentType<AgentProperties>(engine, type));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void setSpeciesName(string newString)",
                                     KORVANESH_GENERIC(&AgentProperties::setSpeciesName)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setParentEntity(ObjectID parentId)",
                                                asMETHOD(AgentProperties, setParentEntity),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void setAgentType(string newString)",
                                                KORVANESH_GENERIC(&AgentProperties::setAgentType)));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "string getSpeciesName()", KORVANESH_GENERIC(&AgentProperties::getSpeciesName)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "ObjectID getParentEntity()",
                                                asMETHOD(AgentProperties, getParentEntity),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "string getAgentType()",
                                                KORVANESH_GENERIC(&AgentProperties::getAgentType)));
    return true;
}

//! The four casts between the engine's application and the game: on KorvaneshApplication a
//! checked downcast to ZoviraGame and its const form, on ZoviraGame the same object as
//! KorvaneshApplication and its const form. One step, whose failure the caller reports once.
//! \returns the first failed registration's result, or 0
int registerApplicationCasts(asIScriptEngine* engine) {
    using Korvanesh::KorvaneshApplication;
    const asSFuncPtr downcast =
        asFUNCTION((Korvanesh::dynamicDowncast<KorvaneshApplication, ZoviraGame>));
    const asSFuncPtr upcast =
        asFUNCTION((Korvanesh::plainUpcast<ZoviraGame, KorvaneshApplication>));

    struct Cast {
        const char* Type;
        const char* Declaration;
        asSFuncPtr Native;
    };
    const Cast casts[] = {
        {"KorvaneshApplication", "ZoviraGame@ opCast()", downcast},
        {"ZoviraGame", "KorvaneshApplication@ opImplCast()", upcast},
        {"KorvaneshApplication", "const ZoviraGame@ opCast() const", downcast},
        {"ZoviraGame", "const KorvaneshApplication@ opImplCast() const", upcast},
    };
    for (const Cast& cast : casts) {
        const int result = engine->RegisterObjectMethod(cast.Type, cast.Declaration, cast.Native,
                                                        asCALL_CDECL_OBJFIRST);
        if (result < 0)
            return result;
    }
    return 0;
}

//! The game's flow operations and its player data, each bound to its namesake
bool bindZoviraGameMethods(asIScriptEngine* engine) {
    const char* type = "ZoviraGame";
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "PlayerData& playerData()",
                                                asMETHOD(ZoviraGame, playerData), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void startNewGame()", asMETHOD(ZoviraGame, startNewGame), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type,
                                                "void loadSaveGame(const string &in saveFile)",
                                                KORVANESH_GENERIC(&ZoviraGame::loadSaveGame)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void saveGame(const string &in saveFile)",
                                                KORVANESH_GENERIC(&ZoviraGame::saveGame)));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(type, "void setBackgroundMaterial(const string &in material)",
                                     KORVANESH_GENERIC(&ZoviraGame::setBackgroundMaterial)));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void editorButtonClicked()",
                                                asMETHOD(ZoviraGame, editorButtonClicked),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void killPlayerCellClicked()",
                                                asMETHOD(ZoviraGame, killPlayerCellClicked),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "void finishEditingClicked()",
                                                asMETHOD(ZoviraGame, finishEditingClicked),
                                                asCALL_THISCALL));
    return true;
}

} // namespace

// ------------------------------------ //
// The frame

bool registerZoviraScriptTypes(asIScriptEngine* engine) {
    // 1. The player's locked concepts
    KORVANESH_BIND_ALL(bindLockedMap(engine));

    // 2. The game's id widths
    KORVANESH_BIND(engine->RegisterTypedef("CompoundId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("BioProcessId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("SpawnerTypeId", "uint32"));

    // 3. The worlds, without members, so that the steps up to their methods can name them
    KORVANESH_BIND(engine->RegisterObjectType("CellStageWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectType("MicrobeEditorWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));

    // 4. The game component types
    KORVANESH_BIND_ALL(bindCellComponents(engine));

    // 5. The game systems that scripts steer
    KORVANESH_BIND_ALL(bindGameSystems(engine));

    // 6. The player data
    KORVANESH_BIND_ALL(bindPlayerData(engine));

    // 7. The simulation data
    KORVANESH_BIND_ALL(bindSimulationParameters(engine));

    // 8. The hex functions
    KORVANESH_BIND_ALL(bindHexFunctions(engine));

    // 9. The game application, and the running one
    KORVANESH_BIND(engine->RegisterObjectType("ZoviraGame", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterGlobalFunction("ZoviraGame@ GetZoviraGame()",
                                                  asFUNCTION(ZoviraGame::Get), asCALL_CDECL));

    // 10. The engine's application as the game and back, as one step
    KORVANESH_BIND(registerApplicationCasts(engine));

    // 11. What scripts and the page ask of the game
    KORVANESH_BIND_ALL(bindZoviraGameMethods(engine));

    // 12. The worlds' methods
    KORVANESH_BIND_ALL(bindCellStageWorldMethods(engine, "CellStageWorld"));
    KORVANESH_BIND_ALL(bindMicrobeEditorWorldMethods(engine, "MicrobeEditorWorld"));

    // 13. The game's cell-stage world, which the world methods above fill in
    KORVANESH_BIND(engine->RegisterObjectMethod("ZoviraGame", "CellStageWorld@ getCellStage()",
                                                asMETHOD(ZoviraGame, getCellStage),
                                                asCALL_THISCALL));

    // 14. Finding a species by name
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "ObjectID findSpeciesEntityByName(CellStageWorld@ world, const string &in name)",
        KORVANESH_GENERIC(&findSpeciesEntityByName)));

    return true;
}

ObjectID findSpeciesEntityByName(CellStageWorld* world, const std::string& name) {
    if (!world || name.empty())
        return Korvanesh::NULL_OBJECT;

    for (const auto& [id, species] : world->GetComponentIndex_SpeciesComponent()) {
        if (species->name == name)
            return id;
    }
    return Korvanesh::NULL_OBJECT;
}

// ------------------------------------ //
// Components

bool bindCellComponents(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(bindProcessorComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundVenterComponent(engine));
    KORVANESH_BIND_ALL(bindEngulfableComponent(engine));
    KORVANESH_BIND_ALL(bindDamageOnTouchComponent(engine));
    KORVANESH_BIND_ALL(declareComponentType<SpawnedComponent>(engine, "SpawnedComponent"));
    KORVANESH_BIND_ALL(declareComponentType<AgentCloudComponent>(engine, "AgentCloudComponent"));
    KORVANESH_BIND_ALL(
        declareComponentType<CompoundCloudComponent>(engine, "CompoundCloudComponent"));
    KORVANESH_BIND_ALL(declareComponentType<FluidEffectComponent>(engine, "FluidEffectComponent"));
    KORVANESH_BIND_ALL(bindMembraneComponent(engine));
    KORVANESH_BIND_ALL(bindSpeciesComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundBagComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundAbsorberComponent(engine));
    KORVANESH_BIND_ALL(declareComponentType<TimedLifeComponent>(engine, "TimedLifeComponent"));
    KORVANESH_BIND_ALL(bindAgentProperties(engine));
    return true;
}

bool bindComponentTypeId(asIScriptEngine* engine, const char* name,
                         const Korvanesh::COMPONENT_TYPE* type) {
    KORVANESH_BIND(engine->SetDefaultNamespace(name));
    KORVANESH_BIND(engine->RegisterGlobalProperty("const uint16 TYPE",
                                                  const_cast<Korvanesh::COMPONENT_TYPE*>(type)));
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

// ------------------------------------ //
// Worlds

template <class W>
bool bindStandardWorldCasts(asIScriptEngine* engine, const char* worldName) {
    using Korvanesh::StandardWorld;
    const std::string downcast = std::string(worldName) + "@ opCast()";
    const std::string constDowncast = "const " + std::string(worldName) + "@ opCast() const";

    KORVANESH_BIND(engine->RegisterObjectMethod(
        "StandardWorld", downcast.c_str(),
        asFUNCTION((Korvanesh::dynamicDowncast<StandardWorld, W>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        worldName, "StandardWorld@ opImplCast()",
        asFUNCTION((Korvanesh::plainUpcast<W, StandardWorld>)), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "StandardWorld", constDowncast.c_str(),
        asFUNCTION((Korvanesh::dynamicDowncast<const StandardWorld, const W>)),
        asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        worldName, "const StandardWorld@ opImplCast() const",
        asFUNCTION((Korvanesh::plainUpcast<const W, const StandardWorld>)), asCALL_CDECL_OBJFIRST));
    return true;
}

template bool bindStandardWorldCasts<CellStageWorld>(asIScriptEngine* engine,
                                                     const char* worldName);
template bool bindStandardWorldCasts<MicrobeEditorWorld>(asIScriptEngine* engine,
                                                         const char* worldName);

// ------------------------------------ //
// The locked concepts, the player data, the hex functions, the game systems and the simulation
// data

namespace {

//! encodeAxial for scripts: coordinates that have no code raise an exception in the calling
//! script, where the native function would end the program
//! \exception Korvanesh::InvalidArgument for |q| or |r| of ENCODE_AXIAL_OFFSET or more, or NaN
int64_t encodeAxialChecked(double q, double r) {
    // A NaN fails both comparisons
    if (!(std::abs(q) < Hex::ENCODE_AXIAL_OFFSET && std::abs(r) < Hex::ENCODE_AXIAL_OFFSET)) {
        throw Korvanesh::InvalidArgument("Coordinates out of range, q and r need to be smaller "
                                         "than ENCODE_AXIAL_OFFSET");
    }
    return Hex::encodeAxial(q, r);
}

int64_t encodeAxialHexChecked(const Korvanesh::Int2& hex) {
    return encodeAxialChecked(hex.X, hex.Y);
}

//! The static simulation data object, for the accessors of the namespace SimulationParameters
template <auto& Object>
auto* staticObject() {
    return &Object;
}

template <class T>
uint64_t registryGetSize(const TJsonRegistry<T>* registry) {
    return registry->getSize();
}

//! \exception Korvanesh::InvalidArgument "Type not found!"
template <class T>
const T* registryGetTypeData(const TJsonRegistry<T>* registry, uint64_t id) {
    return &registry->getTypeData(id);
}

// Each registry entry type derives from RegistryType alone and has no virtual functions, so the
// base's fields, which bindRegistryEntryType registers, lie at the same offsets in every one
static_assert(std::is_base_of_v<RegistryType, Compound> && !std::is_polymorphic_v<Compound>);
static_assert(std::is_base_of_v<RegistryType, BioProcess> && !std::is_polymorphic_v<BioProcess>);
static_assert(std::is_base_of_v<RegistryType, Biome> && !std::is_polymorphic_v<Biome>);

} // namespace

bool bindLockedMap(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("LockedMap", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod("LockedMap", "void addLock(string lockName)",
                                                KORVANESH_GENERIC(&LockedMap::addLock)));
    KORVANESH_BIND(engine->RegisterObjectMethod("LockedMap", "bool isLocked(string conceptName)",
                                                KORVANESH_GENERIC(&LockedMap::isLocked)));
    KORVANESH_BIND(engine->RegisterObjectMethod("LockedMap", "void unlock(string conceptName)",
                                                KORVANESH_GENERIC(&LockedMap::unlock)));
    return true;
}

bool bindPlayerData(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("PlayerData", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod("PlayerData", "LockedMap& lockedMap()",
                                                asMETHOD(PlayerData, lockedMap), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PlayerData", "ObjectID activeCreature()",
                                                asMETHOD(PlayerData, activeCreature),
                                                asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("PlayerData", "void setActiveCreature(ObjectID creatureId)",
                                     asMETHOD(PlayerData, setActiveCreature), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("PlayerData",
                                                "bool isBoolSet(const string &in key) const",
                                                KORVANESH_GENERIC(&PlayerData::isBoolSet)));
    KORVANESH_BIND(engine->RegisterObjectMethod("PlayerData",
                                                "void setBool(const string &in key, bool value)",
                                                KORVANESH_GENERIC(&PlayerData::setBool)));
    return true;
}

bool bindHexFunctions(asIScriptEngine* engine) {
    using Korvanesh::Float3;
    using Korvanesh::Int2;
    using Korvanesh::Int3;

    KORVANESH_BIND(engine->SetDefaultNamespace("Hex"));
    KORVANESH_BIND(engine->RegisterGlobalFunction("double getHexSize()",
                                                  asFUNCTION(Hex::getHexSize), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 axialToCartesian(double q, double r)",
        asFUNCTIONPR(Hex::axialToCartesian, (double, double), Float3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 axialToCartesian(const Int2 &in hex)",
        asFUNCTIONPR(Hex::axialToCartesian, (const Int2&), Float3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cartesianToAxial(double x, double z)",
        asFUNCTIONPR(Hex::cartesianToAxial, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cartesianToAxial(const Float3 &in coordinates)",
        asFUNCTIONPR(Hex::cartesianToAxial, (const Float3&), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 axialToCube(double q, double r)",
        asFUNCTIONPR(Hex::axialToCube, (double, double), Int3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 axialToCube(const Int2 &in hex)", asFUNCTIONPR(Hex::axialToCube, (const Int2&), Int3),
        asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cubeToAxial(double x, double y, double z)",
        asFUNCTIONPR(Hex::cubeToAxial, (double, double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 cubeToAxial(const Int3 &in hex)", asFUNCTIONPR(Hex::cubeToAxial, (const Int3&), Int2),
        asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 cubeHexRound(double x, double y, double z)",
        asFUNCTIONPR(Hex::cubeHexRound, (double, double, double), Int3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int3 cubeHexRound(const Float3 &in hex)",
        asFUNCTIONPR(Hex::cubeHexRound, (const Float3&), Int3), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("int64 encodeAxial(double q, double r)",
                                                  asFUNCTION(encodeAxialChecked), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("int64 encodeAxial(const Int2 &in hex)",
                                                  asFUNCTION(encodeAxialHexChecked), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("Int2 decodeAxial(int64 s)",
                                                  asFUNCTION(Hex::decodeAxial), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxial(double q, double r)",
        asFUNCTIONPR(Hex::rotateAxial, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxial(const Int2 &in hex)", asFUNCTIONPR(Hex::rotateAxial, (const Int2&), Int2),
        asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxialNTimes(double q0, double r0, uint32 n)",
        asFUNCTIONPR(Hex::rotateAxialNTimes, (double, double, uint32_t), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 rotateAxialNTimes(const Int2 &in hex, uint32 n)",
        asFUNCTIONPR(Hex::rotateAxialNTimes, (const Int2&, uint32_t), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 flipHorizontally(double q, double r)",
        asFUNCTIONPR(Hex::flipHorizontally, (double, double), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Int2 flipHorizontally(const Int2 &in hex)",
        asFUNCTIONPR(Hex::flipHorizontally, (const Int2&), Int2), asCALL_CDECL));
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

ScriptSpawnerWrapper::ScriptSpawnerWrapper(asIScriptFunction* factory) : function(factory) {
    if (!function)
        throw std::runtime_error("no func given for ScriptSpawnerWrapper");
}

ScriptSpawnerWrapper::~ScriptSpawnerWrapper() {
    function->Release();
}

Korvanesh::ObjectID ScriptSpawnerWrapper::operator()(CellStageWorld& world,
                                                     Korvanesh::Float3 position) {
    Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get();
    if (executor) {
        Korvanesh::ScriptRunningSetup setup;
        const auto result =
            executor->RunScript<Korvanesh::ObjectID>(function, nullptr, setup, &world, position);
        if (result.Status == Korvanesh::SCRIPT_CALL_STATUS::Success)
            return result.Value;
    }
    Korvanesh::Logger::Log().Error("Failed to run Wrapped SpawnSystem function");
    return Korvanesh::NULL_OBJECT;
}

SpawnerTypeId addSpawnTypeProxy(SpawnSystem* self, asIScriptFunction* factory, double spawnDensity,
                                double spawnRadius) {
    std::shared_ptr<ScriptSpawnerWrapper> wrapper;
    try {
        wrapper = std::make_shared<ScriptSpawnerWrapper>(factory);
    } catch (const std::bad_alloc&) {
        // The wrapper never took the script's reference
        factory->Release();
        throw;
    }
    return self->addSpawnType(
        [wrapper](CellStageWorld& world, Korvanesh::Float3 position) {
            return (*wrapper)(world, position);
        },
        spawnDensity, spawnRadius);
}

bool bindGameSystems(asIScriptEngine* engine) {
    KORVANESH_BIND(
        engine->RegisterFuncdef("ObjectID SpawnFactoryFunc(CellStageWorld@ world, Float3 pos)"));

    KORVANESH_BIND(engine->RegisterObjectType("SpawnSystem", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("SpawnSystem", "void removeSpawnType(SpawnerTypeId spawnId)",
                                     asMETHOD(SpawnSystem, removeSpawnType), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpawnSystem",
        "SpawnerTypeId addSpawnType(SpawnFactoryFunc@ factory, double spawnDensity, "
        "double spawnRadius)",
        asFUNCTION(addSpawnTypeProxy), asCALL_CDECL_OBJFIRST));

    KORVANESH_BIND(engine->RegisterObjectType("ProcessSystem", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("ProcessSystem", "void setProcessBiome(int biomeId)",
                                     asMETHOD(ProcessSystem, setProcessBiome), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "ProcessSystem", "double getDissolved(CompoundId compoundData)",
        asMETHOD(ProcessSystem, getDissolved), asCALL_THISCALL));

    KORVANESH_BIND(engine->RegisterObjectType("CompoundCloudSystem", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "CompoundCloudSystem",
        "bool addCloud(CompoundId compound, float density, const Float3 &in worldPosition)",
        asMETHOD(CompoundCloudSystem, addCloud), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "CompoundCloudSystem",
        "int takeCompound(CompoundId compound, const Float3 &in worldPosition, float rate)",
        asMETHOD(CompoundCloudSystem, takeCompound), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "CompoundCloudSystem",
        "int amountAvailable(CompoundId compound, const Float3 &in worldPosition, float rate)",
        asMETHOD(CompoundCloudSystem, amountAvailable), asCALL_THISCALL));

    // The world by reference ("&inout"): the script engine would pass an "&in" reference to a
    // copy, and a world can't be copied, so no script could call it
    KORVANESH_BIND(engine->SetDefaultNamespace("PlayerMicrobeControlSystem"));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 getTargetPoint(GameWorld &inout worldWithCamera)",
        asFUNCTION(PlayerMicrobeControlSystem::getTargetPoint), asCALL_CDECL));
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

bool bindRegistryEntryType(asIScriptEngine* engine, const char* name) {
    KORVANESH_BIND(engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectProperty(name, "uint64 id", offsetof(RegistryType, id)));
    KORVANESH_BIND(engine->RegisterObjectProperty(name, "string displayName",
                                                  offsetof(RegistryType, displayName)));
    KORVANESH_BIND(engine->RegisterObjectProperty(name, "const string internalName",
                                                  offsetof(RegistryType, internalName)));
    return true;
}

bool bindSimulationDataTypes(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "Compound"));
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "BioProcess"));
    KORVANESH_BIND_ALL(bindRegistryEntryType(engine, "Biome"));

    KORVANESH_BIND(
        engine->RegisterObjectProperty("Compound", "double volume", offsetof(Compound, volume)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Compound", "bool isCloud", offsetof(Compound, isCloud)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Compound", "bool isUseful", offsetof(Compound, isUseful)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Compound", "bool isEnvironmental",
                                                  offsetof(Compound, isEnvironmental)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Compound", "Float4 colour", offsetof(Compound, colour)));

    KORVANESH_BIND(engine->RegisterObjectProperty("Biome", "Float4 specularColors",
                                                  offsetof(Biome, specularColors)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Biome", "Float4 diffuseColors",
                                                  offsetof(Biome, diffuseColors)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Biome", "Float4 upperAmbientColor",
                                                  offsetof(Biome, upperAmbientColor)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Biome", "Float4 lowerAmbientColor",
                                                  offsetof(Biome, lowerAmbientColor)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Biome", "float lightPower", offsetof(Biome, lightPower)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Biome", "const string background",
                                                  offsetof(Biome, background)));

    KORVANESH_BIND(engine->RegisterObjectType("BiomeCompoundData", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Biome", "const BiomeCompoundData& getCompound(uint64 type) const",
        asMETHOD(Biome, getCompound), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Biome", "array<uint64>@ getCompoundKeys() const",
                                                asMETHOD(Biome, getCompoundKeys), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectProperty("BiomeCompoundData", "uint amount",
                                                  offsetof(BiomeCompoundData, amount)));
    KORVANESH_BIND(engine->RegisterObjectProperty("BiomeCompoundData", "double density",
                                                  offsetof(BiomeCompoundData, density)));
    KORVANESH_BIND(engine->RegisterObjectProperty("BiomeCompoundData", "double dissolved",
                                                  offsetof(BiomeCompoundData, dissolved)));

    KORVANESH_BIND(engine->RegisterObjectType("ChunkData", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod("Biome",
                                                "const ChunkData& getChunk(uint64 type) const",
                                                asMETHOD(Biome, getChunk), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("Biome", "array<uint64>@ getChunkKeys() const",
                                                asMETHOD(Biome, getChunkKeys), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("ChunkData", "string name", offsetof(ChunkData, name)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "double density",
                                                  offsetof(ChunkData, density)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "bool dissolves",
                                                  offsetof(ChunkData, dissolves)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("ChunkData", "uint radius", offsetof(ChunkData, radius)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("ChunkData", "uint mass", offsetof(ChunkData, mass)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("ChunkData", "uint size", offsetof(ChunkData, size)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "double ventAmount",
                                                  offsetof(ChunkData, ventAmount)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "double damages",
                                                  offsetof(ChunkData, damages)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "bool deleteOnTouch",
                                                  offsetof(ChunkData, deleteOnTouch)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkData", "double chunkScale",
                                                  offsetof(ChunkData, chunkScale)));

    KORVANESH_BIND(engine->RegisterObjectType("ChunkCompoundData", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "ChunkData", "const ChunkCompoundData& getCompound(uint64 type) const",
        asMETHOD(ChunkData, getCompound), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("ChunkData", "array<uint64>@ getCompoundKeys() const",
                                     asMETHOD(ChunkData, getCompoundKeys), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod("ChunkData", "const uint64 getMeshListSize() const",
                                                asMETHOD(ChunkData, getMeshListSize),
                                                asCALL_THISCALL));
    // The names come back by value through the generic adapter, which hands them to the script
    // engine to place
    KORVANESH_BIND(engine->RegisterObjectMethod("ChunkData",
                                                "const string getMesh(uint64 index) const",
                                                KORVANESH_GENERIC(&ChunkData::getMesh)));
    KORVANESH_BIND(engine->RegisterObjectMethod("ChunkData",
                                                "const string getTexture(uint64 index) const",
                                                KORVANESH_GENERIC(&ChunkData::getTexture)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkCompoundData", "double amount",
                                                  offsetof(ChunkCompoundData, amount)));
    KORVANESH_BIND(engine->RegisterObjectProperty("ChunkCompoundData", "string name",
                                                  offsetof(ChunkCompoundData, name)));
    return true;
}

template <class T>
bool bindJsonRegistry(asIScriptEngine* engine, const char* typeName, const std::string& entryName) {
    using Registry = TJsonRegistry<T>;
    const std::string getTypeData = "const " + entryName + "@ getTypeData(uint64 id)";

    KORVANESH_BIND(engine->RegisterObjectType(typeName, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        typeName, "uint64 getSize()", asFUNCTION(registryGetSize<T>), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        typeName, getTypeData.c_str(), asFUNCTION(registryGetTypeData<T>), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(typeName,
                                                "uint64 getTypeId(const string &in internalName)",
                                                KORVANESH_GENERIC(&Registry::getTypeId)));
    KORVANESH_BIND(
        engine->RegisterObjectMethod(typeName, "const string& getInternalName(uint64 id)",
                                     asMETHOD(Registry, getInternalName), asCALL_THISCALL));
    return true;
}

template bool bindJsonRegistry<Compound>(asIScriptEngine*, const char*, const std::string&);
template bool bindJsonRegistry<BioProcess>(asIScriptEngine*, const char*, const std::string&);
template bool bindJsonRegistry<Biome>(asIScriptEngine*, const char*, const std::string&);

bool bindSimulationParameters(asIScriptEngine* engine) {
    // A type without members beside the namespace of the accessors
    const char* parameters = "SimulationParameters";
    KORVANESH_BIND(engine->RegisterObjectType(parameters, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND_ALL(bindSimulationDataTypes(engine));

    KORVANESH_BIND(
        engine->RegisterObjectType("SpeciesNameController", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getVowelPrefixes()",
        asMETHOD(SpeciesNameController, getVowelPrefixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getConsonantPrefixes()",
        asMETHOD(SpeciesNameController, getConsonantPrefixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getVowelCofixes()",
        asMETHOD(SpeciesNameController, getVowelCofixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getConsonantCofixes()",
        asMETHOD(SpeciesNameController, getConsonantCofixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getSuffixes()",
        asMETHOD(SpeciesNameController, getSuffixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getConsonantSuffixes()",
        asMETHOD(SpeciesNameController, getConsonantSuffixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getVowelSuffixes()",
        asMETHOD(SpeciesNameController, getVowelSuffixes), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "SpeciesNameController", "array<string>@ getPrefixCofix()",
        asMETHOD(SpeciesNameController, getPrefixCofix), asCALL_THISCALL));

    KORVANESH_BIND_ALL(bindJsonRegistry<Compound>(engine, "TJsonRegistryCompound", "Compound"));
    KORVANESH_BIND_ALL(
        bindJsonRegistry<BioProcess>(engine, "TJsonRegistryBioProcess", "BioProcess"));
    KORVANESH_BIND_ALL(bindJsonRegistry<Biome>(engine, "TJsonRegistryBiome", "Biome"));

    KORVANESH_BIND(engine->SetDefaultNamespace("SimulationParameters"));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "SpeciesNameController@ speciesNameController()",
        asFUNCTION(staticObject<SimulationParameters::speciesNameController>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryCompound@ compoundRegistry()",
        asFUNCTION(staticObject<SimulationParameters::compoundRegistry>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryBioProcess@ bioProcessRegistry()",
        asFUNCTION(staticObject<SimulationParameters::bioProcessRegistry>), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "TJsonRegistryBiome@ biomeRegistry()",
        asFUNCTION(staticObject<SimulationParameters::biomeRegistry>), asCALL_CDECL));
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

} // namespace zovira
