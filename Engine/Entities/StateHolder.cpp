#include "Entities/StateHolder.h"

#include "Common/Time.h"
#include "Entities/Components.h"

#include <algorithm>

namespace Korvanesh {
namespace {

//! The longest gap between two states that the interpolation takes its time over
constexpr float MAX_INTERPOLATION_SPAN = 100.f;

//! Milliseconds on the tick clock between two ticks. Received ticks may be anything, so the
//! product is not made in int.
float TickDistance(int32_t from, int32_t to) {
    return static_cast<float>((int64_t{to} - from) * TICKSPEED);
}

} // namespace

std::tuple<PositionState, bool> GetInterpolatedPositionState(StateHolder<PositionState>& holder,
                                                             ObjectID id, Position& position,
                                                             int tick, int timeInTick) {
    const float now = static_cast<float>(int64_t{tick} * TICKSPEED + timeInTick);

    while (true) {
        const StateHolder<PositionState>::History* history = holder.FindHistory(id);
        if (!history) {
            position.StateMarked = false;
            return {PositionState(), false};
        }

        // A kept state counts only while the history still holds it with the tick it had: a
        // dropped state's memory is reused by the next state made
        const auto stillHeld = [history](const PositionState* state, int32_t tickWhenChosen) {
            return state && history->Holds(state) && state->TickNumber == tickWhenChosen;
        };

        const PositionState* start = position.InterpolatingStartState;
        const PositionState* end = position.InterpolatingEndState;
        if (!stillHeld(end, position.InterpolatingEndStateTick))
            end = nullptr;

        if (!stillHeld(start, position.InterpolatingStartStateTick)) {
            end = nullptr;
            start = history->GetOldest();
            if (!start) {
                position.InterpolatingStartState = nullptr;
                position.InterpolatingEndState = nullptr;
                position.StateMarked = false;
                return {PositionState(), false};
            }

            if (position.InterpolatingStartTime != 0.f &&
                start->TickNumber != position.InterpolatingStartTick) {
                position.InterpolatingStartTime +=
                    TickDistance(position.InterpolatingStartTick, start->TickNumber);
                position.InterpolatingStartTick = start->TickNumber;
            }
        }

        position.InterpolatingStartState = start;
        position.InterpolatingStartStateTick = start->TickNumber;

        if (!end) {
            end = history->FindFollowing(start->TickNumber);
            position.InterpolatingEndState = end;
            if (!end) {
                // Nothing to move towards until a new state arrives
                position.StateMarked = false;
                return {*start, true};
            }
            position.InterpolatingEndStateTick = end->TickNumber;

            if (position.InterpolatingStartTime == 0.f) {
                position.InterpolatingStartTime = now;
                position.InterpolatingStartTick = start->TickNumber;
            }
        }

        const float elapsed = now - position.InterpolatingStartTime;
        if (elapsed <= 1e-8f)
            return {*start, true};

        const float span =
            std::min(TickDistance(start->TickNumber, end->TickNumber), MAX_INTERPOLATION_SPAN);

        if (elapsed == span)
            return {*end, true};

        if (elapsed < span)
            return {start->Interpolate(*end, elapsed / span), true};

        // Past this gap: the end becomes the start and the next gap is looked at
        position.InterpolatingStartState = end;
        position.InterpolatingStartStateTick = end->TickNumber;
        position.InterpolatingEndState = nullptr;
        position.InterpolatingStartTime +=
            TickDistance(position.InterpolatingStartTick, end->TickNumber);
        position.InterpolatingStartTick = end->TickNumber;
    }
}

} // namespace Korvanesh
