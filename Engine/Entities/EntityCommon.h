#pragma once
// The entity id, the component type numbers and the type pair that worlds hand out with
// component pointers
#include "Common/ObjectID.h"

#include <cstdint>

namespace Korvanesh {

//! The 16-bit number of a component type. The engine's types are listed here; a game numbers
//! its own types from 10001 and converts the numbers to this type.
enum class COMPONENT_TYPE : uint16_t {
    Position = 0,
    RenderNode = 1,
    Sendable = 2,
    Received = 3,
    Physics = 4,
    BoxGeometry = 5,
    Model = 6,
    Camera = 7,
    Animated = 8,
};

//! A component's type number with the script type id of its handle type ("Position@")
struct ComponentTypeInfo {
    //! What a lookup gives for a component that the world knows but the entity lacks
    static constexpr uint16_t NO_TYPE = 0xFFFF;
    static constexpr int32_t NO_SCRIPT_TYPE = -1;

    constexpr ComponentTypeInfo(uint16_t type, int32_t scriptType)
        : Type(type), ScriptType(scriptType) {}

    constexpr bool operator==(const ComponentTypeInfo& other) const = default;

    uint16_t Type;
    int32_t ScriptType;
};

} // namespace Korvanesh
