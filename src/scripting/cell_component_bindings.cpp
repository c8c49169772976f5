// The game's component types for scripts
#include "scripting/script_initializer.h"

#include "generated/cell_stage_world_components.h"
#include "microbe_stage/agent_components.h"
#include "microbe_stage/compound_absorber_system.h"
#include "microbe_stage/compound_venter_system.h"
#include "microbe_stage/lineage_component.h"
#include "microbe_stage/membrane_system.h"
#include "microbe_stage/process_system.h"

#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "ScriptBindings/EntityBind.h"

#include <angelscript.h>

#include <cstddef>
#include <string>

// Components are not standard-layout (some have virtual functions), so their fields' offsets
// come from offsetof, which both compilers work out without touching an object
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace AngelScript;
using Korvanesh::ClassBinder;
using Korvanesh::RegisteredType;

namespace zovira {
namespace {

//! Declares the component class as an uncounted reference type that scripts can't create,
//! followed at once by its type number
template <class T>
bool declareComponentType(asIScriptEngine* engine, const char* name) {
    // asOBJ_NOCOUNT means script handles hold no references, so a component's lifetime stays with
    // the C++ side and a handle does not keep it alive.
    ClassBinder<T> component(engine, name, asOBJ_REF | asOBJ_NOCOUNT);
    // The type number is bound only when the declaration succeeded. T needs a static TYPE member,
    // since its address is handed over rather than its value.
    return component.Done() && Korvanesh::BindComponentTypeID(engine, name, &T::TYPE);
}

bool bindProcessorComponent(asIScriptEngine* engine) {
    // Declared first, then opened again with RegisteredType to add members; the name has to be the
    // same in both places, as the engine knows the class by it.
    KORVANESH_BIND_ALL(declareComponentType<ProcessorComponent>(engine, "ProcessorComponent"));
    ClassBinder<ProcessorComponent> component(engine, "ProcessorComponent", RegisteredType);
    // opAssign is what AngelScript calls for an assignment, so a script's a = b copies the
    // capacities and nothing else. asMETHODPR names the parameter and return types to select the
    // operator.
    component.Method(
        "ProcessorComponent& opAssign(const ProcessorComponent &in other)",
        asMETHODPR(ProcessorComponent, operator=, (const ProcessorComponent&), ProcessorComponent&),
        asCALL_THISCALL);
    // Any id and capacity are accepted here. ProcessSystem skips a capacity of 0 or less, and logs
    // an id outside the process registry only when its capacity is above 0.
    component.Method<&ProcessorComponent::setCapacity>(
        "void setCapacity(BioProcessId id, double capacity)");
    // Not declared const, because asking for an unnamed process adds it with capacity 0.
    component.Method<&ProcessorComponent::getCapacity>("double getCapacity(BioProcessId id)");
    return component.Done();
}

bool bindCompoundVenterComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(
        declareComponentType<CompoundVenterComponent>(engine, "CompoundVenterComponent"));
    ClassBinder<CompoundVenterComponent> component(engine, "CompoundVenterComponent",
                                                   RegisteredType);
    // The script engine passes arguments and results by the type in the declaration, so float must
    // stand for a C++ float here, as double does for a C++ double in bindDamageOnTouchComponent.
    component.Method<&CompoundVenterComponent::getVentAmount>("float getVentAmount()");
    component.Method<&CompoundVenterComponent::setVentAmount>("void setVentAmount(float amount)");
    component.Method<&CompoundVenterComponent::getDoDissolve>("bool getDoDissolve()");
    component.Method<&CompoundVenterComponent::setDoDissolve>("void setDoDissolve(bool dissolve)");
    return component.Done();
}

bool bindEngulfableComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(declareComponentType<EngulfableComponent>(engine, "EngulfableComponent"));
    ClassBinder<EngulfableComponent> component(engine, "EngulfableComponent", RegisteredType);
    component.Method<&EngulfableComponent::getSize>("float getSize()");
    component.Method<&EngulfableComponent::setSize>("void setSize(float size)");
    return component.Done();
}

bool bindDamageOnTouchComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(
        declareComponentType<DamageOnTouchComponent>(engine, "DamageOnTouchComponent"));
    ClassBinder<DamageOnTouchComponent> component(engine, "DamageOnTouchComponent", RegisteredType);
    component.Method<&DamageOnTouchComponent::getDamage>("double getDamage()");
    component.Method<&DamageOnTouchComponent::setDamage>("void setDamage(double damage)");
    component.Method<&DamageOnTouchComponent::getDeletes>("bool getDeletes()");
    component.Method<&DamageOnTouchComponent::setDeletes>("void setDeletes(bool deletes)");
    return component.Done();
}

//! The enumeration's values, registered in the order scripts have always listed them
bool bindMembraneType(asIScriptEngine* engine) {
    // The numbers come from the C++ enumerators, so scripts follow if these are renumbered, while
    // the quoted names are what script code depends on.
    return Korvanesh::BindEnum(engine, "MEMBRANE_TYPE",
                               {{"MEMBRANE", MEMBRANE},
                                {"DOUBLEMEMBRANE", DOUBLEMEMBRANE},
                                {"WALL", WALL},
                                {"CHITIN", CHITIN}});
}

