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
#include "Entities/EntityCommon.h"

#include <string>

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript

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

//! Registers "const uint16 TYPE" at the address in the namespace named name, then makes the
//! global namespace the default one again
bool bindComponentTypeId(AngelScript::asIScriptEngine* engine, const char* name,
                         const Korvanesh::COMPONENT_TYPE* type);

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

} // namespace zovira
