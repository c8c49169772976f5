/*
 * Wraps a game's own data objects for a packet and unwraps them again, leaving the body to a
 * factory found by type number and form. Writing looks the factory up first, then puts the type
 * number, the request flag and the factory's body into the packet. Reading takes the same fields
 * in the same order, checks the flag against the form the caller expects and hands the rest to the
 * factory. Both directions share the one mutex-guarded factory list, so a type must be registered
 * before it is written or read.
 */
#include "Networking/GamePacketHandler.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"

#include <SFML/Network/Packet.hpp>

#include <string>
#include <utility>

namespace Korvanesh {
namespace {

const char* FlagText(bool flag) {
    return flag ? "1" : "0";
}

// Runs inside the constructors' initializer lists, on the member that already took the pointer
// over. Members initialize in declaration order, so TypeIDNumber has to stay declared after both
// data pointers, or this would read a pointer not yet constructed.
template <class Object>
int32_t TypeOf(const std::unique_ptr<Object>& object) {
    if (!object)
        throw InvalidArgument("GameSpecificPacketData: no packet object given");
    return object->TypeIDNumber;
}

} // namespace

GameSpecificPacketData::GameSpecificPacketData(
    std::unique_ptr<BaseGameSpecificRequestPacket> request)
    : IsRequest(true), RequestBaseData(std::move(request)), TypeIDNumber(TypeOf(RequestBaseData)) {}

GameSpecificPacketData::GameSpecificPacketData(
    std::unique_ptr<BaseGameSpecificResponsePacket> response)
    : IsRequest(false), ResponseBaseData(std::move(response)),
      TypeIDNumber(TypeOf(ResponseBaseData)) {}

GameSpecificPacketHandler::GameSpecificPacketHandler() = default;

GameSpecificPacketHandler* GameSpecificPacketHandler::Get() {
    return Services::Get<GameSpecificPacketHandler>();
}

void GameSpecificPacketHandler::RegisterNewTypeFactory(
    std::shared_ptr<BaseGameSpecificPacketFactory> factory) {
    if (!factory)
        throw InvalidArgument("GameSpecificPacketHandler: no factory given");

    std::lock_guard<std::mutex> guard(TypeHandlersMutex);
    TypeHandlers.push_back(std::move(factory));
}

std::shared_ptr<BaseGameSpecificPacketFactory>
GameSpecificPacketHandler::_FindFactoryForType(int32_t typenumber, bool isrequest) const {
    // The lock ends with this call. The returned shared pointer keeps the factory alive while the
    // caller uses it unlocked, so a factory may itself call the registry without deadlock.
    std::lock_guard<std::mutex> guard(TypeHandlersMutex);
    for (const auto& factory : TypeHandlers) {
        // Both parts must match, so one type number can serve a request and a response through two
        // factories.
        if (factory->TypeIDNumber == typenumber && factory->IsRequestType == isrequest)
            return factory;
    }
    return nullptr;
}

void GameSpecificPacketHandler::PassGameSpecificDataToPacket(GameSpecificPacketData* data,
                                                             sf::Packet& packet) {
    if (!data)
        throw InvalidArgument("GameSpecificPacketHandler: no data given for writing to packet");

    const auto factory = _FindFactoryForType(data->TypeIDNumber, data->IsRequest);
    if (!factory) {
        throw InvalidArgument("invalid custom request packet for writing to packet: no factory "
                              "for type " +
                              std::to_string(data->TypeIDNumber) + " and request state " +
                              FlagText(data->IsRequest));
    }

    // The read side extracts an int32 and then a bool, so the types and order here must change
    // together with it. A request of type 7 goes out as 7, then true, then its body.
    packet << data->TypeIDNumber;
    packet << data->IsRequest;

    if (!factory->SerializeToPacket(data, packet))
        throw InvalidArgument("invalid custom request packet for writing to packet");
}

std::shared_ptr<GameSpecificPacketData>
GameSpecificPacketHandler::ReadGameSpecificPacketFromPacket(bool responsepacket,
                                                            sf::Packet& packet) {
    int32_t typenumber = 0;
    if (!(packet >> typenumber))
        throw InvalidAccess("invalid received custom packet base format");

    bool isrequest = false;
    if (!(packet >> isrequest))
        throw InvalidAccess("invalid received custom packet base format");

    // A response packet (true) expects the flag false, and a request packet expects it true.
    const bool expected = !responsepacket;
    if (isrequest != expected) {
        std::string message =
            "GameSpecificPacketHandler: packet has inconsistent request identifier, expected ";
        message += FlagText(expected);
        message += " but packet was ";
        message += FlagText(isrequest);
        Logger::Log().Warning(message);
        return nullptr;
    }

    const auto factory = _FindFactoryForType(typenumber, isrequest);
    if (!factory) {
        Logger::Log().Warning(
            "GameSpecificPacketHandler: couldn't find a handler for a packet of type " +
            std::to_string(typenumber) + " and request state: " + FlagText(isrequest));
        return nullptr;
    }

    // The head is consumed by now, so the factory starts at the first byte of the body. Its result
    // and its exceptions go to the caller unchanged.
    return factory->UnserializeFromPacket(packet);
}

} // namespace Korvanesh