bool bindMembraneComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(declareComponentType<MembraneComponent>(engine, "MembraneComponent"));
    ClassBinder<MembraneComponent> component(engine, "MembraneComponent", RegisteredType);
    // These two need no MEMBRANE_TYPE and can be bound before it exists; Float4 must already be
    // known to the engine.
    component.Method<&MembraneComponent::setColour>("void setColour(const Float4 &in colour)");
    component.Method<&MembraneComponent::setHealthFraction>("void setHealthFraction(float value)");
    // The binder is checked here and used again below, so an early failure ends the function
    // before the enumeration is registered.
    if (!component.Done())
        return false;
    // Must precede the two methods below that name MEMBRANE_TYPE, since AngelScript rejects a
    // declaration with an unknown type.
    KORVANESH_BIND_ALL(bindMembraneType(engine));
    component.Method<&MembraneComponent::getMembraneType>("MEMBRANE_TYPE getMembraneType() const");
    component.Method<&MembraneComponent::setMembraneType>(
        "void setMembraneType(MEMBRANE_TYPE type)");
    // Returned by value, so a script that changes the colour it got must pass it to setColour for
    // the membrane to receive it.
    component.Method<&MembraneComponent::getColour>("Float4 getColour() const");
    component.Method<&MembraneComponent::clear>("void clear()");
    component.Method<&MembraneComponent::calculateEncompassingCircleRadius>(
        "float calculateEncompassingCircleRadius() const");
    component.Method<&MembraneComponent::GetExternalOrganelle>(
        "Float3 GetExternalOrganelle(double x, double y)");
    component.Method<&MembraneComponent::sendOrganelles>("void sendOrganelles(double x, double y)");
    component.Method<&MembraneComponent::removeSentOrganelle>(
        "bool removeSentOrganelle(double x, double y)");
    return component.Done();
}

//! The component's fields themselves; the two handles keep one reference each while set, which
//! the script engine's handle assignment and the component's destructor manage
bool bindSpeciesComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(declareComponentType<SpeciesComponent>(engine, "SpeciesComponent"));
    ClassBinder<SpeciesComponent> component(engine, "SpeciesComponent", RegisteredType);
    // Registered without methods, the interface demands nothing from a script class that
    // implements it; it only gives the array below an element type. It has to exist before that
    // property is declared.
    KORVANESH_BIND(engine->RegisterInterface("SpeciesStoredOrganelleType"));
    // Properties give scripts the field's memory, so writes reach the component at once, with no
    // setter and no range check. offsetof follows a field that moves, but a field whose C++ type
    // changes needs its declaration changed too.
    component.Property("array<SpeciesStoredOrganelleType@>@ organelles",
                       offsetof(SpeciesComponent, organelles));
    component.Property("dictionary@ avgCompoundAmounts",
                       offsetof(SpeciesComponent, avgCompoundAmounts));
    component.Property("MEMBRANE_TYPE speciesMembraneType",
                       offsetof(SpeciesComponent, speciesMembraneType));
    component.Property("string stringCode", offsetof(SpeciesComponent, stringCode));
    component.Property("Float4 colour", offsetof(SpeciesComponent, colour));
    component.Property("string name", offsetof(SpeciesComponent, name));
    component.Property("string genus", offsetof(SpeciesComponent, genus));
    component.Property("string epithet", offsetof(SpeciesComponent, epithet));
    component.Property("bool isBacteria", offsetof(SpeciesComponent, isBacteria));
    component.Property("double aggression", offsetof(SpeciesComponent, aggression));
    component.Property("double fear", offsetof(SpeciesComponent, fear));
    component.Property("double activity", offsetof(SpeciesComponent, activity));
    component.Property("double focus", offsetof(SpeciesComponent, focus));
    component.Property("double opportunism", offsetof(SpeciesComponent, opportunism));
    component.Property("int32 population", offsetof(SpeciesComponent, population));
    component.Property("int32 generation", offsetof(SpeciesComponent, generation));
    return component.Done();
}

