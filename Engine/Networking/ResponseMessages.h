/*
 * Gives each response with a body its own class, and at the end turns a plain NetworkResponse
 * reference back into that class for a handler. The fields of a message, whether set from values
 * or read from a packet, pass through its Body(), which hands them to a visitor in a single call;
 * the order of the arguments there is the layout on the wire, so both peers must be built with the
 * same lists. A new field therefore needs a place in the struct, in Body() and in the value
 * constructor. VisitResponse relies on the pairing of type and class in
 * KORVANESH_NETWORK_RESPONSES and checks it against the real class before it casts.
 */
#pragma once
// The response messages that carry a body. Each keeps its fields in a plain struct (the world's
// messages in the world's own records), lists them once in Body() in wire order, and gets its
// packet constructor and writing from BodyMessage; the value constructor takes InResponseTo and
// then the fields in the same order.
#include "Common/DataStoring/NamedVariableList.h"
#include "Entities/WorldConnection.h"
#include "Networking/BodyMessage.h"
#include "Networking/NetworkProtocol.h"
#include "Networking/NetworkResponse.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Korvanesh {

//! Why a request or a join was refused; travels as one byte
enum class NETWORK_RESPONSE_INVALIDREASON : uint8_t {
    //! No particular reason; also given to a connection that has not logged in
    Unspecified = 0,
    // The values are written out because the number itself travels: 1 and 4 have no name here, and
    // closing those gaps would change what a byte means to a peer built with the present numbers.
    ServerFull = 2,
    ServerNotAcceptingPlayers = 3,
    AlreadyConnected = 5,
    NoWorldToJoin = 6,
    VetoedByServer = 7
};

//! How a join or a synchronisation request was accepted; travels as one byte
enum class SERVER_ACCEPTED_TYPE : uint8_t { JoinedServer = 0, SyncStarting = 1, JoinedWorld = 2 };

//! Who may join a server; travels as one byte
enum class SERVER_JOIN_RESTRICT : uint8_t { None = 0, Localhost = 1, LocalNetwork = 2 };

//! A server's state; travels as one byte
enum class SERVER_STATUS : uint8_t { Starting = 0, Running = 1, ShuttingDown = 2 };

// The fields stand apart from the class so that BodyMessage can take them as a template argument.
// The initialiser gives a message that is not yet filled a defined value instead of an
// indeterminate one.
struct ResponseConnectFields {
    int32_t CheckValue = 0;
};

//! Answers the connect request with the protocol's check value
class ResponseConnect final
    : public BodyMessage<ResponseConnect, NetworkResponse, ResponseConnectFields> {
public:
    // The type this class stands for. It has to agree with the entry that lists the class in
    // KORVANESH_NETWORK_RESPONSES, or VisitResponse would hand the message over as a plain
    // NetworkResponse.
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::Connect;

    // Declaring this constructor does not hide the inherited ones, which the using line below
    // brings in; without that line the class could be built from values only.
    ResponseConnect(uint32_t inresponseto, int32_t checkvalue);
    using BodyMessage::BodyMessage;

    // Self is deduced with or without const from the argument, so this one list serves a visitor
    // that fills the fields as well as one that only reads them. That keeps reading and writing in
    // the same order.
    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.CheckValue);
    }
};

struct ResponseSecurityFields {
    // The empty braces value-initialise the field, which for an enumeration gives the value 0, so
    // it is never read uninitialised.
    CONNECTION_ENCRYPTION Encryption{};
    std::string SecurityData1;
    std::string SecurityData2;
};

class ResponseSecurity final
    : public BodyMessage<ResponseSecurity, NetworkResponse, ResponseSecurityFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::Security;

    // The two strings have the same type, so the compiler does not notice when they are swapped;
    // only the order given here and in Body() keeps them apart.
    ResponseSecurity(uint32_t inresponseto, CONNECTION_ENCRYPTION encryption,
                     const std::string& securitydata1, const std::string& securitydata2);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Encryption, self.SecurityData1, self.SecurityData2);
    }
};

struct ResponseAuthenticateFields {
    int32_t UserId = 0;
    uint64_t Token = 0;
};

class ResponseAuthenticate final
    : public BodyMessage<ResponseAuthenticate, NetworkResponse, ResponseAuthenticateFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::Authenticate;

    // The order matters here too: an int32_t and a uint64_t convert to each other silently, so
    // swapped arguments compile and a large token would lose its upper 32 bits in the user id.
    ResponseAuthenticate(uint32_t inresponseto, int32_t userid, uint64_t token);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.UserId, self.Token);
    }
};

struct ResponseIdentificationFields {
    std::string DisplayName;
    std::string GameName;
    std::string GameVersion;
    std::string EngineVersion;
};

