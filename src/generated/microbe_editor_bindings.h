#pragma once
// The script methods of the microbe editor's world
#include "Script/AngelScriptFwd.h"

namespace zovira {

//! Registers on the script type named worldName: every standard world's methods with the casts
//! to and from GameWorld, the six accessors of SpeciesComponent, and the casts to and from
//! StandardWorld. SpeciesComponent must be registered.
//! \returns false at the first failed registration, which is logged
bool bindMicrobeEditorWorldMethods(AngelScript::asIScriptEngine* engine, const char* worldName);

} // namespace zovira
