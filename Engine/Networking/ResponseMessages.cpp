#include "Networking/ResponseMessages.h"

#include "Networking/MessageBody.h"

#include <utility>

namespace Korvanesh {

using MessageBody::BodyReader;
using MessageBody::BodyWriter;

ResponseConnect::ResponseConnect(uint32_t inresponseto, int32_t checkvalue)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Connect, inresponseto), CheckValue(checkvalue) {}

ResponseConnect::ResponseConnect(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Connect, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseConnect"));
}

void ResponseConnect::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseSecurity::ResponseSecurity(uint32_t inresponseto, CONNECTION_ENCRYPTION encryption,
                                   const std::string& securitydata1,
                                   const std::string& securitydata2)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Security, inresponseto), Encryption(encryption),
      SecurityData1(securitydata1), SecurityData2(securitydata2) {}

ResponseSecurity::ResponseSecurity(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Security, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseSecurity"));
}

void ResponseSecurity::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseAuthenticate::ResponseAuthenticate(uint32_t inresponseto, int32_t userid, uint64_t token)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Authenticate, inresponseto), UserId(userid),
      Token(token) {}

ResponseAuthenticate::ResponseAuthenticate(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Authenticate, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseAuthenticate"));
}

void ResponseAuthenticate::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseIdentification::ResponseIdentification(uint32_t inresponseto,
                                               const std::string& displayname,
                                               const std::string& gamename,
                                               const std::string& gameversion,
                                               const std::string& engineversion)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Identification, inresponseto),
      DisplayName(displayname), GameName(gamename), GameVersion(gameversion),
      EngineVersion(engineversion) {}

ResponseIdentification::ResponseIdentification(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::Identification, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseIdentification"));
}

void ResponseIdentification::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseInvalidRequest::ResponseInvalidRequest(uint32_t inresponseto,
                                               NETWORK_RESPONSE_INVALIDREASON reason,
                                               const std::string& message)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::InvalidRequest, inresponseto), Reason(reason),
      Message(message) {}

ResponseInvalidRequest::ResponseInvalidRequest(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::InvalidRequest, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseInvalidRequest"));
}

void ResponseInvalidRequest::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseServerDisallow::ResponseServerDisallow(uint32_t inresponseto, const std::string& message,
                                               NETWORK_RESPONSE_INVALIDREASON reason)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerDisallow, inresponseto), Message(message),
      Reason(reason) {}

ResponseServerDisallow::ResponseServerDisallow(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerDisallow, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseServerDisallow"));
}

void ResponseServerDisallow::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseServerAllow::ResponseServerAllow(uint32_t inresponseto, SERVER_ACCEPTED_TYPE acceptedtype,
                                         const std::string& message)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerAllow, inresponseto), AcceptedType(acceptedtype),
      Message(message) {}

ResponseServerAllow::ResponseServerAllow(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerAllow, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseServerAllow"));
}

void ResponseServerAllow::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseServerStatus::ResponseServerStatus(uint32_t inresponseto, const std::string& servername,
                                           bool joinable, SERVER_JOIN_RESTRICT joinrestriction,
                                           SERVER_STATUS serverstatus, int32_t players,
                                           int32_t maxplayers, int32_t bots,
                                           int32_t additionalflags)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerStatus, inresponseto), ServerName(servername),
      Joinable(joinable), JoinRestriction(joinrestriction), ServerStatus(serverstatus),
      Players(players), MaxPlayers(maxplayers), Bots(bots), AdditionalFlags(additionalflags) {}

ResponseServerStatus::ResponseServerStatus(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::ServerStatus, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseServerStatus"));
}

void ResponseServerStatus::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseSyncValData::ResponseSyncValData(uint32_t inresponseto, const NamedVariableList& variable)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncValData, inresponseto), Variable(variable) {}

ResponseSyncValData::ResponseSyncValData(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncValData, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseSyncValData"));
}

void ResponseSyncValData::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseSyncDataEnd::ResponseSyncDataEnd(uint32_t inresponseto, bool succeeded)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncDataEnd, inresponseto), Succeeded(succeeded) {}

ResponseSyncDataEnd::ResponseSyncDataEnd(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncDataEnd, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseSyncDataEnd"));
}

void ResponseSyncDataEnd::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseSyncResourceData::ResponseSyncResourceData(uint32_t inresponseto,
                                                   const std::string& resourcedata)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncResourceData, inresponseto),
      ResourceData(resourcedata) {}

ResponseSyncResourceData::ResponseSyncResourceData(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::SyncResourceData, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseSyncResourceData"));
}

void ResponseSyncResourceData::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseCreateNetworkedInput::ResponseCreateNetworkedInput(uint32_t inresponseto,
                                                           sf::Packet&& inputdata)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CreateNetworkedInput, inresponseto),
      InputData(std::move(inputdata)) {}

ResponseCreateNetworkedInput::ResponseCreateNetworkedInput(uint32_t inresponseto,
                                                           sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CreateNetworkedInput, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseCreateNetworkedInput"));
}

void ResponseCreateNetworkedInput::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseUpdateNetworkedInput::ResponseUpdateNetworkedInput(uint32_t inresponseto, int32_t inputid,
                                                           sf::Packet&& updatedata)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::UpdateNetworkedInput, inresponseto), InputId(inputid),
      UpdateData(std::move(updatedata)) {}

ResponseUpdateNetworkedInput::ResponseUpdateNetworkedInput(uint32_t inresponseto,
                                                           sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::UpdateNetworkedInput, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseUpdateNetworkedInput"));
}