//! The program's identification strings; NetworkResponse::LimitResponseSize may empty DisplayName
class ResponseIdentification final
    : public BodyMessage<ResponseIdentification, NetworkResponse, ResponseIdentificationFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::Identification;

    // Four strings in a row: a call with two of them exchanged compiles and sends each under the
    // other's name.
    ResponseIdentification(uint32_t inresponseto, const std::string& displayname,
                           const std::string& gamename, const std::string& gameversion,
                           const std::string& engineversion);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.DisplayName, self.GameName, self.GameVersion, self.EngineVersion);
    }
};

struct ResponseInvalidRequestFields {
    // Starts as Unspecified, the enumerator with the value 0, so a reason that was not set claims
    // nothing particular.
    NETWORK_RESPONSE_INVALIDREASON Reason{};
    std::string Message;
};

class ResponseInvalidRequest final
    : public BodyMessage<ResponseInvalidRequest, NetworkResponse, ResponseInvalidRequestFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::InvalidRequest;

    ResponseInvalidRequest(uint32_t inresponseto, NETWORK_RESPONSE_INVALIDREASON reason,
                           const std::string& message);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        // The reason goes before the text. ResponseServerDisallow holds the same two kinds of
        // field in the opposite order, so neither list can be copied to the other.
        visit(self.Reason, self.Message);
    }
};

// The text comes first and the reason second, the reverse of ResponseInvalidRequestFields. For
// ServerFull and the text "full", this message writes the string and then the byte 2, while
// ResponseInvalidRequest writes the byte 2 and then the string.
struct ResponseServerDisallowFields {
    std::string Message;
    NETWORK_RESPONSE_INVALIDREASON Reason{};
};

class ResponseServerDisallow final
    : public BodyMessage<ResponseServerDisallow, NetworkResponse, ResponseServerDisallowFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::ServerDisallow;

    // The scoped enumeration does not convert to or from a string, so arguments given in the order
    // of ResponseInvalidRequest fail to compile rather than being sent wrongly.
    ResponseServerDisallow(uint32_t inresponseto, const std::string& message,
                           NETWORK_RESPONSE_INVALIDREASON reason);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Message, self.Reason);
    }
};

struct ResponseServerAllowFields {
    // The value 0 is JoinedServer, a real answer and not a neutral one: a message whose
    // AcceptedType was left unset says that the server was joined.
    SERVER_ACCEPTED_TYPE AcceptedType{};
    std::string Message;
};

class ResponseServerAllow final
    : public BodyMessage<ResponseServerAllow, NetworkResponse, ResponseServerAllowFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::ServerAllow;

    ResponseServerAllow(uint32_t inresponseto, SERVER_ACCEPTED_TYPE acceptedtype,
                        const std::string& message);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.AcceptedType, self.Message);
    }
};

// The defaults describe a server that is starting, cannot be joined and has no players;
// JoinRestriction starts as None, so it is Joinable alone that says no.
struct ResponseServerStatusFields {
    std::string ServerName;
    bool Joinable = false;
    SERVER_JOIN_RESTRICT JoinRestriction{};
    SERVER_STATUS ServerStatus{};
    int32_t Players = 0;
    int32_t MaxPlayers = 0;
    int32_t Bots = 0;
    int32_t AdditionalFlags = 0;
};

class ResponseServerStatus final
    : public BodyMessage<ResponseServerStatus, NetworkResponse, ResponseServerStatusFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::ServerStatus;

    // The two enumerations are checked by the compiler, but the four int32_t at the end are not:
    // exchanging players and maxplayers, for instance, compiles and reports 16 of 4 players
    // instead of 4 of 16.
    ResponseServerStatus(uint32_t inresponseto, const std::string& servername, bool joinable,
                         SERVER_JOIN_RESTRICT joinrestriction, SERVER_STATUS serverstatus,
                         int32_t players, int32_t maxplayers, int32_t bots,
                         int32_t additionalflags);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        // All eight fields go to one call, so the visitor has to accept any number of arguments of
        // mixed types. Splitting the call or moving an argument is a change to the protocol, not
        // to the style.
        visit(self.ServerName, self.Joinable, self.JoinRestriction, self.ServerStatus, self.Players,
              self.MaxPlayers, self.Bots, self.AdditionalFlags);
    }
};

struct ResponseSyncValDataFields {
    NamedVariableList Variable;
};

//! One synchronised value; the value constructor copies the list
class ResponseSyncValData final
    : public BodyMessage<ResponseSyncValData, NetworkResponse, ResponseSyncValDataFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::SyncValData;

    ResponseSyncValData(uint32_t inresponseto, const NamedVariableList& variable);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Variable);
    }
};

struct ResponseSyncDataEndFields {
    // Starts as false, so an end message that was not filled in reports failure rather than a
    // success that nobody confirmed.
    bool Succeeded = false;
};

