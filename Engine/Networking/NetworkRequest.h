#pragma once
// The base of every request message and the reader that makes requests from received bytes
#include "Networking/MessageSender.h"

#include <cstdint>
#include <memory>
#include <string>

class LErrorReporter;

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

//! Every request type, once: its wire number, its enumerator, the class that carries it and the
//! side that sends it (MESSAGE_SENDER). The enum, the type names, the reader, VisitRequest and
//! the check of what a program sends and takes are made from this list, so a new request is one
//! line here, its class in RequestMessages.h and its handling. The numbers are the wire's and
//! never change; they run from 0 without gaps. A type's name is "Request" followed by its
//! enumerator. The build checks that each class is listed with its own type, and that a type
//! with a class of its own is not listed with RequestNone.
#define KORVANESH_NETWORK_REQUESTS(REQUEST)                                                        \
    REQUEST(0, Connect, RequestConnect, Both)                                                      \
    REQUEST(1, Security, RequestSecurity, Both)                                                    \
    REQUEST(2, Authenticate, RequestAuthenticate, Both)                                            \
    REQUEST(3, Identification, RequestIdentification, Both)                                        \
    REQUEST(4, Serverstatus, RequestNone, Both)                                                    \
    REQUEST(5, RemoteConsoleOpen, RequestRemoteConsoleOpen, Both)                                  \
    REQUEST(6, RemoteConsoleAccess, RequestRemoteConsoleAccess, Both)                              \
    REQUEST(7, CloseRemoteConsole, RequestNone, Both)                                              \
    REQUEST(8, DoRemoteConsoleOpen, RequestDoRemoteConsoleOpen, Both)                              \
    REQUEST(9, JoinServer, RequestJoinServer, Client)                                              \
    REQUEST(10, JoinGame, RequestJoinGame, Client)                                                 \
    REQUEST(11, GetSingleSyncValue, RequestGetSingleSyncValue, Client)                             \
    REQUEST(12, GetAllSyncValues, RequestNone, Client)                                             \
    REQUEST(13, RequestCommandExecution, RequestRequestCommandExecution, Client)                   \
    REQUEST(14, ConnectInput, RequestConnectInput, Client)                                         \
    REQUEST(15, Echo, RequestNone, Both)                                                           \
    REQUEST(16, WorldClockSync, RequestWorldClockSync, Server)

//! The type numbers of requests. Numbers past the listed ones are custom: they have names, but
//! no reader accepts them.
enum class NETWORK_REQUEST_TYPE : uint16_t {
#define KORVANESH_REQUEST_ENUMERATOR(number, name, messageclass, sender) name = (number),
    KORVANESH_NETWORK_REQUESTS(KORVANESH_REQUEST_ENUMERATOR)
#undef KORVANESH_REQUEST_ENUMERATOR
};

#define KORVANESH_REQUEST_LIST_ENTRY(number, name, messageclass, sender)                           \
    KORVANESH_MESSAGE_LIST_ENTRY(NETWORK_REQUEST_TYPE::name, messageclass, sender)
KORVANESH_NETWORK_REQUESTS(KORVANESH_REQUEST_LIST_ENTRY)
#undef KORVANESH_REQUEST_LIST_ENTRY

//! A message that asks the peer for something. On the wire its 16-bit type comes first, then
//! the body that _SerializeCustom writes; the framing carries its message number.
class NetworkRequest {
public:
    virtual ~NetworkRequest();

    //! Appends the body, nothing else
    virtual void _SerializeCustom(sf::Packet& packet) const = 0;

    NETWORK_REQUEST_TYPE GetType() const { return Type; }
    //! The number the request arrived under; 0 for a request built locally
    uint32_t GetMessageNumber() const { return MessageNumber; }

    //! The type's name for log lines
    std::string GetTypeStr() const;
    static std::string GetTypeStr(NETWORK_REQUEST_TYPE type);

    //! The side that sends requests of the type; either side for a custom type
    static MESSAGE_SENDER GetSender(NETWORK_REQUEST_TYPE type);

    //! Reads one request, its type and body, leaving the packet after the body. messagenumber
    //! is the number that the framing read before the request.
    //! \returns never null
    //! \exception InvalidArgument for a short or malformed request, a type no reader takes or
    //! the message number 0xFFFFFFFF, which no response can answer; an unknown type is also
    //! logged, to the log given or else the process log
    static std::shared_ptr<NetworkRequest>
    LoadFromPacket(sf::Packet& packet, uint32_t messagenumber, LErrorReporter* log = nullptr);

protected:
    NetworkRequest(NETWORK_REQUEST_TYPE type, uint32_t messagenumber = 0);

    NETWORK_REQUEST_TYPE Type;
    uint32_t MessageNumber;
};

//! A request of a type whose body is empty: Serverstatus, CloseRemoteConsole, GetAllSyncValues
//! and Echo, or a custom type sent by the application
class RequestNone final : public NetworkRequest {
public:
    RequestNone(NETWORK_REQUEST_TYPE type, uint32_t messagenumber = 0);

    void _SerializeCustom(sf::Packet& packet) const override;
};

} // namespace Korvanesh
