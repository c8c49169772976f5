#pragma once
// The script methods of the cell-stage world
#include "Script/AngelScriptFwd.h"

namespace zovira {

//! Registers on the script type named worldName: every standard world's methods with the casts
//! to and from GameWorld, the six accessors of each game component type in list order (no
//! creator for CompoundCloudComponent), the getters of the spawn, compound cloud and process
//! systems, and the casts to and from StandardWorld. The component and system types must be
//! registered.
//! \returns false at the first failed registration, which is logged
bool bindCellStageWorldMethods(AngelScript::asIScriptEngine* engine, const char* worldName);

} // namespace zovira
