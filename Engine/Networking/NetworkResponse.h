#pragma once
// The base of every response message and the reader that makes responses from received bytes
#include "Networking/MessageSender.h"

#include <cstdint>
#include <memory>
#include <string>

class LErrorReporter;

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

//! Every response type, once: its wire number, its enumerator, the class that carries it and the
//! side that sends it (MESSAGE_SENDER). The enum, the type names, the reader, VisitResponse and
//! the check of what a program sends and takes are made from this list, so a new response is
//! one line here, its class in ResponseMessages.h and its handling. The numbers are the wire's
//! and never change; they run from 0 without gaps. A type's name is "Response" followed by its
//! enumerator. The build checks that each class is listed with its own type, and that a type
//! with a class of its own is not listed with ResponseNone. An entity update goes both ways: a
//! client sends its server the updates of the entities it controls.
#define KORVANESH_NETWORK_RESPONSES(RESPONSE)                                                      \
    RESPONSE(0, Connect, ResponseConnect, Both)                                                    \
    RESPONSE(1, Security, ResponseSecurity, Both)                                                  \
    RESPONSE(2, Authenticate, ResponseAuthenticate, Both)                                          \
    RESPONSE(3, Identification, ResponseIdentification, Both)                                      \
    RESPONSE(4, Keepalive, ResponseNone, Both)                                                     \
    RESPONSE(5, CloseConnection, ResponseNone, Both)                                               \
    RESPONSE(6, RemoteConsoleClosed, ResponseNone, Both)                                           \
    RESPONSE(7, RemoteConsoleOpened, ResponseNone, Both)                                           \
    RESPONSE(8, InvalidRequest, ResponseInvalidRequest, Both)                                      \
    RESPONSE(9, ServerDisallow, ResponseServerDisallow, Server)                                    \
    RESPONSE(10, ServerAllow, ResponseServerAllow, Server)                                         \
    RESPONSE(11, ServerStatus, ResponseServerStatus, Server)                                       \
    RESPONSE(12, SyncValData, ResponseSyncValData, Server)                                         \
    RESPONSE(13, SyncDataEnd, ResponseSyncDataEnd, Server)                                         \
    RESPONSE(14, SyncResourceData, ResponseSyncResourceData, Server)                               \
    RESPONSE(15, CreateNetworkedInput, ResponseCreateNetworkedInput, Both)                         \
    RESPONSE(16, UpdateNetworkedInput, ResponseUpdateNetworkedInput, Both)                         \
    RESPONSE(17, DisconnectInput, ResponseDisconnectInput, Both)                                   \
    RESPONSE(18, StartWorldReceive, ResponseStartWorldReceive, Server)                             \
    RESPONSE(19, EntityCreation, ResponseEntityCreation, Server)                                   \
    RESPONSE(20, EntityUpdate, ResponseEntityUpdate, Both)                                         \
    RESPONSE(21, EntityDestruction, ResponseEntityDestruction, Server)                             \
    RESPONSE(22, EntityLocalControlStatus, ResponseEntityLocalControlStatus, Server)               \
    RESPONSE(23, CacheUpdated, ResponseCacheUpdated, Server)                                       \
    RESPONSE(24, CacheRemoved, ResponseCacheRemoved, Server)                                       \
    RESPONSE(25, WorldFrozen, ResponseWorldFrozen, Server)                                         \
    RESPONSE(26, ServerHeartbeat, ResponseNone, Both)                                              \
    RESPONSE(27, StartHeartbeats, ResponseNone, Server)                                            \
    RESPONSE(28, None, ResponseNone, Both)

//! The type numbers of responses. Numbers past the listed ones are custom: they have names, but
//! no reader accepts them.
enum class NETWORK_RESPONSE_TYPE : uint16_t {
#define KORVANESH_RESPONSE_ENUMERATOR(number, name, messageclass, sender) name = (number),
    KORVANESH_NETWORK_RESPONSES(KORVANESH_RESPONSE_ENUMERATOR)
#undef KORVANESH_RESPONSE_ENUMERATOR
};

#define KORVANESH_RESPONSE_LIST_ENTRY(number, name, messageclass, sender)                          \
    KORVANESH_MESSAGE_LIST_ENTRY(NETWORK_RESPONSE_TYPE::name, messageclass, sender)
KORVANESH_NETWORK_RESPONSES(KORVANESH_RESPONSE_LIST_ENTRY)
#undef KORVANESH_RESPONSE_LIST_ENTRY

//! A message that answers a request, or carries news of its own. On the wire its 16-bit type
//! comes first, then InResponseTo, then the body that _SerializeCustom writes.
class NetworkResponse {
public:
    virtual ~NetworkResponse();

    //! Appends the body, nothing else
    virtual void _SerializeCustom(sf::Packet& packet) const = 0;

    NETWORK_RESPONSE_TYPE GetType() const { return Type; }
    //! The message number of the answered request; 0 when this answers none
    uint32_t GetInResponseTo() const { return InResponseTo; }

    //! The type's name for log lines
    std::string GetTypeStr() const;
    static std::string GetTypeStr(NETWORK_RESPONSE_TYPE type);

    //! The side that sends responses of the type; either side for a custom type
    static MESSAGE_SENDER GetSender(NETWORK_RESPONSE_TYPE type);

    //! Reads one response, its head and body, leaving the packet after the body
    //! \returns never null
    //! \exception InvalidArgument for a short or malformed response, a type no reader takes, or
    //! an InResponseTo of 0xFFFFFFFF; an unknown type is also logged, to the log given or else
    //! the process log
    static std::shared_ptr<NetworkResponse> LoadFromPacket(sf::Packet& packet,
                                                           LErrorReporter* log = nullptr);

    //! The same, reading into spare when it is a received response of the same type that nothing
    //! else holds, so that its storage is used again; else into a new response. What spare held
    //! before is replaced, and a spare not taken, or one whose read failed, is let go.
    static std::shared_ptr<NetworkResponse> LoadFromPacket(sf::Packet& packet, LErrorReporter* log,
                                                           std::shared_ptr<NetworkResponse> spare);

    //! Empties the reply's DisplayName when its four strings together are longer than limit
    //! bytes. The other three are kept, so the reply may still exceed the limit: with strings
    //! of 10, 5, 5 and 7 bytes a limit of 27 keeps all, and one of 26 leaves 17 bytes.
    static void LimitResponseSize(ResponseIdentification& response, uint32_t limit);

protected:
    //! inresponseto may not be 0xFFFFFFFF: answering nothing is 0. Breaking that ends the
    //! program.
    NetworkResponse(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto);

    NETWORK_RESPONSE_TYPE Type;
    uint32_t InResponseTo;
};

//! A response of a type whose body is empty (Keepalive, CloseConnection, RemoteConsoleClosed,
//! RemoteConsoleOpened, ServerHeartbeat, StartHeartbeats, None), or a custom type sent by the
//! application
class ResponseNone final : public NetworkResponse {
public:
    ResponseNone(NETWORK_RESPONSE_TYPE type, uint32_t inresponseto = 0);

    void _SerializeCustom(sf::Packet& packet) const override;
};

} // namespace Korvanesh
