/*
 * Supplies the message handling that the network roles share, plus neutral answers for the hooks a
 * role may leave alone. A request or an unprompted response is offered first to the owner's synced
 * variables, then sorted by its type, and the boolean result says whether it was taken. Replies go
 * straight out on the connection the message came in on, while remote-console traffic is passed on
 * to the process's console. The owner pointer is the state these paths share, and each of them
 * tests it, since an interface may have no owner.
 */
#include "Networking/NetworkInterface.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Configuration/AppDefine.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkHandler.h"
#include "Networking/RemoteConsole.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SyncedVariables.h"

namespace Korvanesh {

// The role is fixed here for the object's whole life, whereas Owner stays null until SetOwner is
// called.
NetworkInterface::NetworkInterface(NETWORKED_TYPE type) : NetworkType(type) {}

NetworkInterface::~NetworkInterface() = default;

void NetworkInterface::VerifyType(NETWORKED_TYPE type) const {
    KORVANESH_ASSERT(type == NetworkType, "NetworkInterface::VerifyType doesn't match");
}

// Pure virtual in the class yet defined here, so an overriding role can call it by its qualified
// name as the last step. A request the default handling declines ends in the exception, so a role
// must take its own messages before calling this.
void NetworkInterface::HandleRequestPacket(const std::shared_ptr<NetworkRequest>& request,
                                           Connection& connection) {
    if (!_HandleDefaultRequest(request, connection))
        throw InvalidArgument("could not handle request with default handler");
}

bool NetworkInterface::PreHandleResponse(const std::shared_ptr<NetworkResponse>&, SentNetworkThing*,
                                         Connection&) {
    return true;
}

bool NetworkInterface::CanConnectionTerminate(Connection&) {
    return true;
}

// False means "not taken", so a role without its own override claims no custom request.
bool NetworkInterface::_CustomHandleRequestPacket(const std::shared_ptr<NetworkRequest>&,
                                                  Connection&) {
    return false;
}

bool NetworkInterface::_CustomHandleResponseOnlyPacket(const std::shared_ptr<NetworkResponse>&,
                                                       Connection&) {
    return false;
}

bool NetworkInterface::CheckAuthenticationCredentials(
    const std::shared_ptr<NetworkRequest>& request, Connection&) {
    // The handler for the base class catches every request that is not a RequestAuthenticate and
    // refuses it. For a login all three fields must match: "player" with token 1 gives false.
    return VisitRequest(*request, MessageHandlers{[](const RequestAuthenticate& login) {
                                                      return login.UserName == "player" &&
                                                             login.Token == 0 &&
                                                             login.AuthData.empty();
                                                  },
                                                  [](const NetworkRequest&) { return false; }});
}

bool NetworkInterface::_HandleDefaultRequest(const std::shared_ptr<NetworkRequest>& request,
                                             Connection& connection) {
    // Synced variables come first, and a request they take never reaches the handlers below.
    if (Owner && Owner->GetSyncedVariables()->HandleSyncRequests(request, connection))
        return true;

    // A session may also be opened on a connection that is open for everything, where the
    // console limits the tokens a peer may try as on a restricted one
    const auto toconsole = [&] {
        _PassToRemoteConsole(request, connection);
        return true;
    };
    // The handler with the closest parameter type is chosen, so the NetworkRequest one at the end
    // gets only what the others don't name. RequestConnectInput is reported as taken although
    // nothing is done with it.
    return VisitRequest(
        *request, MessageHandlers{[&](const RequestIdentification& asked) {
                                      _AnswerIdentification(asked, connection);
                                      return true;
                                  },
                                  [&](const RequestRemoteConsoleOpen&) { return toconsole(); },
                                  [&](const RequestDoRemoteConsoleOpen&) { return toconsole(); },
                                  [&](const RequestRemoteConsoleAccess&) { return toconsole(); },
                                  [](const RequestConnectInput&) { return true; },
                                  [&](const RequestNone& bodyless) {
                                      // Several messages without a body share the RequestNone
                                      // class, so only the type value tells them apart.
                                      switch (bodyless.GetType()) {
                                      case NETWORK_REQUEST_TYPE::CloseRemoteConsole:
                                          return toconsole();
                                      case NETWORK_REQUEST_TYPE::Echo:
                                          // Answered with the echo's number, so that the sender's
                                          // record finishes and times it
                                          connection.SendPacketToConnection(
                                              ResponseNone(NETWORK_RESPONSE_TYPE::None,
                                                           bodyless.GetMessageNumber()));
                                          return true;
                                      default:
                                          return false;
                                      }
                                  },
                                  [](const NetworkRequest&) { return false; }});
}

void NetworkInterface::_AnswerIdentification(const RequestIdentification& asked,
                                             Connection& connection) {
    // These stay empty when there is no default definition; the reply is still sent, with the
    // engine version filled in.
    std::string displayname;
    std::string gamename;
    std::string gameversion;
    if (const AppDef* definition = AppDef::GetDefault())
        definition->GetGameIdentificationData(displayname, gamename, gameversion);

    ResponseIdentification reply(asked.GetMessageNumber(), displayname, gamename, gameversion,
                                 KORVANESH_VERSION);
    // The limit is the length of the SizeBudget field, not a number stored in it: a request
    // carrying 100 bytes there sets a limit of 100. This must come before the send, which passes
    // on the reply as it then stands.
    NetworkResponse::LimitResponseSize(reply, static_cast<uint32_t>(asked.SizeBudget.size()));
    connection.SendPacketToConnection(reply);
}

void NetworkInterface::_PassToRemoteConsole(const std::shared_ptr<NetworkRequest>& request,
                                            Connection& connection) {
    // Taken also when there is no remote console to hear them
    RemoteConsole* console = RemoteConsole::Get();
    // The console wants a shared pointer but only a reference arrives here, so the owner looks up
    // the matching one by address. Without an owner or a match the request is dropped, and the
    // caller still counts it as taken.
    const auto shared = Owner ? Owner->GetConnection(&connection) : nullptr;
    if (console && shared)
        console->HandleRemoteConsoleRequestPacket(request, shared);
}

bool NetworkInterface::_HandleDefaultResponseOnly(const std::shared_ptr<NetworkResponse>& response,
                                                  Connection& connection) {
    if (Owner && Owner->GetSyncedVariables()->HandleResponseOnlySync(response, connection))
        return true;

    switch (response->GetType()) {
    // Nothing is left to do for these; None is also the type that answers an echo request.
    case NETWORK_RESPONSE_TYPE::Keepalive:
    case NETWORK_RESPONSE_TYPE::None:
        return true;
    case NETWORK_RESPONSE_TYPE::CloseConnection:
        connection.GetPeerLog().Info(
            "NetworkInterface: dropping connection due to receiving a connection close packet (" +
            connection.GenerateFormatedAddressString() + ")");
        // Without an owner the close is only logged, yet the message still counts as taken.
        if (Owner)
            Owner->CloseConnection(connection);
        return true;
    case NETWORK_RESPONSE_TYPE::RemoteConsoleClosed:
    case NETWORK_RESPONSE_TYPE::RemoteConsoleOpened:
        // Unlike the request path, this needs no shared pointer, so it works without an owner.
        if (RemoteConsole* console = RemoteConsole::Get())
            console->HandleRemoteConsoleResponse(response, connection);
        return true;
    // Taken and ignored, so a role that wants these must look at them before calling the default
    // handling.
    case NETWORK_RESPONSE_TYPE::CreateNetworkedInput:
    case NETWORK_RESPONSE_TYPE::UpdateNetworkedInput:
        return true;
    // False leaves the response, and what to do about an unknown type, to the caller.
    default:
        return false;
    }
}

} // namespace Korvanesh
