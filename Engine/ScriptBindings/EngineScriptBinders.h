#pragma once
// The bindings that whoever starts a script executor hands it
#include "Script/ScriptExecutor.h"

#include <vector>

namespace Korvanesh {

//! What scripts see of the engine, in registration order: the standard functions (as built-in),
//! the renderer's types, the engine's value types, physics, the common engine objects, the GUI,
//! entities and notifiers, and last the own types of the running engine's application, when it
//! has one, visible to every module whatever its access
[[nodiscard]] std::vector<ScriptBinder> EngineScriptBinders();

} // namespace Korvanesh