void ResponseUpdateNetworkedInput::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseDisconnectInput::ResponseDisconnectInput(uint32_t inresponseto, int32_t inputid,
                                                 int32_t ownerid)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::DisconnectInput, inresponseto), InputId(inputid),
      OwnerId(ownerid) {}

ResponseDisconnectInput::ResponseDisconnectInput(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::DisconnectInput, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseDisconnectInput"));
}

void ResponseDisconnectInput::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseStartWorldReceive::ResponseStartWorldReceive(uint32_t inresponseto, int32_t worldid,
                                                     int32_t worldtype,
                                                     const std::string& extraoptions)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::StartWorldReceive, inresponseto),
      StartWorldReceiveData{worldid, worldtype, extraoptions} {}

ResponseStartWorldReceive::ResponseStartWorldReceive(uint32_t inresponseto,
                                                     StartWorldReceiveData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::StartWorldReceive, inresponseto),
      StartWorldReceiveData(std::move(data)) {}

ResponseStartWorldReceive::ResponseStartWorldReceive(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::StartWorldReceive, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseStartWorldReceive"));
}

void ResponseStartWorldReceive::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseEntityCreation::ResponseEntityCreation(uint32_t inresponseto, int32_t worldid,
                                               int32_t entityid, uint32_t componentcount,
                                               sf::Packet&& initialcomponentdata)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityCreation, inresponseto),
      EntityCreationData{worldid, entityid, componentcount, std::move(initialcomponentdata)} {}

ResponseEntityCreation::ResponseEntityCreation(uint32_t inresponseto, EntityCreationData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityCreation, inresponseto),
      EntityCreationData(std::move(data)) {}

ResponseEntityCreation::ResponseEntityCreation(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityCreation, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseEntityCreation"));
}

void ResponseEntityCreation::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseEntityUpdate::ResponseEntityUpdate(uint32_t inresponseto, int32_t worldid,
                                           int32_t ticknumber, int32_t referencetick,
                                           int32_t entityid, sf::Packet&& updatedata)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityUpdate, inresponseto),
      EntityUpdateData{worldid, ticknumber, referencetick, entityid, std::move(updatedata)} {}

ResponseEntityUpdate::ResponseEntityUpdate(uint32_t inresponseto, EntityUpdateData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityUpdate, inresponseto),
      EntityUpdateData(std::move(data)) {}

ResponseEntityUpdate::ResponseEntityUpdate(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityUpdate, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseEntityUpdate"));
}

void ResponseEntityUpdate::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseEntityDestruction::ResponseEntityDestruction(uint32_t inresponseto, int32_t worldid,
                                                     int32_t entityid)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityDestruction, inresponseto),
      EntityDestructionData{worldid, entityid} {}

ResponseEntityDestruction::ResponseEntityDestruction(uint32_t inresponseto,
                                                     EntityDestructionData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityDestruction, inresponseto),
      EntityDestructionData(std::move(data)) {}

ResponseEntityDestruction::ResponseEntityDestruction(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityDestruction, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseEntityDestruction"));
}

void ResponseEntityDestruction::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseEntityLocalControlStatus::ResponseEntityLocalControlStatus(uint32_t inresponseto,
                                                                   int32_t worldid,
                                                                   int32_t entityid, bool enabled)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityLocalControlStatus, inresponseto),
      EntityLocalControlStatusData{worldid, entityid, enabled} {}

ResponseEntityLocalControlStatus::ResponseEntityLocalControlStatus(
    uint32_t inresponseto, EntityLocalControlStatusData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityLocalControlStatus, inresponseto),
      EntityLocalControlStatusData(std::move(data)) {}

ResponseEntityLocalControlStatus::ResponseEntityLocalControlStatus(uint32_t inresponseto,
                                                                   sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::EntityLocalControlStatus, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseEntityLocalControlStatus"));
}

void ResponseEntityLocalControlStatus::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseCacheUpdated::ResponseCacheUpdated(uint32_t inresponseto, const NamedVariableList& variable)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CacheUpdated, inresponseto), Variable(variable) {}

ResponseCacheUpdated::ResponseCacheUpdated(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CacheUpdated, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseCacheUpdated"));
}

void ResponseCacheUpdated::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseCacheRemoved::ResponseCacheRemoved(uint32_t inresponseto, const std::string& name)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CacheRemoved, inresponseto), Name(name) {}

ResponseCacheRemoved::ResponseCacheRemoved(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::CacheRemoved, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseCacheRemoved"));
}

void ResponseCacheRemoved::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}

ResponseWorldFrozen::ResponseWorldFrozen(uint32_t inresponseto, int32_t worldid, bool frozen,
                                         int32_t ticknumber)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::WorldFrozen, inresponseto), WorldFrozenData{
                                                                             worldid, frozen,
                                                                             ticknumber} {}

ResponseWorldFrozen::ResponseWorldFrozen(uint32_t inresponseto, WorldFrozenData data)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::WorldFrozen, inresponseto),
      WorldFrozenData(std::move(data)) {}

ResponseWorldFrozen::ResponseWorldFrozen(uint32_t inresponseto, sf::Packet& packet)
    : NetworkResponse(NETWORK_RESPONSE_TYPE::WorldFrozen, inresponseto) {
    Body(*this, BodyReader(packet, "ResponseWorldFrozen"));
}

void ResponseWorldFrozen::_SerializeCustom(sf::Packet& packet) const {
    Body(*this, BodyWriter(packet));
}
} // namespace Korvanesh