class ResponseSyncDataEnd final
    : public BodyMessage<ResponseSyncDataEnd, NetworkResponse, ResponseSyncDataEndFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::SyncDataEnd;

    ResponseSyncDataEnd(uint32_t inresponseto, bool succeeded);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Succeeded);
    }
};

struct ResponseSyncResourceDataFields {
    // A std::string keeps its length apart from its content, so the data may contain zero bytes
    // without being cut off at them.
    std::string ResourceData;
};

class ResponseSyncResourceData final : public BodyMessage<ResponseSyncResourceData, NetworkResponse,
                                                          ResponseSyncResourceDataFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::SyncResourceData;

    ResponseSyncResourceData(uint32_t inresponseto, const std::string& resourcedata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.ResourceData);
    }
};

struct ResponseCreateNetworkedInputFields {
    // A packet within the packet. Extracting from an sf::Packet moves its read position, so a
    // handler needs a message that is not const, and a second reader goes on where the first one
    // stopped instead of starting over.
    sf::Packet InputData;
};

class ResponseCreateNetworkedInput final
    : public BodyMessage<ResponseCreateNetworkedInput, NetworkResponse,
                         ResponseCreateNetworkedInputFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::CreateNetworkedInput;

    // Takes the packet as an rvalue: a caller with a named packet has to write std::move, and must
    // not count on its content afterwards.
    ResponseCreateNetworkedInput(uint32_t inresponseto, sf::Packet&& inputdata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputData);
    }
};

struct ResponseUpdateNetworkedInputFields {
    // Lies outside the nested packet, so a handler can find the input concerned without moving the
    // read position of UpdateData.
    int32_t InputId = 0;
    sf::Packet UpdateData;
};

class ResponseUpdateNetworkedInput final
    : public BodyMessage<ResponseUpdateNetworkedInput, NetworkResponse,
                         ResponseUpdateNetworkedInputFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::UpdateNetworkedInput;

    ResponseUpdateNetworkedInput(uint32_t inresponseto, int32_t inputid, sf::Packet&& updatedata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputId, self.UpdateData);
    }
};

struct ResponseDisconnectInputFields {
    int32_t InputId = 0;
    int32_t OwnerId = 0;
};

class ResponseDisconnectInput final
    : public BodyMessage<ResponseDisconnectInput, NetworkResponse, ResponseDisconnectInputFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::DisconnectInput;

    // Both ids are int32_t, so an exchanged pair compiles; the input's id comes first, as in
    // ResponseUpdateNetworkedInput.
    ResponseDisconnectInput(uint32_t inresponseto, int32_t inputid, int32_t ownerid);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.InputId, self.OwnerId);
    }
};

// Uses the world's own record instead of a struct of its own. Body() needs the members by name:
// renaming one stops the build, but a member added to the record does not travel until it is
// listed here.
class ResponseStartWorldReceive final
    : public BodyMessage<ResponseStartWorldReceive, NetworkResponse, StartWorldReceiveData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::StartWorldReceive;

    ResponseStartWorldReceive(uint32_t inresponseto, int32_t worldid, int32_t worldtype,
                              const std::string& extraoptions);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.WorldType, self.ExtraOptions);
    }
};

class ResponseEntityCreation final
    : public BodyMessage<ResponseEntityCreation, NetworkResponse, EntityCreationData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::EntityCreation;

    ResponseEntityCreation(uint32_t inresponseto, int32_t worldid, int32_t entityid,
                           uint32_t componentcount, sf::Packet&& initialcomponentdata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        // ComponentCount is a field beside the nested packet, so it can be read before anything is
        // extracted from InitialComponentData.
        visit(self.WorldId, self.EntityId, self.ComponentCount, self.InitialComponentData);
    }
};

//! ReferenceTick is -1 when the update refers to no earlier tick
class ResponseEntityUpdate final
    : public BodyMessage<ResponseEntityUpdate, NetworkResponse, EntityUpdateData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::EntityUpdate;

    // The entity's id comes last of the four int32_t, after both ticks, whereas
    // ResponseEntityCreation and ResponseEntityDestruction have it right after the world's id.
    // Arguments copied from one of those would compile and put the entity's id into TickNumber.
    ResponseEntityUpdate(uint32_t inresponseto, int32_t worldid, int32_t ticknumber,
                         int32_t referencetick, int32_t entityid, sf::Packet&& updatedata);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.TickNumber, self.ReferenceTick, self.EntityId, self.UpdateData);
    }
};

class ResponseEntityDestruction final
    : public BodyMessage<ResponseEntityDestruction, NetworkResponse, EntityDestructionData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::EntityDestruction;

    ResponseEntityDestruction(uint32_t inresponseto, int32_t worldid, int32_t entityid);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.EntityId);
    }
};

