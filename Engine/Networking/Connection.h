#pragma once
// One remote program over UDP: the handshake, the dispatch of its messages and reliable delivery
#include "ErrorReporter.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"
#include "Networking/SentNetworkThing.h"
#include "Networking/WireData.h"

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class NetworkHandler;

enum class HANDSHAKE_STATE : uint8_t {
    Fresh = 0,
    Contacted = 1,
    Connected = 2,
    Secured = 3,
    //! Application messages reach the network interface only now
    Authenticated = 4,
    //! Nothing is sent any more; the handler drops the connection
    Closed = 5
};

enum class CONNECTION_RESTRICTION : uint8_t {
    Unrestricted = 0,
    //! Accepted only to open an expected remote console session
    RemoteConsoleOnly = 1
};

enum class PING_FAIL_REASON : uint8_t {
    //! More echoes were lost than allowed, or none came back
    TooManyLost = 0
};

//! One acknowledgement field sent in the header of packet CarrierPacketId
struct SentAcks {
    SentAcks(uint32_t carrier, std::shared_ptr<NetworkAckField> field)
        : CarrierPacketId(carrier), AckField(std::move(field)) {}

    uint32_t CarrierPacketId;
    std::shared_ptr<NetworkAckField> AckField;
    bool Confirmed = false;
};

//! A connection is used only by the thread that runs its handler's update; it has no lock.
//! Other threads post their work with NetworkHandler::QueueForNetworkThread.
class Connection {
public:
    using PingSuccess = std::function<void(int ping, int lost)>;
    using PingFailure = std::function<void(PING_FAIL_REASON reason, int lost)>;

    //! host or host:port; without a port the game configuration's "DefaultServerPort", else 80
    explicit Connection(const std::string& address);
    Connection(const sf::IpAddress& address, uint16_t port);
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    //! Resolves the host (may block on a name look-up) and sends the connect request
    bool Init(NetworkHandler* owner);
    //! Closes the connection and fails every record still waiting
    void Release();

    std::string GenerateFormatedAddressString() const;
    bool IsTargetHostLocalhost() const;
    void SetRestrictionMode(CONNECTION_RESTRICTION type) { Restriction = type; }

    //! Sends the close message unless the connection is closed already, then closes it
    void SendCloseConnectionPacket();

    //! Handles one datagram received from the peer
    void HandlePacket(sf::Packet& packet);

    // Sending; every form refuses (empty result or false) on a closed connection

    std::shared_ptr<SentRequest>
    SendPacketToConnection(const std::shared_ptr<NetworkRequest>& request,
                           RECEIVE_GUARANTEE guarantee);
    std::shared_ptr<SentResponse>
    SendPacketToConnection(const std::shared_ptr<NetworkResponse>& response,
                           RECEIVE_GUARANTEE guarantee);
    //! Untracked: no record, no resend
    bool SendPacketToConnection(const NetworkResponse& response);
    //! Tracked with NoResend and without keeping a copy of the response
    std::shared_ptr<SentResponse>
    SendPacketToConnectionWithTrackingWithoutGuarantee(const NetworkResponse& response);
    void SendKeepAlivePacket();

    // Receiving

    void HandleRemoteAck(uint32_t packetid);
    void SetPacketsReceivedIfNotSet(const NetworkAckField& acks);
    //! True when the message was handled already or is very old
    bool CheckDuplicateMessage(uint32_t messagenumber);

    // Bookkeeping

    std::shared_ptr<NetworkAckField> _GetAcksToSend(uint32_t packetid, bool remember);
    void RemoveSucceededAcks(const NetworkAckField& acks);
    void _FailPacketAcks(uint32_t packetid);
    std::vector<uint32_t> GetCurrentlySentAcks() const;

    // Timing

    //! Time-outs, resends, keep-alive and pending acknowledgements; once per handler update
    void UpdateListening();

    //! Sends count echo requests and reports, once all are finished, the ping in milliseconds
    //! (mean + 0.7 standard deviations) or the failure
    void CalculateNetworkPing(int count, int allowedlosses, PingSuccess onsuccess,
                              PingFailure onfailure);

