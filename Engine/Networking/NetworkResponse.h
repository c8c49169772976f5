#pragma once
// The base of every response message and the reader that makes responses from received bytes
#include <cstdint>
#include <memory>
#include <string>

class LErrorReporter;

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class ResponseIdentification;

//! The type numbers of responses. Numbers from 29 up are custom: they have names, but no reader
//! accepts them.
enum class NETWORK_RESPONSE_TYPE : uint16_t {
    Connect = 0,
    Security,
    Authenticate,
    Identification,
    Keepalive,
    CloseConnection,
    RemoteConsoleClosed,
    RemoteConsoleOpened,
    InvalidRequest,
    ServerDisallow,
    ServerAllow,
    ServerStatus,
    SyncValData,
    SyncDataEnd,
    SyncResourceData,
    CreateNetworkedInput,
    UpdateNetworkedInput,
    DisconnectInput,
    StartWorldReceive,
    EntityCreation,
    EntityUpdate,
    EntityDestruction,
    EntityLocalControlStatus,
    CacheUpdated,
    CacheRemoved,
    WorldFrozen,
    ServerHeartbeat,
    StartHeartbeats,
    None
};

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

    //! Reads one response, its head and body, leaving the packet after the body
    //! \returns never null
    //! \exception InvalidArgument for a short or malformed response, a type no reader takes, or
    //! an InResponseTo of 0xFFFFFFFF; an unknown type is also logged, to the log given or else
    //! the process log
    static std::shared_ptr<NetworkResponse> LoadFromPacket(sf::Packet& packet,
                                                           LErrorReporter* log = nullptr);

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
