#pragma once
// The entity worlds for scripts: the world types GameWorld and StandardWorld with their methods,
// the nine engine component types with their fields, methods and type numbers, the animation
// entry SimpleAnimation, and the support of script-defined components and systems. Worlds and
// components are uncounted reference types that scripts can't create: a handle is the plain
// address of an object its world owns.
#include "Entities/EntityCommon.h"
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! The last of the engine's binders: "GameWorld", the script component support, the component
//! types, GameWorld's base methods, then "StandardWorld" with its methods and casts
//! \returns false at the first failed registration, which is logged; what was registered stays
bool BindEntity(AngelScript::asIScriptEngine* engine);

//! What scripts need to define their own component types and systems: "ScriptSystemUses", the
//! interfaces "ScriptComponent" and "ScriptSystem", the factory funcdef "ComponentFactoryFunc",
//! "ScriptComponentHolder" and the global "ScriptSystemNodeHelper". Needs "GameWorld".
bool BindScriptComponentTypeSupport(AngelScript::asIScriptEngine* engine);

//! The nine component types with their fields, methods and type numbers, and "SimpleAnimation"
bool BindComponentTypes(AngelScript::asIScriptEngine* engine);

//! Registers "const uint16 TYPE" at the address in the namespace of the type's name, then goes
//! back to the namespace in force before
bool BindComponentTypeID(AngelScript::asIScriptEngine* engine, const char* name,
                         const COMPONENT_TYPE* type);

} // namespace Korvanesh
