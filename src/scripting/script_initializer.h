#pragma once
// The game's script interface: the game's worlds, components, systems, simulation data, player
// data, hex functions and application, registered into the engine's script engine after the
// engine's own bindings.
//
// Every object type registered here is a reference type without reference counting that scripts
// cannot create: the game owns every object, and a script handle is a plain address that keeps
// nothing alive. Nothing here sets the default access mask, so every script module sees the
// interface. Every registration is checked; the first that fails is logged as "AngelScript:
// Binding failed: file <source> on line <line>" and its function returns false at once, leaving
// what was registered before in place.
//
// script_initializer.cpp holds the frame, the game application and the world casts; each other
// step has its own source: cell_component_bindings.cpp, player_data_bindings.cpp,
// hex_bindings.cpp, system_bindings.cpp and data_bindings.cpp.
#include "Script/AngelScriptFwd.h"
#include "microbe_stage/spawn_system.h"

#include "Common/Types/Types.h"
#include "Entities/EntityCommon.h"

#include <string>

namespace zovira {

class CellStageWorld;
class MicrobeEditorWorld;

//! Registers the whole game script interface, in its fixed order. Runs once per script engine,
//! on the thread that made it, before any script of the game runs; the engine's bindings must
//! be registered already.
//! \returns false when a registration failed (logged once); a second call on the same script
//! engine fails at its first declaration
bool registerZoviraScriptTypes(AngelScript::asIScriptEngine* engine);

//! The entity holding the first SpeciesComponent, in the pool's order, whose name equals name
//! \returns NULL_OBJECT for a null world, an empty name or no match
Korvanesh::ObjectID findSpeciesEntityByName(CellStageWorld* world, const std::string& name);

//! The fourteen game component types with their type numbers, methods and fields, the
//! enumeration MEMBRANE_TYPE and the interface SpeciesStoredOrganelleType. Needs the typedefs
//! CompoundId and BioProcessId.
bool bindCellComponents(AngelScript::asIScriptEngine* engine);

//! Registers the four casts between StandardWorld and the game world W on the script type named
//! worldName: on StandardWorld a checked downcast to W and its const form, on W the same object
//! as StandardWorld and its const form. Made for CellStageWorld and MicrobeEditorWorld.
template <class W>
bool bindStandardWorldCasts(AngelScript::asIScriptEngine* engine, const char* worldName);

extern template bool bindStandardWorldCasts<CellStageWorld>(AngelScript::asIScriptEngine* engine,
                                                            const char* worldName);
extern template bool
bindStandardWorldCasts<MicrobeEditorWorld>(AngelScript::asIScriptEngine* engine,
                                           const char* worldName);

// ------------------------------------ //
// The locked concepts, the player data, the hex functions, the game systems and the simulation
// data

class Compound;
class BioProcess;
class Biome;

//! The type LockedMap with addLock, isLocked and unlock, each taking the name by value
bool bindLockedMap(AngelScript::asIScriptEngine* engine);

//! The type PlayerData with its locked map, active creature and flags. Needs LockedMap.
bool bindPlayerData(AngelScript::asIScriptEngine* engine);

//! The hex grid's coordinate functions in the namespace "Hex". Script calls of encodeAxial with
//! coordinates that have no code (|q| or |r| of ENCODE_AXIAL_OFFSET or more, or NaN) raise
//! InvalidArgument in the script instead of ending the program.
bool bindHexFunctions(AngelScript::asIScriptEngine* engine);

//! The function signature SpawnFactoryFunc, the types SpawnSystem, ProcessSystem and
//! CompoundCloudSystem with their methods, and PlayerMicrobeControlSystem::getTargetPoint.
//! Needs CellStageWorld, CompoundId and SpawnerTypeId.
bool bindGameSystems(AngelScript::asIScriptEngine* engine);

//! A script function of the signature SpawnFactoryFunc as the spawn system's callback. Holds one
//! reference to the function, released when the wrapper goes. Made through std::make_shared.
class ScriptSpawnerWrapper {
public:
    //! Takes over the caller's reference to the function
    //! \exception std::runtime_error "no func given for ScriptSpawnerWrapper" for null
    explicit ScriptSpawnerWrapper(AngelScript::asIScriptFunction* factory);
    ~ScriptSpawnerWrapper();

    ScriptSpawnerWrapper(const ScriptSpawnerWrapper&) = delete;
    ScriptSpawnerWrapper& operator=(const ScriptSpawnerWrapper&) = delete;

    //! Runs the function through the current script executor
    //! \returns what it returned; NULL_OBJECT, after logging "Failed to run Wrapped SpawnSystem
    //! function", when the run failed
    Korvanesh::ObjectID operator()(CellStageWorld& world, Korvanesh::Float3 position);

private:
    AngelScript::asIScriptFunction* function;
};

//! SpawnSystem::addSpawnType for scripts: the factory becomes a spawn type whose callback owns
//! its wrapper. Takes over the script's reference to the factory.
//! \exception std::runtime_error for a null factory; nothing is added
SpawnerTypeId addSpawnTypeProxy(SpawnSystem* self, AngelScript::asIScriptFunction* factory,
                                double spawnDensity, double spawnRadius);

//! The type SimulationParameters, the simulation data types, SpeciesNameController, the three
//! registry types and, in the namespace "SimulationParameters", the accessors of the static
//! data. Scripts reach the data only through const handles and references.
bool bindSimulationParameters(AngelScript::asIScriptEngine* engine);

//! Compound, BioProcess and Biome with their properties and methods, and the biome's compound
//! and chunk records
bool bindSimulationDataTypes(AngelScript::asIScriptEngine* engine);

//! The registry entry type named name with the properties of RegistryType
bool bindRegistryEntryType(AngelScript::asIScriptEngine* engine, const char* name);

//! The script type typeName for TJsonRegistry<T>, whose entries scripts know as entryName. Made
//! for Compound, BioProcess and Biome.
template <class T>
bool bindJsonRegistry(AngelScript::asIScriptEngine* engine, const char* typeName,
                      const std::string& entryName);

extern template bool bindJsonRegistry<Compound>(AngelScript::asIScriptEngine* engine,
                                                const char* typeName, const std::string& entryName);
extern template bool bindJsonRegistry<BioProcess>(AngelScript::asIScriptEngine* engine,
                                                  const char* typeName,
                                                  const std::string& entryName);
extern template bool bindJsonRegistry<Biome>(AngelScript::asIScriptEngine* engine,
                                             const char* typeName, const std::string& entryName);

} // namespace zovira
