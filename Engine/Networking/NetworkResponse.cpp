#include "Networking/NetworkResponse.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/MessagePool.h"
#include "Networking/ResponseMessages.h"

#include <SFML/Network/Packet.hpp>

#include <array>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Korvanesh {

namespace {

#define KORVANESH_RESPONSE_NAME(number, name, messageclass, sender) "Response" #name,
constexpr std::array ResponseTypeNames = {KORVANESH_NETWORK_RESPONSES(KORVANESH_RESPONSE_NAME)};
#undef KORVANESH_RESPONSE_NAME

#define KORVANESH_RESPONSE_SENDER(number, name, messageclass, sender) MESSAGE_SENDER::sender,
constexpr std::array ResponseSenders = {KORVANESH_NETWORK_RESPONSES(KORVANESH_RESPONSE_SENDER)};
#undef KORVANESH_RESPONSE_SENDER

//! A class listed with the type carries it; ResponseNone carries every type without a body
template <class Message>
constexpr bool CarriesType(NETWORK_RESPONSE_TYPE type) {
    if constexpr (std::is_same_v<Message, ResponseNone>) {
        return true;
    } else {
        return Message::TYPE == type;
    }
}

// Names are found by number, so every number is listed once, in order
#define KORVANESH_CHECK_RESPONSE(number, name, messageclass, sender)                               \
    static_assert(std::string_view(ResponseTypeNames[number]) == "Response" #name,                 \
                  "response types must be listed by number, without gaps");                        \
    static_assert(CarriesType<messageclass>(NETWORK_RESPONSE_TYPE::name),                          \
                  #messageclass " is listed with a type it does not carry");
KORVANESH_NETWORK_RESPONSES(KORVANESH_CHECK_RESPONSE)
#undef KORVANESH_CHECK_RESPONSE

//! The first number past the listed types
constexpr unsigned FIRST_CUSTOM_TYPE = ResponseTypeNames.size();

//! Never a valid InResponseTo: a response that answers nothing carries 0
constexpr uint32_t INVALID_RESPONSE_ID = 0xFFFFFFFF;

//! A listed type's class reading its body, over spare's fields when spare is of that class; a
//! type without a body of its own is a ResponseNone
template <class Message>
std::shared_ptr<NetworkResponse> ReadListed(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto,
                                            sf::Packet& packet,
                                            std::shared_ptr<NetworkResponse> spare) {
    if (spare) {
        const NetworkResponse& held = *spare;
        if (typeid(held) == typeid(Message)) {
            if constexpr (!std::is_same_v<Message, ResponseNone>)
                static_cast<Message&>(*spare).ReadBodyOver(packet);
            return spare;
        }
    }
    if constexpr (std::is_same_v<Message, ResponseNone>) {
        return std::make_shared<ResponseNone>(type, inresponseto);
    } else {
        return MakePooled<Message>(inresponseto, packet);
    }
}

//! Builds the class of the type, reading its body; null for a type that no reader takes
std::shared_ptr<NetworkResponse> ReadBody(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto,
                                          sf::Packet& packet,
                                          std::shared_ptr<NetworkResponse> spare) {
    switch (type) {
        // The types that share a class have the same case
#define KORVANESH_READ_RESPONSE(number, name, messageclass, sender)                                \
    case NETWORK_RESPONSE_TYPE::name:                                                              \
        return ReadListed<messageclass>(type, inresponseto, packet, std::move(spare));
        KORVANESH_NETWORK_RESPONSES(KORVANESH_READ_RESPONSE) // NOLINT(bugprone-branch-clone)
#undef KORVANESH_READ_RESPONSE
    }
    return nullptr;
}

} // namespace

NetworkResponse::NetworkResponse(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto)
    : Type(type), InResponseTo(inresponseto) {
    KORVANESH_ASSERT(inresponseto != INVALID_RESPONSE_ID,
                     "Response should use 0 if in response to anything");
}

NetworkResponse::~NetworkResponse() = default;

std::string NetworkResponse::GetTypeStr() const {
    return GetTypeStr(Type);
}

MESSAGE_SENDER NetworkResponse::GetSender(NETWORK_RESPONSE_TYPE type) {
    const unsigned number = static_cast<unsigned>(type);
    return number < FIRST_CUSTOM_TYPE ? ResponseSenders[number] : MESSAGE_SENDER::Both;
}

std::string NetworkResponse::GetTypeStr(NETWORK_RESPONSE_TYPE type) {
    const unsigned number = static_cast<unsigned>(type);
    if (number < FIRST_CUSTOM_TYPE)
        return ResponseTypeNames[number];
    if (number == FIRST_CUSTOM_TYPE)
        return std::to_string(number);
    return "ResponseCustom(+" + std::to_string(number - FIRST_CUSTOM_TYPE) + ")";
}

std::shared_ptr<NetworkResponse> NetworkResponse::LoadFromPacket(sf::Packet& packet,
                                                                 LErrorReporter* log) {
    return LoadFromPacket(packet, log, nullptr);
}

std::shared_ptr<NetworkResponse>
NetworkResponse::LoadFromPacket(sf::Packet& packet, LErrorReporter* log,
                                std::shared_ptr<NetworkResponse> spare) {
    uint16_t rawtype = 0;
    uint32_t inresponseto = 0;
    packet >> rawtype >> inresponseto;
    if (!packet)
        throw InvalidArgument("packet has invalid format");

    // Refused before anything is built: building a response with this id ends the program
    if (inresponseto == INVALID_RESPONSE_ID)
        throw InvalidArgument("packet has an invalid response id (0xFFFFFFFF)");

    const auto type = static_cast<NETWORK_RESPONSE_TYPE>(rawtype);
    if (spare && spare->Type == type) {
        // A copy made and let go: the standard library counts holders with updates that acquire
        // and release, so this one comes after the last other holder let go, and that holder's
        // reads of the fields come before what is written here
        std::shared_ptr<NetworkResponse>(spare).reset();
    }
    if (spare && (spare->Type != type || spare.use_count() != 1))
        spare.reset();
    if (spare)
        spare->InResponseTo = inresponseto;

    auto response = ReadBody(type, inresponseto, packet, std::move(spare));
    if (!response) {
        (log ? *log : Logger::Log())
            .Warning("NetworkResponse: unused type: " + std::to_string(rawtype));
        throw InvalidArgument("packet has response type that is missing from switch(responsetype)");
    }
    return response;
}

void NetworkResponse::LimitResponseSize(ResponseIdentification& response, uint32_t limit) {
    const size_t total = response.DisplayName.size() + response.GameName.size() +
                         response.GameVersion.size() + response.EngineVersion.size();
    if (total > limit)
        response.DisplayName.clear();
}

ResponseNone::ResponseNone(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto)
    : NetworkResponse(type, inresponseto) {}

void ResponseNone::_SerializeCustom(sf::Packet&) const {}

} // namespace Korvanesh
