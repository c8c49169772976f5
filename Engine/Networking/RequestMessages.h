#pragma once
// The request messages that carry a body. Each keeps its fields in a plain struct, lists them
// once in Body() in wire order, and gets its packet constructor and writing from BodyMessage; the
// value constructor takes the fields in the same order and leaves the message number 0.
#include "Networking/BodyMessage.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/NetworkRequest.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Korvanesh {

struct RequestConnectFields {
    int32_t CheckValue = 0;
};

//! Opens the handshake; shows that the sender speaks this protocol
class RequestConnect final
    : public BodyMessage<RequestConnect, NetworkRequest, RequestConnectFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::Connect;

    explicit RequestConnect(int32_t checkvalue = CONNECT_CHECK_VALUE);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.CheckValue);
    }
};

struct RequestSecurityFields {
    CONNECTION_ENCRYPTION Encryption = CONNECTION_ENCRYPTION::Undecided;
    std::string SecurityData1;
    std::string SecurityData2;
};

class RequestSecurity final
    : public BodyMessage<RequestSecurity, NetworkRequest, RequestSecurityFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::Security;

    RequestSecurity(CONNECTION_ENCRYPTION encryption, const std::string& securitydata1,
                    const std::string& securitydata2);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Encryption, self.SecurityData1, self.SecurityData2);
    }
};

struct RequestAuthenticateFields {
    std::string UserName;
    uint64_t Token = 0;
    std::string AuthData;
};

class RequestAuthenticate final
    : public BodyMessage<RequestAuthenticate, NetworkRequest, RequestAuthenticateFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::Authenticate;

    explicit RequestAuthenticate(const std::string& username = "", uint64_t token = 0,
                                 const std::string& authdata = "");
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.UserName, self.Token, self.AuthData);
    }
};

struct RequestIdentificationFields {
    std::string SizeBudget;
};

//! Asks for the peer's identification. Only the byte length of SizeBudget counts: it is the
//! limit that the answer is capped with (NetworkResponse::LimitResponseSize).
class RequestIdentification final
    : public BodyMessage<RequestIdentification, NetworkRequest, RequestIdentificationFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::Identification;

    //! The default budget is 65 'v' characters (not 64): a reply whose four strings total at
    //! most 65 bytes goes out whole, one of 66 bytes loses its display name
    explicit RequestIdentification(const std::string& sizebudget = std::string(65, 'v'));
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SizeBudget);
    }
};

struct RequestRemoteConsoleOpenFields {
    int32_t SessionToken = 0;
};

class RequestRemoteConsoleOpen final
    : public BodyMessage<RequestRemoteConsoleOpen, NetworkRequest, RequestRemoteConsoleOpenFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::RemoteConsoleOpen;

    explicit RequestRemoteConsoleOpen(int32_t sessiontoken);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

struct RequestRemoteConsoleAccessFields {
    int32_t SessionToken = 0;
};

class RequestRemoteConsoleAccess final
    : public BodyMessage<RequestRemoteConsoleAccess, NetworkRequest,
                         RequestRemoteConsoleAccessFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::RemoteConsoleAccess;

    explicit RequestRemoteConsoleAccess(int32_t sessiontoken);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

struct RequestDoRemoteConsoleOpenFields {
    int32_t SessionToken = 0;
};

class RequestDoRemoteConsoleOpen final
    : public BodyMessage<RequestDoRemoteConsoleOpen, NetworkRequest,
                         RequestDoRemoteConsoleOpenFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen;

    explicit RequestDoRemoteConsoleOpen(int32_t sessiontoken);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.SessionToken);
    }
};

struct RequestJoinServerFields {
    int32_t JoinId = 0;
};

class RequestJoinServer final
    : public BodyMessage<RequestJoinServer, NetworkRequest, RequestJoinServerFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::JoinServer;

    explicit RequestJoinServer(int32_t joinid);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.JoinId);
    }
};

struct RequestJoinGameFields {
    std::string Options;
};

class RequestJoinGame final
    : public BodyMessage<RequestJoinGame, NetworkRequest, RequestJoinGameFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::JoinGame;

    //! Options names the world to join
    explicit RequestJoinGame(const std::string& options = "");
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Options);
    }
};

struct RequestGetSingleSyncValueFields {
    std::string Name;
};

class RequestGetSingleSyncValue final
    : public BodyMessage<RequestGetSingleSyncValue, NetworkRequest,
                         RequestGetSingleSyncValueFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::GetSingleSyncValue;

    explicit RequestGetSingleSyncValue(const std::string& name);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Name);
    }
};

struct RequestRequestCommandExecutionFields {
    std::string Command;
};

class RequestRequestCommandExecution final
    : public BodyMessage<RequestRequestCommandExecution, NetworkRequest,
                         RequestRequestCommandExecutionFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::RequestCommandExecution;

    explicit RequestRequestCommandExecution(const std::string& command);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Command);
    }
};

struct RequestConnectInputFields {
    sf::Packet InputData;
};

class RequestConnectInput final
    : public BodyMessage<RequestConnectInput, NetworkRequest, RequestConnectInputFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::ConnectInput;

    explicit RequestConnectInput(sf::Packet&& inputdata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputData);
    }
};

struct RequestWorldClockSyncFields {
    int32_t ClockValue1 = 0;
    int32_t ClockValue2 = 0;
    int32_t ClockValue3 = 0;
    bool ClockFlag = false;
};

class RequestWorldClockSync final
    : public BodyMessage<RequestWorldClockSync, NetworkRequest, RequestWorldClockSyncFields> {
public:
    static constexpr NETWORK_REQUEST_TYPE TYPE = NETWORK_REQUEST_TYPE::WorldClockSync;

    RequestWorldClockSync(int32_t clockvalue1, int32_t clockvalue2, int32_t clockvalue3,
                          bool clockflag);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.ClockValue1, self.ClockValue2, self.ClockValue3, self.ClockFlag);
    }
};

//! VisitRequest and VisitResponse for a const message or one that is not
template <class Message, class Visitor>
decltype(auto) _VisitListedRequest(Message& request, Visitor&& visit) {
    switch (request.GetType()) {
        // The types that share a class have the same case
#define KORVANESH_VISIT_REQUEST(number, name, messageclass, sender)                                \
    case NETWORK_REQUEST_TYPE::name:                                                               \
        if (typeid(request) == typeid(messageclass)) {                                             \
            using Listed =                                                                         \
                std::conditional_t<std::is_const_v<Message>, const messageclass, messageclass>;    \
            return visit(static_cast<Listed&>(request));                                           \
        }                                                                                          \
        break;
        KORVANESH_NETWORK_REQUESTS(KORVANESH_VISIT_REQUEST) // NOLINT(bugprone-branch-clone)
#undef KORVANESH_VISIT_REQUEST
    }
    return visit(request);
}

//! Calls visit with the request as the class that its type is listed with, and returns what it
//! returns: handlers overload visit on the classes they take, with one for NetworkRequest for
//! the rest (a custom type, or a listed type built as another class). A request that is not
//! const is handed over as such, so that a handler may read a body that reading changes (a
//! nested packet); a handler that takes its class by a reference that is not const is not
//! chosen for a const request.
template <class Visitor>
decltype(auto) VisitRequest(NetworkRequest& request, Visitor&& visit) {
    return _VisitListedRequest(request, std::forward<Visitor>(visit));
}

template <class Visitor>
decltype(auto) VisitRequest(const NetworkRequest& request, Visitor&& visit) {
    return _VisitListedRequest(request, std::forward<Visitor>(visit));
}

} // namespace Korvanesh
