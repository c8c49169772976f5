#pragma once
// The physics objects for scripts: shapes, bodies and the physical world of a game world
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers "PhysicsShape" and "PhysicsBody" (counted references) and "PhysicalWorld" (an
//! uncounted reference that its game world owns). Needs Float3, Float4 and
//! Float4::IdentityQuaternion from BindTypes.
//! \returns false at the first failed registration, which is logged; what was registered
//! before it stays
bool BindNewton(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
