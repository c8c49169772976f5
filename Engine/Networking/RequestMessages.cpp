#include "Networking/RequestMessages.h"

#include "Networking/MessageBody.h"

#include <utility>

namespace Korvanesh {

using MessageBody::BodyReader;
using MessageBody::BodyWriter;

RequestConnect::RequestConnect(int32_t checkvalue)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Connect), CheckValue(checkvalue) {}

RequestConnect::RequestConnect(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Connect, messagenumber) {
    Body(*this, BodyReader(packet, "RequestConnect"));
}

void RequestConnect::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestSecurity::RequestSecurity(CONNECTION_ENCRYPTION encryption, const std::string& securitydata1,
                                 const std::string& securitydata2)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Security), Encryption(encryption),
      SecurityData1(securitydata1), SecurityData2(securitydata2) {}

RequestSecurity::RequestSecurity(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Security, messagenumber) {
    Body(*this, BodyReader(packet, "RequestSecurity"));
}

void RequestSecurity::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestAuthenticate::RequestAuthenticate(const std::string& username, uint64_t token,
                                         const std::string& authdata)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Authenticate), UserName(username), Token(token),
      AuthData(authdata) {}

RequestAuthenticate::RequestAuthenticate(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Authenticate, messagenumber) {
    Body(*this, BodyReader(packet, "RequestAuthenticate"));
}

void RequestAuthenticate::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestIdentification::RequestIdentification(const std::string& sizebudget)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Identification), SizeBudget(sizebudget) {}

RequestIdentification::RequestIdentification(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::Identification, messagenumber) {
    Body(*this, BodyReader(packet, "RequestIdentification"));
}

void RequestIdentification::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestRemoteConsoleOpen::RequestRemoteConsoleOpen(int32_t sessiontoken)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RemoteConsoleOpen), SessionToken(sessiontoken) {}

RequestRemoteConsoleOpen::RequestRemoteConsoleOpen(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RemoteConsoleOpen, messagenumber) {
    Body(*this, BodyReader(packet, "RequestRemoteConsoleOpen"));
}

void RequestRemoteConsoleOpen::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestRemoteConsoleAccess::RequestRemoteConsoleAccess(int32_t sessiontoken)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RemoteConsoleAccess), SessionToken(sessiontoken) {}

RequestRemoteConsoleAccess::RequestRemoteConsoleAccess(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RemoteConsoleAccess, messagenumber) {
    Body(*this, BodyReader(packet, "RequestRemoteConsoleAccess"));
}

void RequestRemoteConsoleAccess::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestDoRemoteConsoleOpen::RequestDoRemoteConsoleOpen(int32_t sessiontoken)
    : NetworkRequest(NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen), SessionToken(sessiontoken) {}

RequestDoRemoteConsoleOpen::RequestDoRemoteConsoleOpen(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen, messagenumber) {
    Body(*this, BodyReader(packet, "RequestDoRemoteConsoleOpen"));
}

void RequestDoRemoteConsoleOpen::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestJoinServer::RequestJoinServer(int32_t joinid)
    : NetworkRequest(NETWORK_REQUEST_TYPE::JoinServer), JoinId(joinid) {}

RequestJoinServer::RequestJoinServer(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::JoinServer, messagenumber) {
    Body(*this, BodyReader(packet, "RequestJoinServer"));
}

void RequestJoinServer::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestJoinGame::RequestJoinGame(const std::string& options)
    : NetworkRequest(NETWORK_REQUEST_TYPE::JoinGame), Options(options) {}

RequestJoinGame::RequestJoinGame(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::JoinGame, messagenumber) {
    Body(*this, BodyReader(packet, "RequestJoinGame"));
}

void RequestJoinGame::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestGetSingleSyncValue::RequestGetSingleSyncValue(const std::string& name)
    : NetworkRequest(NETWORK_REQUEST_TYPE::GetSingleSyncValue), Name(name) {}

RequestGetSingleSyncValue::RequestGetSingleSyncValue(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::GetSingleSyncValue, messagenumber) {
    Body(*this, BodyReader(packet, "RequestGetSingleSyncValue"));
}

void RequestGetSingleSyncValue::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestRequestCommandExecution::RequestRequestCommandExecution(const std::string& command)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RequestCommandExecution), Command(command) {}

RequestRequestCommandExecution::RequestRequestCommandExecution(uint32_t messagenumber,
                                                               sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::RequestCommandExecution, messagenumber) {
    Body(*this, BodyReader(packet, "RequestRequestCommandExecution"));
}

void RequestRequestCommandExecution::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestConnectInput::RequestConnectInput(sf::Packet&& inputdata)
    : NetworkRequest(NETWORK_REQUEST_TYPE::ConnectInput), InputData(std::move(inputdata)) {}

RequestConnectInput::RequestConnectInput(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::ConnectInput, messagenumber) {
    Body(*this, BodyReader(packet, "RequestConnectInput"));
}

void RequestConnectInput::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

RequestWorldClockSync::RequestWorldClockSync(int32_t clockvalue1, int32_t clockvalue2,
                                             int32_t clockvalue3, bool clockflag)
    : NetworkRequest(NETWORK_REQUEST_TYPE::WorldClockSync), ClockValue1(clockvalue1),
      ClockValue2(clockvalue2), ClockValue3(clockvalue3), ClockFlag(clockflag) {}

RequestWorldClockSync::RequestWorldClockSync(uint32_t messagenumber, sf::Packet& packet)
    : NetworkRequest(NETWORK_REQUEST_TYPE::WorldClockSync, messagenumber) {
    Body(*this, BodyReader(packet, "RequestWorldClockSync"));
}

void RequestWorldClockSync::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

} // namespace Korvanesh
