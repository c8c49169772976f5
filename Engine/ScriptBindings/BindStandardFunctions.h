#pragma once
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers min and max (float and int64), round (double and float), sign and
//! CharacterToString as global functions
//! \returns false at the first failed registration, which is logged
bool BindStandardFunctions(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
