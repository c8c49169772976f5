#pragma once
// The GUI manager's name for scripts
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers "GuiManager" as a reference type without handles: scripts can name the type but
//! cannot construct it, hold a handle to it or call anything on it
//! \returns false when the registration fails, which is logged
bool BindGUI(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
