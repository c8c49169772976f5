/*
 * Turns component snapshots into packet records and back, and blends two position snapshots for an
 * in-between moment. An entity writes its states in vector order, passing each one either null or
 * the matching older state as a reference. A position state ignores that reference and writes the
 * same full record both ways.
 */
#include "Entities/ComponentStates.h"

#include "Common/Exceptions.h"
#include "Common/SFMLPackets.h"
#include "Entities/Components.h"

#include <SFML/Network/Packet.hpp>

namespace Korvanesh {

PositionState::PositionState()
    : PositionState(-1, Float3(0.f, 0.f, 0.f), Float4(0.f, 0.f, 0.f, 0.f)) {}

PositionState::PositionState(int32_t tick, const Position& position)
    : PositionState(tick, position._Position, position._Orientation) {}

PositionState::PositionState(const Float3& position, const Float4& orientation)
    : PositionState(-1, position, orientation) {}

PositionState::PositionState(int32_t tick, const Float3& position, const Float4& orientation)
    : BaseComponentState(tick, COMPONENT_TYPE::Position), _Position(position),
      _Orientation(orientation) {}

// Delegating first leaves the tick at -1. One check after both reads is enough, because a failed
// sf::Packet read keeps the packet invalid.
PositionState::PositionState(const PositionState*, sf::Packet& packet) : PositionState() {
    packet >> _Position >> _Orientation;
    if (!packet)
        throw InvalidArgument("Invalid packet format for: 'PositionState'");
}

void PositionState::AddDataToPacket(sf::Packet& packet, BaseComponentState*) const {
    // The type number goes first so that the receiver can choose which state to construct; the
    // reading constructor expects it to be consumed already.
    packet << static_cast<uint16_t>(ComponentType) << _Position << _Orientation;
}

bool PositionState::FillMissingData(BaseComponentState&) {
    // Nothing is ever left out of the record, so there is nothing to copy from the older state.
    return true;
}

bool PositionState::DoesMatchState(const Position& position) const {
    return _Position == position._Position && _Orientation == position._Orientation;
}

PositionState PositionState::Interpolate(const PositionState& second, float progress) const {
    // For example, x going from 2 to 6 at progress 0.25 gives 2 + 4 * 0.25 = 3. Progress is not
    // clamped here.
    return PositionState(TickNumber, _Position + (second._Position - _Position) * progress,
                         _Orientation.Slerp(second._Orientation, progress));
}

void EntityState::AddDataToPacket(sf::Packet& packet) const {
    for (const auto& state : ComponentStates)
        state->AddDataToPacket(packet, nullptr);
}

void EntityState::CreateUpdatePacket(EntityState& olderState, sf::Packet& packet) const {
    const auto& older = olderState.ComponentStates;
    const bool sameShape = older.size() == ComponentStates.size();

    for (size_t i = 0; i < ComponentStates.size(); ++i) {
        const auto& state = ComponentStates[i];

        BaseComponentState* reference = nullptr;
        // sameShape must be tested first, as it keeps older[i] in range. Pairing by index also
        // keeps repeated types apart, whereas the search below gives each of them the first match.
        if (sameShape && older[i]->ComponentType == state->ComponentType) {
            reference = older[i].get();
        } else {
            for (const auto& candidate : older) {
                if (candidate->ComponentType == state->ComponentType) {
                    reference = candidate.get();
                    break;
                }
            }
        }

        // The reference is still null when the older state has no component of this type, for
        // example the third state when older holds only the first two types.
        state->AddDataToPacket(packet, reference);
    }
}

} // namespace Korvanesh