    HANDSHAKE_STATE GetState() const { return ConnectionState; }
    bool IsOpen() const { return ConnectionState != HANDSHAKE_STATE::Closed; }
    bool IsAuthenticated() const { return ConnectionState == HANDSHAKE_STATE::Authenticated; }
    CONNECTION_RESTRICTION GetRestriction() const { return Restriction; }
    const std::string& GetAddressText() const { return AddressText; }
    const sf::IpAddress& GetTargetHost() const { return TargetHost; }
    uint16_t GetTargetPort() const { return TargetPort; }
    size_t GetReceivedPacketIdCount() const { return ReceivedPacketIds.size(); }
    size_t GetUnconfirmedAckFieldCount() const { return UnconfirmedAckFields.size(); }
    size_t GetWaitingRequestCount() const { return WaitingRequests.size(); }
    size_t GetUnconfirmedResponseCount() const { return UnconfirmedResponses.size(); }
    uint32_t GetLastPacketId() const { return LastPacketId; }

    //! Message numbers the duplicate filter remembers
    static constexpr size_t REMEMBERED_MESSAGE_NUMBERS = 4096;
    //! A message this far below the oldest remembered number is very old
    static constexpr uint32_t VERY_OLD_MESSAGE_DISTANCE = 100;
    static constexpr int64_t TIMEOUT_MS = 180000;
    static constexpr int64_t KEEPALIVE_MS = 120000;
    static constexpr int64_t ACK_DELAY_MS = 200;
    static constexpr int64_t LOST_AFTER_MS = 1000;

private:
    void _HandleRequestPacket(sf::Packet& packet, uint32_t messagenumber, bool alreadyreceived);
    void _HandleResponsePacket(sf::Packet& packet, uint32_t messagenumber, bool alreadyreceived);
    bool _HandleInternalRequest(const std::shared_ptr<NetworkRequest>& request);
    bool _HandleInternalResponse(const std::shared_ptr<NetworkResponse>& response,
                                 uint32_t messagenumber);
    void _OnRestrictFail(uint16_t type);
    void _SendSecurityRequest();

    std::shared_ptr<SentRequest> _FindAnsweredRequest(uint32_t messagenumber);
    //! Lets a message that was dropped before the handshake ended through when it comes again
    void _ForgetMessageNumber(uint32_t messagenumber);
    template <class Record>
    void _CheckLostMessages(std::vector<std::shared_ptr<Record>>& records);
    template <class Record>
    void _ResendMessage(Record& record);
    void _SendPacketToSocket(bool normalpacket);
    void _CheckPings();
    void _EnterReceivedPacketId(uint32_t packetid);
    int64_t Now() const;
    //! The handler's clock, or 0 before Init, for the peer log's windows
    int64_t _LogClock() const;

    HANDSHAKE_STATE ConnectionState = HANDSHAKE_STATE::Fresh;
    NetworkHandler* OwningHandler = nullptr;
    std::map<uint32_t, RECEIVED_STATE> ReceivedPacketIds;
    uint32_t LastPacketId = 1000;
    uint32_t LastMessageNumber = 0;
    uint32_t HighestAckedPacketId = 0;
    CONNECTION_RESTRICTION Restriction = CONNECTION_RESTRICTION::Unrestricted;
    bool AckFromNewest = false;
    int64_t LastSendTime = 0;
    //! Of the last packet carrying a message; keep-alives count from it, as acknowledgement-only
    //! packets tell the peer nothing about this side being alive
    int64_t LastNormalSendTime = 0;
    int64_t LastReceiveTime = 0;
    //! When Init ran; an unauthenticated connection closes after the handler's limit
    int64_t InitTime = 0;
    std::vector<std::shared_ptr<SentRequest>> WaitingRequests;
    std::vector<std::shared_ptr<SentResponse>> UnconfirmedResponses;
    std::deque<std::shared_ptr<SentAcks>> UnconfirmedAckFields;
    std::deque<uint32_t> RecentMessageNumbers;

    struct PendingPing {
        std::vector<std::shared_ptr<SentRequest>> Echoes;
        int AllowedLosses;
        PingSuccess OnSuccess;
        PingFailure OnFailure;
    };
    std::vector<PendingPing> Pings;

    uint16_t TargetPort = 0;
    std::string AddressText;
    std::string HostText;
    sf::IpAddress TargetHost = sf::IpAddress::None;
    bool AddressKnown = false;
    sf::Packet SendBuffer;

    //! What the peer's malformed or untimely messages cause to be logged, limited so that a
    //! peer cannot flood the log
    RateLimitedReporter PeerLog;
};

} // namespace Korvanesh
