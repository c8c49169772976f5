#include "Networking/NetworkRequest.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/MessagePool.h"
#include "Networking/RequestMessages.h"

#include <SFML/Network/Packet.hpp>

#include <array>
#include <string_view>
#include <type_traits>

namespace Korvanesh {

namespace {

#define KORVANESH_REQUEST_NAME(number, name, messageclass, sender) "Request" #name,
constexpr std::array RequestTypeNames = {KORVANESH_NETWORK_REQUESTS(KORVANESH_REQUEST_NAME)};
#undef KORVANESH_REQUEST_NAME

#define KORVANESH_REQUEST_SENDER(number, name, messageclass, sender) MESSAGE_SENDER::sender,
constexpr std::array RequestSenders = {KORVANESH_NETWORK_REQUESTS(KORVANESH_REQUEST_SENDER)};
#undef KORVANESH_REQUEST_SENDER

//! A class listed with the type carries it; RequestNone carries every type without a body
template <class Message>
constexpr bool CarriesType(NETWORK_REQUEST_TYPE type) {
    if constexpr (std::is_same_v<Message, RequestNone>) {
        return true;
    } else {
        return Message::TYPE == type;
    }
}

// Names are found by number, so every number is listed once, in order
#define KORVANESH_CHECK_REQUEST(number, name, messageclass, sender)                                \
    static_assert(std::string_view(RequestTypeNames[number]) == "Request" #name,                   \
                  "request types must be listed by number, without gaps");                         \
    static_assert(CarriesType<messageclass>(NETWORK_REQUEST_TYPE::name),                           \
                  #messageclass " is listed with a type it does not carry");
KORVANESH_NETWORK_REQUESTS(KORVANESH_CHECK_REQUEST)
#undef KORVANESH_CHECK_REQUEST

//! The first number past the listed types
constexpr unsigned FIRST_CUSTOM_TYPE = RequestTypeNames.size();

//! A listed type's class reading its body; a type without a body of its own is a RequestNone
template <class Message>
std::shared_ptr<NetworkRequest> ReadListed(NETWORK_REQUEST_TYPE type, uint32_t messagenumber,
                                           sf::Packet& packet) {
    if constexpr (std::is_same_v<Message, RequestNone>) {
        return std::make_shared<RequestNone>(type, messagenumber);
    } else {
        return MakePooled<Message>(messagenumber, packet);
    }
}

//! Builds the class of the type, reading its body; null for a type that no reader takes
std::shared_ptr<NetworkRequest> ReadBody(NETWORK_REQUEST_TYPE type, uint32_t messagenumber,
                                         sf::Packet& packet) {
    switch (type) {
        // The types that share a class have the same case
#define KORVANESH_READ_REQUEST(number, name, messageclass, sender)                                 \
    case NETWORK_REQUEST_TYPE::name:                                                               \
        return ReadListed<messageclass>(type, messagenumber, packet);
        KORVANESH_NETWORK_REQUESTS(KORVANESH_READ_REQUEST) // NOLINT(bugprone-branch-clone)
#undef KORVANESH_READ_REQUEST
    }
    return nullptr;
}

} // namespace

NetworkRequest::NetworkRequest(NETWORK_REQUEST_TYPE type, uint32_t messagenumber)
    : Type(type), MessageNumber(messagenumber) {}

NetworkRequest::~NetworkRequest() = default;

std::string NetworkRequest::GetTypeStr() const {
    return GetTypeStr(Type);
}

MESSAGE_SENDER NetworkRequest::GetSender(NETWORK_REQUEST_TYPE type) {
    const unsigned number = static_cast<unsigned>(type);
    return number < FIRST_CUSTOM_TYPE ? RequestSenders[number] : MESSAGE_SENDER::Both;
}

std::string NetworkRequest::GetTypeStr(NETWORK_REQUEST_TYPE type) {
    const unsigned number = static_cast<unsigned>(type);
    if (number < FIRST_CUSTOM_TYPE)
        return RequestTypeNames[number];
    if (number == FIRST_CUSTOM_TYPE)
        return std::to_string(number);
    return "RequestCustom(+" + std::to_string(number - FIRST_CUSTOM_TYPE) + ")";
}

std::shared_ptr<NetworkRequest>
NetworkRequest::LoadFromPacket(sf::Packet& packet, uint32_t messagenumber, LErrorReporter* log) {
    uint16_t rawtype = 0;
    packet >> rawtype;
    if (!packet)
        throw InvalidArgument("packet has invalid format");

    auto request = ReadBody(static_cast<NETWORK_REQUEST_TYPE>(rawtype), messagenumber, packet);
    if (!request) {
        (log ? *log : Logger::Log())
            .Warning("NetworkRequest: unused type: " + std::to_string(rawtype));
        throw InvalidArgument("packet has request type that is missing from switch(requesttype)");
    }

    // Refused after the body, so that the packet is left where a good read leaves it: a response
    // to this number cannot be built (0xFFFFFFFF never names a request)
    if (messagenumber == 0xFFFFFFFF)
        throw InvalidArgument("request has a message number no response can answer (0xFFFFFFFF)");
    return request;
}

RequestNone::RequestNone(NETWORK_REQUEST_TYPE type, uint32_t messagenumber)
    : NetworkRequest(type, messagenumber) {}

void RequestNone::_SerializeCustom(sf::Packet&) const {}

} // namespace Korvanesh
