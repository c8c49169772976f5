#pragma once
// The script accessors of the game component types, generated from a game world's component list
// (the entry form is in "generated/game_world_pattern.h"): for each type the engine's five
// lookups, and its creator unless scripts can't create the type. Included only by the game
// worlds' bindings files.
#include "Generated/StandardWorldBindHelper.h"
#include "Script/GenericNatives.h"

#include <angelscript.h>

namespace zovira {

//! Scripts create the component type through the declaration, bound to the world's Create_<Class>
struct ScriptCreator {
    constexpr explicit ScriptCreator(const char* declaration) : Declaration(declaration) {}

    const char* Declaration;
};

//! Scripts can't create the component type: its world gets no Create row for it
struct NoScriptCreator {};

//! Registers nothing
template <auto Create>
int registerScriptCreator(AngelScript::asIScriptEngine*, const char*, NoScriptCreator) {
    return AngelScript::asSUCCESS;
}

//! Registers the creator row on the script type named worldName
//! \returns the script engine's result
template <auto Create>
int registerScriptCreator(AngelScript::asIScriptEngine* engine, const char* worldName,
                          ScriptCreator creator) {
    return engine->RegisterObjectMethod(worldName, creator.Declaration, KORVANESH_GENERIC(Create));
}

} // namespace zovira

//! The accessor rows of one entry of a game world's list, inside a binder function that has
//! engine and worldName; expanded in the world's bindings file, so that a failed registration
//! names that file
#define ZOVIRA_WORLD_BIND_ACCESSORS(World, Class, Number, ScriptName, Parameters, BuiltFrom,       \
                                    Removal, Record, Creator)                                      \
    KORVANESH_BIND_COMPONENT_LOOKUPS(World, Class)                                                 \
    KORVANESH_BIND(                                                                                \
        ::zovira::registerScriptCreator<&World::Create_##Class>(engine, worldName, Creator));
