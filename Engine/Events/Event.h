#pragma once
// Engine events: numbered events with an optional typed payload, and named generic events that
// carry a collection of values
#include "Common/ReferenceCounted.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class NamedVars;

//! The numbers of the engine's events. Events read from packets may carry any other number.
enum EVENT_TYPE : int32_t {
    EVENT_TYPE_SHOW = 5,
    EVENT_TYPE_HIDE = 6,
    //! Carries the tick number
    EVENT_TYPE_TICK = 7,
    EVENT_TYPE_LISTENERVALUEUPDATED = 18,
    //! Carries the milliseconds since the previous frame
    EVENT_TYPE_FRAME_BEGIN = 19,
    //! Carries the frame number
    EVENT_TYPE_FRAME_END = 20,
    EVENT_TYPE_INIT = 21,
    EVENT_TYPE_RELEASE = 22,
    //! Carries a ClientInterpolationEventData when it carries anything
    EVENT_TYPE_CLIENT_INTERPOLATION = 24
};

//! The payload of an Event
class BaseEventData {
public:
    virtual void AddDataToPacket(sf::Packet& packet) const = 0;
    virtual ~BaseEventData() = default;

protected:
    BaseEventData() = default;
    BaseEventData(const BaseEventData&) = default;
    BaseEventData& operator=(const BaseEventData&) = default;
};

//! One integer: a tick number, a frame number or a frame time
class IntegerEventData : public BaseEventData {
public:
    explicit IntegerEventData(int data) : IntegerDataValue(data) {}
    //! \exception InvalidArgument "packet has invalid format" when the value is missing
    explicit IntegerEventData(sf::Packet& packet);

    void AddDataToPacket(sf::Packet& packet) const override;

    int IntegerDataValue;
};

//! Where a client is inside the current 50 ms tick
class ClientInterpolationEventData : public BaseEventData {
public:
    ClientInterpolationEventData(int tick, int timeintick);
    //! \exception InvalidArgument "packet for ClientInterpolationEventData is invalid" when the
    //! values are missing
    explicit ClientInterpolationEventData(sf::Packet& packet);

    //! Writes TickNumber and TimeInTick; the progress is derived from them again when read
    void AddDataToPacket(sf::Packet& packet) const override;

    int TickNumber;
    //! Milliseconds into the tick
    int TimeInTick;
    //! TimeInTick / 50, clamped to 0 - 1
    float TickProgress;

private:
    void _CalculateProgress();
};

//! A numbered engine event. Reference counted: a sender creates it and hands its reference to
//! EventHandler::CallEvent, so it ends with its delivery unless a receiver keeps a reference.
class Event : public ReferenceCounted {
public:
    //! Takes ownership of the payload, which may be null except for the types that carry an
    //! integer (tick, frame begin and frame end)
    //! \exception InvalidArgument "Event that requires data, didn't get it" for such a type
    //! without payload
    Event(EVENT_TYPE type, BaseEventData* data);
    //! Reads the packet form: the type, then the payload of the types that have one
    //! \exception InvalidArgument when the packet is too short
    explicit Event(sf::Packet& packet);
    ~Event() override;

    EVENT_TYPE GetType() const { return Type; }

    //! The payload of a tick, frame begin or frame end event, else null
    IntegerEventData* GetIntegerDataForEvent() const;
    //! The payload of a client interpolation event, else null
    ClientInterpolationEventData* GetDataForClientInterpolationEvent() const;

    void AddDataToPacket(sf::Packet& packet) const;

private:
    const EVENT_TYPE Type;
    const std::unique_ptr<BaseEventData> Data;
};

//! An event named by a type text, carrying a collection of values. Reference counted like Event.
class GenericEvent : public ReferenceCounted {
public:
    //! With no values
    explicit GenericEvent(const std::string& type);
    //! With a copy of the values
    GenericEvent(const std::string& type, const NamedVars& values);
    //! Takes over the string and the caller's reference on the values
    //! \exception NULLPtr when either is null; what was handed over is freed
    GenericEvent(std::string* takentype, NamedVars* takenvalues);
    //! Reads the packet form: the type text, then the values
    //! \exception InvalidArgument when the packet is malformed
    explicit GenericEvent(sf::Packet& packet);
    ~GenericEvent() override;

    std::string GetType() const { return *Type; }
    //! The event's own type text
    std::string* GetTypePtr() { return Type.get(); }

    //! The values, without adding a reference
    NamedVars* GetVariables() { return Variables.get(); }
    //! The values with one reference added for the caller
    NamedVars* GetNamedVarsRefCounted();
    //! A copy of the values
    NamedVars GetVariablesConst() const;

    void AddDataToPacket(sf::Packet& packet) const;

private:
    std::unique_ptr<std::string> Type;
    boost::intrusive_ptr<NamedVars> Variables;
};

} // namespace Korvanesh