bool bindCompoundBagComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(declareComponentType<CompoundBagComponent>(engine, "CompoundBagComponent"));
    ClassBinder<CompoundBagComponent> component(engine, "CompoundBagComponent", RegisteredType);
    // A lookup of an unlisted compound inserts it, so even the plain getters of the bag are not
    // declared const.
    component.Method<&CompoundBagComponent::getCompoundAmount>(
        "double getCompoundAmount(CompoundId compound)");
    // Scripts have to use the returned amount: with 3 stored and 5 asked for, it returns 3 and
    // leaves 0.
    component.Method<&CompoundBagComponent::takeCompound>(
        "double takeCompound(CompoundId compound, double to_take)");
    component.Method<&CompoundBagComponent::giveCompound>(
        "void giveCompound(CompoundId compound, double amount)");
    component.Method<&CompoundBagComponent::setCompound>(
        "void setCompound(CompoundId compound, double amount)");
    // Keeps the mark of the last process run until the next run resets it.
    component.Method<&CompoundBagComponent::getPrice>("double getPrice(CompoundId compound)");
    component.Method<&CompoundBagComponent::getUsedLastTime>(
        "double getUsedLastTime(CompoundId compound)");
    // Bound as a plain field: lowering it removes nothing, but process outputs are held to the new
    // limit at once, and the next giveCompound cuts its compound down to it.
    component.Property("double storageSpace", offsetof(CompoundBagComponent, storageSpace));
    component.Property("double storageSpaceOccupied",
                       offsetof(CompoundBagComponent, storageSpaceOccupied));
    return component.Done();
}

bool bindCompoundAbsorberComponent(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(
        declareComponentType<CompoundAbsorberComponent>(engine, "CompoundAbsorberComponent"));
    ClassBinder<CompoundAbsorberComponent> component(engine, "CompoundAbsorberComponent",
                                                     RegisteredType);
    component.Method<&CompoundAbsorberComponent::enable>("void enable()");
    component.Method<&CompoundAbsorberComponent::disable>("void disable()");
    component.Method<&CompoundAbsorberComponent::setGrabScale>("void setGrabScale(float scale)");
    // The plain @ means the engine takes over a reference with the returned array and releases it
    // later, so the method has to return the array with one reference for the caller.
    component.Method<&CompoundAbsorberComponent::getAbsorbedCompounds>(
        "array<CompoundId>@ getAbsorbedCompounds()");
    component.Method<&CompoundAbsorberComponent::absorbedCompoundAmount>(
        "float absorbedCompoundAmount(CompoundId compound)");
    // Scripts call the method by this exact spelling, so changing the quoted name breaks them.
    component.Method<&CompoundAbsorberComponent::setAbsorbtionCapacity>(
        "void setAbsorbtionCapacity(double capacity)");
    component.Method<&CompoundAbsorberComponent::setCanAbsorbCompound>(
        "void setCanAbsorbCompound(CompoundId id, bool canAbsorb)");
    return component.Done();
}

//! The strings pass by value, through the generic adapter
bool bindAgentProperties(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(declareComponentType<AgentProperties>(engine, "AgentProperties"));
    ClassBinder<AgentProperties> component(engine, "AgentProperties", RegisteredType);
    // How a class such as a string is passed by value differs between native calling conventions;
    // the generic convention avoids this by fetching arguments and storing results through the
    // engine's own interface.
    component.Method("void setSpeciesName(string newString)",
                     KORVANESH_GENERIC(&AgentProperties::setSpeciesName));
    // Takes no string, so it is bound directly, without the adapter.
    component.Method<&AgentProperties::setParentEntity>("void setParentEntity(ObjectID parentId)");
    component.Method("void setAgentType(string newString)",
                     KORVANESH_GENERIC(&AgentProperties::setAgentType));
    component.Method("string getSpeciesName()",
                     KORVANESH_GENERIC(&AgentProperties::getSpeciesName));
    component.Method<&AgentProperties::getParentEntity>("ObjectID getParentEntity()");
    component.Method("string getAgentType()", KORVANESH_GENERIC(&AgentProperties::getAgentType));
    return component.Done();
}

} // namespace

// ------------------------------------ //
// Components

bool bindCellComponents(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(bindProcessorComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundVenterComponent(engine));
    KORVANESH_BIND_ALL(bindEngulfableComponent(engine));
    KORVANESH_BIND_ALL(bindDamageOnTouchComponent(engine));
    // Declared without members: scripts can receive and pass on handles to the component, but this
    // binding gives them no field or method to use.
    KORVANESH_BIND_ALL(declareComponentType<SpawnedComponent>(engine, "SpawnedComponent"));
    KORVANESH_BIND_ALL(declareComponentType<AgentCloudComponent>(engine, "AgentCloudComponent"));
    KORVANESH_BIND_ALL(
        declareComponentType<CompoundCloudComponent>(engine, "CompoundCloudComponent"));
    KORVANESH_BIND_ALL(declareComponentType<FluidEffectComponent>(engine, "FluidEffectComponent"));
    // Has to stay ahead of bindSpeciesComponent, which declares a property of type MEMBRANE_TYPE.
    KORVANESH_BIND_ALL(bindMembraneComponent(engine));
    KORVANESH_BIND_ALL(bindSpeciesComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundBagComponent(engine));
    KORVANESH_BIND_ALL(bindCompoundAbsorberComponent(engine));
    // timeToLive is not bound, so this declaration gives scripts no way to read or extend the
    // countdown.
    KORVANESH_BIND_ALL(declareComponentType<TimedLifeComponent>(engine, "TimedLifeComponent"));
    KORVANESH_BIND_ALL(bindAgentProperties(engine));
    return true;
}

} // namespace zovira
