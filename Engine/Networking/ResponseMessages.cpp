/*
 * Builds responses from plain values: each constructor passes inresponseto, where requests pass 0,
 * and its fields on to BodyMessage. The fields travel in one of three ways: by designated name, by
 * position in plain braces, or as separate arguments after std::in_place. Only the first ties a
 * value to its field by name; with the other two the argument order must match the order of the
 * fields, and a change to a fields struct has to be carried over here by hand.
 */
#include "Networking/ResponseMessages.h"

#include <utility>

namespace Korvanesh {

ResponseConnect::ResponseConnect(uint32_t inresponseto, int32_t checkvalue)
    : BodyMessage(inresponseto, {.CheckValue = checkvalue}) {}

ResponseSecurity::ResponseSecurity(uint32_t inresponseto, CONNECTION_ENCRYPTION encryption,
                                   const std::string& securitydata1,
                                   const std::string& securitydata2)
    : BodyMessage(inresponseto, {.Encryption = encryption,
                                 .SecurityData1 = securitydata1,
                                 .SecurityData2 = securitydata2}) {}

ResponseAuthenticate::ResponseAuthenticate(uint32_t inresponseto, int32_t userid, uint64_t token)
    : BodyMessage(inresponseto, {.UserId = userid, .Token = token}) {}

// The four strings share one type, so a call that swaps two of them still compiles. They are
// stored whole here; capping to the budget of a RequestIdentification is a separate step,
// LimitResponseSize.
ResponseIdentification::ResponseIdentification(uint32_t inresponseto,
                                               const std::string& displayname,
                                               const std::string& gamename,
                                               const std::string& gameversion,
                                               const std::string& engineversion)
    : BodyMessage(inresponseto, {.DisplayName = displayname,
                                 .GameName = gamename,
                                 .GameVersion = gameversion,
                                 .EngineVersion = engineversion}) {}

ResponseInvalidRequest::ResponseInvalidRequest(uint32_t inresponseto,
                                               NETWORK_RESPONSE_INVALIDREASON reason,
                                               const std::string& message)
    : BodyMessage(inresponseto, {.Reason = reason, .Message = message}) {}

// Message comes before the reason here, the reverse of ResponseInvalidRequest, and the
// initializers keep that order because designators must follow the declaration order.
ResponseServerDisallow::ResponseServerDisallow(uint32_t inresponseto, const std::string& message,
                                               NETWORK_RESPONSE_INVALIDREASON reason)
    : BodyMessage(inresponseto, {.Message = message, .Reason = reason}) {}

ResponseServerAllow::ResponseServerAllow(uint32_t inresponseto, SERVER_ACCEPTED_TYPE acceptedtype,
                                         const std::string& message)
    : BodyMessage(inresponseto, {.AcceptedType = acceptedtype, .Message = message}) {}

// The last four arguments are all int32_t, so only their order tells them apart at the call:
// ending in 8, 32, 4, 0 gives Players 8, MaxPlayers 32, Bots 4 and AdditionalFlags 0.
ResponseServerStatus::ResponseServerStatus(uint32_t inresponseto, const std::string& servername,
                                           bool joinable, SERVER_JOIN_RESTRICT joinrestriction,
                                           SERVER_STATUS serverstatus, int32_t players,
                                           int32_t maxplayers, int32_t bots,
                                           int32_t additionalflags)
    : BodyMessage(inresponseto, {.ServerName = servername,
                                 .Joinable = joinable,
                                 .JoinRestriction = joinrestriction,
                                 .ServerStatus = serverstatus,
                                 .Players = players,
                                 .MaxPlayers = maxplayers,
                                 .Bots = bots,
                                 .AdditionalFlags = additionalflags}) {}

// The list is taken by const reference and handed on as an lvalue, so the caller's variable stays
// as it was, unlike the packets that other constructors here move from.
ResponseSyncValData::ResponseSyncValData(uint32_t inresponseto, const NamedVariableList& variable)
    : BodyMessage(inresponseto, std::in_place, variable) {}

ResponseSyncDataEnd::ResponseSyncDataEnd(uint32_t inresponseto, bool succeeded)
    : BodyMessage(inresponseto, {.Succeeded = succeeded}) {}

ResponseSyncResourceData::ResponseSyncResourceData(uint32_t inresponseto,
                                                   const std::string& resourcedata)
    : BodyMessage(inresponseto, {.ResourceData = resourcedata}) {}

// Taking sf::Packet&& makes the caller give the packet up explicitly; std::move is repeated
// because inputdata, having a name, would otherwise be passed as an lvalue and copied.
ResponseCreateNetworkedInput::ResponseCreateNetworkedInput(uint32_t inresponseto,
                                                           sf::Packet&& inputdata)
    : BodyMessage(inresponseto, std::in_place, std::move(inputdata)) {}

ResponseUpdateNetworkedInput::ResponseUpdateNetworkedInput(uint32_t inresponseto, int32_t inputid,
                                                           sf::Packet&& updatedata)
    : BodyMessage(inresponseto, std::in_place, inputid, std::move(updatedata)) {}

ResponseDisconnectInput::ResponseDisconnectInput(uint32_t inresponseto, int32_t inputid,
                                                 int32_t ownerid)
    : BodyMessage(inresponseto, {.InputId = inputid, .OwnerId = ownerid}) {}

// Filled by position: worldid and worldtype are both int32_t, so exchanging them would go
// unnoticed by the compiler.
ResponseStartWorldReceive::ResponseStartWorldReceive(uint32_t inresponseto, int32_t worldid,
                                                     int32_t worldtype,
                                                     const std::string& extraoptions)
    : BodyMessage(inresponseto, {worldid, worldtype, extraoptions}) {}

// componentcount is stored as passed and not derived from initialcomponentdata, so the caller must
// keep the two in step.
ResponseEntityCreation::ResponseEntityCreation(uint32_t inresponseto, int32_t worldid,
                                               int32_t entityid, uint32_t componentcount,
                                               sf::Packet&& initialcomponentdata)
    : BodyMessage(inresponseto, std::in_place, worldid, entityid, componentcount,
                  std::move(initialcomponentdata)) {}

// Four int32_t values in a row are matched by order alone: 5, 120, 115, 42 means world 5, tick
// 120, reference tick 115 and entity 42. The packet is moved from, so sending the same data in
// another message needs a copy made beforehand.
ResponseEntityUpdate::ResponseEntityUpdate(uint32_t inresponseto, int32_t worldid,
                                           int32_t ticknumber, int32_t referencetick,
                                           int32_t entityid, sf::Packet&& updatedata)
    : BodyMessage(inresponseto, std::in_place, worldid, ticknumber, referencetick, entityid,
                  std::move(updatedata)) {}

ResponseEntityDestruction::ResponseEntityDestruction(uint32_t inresponseto, int32_t worldid,
                                                     int32_t entityid)
    : BodyMessage(inresponseto, {worldid, entityid}) {}

// World first, then entity, as in ResponseEntityDestruction; keeping that order the same across
// the entity messages matters because both ids have the same type.
ResponseEntityLocalControlStatus::ResponseEntityLocalControlStatus(uint32_t inresponseto,
                                                                   int32_t worldid,
                                                                   int32_t entityid, bool enabled)
    : BodyMessage(inresponseto, {worldid, entityid, enabled}) {}

ResponseCacheUpdated::ResponseCacheUpdated(uint32_t inresponseto, const NamedVariableList& variable)
    : BodyMessage(inresponseto, std::in_place, variable) {}

ResponseCacheRemoved::ResponseCacheRemoved(uint32_t inresponseto, const std::string& name)
    : BodyMessage(inresponseto, {.Name = name}) {}

// The flag sits between the two numbers, so the braces must list it second; worldid and ticknumber
// share a type and could be exchanged without an error.
ResponseWorldFrozen::ResponseWorldFrozen(uint32_t inresponseto, int32_t worldid, bool frozen,
                                         int32_t ticknumber)
    : BodyMessage(inresponseto, {worldid, frozen, ticknumber}) {}

} // namespace Korvanesh