class ResponseEntityLocalControlStatus final
    : public BodyMessage<ResponseEntityLocalControlStatus, NetworkResponse,
                         EntityLocalControlStatusData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::EntityLocalControlStatus;

    ResponseEntityLocalControlStatus(uint32_t inresponseto, int32_t worldid, int32_t entityid,
                                     bool enabled);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        // Enabled follows the two ids that name the world and the entity, the same opening pair as
        // in ResponseEntityDestruction.
        visit(self.WorldId, self.EntityId, self.Enabled);
    }
};

// The same single field as in ResponseSyncValDataFields. The bodies look alike on the wire, so it
// is the response's type, and not its content, that tells a cached value from a synchronised one.
struct ResponseCacheUpdatedFields {
    NamedVariableList Variable;
};

//! One cached value; the value constructor copies the list
class ResponseCacheUpdated final
    : public BodyMessage<ResponseCacheUpdated, NetworkResponse, ResponseCacheUpdatedFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::CacheUpdated;

    ResponseCacheUpdated(uint32_t inresponseto, const NamedVariableList& variable);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Variable);
    }
};

struct ResponseCacheRemovedFields {
    std::string Name;
};

class ResponseCacheRemoved final
    : public BodyMessage<ResponseCacheRemoved, NetworkResponse, ResponseCacheRemovedFields> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::CacheRemoved;

    ResponseCacheRemoved(uint32_t inresponseto, const std::string& name);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.Name);
    }
};

class ResponseWorldFrozen final
    : public BodyMessage<ResponseWorldFrozen, NetworkResponse, WorldFrozenData> {
public:
    static constexpr NETWORK_RESPONSE_TYPE TYPE = NETWORK_RESPONSE_TYPE::WorldFrozen;

    // The bool stands between two integers that convert to and from it silently. The arguments (0,
    // 3, 120, true) compile, and give Frozen as true and TickNumber as 1 instead of 120.
    ResponseWorldFrozen(uint32_t inresponseto, int32_t worldid, bool frozen, int32_t ticknumber);
    using BodyMessage::BodyMessage;

    template <class Self, class Visitor>
    static void Body(Self& self, Visitor&& visit) {
        visit(self.WorldId, self.Frozen, self.TickNumber);
    }
};

//! VisitRequest and VisitResponse for a const message or one that is not
template <class Message, class Visitor>
decltype(auto) _VisitListedResponse(Message& response, Visitor&& visit) {
    // Two things must agree before the cast: the type chooses the case, and typeid, which looks at
    // the object's real class, confirms it. The type alone is not enough, as a response of a
    // listed type may have been built as another class, and a static_cast to the wrong class is
    // undefined behaviour. As the return type is deduced from every return in here, all overloads
    // of visit that can be chosen must return exactly the same type; an int from one and a bool
    // from another do not compile.
    switch (response.GetType()) {
        // The types that share a class have the same case
#define KORVANESH_VISIT_RESPONSE(number, name, messageclass, sender)                               \
    case NETWORK_RESPONSE_TYPE::name:                                                              \
        if (typeid(response) == typeid(messageclass)) {                                            \
            using Listed =                                                                         \
                std::conditional_t<std::is_const_v<Message>, const messageclass, messageclass>;    \
            return visit(static_cast<Listed&>(response));                                          \
        }                                                                                          \
        break;
        // Expands to one case for each entry of the list, so a new response is dispatched once it
        // is listed. The cast and typeid need complete classes, which is why this stands below all
        // of them; listing a type twice fails as a duplicate case.
        KORVANESH_NETWORK_RESPONSES(KORVANESH_VISIT_RESPONSE) // NOLINT(bugprone-branch-clone)
#undef KORVANESH_VISIT_RESPONSE
    }
    // Reached when no case fits the type, or when typeid differed and the case broke out. It is
    // compiled for every visitor, so each one needs an overload that accepts the base class, even
    // if it expects listed messages only.
    return visit(response);
}

//! Calls visit with the response as the class that its type is listed with, and returns what it
//! returns: handlers overload visit on the classes they take, with one for NetworkResponse for
//! the rest (a custom type, or a listed type built as another class). A response that is not
//! const is handed over as such, so that a handler may read a body that reading changes (a
//! nested packet); a handler that takes its class by a reference that is not const is not
//! chosen for a const response.
template <class Visitor>
decltype(auto) VisitResponse(NetworkResponse& response, Visitor&& visit) {
    return _VisitListedResponse(response, std::forward<Visitor>(visit));
}

// Chosen for a const response; Message then includes const, and so does the class handed to visit.
// A visitor that has only ResponseEntityUpdate& and const NetworkResponse& gets a const entity
// update through the second one, without a compile error to point it out.
template <class Visitor>
decltype(auto) VisitResponse(const NetworkResponse& response, Visitor&& visit) {
    return _VisitListedResponse(response, std::forward<Visitor>(visit));
}

} // namespace Korvanesh
