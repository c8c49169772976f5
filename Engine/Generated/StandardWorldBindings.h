#pragma once
// The script accessors of StandardWorld's component types, generated from its component list
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers the six accessors of each of StandardWorld's nine component types, in list order,
//! on the script type named worldName, with StandardWorld's operations as natives
//! \returns false at the first failed registration, which is logged naming this file's source
bool BindStandardWorldComponentAccessors(AngelScript::asIScriptEngine* engine,
                                         const char* worldName);

} // namespace Korvanesh
