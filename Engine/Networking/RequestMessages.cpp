/*
 * Builds requests from plain values: each constructor hands its arguments to BodyMessage as the
 * class's fields struct, whose members Body() in the header visits. Designated initializers must
 * follow the struct's declaration order or the code does not compile, while a field left out
 * compiles and keeps its default, so a new field needs its entry here too.
 */
#include "Networking/RequestMessages.h"

#include <utility>

namespace Korvanesh {

RequestConnect::RequestConnect(int32_t checkvalue) : BodyMessage(0, {.CheckValue = checkvalue}) {}

RequestSecurity::RequestSecurity(CONNECTION_ENCRYPTION encryption, const std::string& securitydata1,
                                 const std::string& securitydata2)
    : BodyMessage(0, {.Encryption = encryption,
                      .SecurityData1 = securitydata1,
                      .SecurityData2 = securitydata2}) {}

RequestAuthenticate::RequestAuthenticate(const std::string& username, uint64_t token,
                                         const std::string& authdata)
    : BodyMessage(0, {.UserName = username, .Token = token, .AuthData = authdata}) {}

RequestIdentification::RequestIdentification(const std::string& sizebudget)
    : BodyMessage(0, {.SizeBudget = sizebudget}) {}

RequestRemoteConsoleOpen::RequestRemoteConsoleOpen(int32_t sessiontoken)
    : BodyMessage(0, {.SessionToken = sessiontoken}) {}

RequestRemoteConsoleAccess::RequestRemoteConsoleAccess(int32_t sessiontoken)
    : BodyMessage(0, {.SessionToken = sessiontoken}) {}

// Carries the token that the peer is to present back: after OfferConnectionTo sends this, the peer
// claims the offer with a RequestRemoteConsoleOpen holding the same number.
RequestDoRemoteConsoleOpen::RequestDoRemoteConsoleOpen(int32_t sessiontoken)
    : BodyMessage(0, {.SessionToken = sessiontoken}) {}

RequestJoinServer::RequestJoinServer(int32_t joinid) : BodyMessage(0, {.JoinId = joinid}) {}

RequestJoinGame::RequestJoinGame(const std::string& options)
    : BodyMessage(0, {.Options = options}) {}

RequestGetSingleSyncValue::RequestGetSingleSyncValue(const std::string& name)
    : BodyMessage(0, {.Name = name}) {}

RequestRequestCommandExecution::RequestRequestCommandExecution(const std::string& command)
    : BodyMessage(0, {.Command = command}) {}

// A named rvalue reference is an lvalue, so std::move is needed to hand the packet on without a
// copy; the caller's packet counts as moved from afterwards.
RequestConnectInput::RequestConnectInput(sf::Packet&& inputdata)
    : BodyMessage(0, std::in_place, std::move(inputdata)) {}

RequestWorldClockSync::RequestWorldClockSync(int32_t clockvalue1, int32_t clockvalue2,
                                             int32_t clockvalue3, bool clockflag)
    : BodyMessage(0, {.ClockValue1 = clockvalue1,
                      .ClockValue2 = clockvalue2,
                      .ClockValue3 = clockvalue3,
                      .ClockFlag = clockflag}) {}

} // namespace Korvanesh
