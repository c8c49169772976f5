#include "scripting/script_initializer.h"

#include "generated/cell_stage_world.h"
#include "generated/microbe_editor_world.h"
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/lineage_component.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/process_system.h"

#include "Script/Bindings/BindHelpers.h"
#include "Script/Bindings/GenericNatives.h"
#include "Script/Bindings/StandardWorldBindHelper.h"

#include <angelscript.h>

#include <cstddef>
#include <string>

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

} // namespace

// ------------------------------------ //
// The frame

bool registerZoviraScriptTypes(asIScriptEngine* engine) {
    // 1. bindLockedMap: the locked map joins here

    // 2. The game's id widths
    KORVANESH_BIND(engine->RegisterTypedef("CompoundId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("BioProcessId", "uint16"));
    KORVANESH_BIND(engine->RegisterTypedef("SpawnerTypeId", "uint32"));

    // 3. The worlds, without members, so that the steps up to their methods can name them
    KORVANESH_BIND(engine->RegisterObjectType("CellStageWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectType("MicrobeEditorWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));

    // 4. The game component types
    KORVANESH_BIND_ALL(bindCellComponents(engine));

    // 5. bindGameSystems: the game systems join here

    // 6. bindPlayerData: the player data joins here

    // 7. bindSimulationParameters: the simulation data joins here

    // 8. bindHexFunctions: the hex functions join here

    // 9. ZoviraGame and GetZoviraGame: the application type joins here

    // 10. The casts between KorvaneshApplication and ZoviraGame join here

    // 11. ZoviraGame's methods join here

    // 12. bindCellStageWorldMethods, bindMicrobeEditorWorldMethods: the world methods join here

    // 13. ZoviraGame's getCellStage joins here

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

} // namespace zovira
