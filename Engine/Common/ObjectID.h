#pragma once
// The id of an entity, which areas below the entity worlds (physics, networking) carry without
// knowing the worlds
#include <cstdint>

namespace Korvanesh {

//! An entity of a world. Ids come from the process's IDFactory; a world that is not
//! authoritative sets bit 31 of the ids it makes for itself, so those are negative.
using ObjectID = int32_t;

//! Never names an entity
constexpr ObjectID NULL_OBJECT = 0;

} // namespace Korvanesh
