#pragma once
// The engine's small value types for scripts: Float2, Float3, Float4, Int2 and Int3 with their
// arithmetic and constants, their conversions to and from the renderer's vector, colour and
// quaternion types, and the entity id type ObjectID with NULL_OBJECT
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers the five value types, then their conversions to the renderer's types (which
//! BindBSF must have registered in the namespace "bs"), then ObjectID and NULL_OBJECT
//! \returns false at the first failed registration, which is logged; what was registered
//! before it stays
bool BindTypes(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
