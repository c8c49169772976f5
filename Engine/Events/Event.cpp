/*
 * Converts events to and from network packets and refuses events that lack a payload their type
 * needs. An event is written as its type number, then its payload if it holds one; reading follows
 * the same order, because the type decides which payload class is built. Generic events do the
 * same with a name and a collection of values.
 */
#include "Events/Event.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>

namespace Korvanesh {
namespace {

//! The length of a game tick, which interpolation progress is measured in
constexpr float TICK_MILLISECONDS = 50.f;

// Shared by the constructor's check, the packet reader and the accessor, so a type added here must
// also be sent with an integer.
bool CarriesInteger(EVENT_TYPE type) {
    return type == EVENT_TYPE_TICK || type == EVENT_TYPE_FRAME_BEGIN ||
           type == EVENT_TYPE_FRAME_END;
}

BaseEventData* ReadPayload(EVENT_TYPE type, sf::Packet& packet) {
    if (CarriesInteger(type))
        return new IntegerEventData(packet);
    if (type == EVENT_TYPE_CLIENT_INTERPOLATION)
        return new ClientInterpolationEventData(packet);
    // Other types, unknown numbers included, take nothing more from the packet.
    return nullptr;
}

EVENT_TYPE ReadType(sf::Packet& packet) {
    sf::Int32 type = 0;
    packet >> type;
    if (!packet)
        throw InvalidArgument("packet has invalid format");
    return static_cast<EVENT_TYPE>(type);
}

} // namespace

// ------------------------------------ //
// Payloads

IntegerEventData::IntegerEventData(sf::Packet& packet) {
    sf::Int32 value = 0;
    packet >> value;
    if (!packet)
        throw InvalidArgument("packet has invalid format");
    IntegerDataValue = value;
}

void IntegerEventData::AddDataToPacket(sf::Packet& packet) const {
    packet << static_cast<sf::Int32>(IntegerDataValue);
}

ClientInterpolationEventData::ClientInterpolationEventData(int tick, int timeintick)
    : TickNumber(tick), TimeInTick(timeintick) {
    _CalculateProgress();
}

ClientInterpolationEventData::ClientInterpolationEventData(sf::Packet& packet) {
    sf::Int32 tick = 0;
    sf::Int32 timeintick = 0;
    // A failed extraction makes the later ones fail too, so one check after both is enough.
    packet >> tick >> timeintick;
    if (!packet)
        throw InvalidArgument("packet for ClientInterpolationEventData is invalid");

    TickNumber = tick;
    TimeInTick = timeintick;
    _CalculateProgress();
}

void ClientInterpolationEventData::AddDataToPacket(sf::Packet& packet) const {
    packet << static_cast<sf::Int32>(TickNumber) << static_cast<sf::Int32>(TimeInTick);
}

void ClientInterpolationEventData::_CalculateProgress() {
    // 20 ms gives 0.4; 75 ms gives 1.5, which is cut to 1, and a negative time gives 0.
    TickProgress = std::clamp(static_cast<float>(TimeInTick) / TICK_MILLISECONDS, 0.f, 1.f);
}

// ------------------------------------ //
// Event

Event::Event(EVENT_TYPE type, BaseEventData* data) : Type(type), Data(data) {
    if (!Data && CarriesInteger(Type))
        throw InvalidArgument("Event that requires data, didn't get it");
}

// Relies on Type being declared before Data: members are initialised in declaration order, so the
// type is read first and ReadPayload can use it.
Event::Event(sf::Packet& packet) : Type(ReadType(packet)), Data(ReadPayload(Type, packet)) {}

Event::~Event() = default;

IntegerEventData* Event::GetIntegerDataForEvent() const {
    if (!CarriesInteger(Type))
        return nullptr;
    return dynamic_cast<IntegerEventData*>(Data.get());
}

ClientInterpolationEventData* Event::GetDataForClientInterpolationEvent() const {
    if (Type != EVENT_TYPE_CLIENT_INTERPOLATION)
        return nullptr;
    return dynamic_cast<ClientInterpolationEventData*>(Data.get());
}

void Event::AddDataToPacket(sf::Packet& packet) const {
    packet << static_cast<sf::Int32>(Type);
    if (Data)
        Data->AddDataToPacket(packet);
}

// ------------------------------------ //
// GenericEvent

GenericEvent::GenericEvent(const std::string& type)
    : Type(std::make_unique<std::string>(type)), Variables(new NamedVars(), false) {}

// Passing false adopts the reference a new object starts with; counting it again would keep the
// values from ever being freed.
GenericEvent::GenericEvent(const std::string& type, const NamedVars& values)
    : Type(std::make_unique<std::string>(type)), Variables(new NamedVars(values), false) {}

GenericEvent::GenericEvent(std::string* takentype, NamedVars* takenvalues)
    : Type(takentype), Variables(takenvalues, false) {
    // Both members already own their arguments here, so throwing frees whichever one was not null.
    if (!Type || !Variables)
        throw NULLPtr("GenericEvent: type and values may not be null");
}

GenericEvent::GenericEvent(sf::Packet& packet) {
    std::string type;
    packet >> type;
    if (!packet)
        throw InvalidArgument("packet has invalid format");

    Type = std::make_unique<std::string>(std::move(type));
    Variables = boost::intrusive_ptr<NamedVars>(new NamedVars(packet), false);
}

// Defined here because releasing the values needs the complete NamedVars, which the header only
// declares.
GenericEvent::~GenericEvent() = default;

NamedVars* GenericEvent::GetNamedVarsRefCounted() {
    Variables->AddRef();
    return Variables.get();
}

NamedVars GenericEvent::GetVariablesConst() const {
    // Held until the returned copy is built, so the copy is made under the values' lock.
    Lock guard = Variables->GuardLock();
    return NamedVars(*Variables);
}

void GenericEvent::AddDataToPacket(sf::Packet& packet) const {
    packet << *Type;
    Variables->AddDataToPacket(packet);
}

} // namespace Korvanesh
