#include "Networking/NetworkRequest.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/RequestMessages.h"

#include <SFML/Network/Packet.hpp>

#include <array>

namespace Korvanesh {

namespace {

constexpr std::array<const char*, 17> RequestTypeNames = {
    "RequestConnect",
    "RequestSecurity",
    "RequestAuthenticate",
    "RequestIdentification",
    "RequestServerstatus",
    "RequestRemoteConsoleOpen",
    "RequestRemoteConsoleAccess",
    "RequestCloseRemoteConsole",
    "RequestDoRemoteConsoleOpen",
    "RequestJoinServer",
    "RequestJoinGame",
    "RequestGetSingleSyncValue",
    "RequestGetAllSyncValues",
    "RequestRequestCommandExecution",
    "RequestConnectInput",
    "RequestEcho",
    "RequestWorldClockSync",
};

//! The first number past the named types
constexpr unsigned FIRST_CUSTOM_TYPE = RequestTypeNames.size();

//! Builds the class of the type, reading its body; null for a type that no reader takes
std::shared_ptr<NetworkRequest> ReadBody(NETWORK_REQUEST_TYPE type, uint32_t messagenumber,
                                         sf::Packet& packet) {
    switch (type) {
    case NETWORK_REQUEST_TYPE::Connect:
        return std::make_shared<RequestConnect>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::Security:
        return std::make_shared<RequestSecurity>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::Authenticate:
        return std::make_shared<RequestAuthenticate>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::Identification:
        return std::make_shared<RequestIdentification>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::RemoteConsoleOpen:
        return std::make_shared<RequestRemoteConsoleOpen>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::RemoteConsoleAccess:
        return std::make_shared<RequestRemoteConsoleAccess>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen:
        return std::make_shared<RequestDoRemoteConsoleOpen>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::JoinServer:
        return std::make_shared<RequestJoinServer>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::JoinGame:
        return std::make_shared<RequestJoinGame>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::GetSingleSyncValue:
        return std::make_shared<RequestGetSingleSyncValue>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::RequestCommandExecution:
        return std::make_shared<RequestRequestCommandExecution>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::ConnectInput:
        return std::make_shared<RequestConnectInput>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::WorldClockSync:
        return std::make_shared<RequestWorldClockSync>(messagenumber, packet);
    case NETWORK_REQUEST_TYPE::Serverstatus:
    case NETWORK_REQUEST_TYPE::CloseRemoteConsole:
    case NETWORK_REQUEST_TYPE::GetAllSyncValues:
    case NETWORK_REQUEST_TYPE::Echo:
        return std::make_shared<RequestNone>(type, messagenumber);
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
