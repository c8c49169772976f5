#pragma once
// Snapshots of components at one tick: what entity update messages carry and what the renderer
// interpolates between
#include "Common/Types/Types.h"
#include "Entities/EntityCommon.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class Position;

//! The replicated part of one component at one tick
class BaseComponentState {
public:
    BaseComponentState(int32_t tick, COMPONENT_TYPE type) : TickNumber(tick), ComponentType(type) {}
    virtual ~BaseComponentState() = default;

    //! Writes the state's record: its 16-bit type number and its data
    //! \param olderState the state the receiver is known to have, null for none
    virtual void AddDataToPacket(sf::Packet& packet, BaseComponentState* olderState) const = 0;
    //! Completes a state that was received relative to olderState
    //! \returns whether the state is complete
    virtual bool FillMissingData(BaseComponentState& olderState) = 0;

    //! The tick the state belongs to; -1 when not set
    int32_t TickNumber;
    COMPONENT_TYPE ComponentType;

protected:
    BaseComponentState(const BaseComponentState&) = default;
    BaseComponentState& operator=(const BaseComponentState&) = default;
};

//! A Position's position and orientation at one tick. Its record is always complete, whatever
//! the receiver has.
class PositionState final : public BaseComponentState {
public:
    //! Tick -1, all seven floats 0
    PositionState();
    PositionState(int32_t tick, const Position& position);
    //! Tick -1
    PositionState(const Float3& position, const Float4& orientation);
    PositionState(int32_t tick, const Float3& position, const Float4& orientation);
    //! Reads the data of a record whose type number was read already. The tick is -1 for the
    //! caller to set; the reference is not needed.
    //! \exception InvalidArgument "Invalid packet format for: 'PositionState'" for a short packet
    PositionState(const PositionState* reference, sf::Packet& packet);

    PositionState(const PositionState&) = default;
    PositionState& operator=(const PositionState&) = default;

    void AddDataToPacket(sf::Packet& packet, BaseComponentState* olderState) const override;
    bool FillMissingData(BaseComponentState& olderState) override;

    //! True exactly when every float equals the Position's (no tolerance; NaN never matches)
    bool DoesMatchState(const Position& position) const;

    //! The position moved linearly and the orientation spherically by progress (0 to 1) towards
    //! second; the result keeps this state's tick
    PositionState Interpolate(const PositionState& second, float progress) const;

    Float3 _Position;
    Float4 _Orientation;
};

//! The states of one entity's components at one tick, in capture order. Shared between the code
//! that sends an update and the records of what each connection was sent.
class EntityState {
public:
    //! Writes every state's full record
    void AddDataToPacket(sf::Packet& packet) const;
    //! Writes every state's record relative to the matching state of olderState: the one at the
    //! same index when both have as many states and it is of the same type, else the first of
    //! the same type
    void CreateUpdatePacket(EntityState& olderState, sf::Packet& packet) const;

    std::vector<std::unique_ptr<BaseComponentState>> ComponentStates;
};

} // namespace Korvanesh
