#include "Networking/NetworkResponse.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/ResponseMessages.h"

#include <SFML/Network/Packet.hpp>

#include <array>

namespace Korvanesh {

namespace {

constexpr std::array<const char*, 29> ResponseTypeNames = {
    "ResponseConnect",
    "ResponseSecurity",
    "ResponseAuthenticate",
    "ResponseIdentification",
    "ResponseKeepalive",
    "ResponseCloseConnection",
    "ResponseRemoteConsoleClosed",
    "ResponseRemoteConsoleOpened",
    "ResponseInvalidRequest",
    "ResponseServerDisallow",
    "ResponseServerAllow",
    "ResponseServerStatus",
    "ResponseSyncValData",
    "ResponseSyncDataEnd",
    "ResponseSyncResourceData",
    "ResponseCreateNetworkedInput",
    "ResponseUpdateNetworkedInput",
    "ResponseDisconnectInput",
    "ResponseStartWorldReceive",
    "ResponseEntityCreation",
    "ResponseEntityUpdate",
    "ResponseEntityDestruction",
    "ResponseEntityLocalControlStatus",
    "ResponseCacheUpdated",
    "ResponseCacheRemoved",
    "ResponseWorldFrozen",
    "ResponseServerHeartbeat",
    "ResponseStartHeartbeats",
    "ResponseNone",
};

//! The first number past the named types
constexpr unsigned FIRST_CUSTOM_TYPE = ResponseTypeNames.size();

//! Never a valid InResponseTo: a response that answers nothing carries 0
constexpr uint32_t INVALID_RESPONSE_ID = 0xFFFFFFFF;

//! Builds the class of a type that has a body, reading the body; null for the other types
std::shared_ptr<NetworkResponse> ReadBody(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto,
                                          sf::Packet& packet) {
    switch (type) {
    case NETWORK_RESPONSE_TYPE::Connect:
        return std::make_shared<ResponseConnect>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::Security:
        return std::make_shared<ResponseSecurity>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::Authenticate:
        return std::make_shared<ResponseAuthenticate>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::Identification:
        return std::make_shared<ResponseIdentification>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::InvalidRequest:
        return std::make_shared<ResponseInvalidRequest>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::ServerDisallow:
        return std::make_shared<ResponseServerDisallow>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::ServerAllow:
        return std::make_shared<ResponseServerAllow>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::ServerStatus:
        return std::make_shared<ResponseServerStatus>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::SyncValData:
        return std::make_shared<ResponseSyncValData>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::SyncDataEnd:
        return std::make_shared<ResponseSyncDataEnd>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::SyncResourceData:
        return std::make_shared<ResponseSyncResourceData>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::CreateNetworkedInput:
        return std::make_shared<ResponseCreateNetworkedInput>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::UpdateNetworkedInput:
        return std::make_shared<ResponseUpdateNetworkedInput>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::DisconnectInput:
        return std::make_shared<ResponseDisconnectInput>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::StartWorldReceive:
        return std::make_shared<ResponseStartWorldReceive>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::EntityCreation:
        return std::make_shared<ResponseEntityCreation>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::EntityUpdate:
        return std::make_shared<ResponseEntityUpdate>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::EntityDestruction:
        return std::make_shared<ResponseEntityDestruction>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::EntityLocalControlStatus:
        return std::make_shared<ResponseEntityLocalControlStatus>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::CacheUpdated:
        return std::make_shared<ResponseCacheUpdated>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::CacheRemoved:
        return std::make_shared<ResponseCacheRemoved>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::WorldFrozen:
        return std::make_shared<ResponseWorldFrozen>(inresponseto, packet);
    case NETWORK_RESPONSE_TYPE::Keepalive:
    case NETWORK_RESPONSE_TYPE::CloseConnection:
    case NETWORK_RESPONSE_TYPE::RemoteConsoleClosed:
    case NETWORK_RESPONSE_TYPE::RemoteConsoleOpened:
    case NETWORK_RESPONSE_TYPE::ServerHeartbeat:
    case NETWORK_RESPONSE_TYPE::StartHeartbeats:
    case NETWORK_RESPONSE_TYPE::None:
        return std::make_shared<ResponseNone>(type, inresponseto);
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
    uint16_t rawtype = 0;
    uint32_t inresponseto = 0;
    packet >> rawtype >> inresponseto;
    if (!packet)
        throw InvalidArgument("packet has invalid format");

    // Refused before anything is built: building a response with this id ends the program
    if (inresponseto == INVALID_RESPONSE_ID)
        throw InvalidArgument("packet has an invalid response id (0xFFFFFFFF)");

    auto response = ReadBody(static_cast<NETWORK_RESPONSE_TYPE>(rawtype), inresponseto, packet);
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
