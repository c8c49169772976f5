#pragma once
// The base of every component type, and of those whose states are captured
#include "Entities/EntityCommon.h"

namespace Korvanesh {

//! The base of every component: whether the component changed since its system last applied
//! it, and its type number. Each component class also names its number as the static TYPE.
//! Code that changes a component's data sets Marked; the system that applies the change
//! clears it.
class Component {
public:
    explicit Component(COMPONENT_TYPE type) : Type(type) {}

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    //! True at creation
    bool Marked = true;
    const COMPONENT_TYPE Type;
};

//! A component whose states are captured each tick it changed, with the bookkeeping of the
//! interpolation between the entity's held states (GetInterpolatedPositionState)
template <class StateT>
class ComponentWithStates : public Component {
public:
    explicit ComponentWithStates(COMPONENT_TYPE type) : Component(type) {}

    //! There are states to draw the entity from; set when one is captured or received
    bool StateMarked = true;

    //! Milliseconds on the tick clock (tick * 50 + milliseconds into it) at which the
    //! interpolation from the start state began; 0 while it has not
    float InterpolatingStartTime = 0.f;
    //! The tick that InterpolatingStartTime counts from
    int InterpolatingStartTick = 0;

    //! Two states of the entity's history, not owned; null when none is chosen. Each is trusted
    //! only while the history still holds it with the tick it had when chosen, since a dropped
    //! state's memory goes to the next state made.
    const StateT* InterpolatingStartState = nullptr;
    const StateT* InterpolatingEndState = nullptr;
    int32_t InterpolatingStartStateTick = -1;
    int32_t InterpolatingEndStateTick = -1;
};

} // namespace Korvanesh
