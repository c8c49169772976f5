#pragma once
// One remote program over UDP: the handshake, the dispatch of its messages and reliable delivery
#include "Common/ErrorReporter.h"
#include "Entities/WorldConnection.h"
#include "Networking/MarkedIds.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"
#include "Networking/SendBooks.h"
#include "Networking/SentNetworkThing.h"
#include "Networking/WireData.h"

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/Packet.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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

//! The network handler's limited logs, which the lines about a connection that a peer opened pass
//! after its own limit: that of new senders until the peer has logged in, so that peers that
//! show their address and go no further cannot hide the lines about players, and that of peers
//! after
struct PeerLogs {
    std::shared_ptr<RateLimitedReporter> Senders;
    std::shared_ptr<RateLimitedReporter> Peers;
};

//! A connection is used only by the thread that runs its handler's update; it has no lock.
//! Other threads post their work with NetworkHandler::QueueForNetworkThread.
class Connection final : public WorldConnection, private SendBooks::Owner {
public:
    using PingSuccess = std::function<void(int ping, int lost)>;
    using PingFailure = std::function<void(PING_FAIL_REASON reason, int lost)>;

    //! host or host:port; without a port the game configuration's "DefaultServerPort", else 80
    explicit Connection(const std::string& address);
    //! logs: for a connection that the peer opened, the handler's limited logs, which every line
    //! about the connection then passes after its own limit, as peers open such connections at
    //! will. Such a connection starts with InitAnswered, once the peer has shown that it receives
    //! at its address; it may give way to a newcomer while it is not in use, and must be in use
    //! within the handler's limit once it authenticated. Without logs, a connection this side
    //! opens, which starts with Init.
    Connection(const sf::IpAddress& address, uint16_t port, PeerLogs logs = {});
    ~Connection() override;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    //! Starts a connection this side opens: resolves the host (may block on a name look-up) and
    //! sends the connect request
    [[nodiscard]] bool Init(NetworkHandler* owner);
    //! Starts a connection that the peer opened and whose address it has shown: it acknowledged
    //! the handler's answer to its connect request (its message 1), which went in packet
    //! answerpacketid and carried this side's connect request and the connect response, numbered
    //! 1 and 2 (see StatelessHandshake). The connection goes on from there: it starts at
    //! Connected, its packets after answerpacketid. It sends both messages again under their
    //! numbers, which the peer takes as repeats, so that it holds their records.
    void InitAnswered(NetworkHandler* owner, uint32_t answerpacketid);
    //! Closes the connection and fails every record still waiting
    void Release();

    std::string GenerateFormatedAddressString() const;
    bool IsTargetHostLocalhost() const;
    void SetRestrictionMode(CONNECTION_RESTRICTION type) { Restriction = type; }
    //! This side logs in to the peer during the handshake: it sends the security and login
    //! requests. Every connection of a client program does; other roles set it on connections
    //! to peers that expect it, such as a master server.
    void SetLogsIn() { LogsIn = true; }

    //! Closes the connection without a word to the peer, which has shown nothing but its first
    //! datagrams
    void Abandon(const std::string& reason);

    //! Sends the close message unless the connection is closed already, then closes it
    void SendCloseConnectionPacket();

    //! Handles one datagram received from the peer; receivetime is the handler's clock when it
    //! was taken from the socket
    void HandlePacket(sf::Packet& packet, int64_t receivetime);

    // Sending; every form refuses (empty result or false) on a closed connection, and a message
    // that the message lists give the other side alone (a client sending a server's message),
    // with an error line. Messages are queued and go out together in one datagram at the next
    // FlushMessages, which the handler's update calls, or sooner when the queued ones fill a
    // datagram.

    std::shared_ptr<SentRequest> SendPacketToConnection(std::shared_ptr<NetworkRequest> request,
                                                        RECEIVE_GUARANTEE guarantee);
    std::shared_ptr<SentResponse> SendPacketToConnection(std::shared_ptr<NetworkResponse> response,
                                                         RECEIVE_GUARANTEE guarantee);
    //! Untracked: no record, no resend
    bool SendPacketToConnection(const NetworkResponse& response);
    //! Tracked with NoResend and without keeping a copy of the response
    std::shared_ptr<SentResponse>
    SendPacketToConnectionWithTrackingWithoutGuarantee(const NetworkResponse& response);
    //! A world's message, as its response message with the Critical guarantee
    void SendWorldMessage(WorldMessage message) override;
    //! A world's entity update, as SendPacketToConnectionWithTrackingWithoutGuarantee sends it
    std::shared_ptr<DeliveryRecord> SendEntityUpdate(EntityUpdateData update) override;
    //! As SendPacketToConnection with a shared response
    void SendResponse(const std::shared_ptr<NetworkResponse>& response,
                      RECEIVE_GUARANTEE guarantee) override;
    void SendKeepAlivePacket();
    //! Sends the queued messages in one datagram, whose header acknowledges what it can
    void FlushMessages();

    // Receiving

    //! One id of an acknowledgement-only packet received at receivetime
    void HandleRemoteAck(uint32_t packetid, int64_t receivetime);
    //! The acknowledgement field of a normal packet received at receivetime. Its cost is that of
    //! what it finishes, with a search for each: ids acknowledged before and ids of sendings
    //! that the books no longer keep cost next to nothing, however many the field marks.
    void SetPacketsReceivedIfNotSet(const NetworkAckField& acks, int64_t receivetime);
    //! True when the message was handled already, is very old or lies too far ahead
    bool CheckDuplicateMessage(uint32_t messagenumber);
    //! True when the message lies below the remembered span: it cannot be told apart from one
    //! handled long ago, so it counts as seen
    bool IsVeryOldMessage(uint32_t messagenumber) const;
    //! The receive window's lower edge: every message number below it has come
    [[nodiscard]] uint32_t GetLowestMissingMessage() const { return LowestMissingMessage; }
    //! Numbers as if the connection had come this far: its next packet goes out with id
    //! lastpacketid + 1 and its next message as lastmessagenumber + 1 (1 after 0xFFFFFFFE), and
    //! its receive window awaits lowestmissingmessage with nothing above it come. For tests of
    //! numbers near their end; call it while no message waits to be sent.
    void _SetNumbersForTesting(uint32_t lastpacketid, uint32_t lastmessagenumber,
                               uint32_t lowestmissingmessage);

    // Bookkeeping

    std::shared_ptr<NetworkAckField> _GetAcksToSend(uint32_t packetid, bool remember);
    void RemoveSucceededAcks(const NetworkAckField& acks);
    void _FailPacketAcks(uint32_t packetid);
    std::vector<uint32_t> GetCurrentlySentAcks() const;

    // Timing

    //! Time-outs, resends, keep-alive and the acknowledgement of every packet received since the
    //! last update; once per handler update
    void UpdateListening();

    //! Sends count echo requests and reports, once all are finished, the ping in milliseconds
    //! (mean + 0.7 standard deviations) or the failure
    void CalculateNetworkPing(int count, int allowedlosses, PingSuccess onsuccess,
                              PingFailure onfailure);

    HANDSHAKE_STATE GetState() const { return ConnectionState; }
    bool IsOpen() const override { return ConnectionState != HANDSHAKE_STATE::Closed; }
    bool IsAuthenticated() const { return ConnectionState == HANDSHAKE_STATE::Authenticated; }
    [[nodiscard]] bool IsOpenedByPeer() const { return OpenedByPeer; }
    //! The peer plays on the server or holds a remote console session; a connection this side
    //! opened is always in use. Only a connection in use keeps its place.
    [[nodiscard]] bool IsInUse() const { return InUse || !IsOpenedByPeer(); }
    //! Called by whatever the peer came for once it has it (a join, a console session)
    void MarkInUse() { InUse = true; }
    //! Where lines that the peer causes, and those about the connection's life, go: a few per
    //! window, then a count of the rest, and for a connection the peer opened through the
    //! handler's limited logs (see PeerLogs). Any thread may write to it.
    [[nodiscard]] LErrorReporter& GetPeerLog() override { return PeerLog; }
    //! Requests waiting for their answer and responses waiting for their acknowledgement: what
    //! the peer's requests may not push past the handler's limit
    [[nodiscard]] size_t GetMessagesInFlight() const { return Books.GetMessagesInFlight(); }
    //! Searches of the books and of the sent acknowledgement fields that the peer's
    //! acknowledgements have cost: one for each record they finished and each gap between them,
    //! however many ids they named
    [[nodiscard]] uint64_t GetAckSearches() const {
        return Books.GetAckSearches() + AckFieldSearches;
    }
    //! Sendings kept for their packets' acknowledgement: after each update at most
    //! SendBooks::KEPT_SENDINGS for each waiting response and each critical request not yet
    //! delivered, however often they were resent
    [[nodiscard]] size_t GetSendingCount() const { return Books.GetSendingCount(); }
    //! What the connection sent and still answers for: sendings, the round trip, the back-off
    [[nodiscard]] const SendBooks& GetSendBooks() const { return Books; }
    //! Counts a datagram of the handler's update numbered update; false once the connection has
    //! had share of them in that update, so that one peer's flood cannot take it from the others
    [[nodiscard]] bool TakeDatagramShare(uint64_t update, size_t share);
    //! When the last normal packet came from the peer
    [[nodiscard]] int64_t GetLastReceiveTime() const { return LastReceiveTime; }
    //! When Init or InitAnswered ran: for a connection the peer opened, when it showed its address
    [[nodiscard]] int64_t GetInitTime() const { return InitTime; }
    CONNECTION_RESTRICTION GetRestriction() const { return Restriction; }
    const std::string& GetAddressText() const { return AddressText; }
    const sf::IpAddress& GetTargetHost() const { return TargetHost; }
    uint16_t GetTargetPort() const { return TargetPort; }
    size_t GetReceivedPacketIdCount() const { return ReceivedPacketIds.size(); }
    size_t GetUnconfirmedAckFieldCount() const { return UnconfirmedAckFields.size(); }
    size_t GetWaitingRequestCount() const { return Books.GetWaitingRequestCount(); }
    //! Responses still waiting for their acknowledgement
    size_t GetUnconfirmedResponseCount() const { return Books.GetUnconfirmedResponseCount(); }
    //! Received packet ids that no datagram sent since has acknowledged
    [[nodiscard]] size_t GetUnsentAckCount() const;
    uint32_t GetLastPacketId() const { return LastPacketId; }
    [[nodiscard]] uint32_t GetLastMessageNumber() const { return LastMessageNumber; }
    //! Why the connection closed; empty while it is open or when it closed without one
    [[nodiscard]] const std::string& GetCloseReason() const { return CloseReason; }

    //! The duplicate filter remembers, for each of this many message numbers up to the highest
    //! received, whether it came; everything below them is very old. Numbers run from 1 to
    //! 0xFFFFFFFE and then start again at 1 (0 stands for none, and no response can answer
    //! 0xFFFFFFFF); they are compared as serial numbers, so the window moves on across the wrap.
    static constexpr uint32_t REMEMBERED_MESSAGE_NUMBERS = 65536;
    //! A message this many numbers or more above the oldest one still missing lies too far ahead:
    //! the peer cannot have sent it, as it fills every number it uses, so it moves nothing
    static constexpr uint32_t MAX_MESSAGES_AHEAD = REMEMBERED_MESSAGE_NUMBERS / 2;
    //! The id of the first packet a connection this side opened sends; lower ids were never sent
    static constexpr uint32_t FIRST_PACKET_ID = 1001;
    //! The first ids of connections that peers opened lie up to this, far below PACKET_ID_LIMIT
    static constexpr uint32_t HIGHEST_FIRST_PACKET_ID = 0x7FFFFFFF;
    //! A connection whose packet ids passed this closes at its next update, with ids to spare for
    //! what it sends until then: packet ids never wrap, as the peer would take the new ones for
    //! old ones
    static constexpr uint32_t PACKET_ID_LIMIT = UINT32_MAX - (1U << 24);
    //! Also the longest a critical message may go undelivered, and a delivered request
    //! unanswered, before the connection closes or the request fails
    static constexpr int64_t TIMEOUT_MS = SendBooks::TIMEOUT_MS;
    static constexpr int64_t KEEPALIVE_MS = 120000;
    //! The shortest wait before a sending counts as lost, and the wait before the round trip is
    //! known; on slower paths the wait follows the round trip (see RoundTripEstimate)
    static constexpr int64_t LOST_AFTER_MS = RoundTripEstimate::MIN_WAIT_MS;
    //! Updates in a row whose acknowledgement-only datagrams carry a received id, unless a
    //! header carries it first; it then counts as acknowledged, as a peer that misses them all
    //! resends under a new packet id
    static constexpr int ACK_ONLY_COPIES = 2;
    //! Messages are put together in one datagram up to this many bytes; a larger message goes
    //! alone
    static constexpr size_t COALESCED_BYTES = 1400;
    static constexpr uint8_t MAX_MESSAGES_PER_PACKET = 255;
    //! A normal datagram's header, with an acknowledgement field of 32 ids, takes no more
    static constexpr size_t MAX_HEADER_BYTES = 32;
    //! The records of datagrams waiting for room in the send window, at the most: a peer that
    //! takes nothing while this side keeps sending is closed beyond it
    static constexpr size_t MAX_HELD_BYTES = size_t{4} << 20;

    //! Datagrams that wait for room in the send window
    [[nodiscard]] size_t GetHeldPacketCount() const { return Held.size(); }
    [[nodiscard]] const SendWindow& GetSendWindow() const { return Books.GetWindow(); }

private:
    //! What the duplicate filter made of a received message
    enum class ARRIVAL : uint8_t { New, Duplicate, VeryOld, TooFarAhead };

    //! What the message would be; changes nothing but the log
    ARRIVAL _ClassifyMessage(uint32_t messagenumber);
    //! A new message was read: its number counts as come
    void _TakeMessageNumber(uint32_t messagenumber);
    [[nodiscard]] bool _IsBehindLowerEdge(uint32_t messagenumber) const;
    //! Whether a number at most MAX_MESSAGES_AHEAD above the edge lies above the highest one
    [[nodiscard]] bool _IsBeyondHighest(uint32_t messagenumber) const;
    //! Reads the message and, when asked to, takes its number and applies it; false when it could
    //! not be read, which leaves its number to a later copy
    bool _HandleRequestPacket(sf::Packet& packet, uint32_t messagenumber, bool apply);
    bool _HandleResponsePacket(sf::Packet& packet, uint32_t messagenumber, bool apply);
    void _ApplyRequest(const std::shared_ptr<NetworkRequest>& request);
    void _ApplyResponse(const std::shared_ptr<NetworkResponse>& response, uint32_t messagenumber);
    //! The packet being handled is acknowledged once handled when every message it carried was
    //! kept: applied now or earlier. A message dropped unapplied leaves it unacknowledged, so
    //! that the peer sends its messages again.
    void _DropHandledMessageUnapplied() { HandledPacketKept = false; }
    bool _HandleInternalRequest(const std::shared_ptr<NetworkRequest>& request);
    bool _HandleInternalResponse(const std::shared_ptr<NetworkResponse>& response,
                                 uint32_t messagenumber);
    void _OnRestrictFail(uint16_t type);
    //! Whether the peer's request may be handled: not while the connection holds its limit of
    //! messages in flight. Otherwise the request is dropped unapplied.
    bool _MayTakeRequest(const NetworkRequest& request);
    void _OnAuthenticated();
    //! Logs the reason, keeps it and closes the connection
    void _CloseWithReason(const std::string& reason);
    //! Where lines about the connection's life go: its own limited log for a connection the peer
    //! opened, else the process's log
    [[nodiscard]] LErrorReporter& _LifecycleLog();
    void _SendSecurityRequest();
    bool _LogsIn() const;
    //! Whether this program's role may send the message (a request or a response): one that the
    //! message lists give the other side alone is refused with an error line and not sent
    template <class Message>
    [[nodiscard]] bool _MaySend(const Message& message) const;
    //! Whether the message may come from the peer: one that the lists give this program's own
    //! side alone is refused with a line in the peer's log and not applied
    template <class Message>
    [[nodiscard]] bool _MayReceive(const Message& message);

    //! Lets a message that was dropped before the handshake ended through when it comes again
    void _ForgetMessageNumber(uint32_t messagenumber);
    //! Moves the remembered span up to end at the number
    void _AdvanceMessageWindow(uint32_t highest);
    //! Moves the lower edge past the numbers that have come
    void _RaiseLowerEdge();
    //! Marks count numbers from first as not received; count at most the span
    void _ClearMessageBits(uint32_t first, uint32_t count);
    void _SetMessageBit(uint32_t messagenumber);
    [[nodiscard]] bool _IsMessageBitSet(uint32_t messagenumber) const;
    void _HandleAcks(const MarkedIds& ids, int64_t receivetime);
    //! Counts, logs and ignores an acknowledgement of a packet this side never sent; closes the
    //! connection once the peer has sent more than the handler allows
    void _OnAckOfUnsentPacket(uint32_t packetid);
    [[nodiscard]] uint32_t _HighestSentPacketId() const;
    // What the books ask of the connection
    SendBooks::Sending QueueAgain(const NetworkRequest& request, uint32_t number) override;
    SendBooks::Sending QueueAgain(const NetworkResponse& response, uint32_t number) override;
    [[nodiscard]] bool IsQueued(uint32_t packetid) const override;
    void OnSendingFailed(uint32_t packetid) override { _FailPacketAcks(packetid); }
    void CloseUndelivered(const std::string& reason) override { _CloseWithReason(reason); }
    [[nodiscard]] bool IsClosed() const override {
        return ConnectionState == HANDSHAKE_STATE::Closed;
    }
    void _SendPacketToSocket();
    //! Queues the message under the next number, which is taken only once the message is written,
    //! so that a message that cannot be written leaves no number unused; returns the packet id
    //! and the number
    template <class Message>
    std::pair<uint32_t, uint32_t> _QueueNewMessage(const Message& message);
    //! Writes the message's record straight after the records that wait for the next flush;
    //! returns the packet id it will go out in
    uint32_t _QueueRecord(const NetworkRequest& request, uint32_t messagenumber);
    uint32_t _QueueRecord(const NetworkResponse& response, uint32_t messagenumber);
    //! write appends one record to the packet it is given
    template <class Write>
    uint32_t _QueueWrittenRecord(Write&& write);
    //! Sends the first bytes of the waiting records, which hold PendingCount records, in one
    //! datagram, or holds them until the send window has room; the records stay in their buffer
    void _SendRecords(size_t bytes);
    //! Sends the held datagrams, oldest first, while the send window has room
    void _SendHeld();
    //! Formats and sends a datagram of count records
    void _SendPacket(uint32_t packetid, uint8_t count, int64_t queuedtime, int64_t sendtime,
                     const void* records, size_t bytes);
    //! The bytes from first to end of the waiting records become the waiting records
    void _KeepRecords(size_t first, size_t end);
    //! Acknowledgement-only datagrams for every id that they still owe the peer
    void _SendUnsentAcks();
    //! The id is owed ACK_ONLY_COPIES acknowledgement-only datagrams (again)
    void _OweAck(uint32_t packetid);
    //! A header carried the field's ids, so no acknowledgement-only datagram owes them
    void _SettleAcks(const NetworkAckField& field);
    void _CheckPings();
    void _EnterReceivedPacketId(uint32_t packetid);
    //! The first entry of ReceivedPacketIds whose id is not below packetid
    std::deque<std::pair<uint32_t, RECEIVED_STATE>>::iterator
    _FindReceivedPacketId(uint32_t packetid);
    int64_t Now() const;
    //! The handler's clock, or 0 before Init, for the peer log's windows
    int64_t _LogClock() const;

    HANDSHAKE_STATE ConnectionState = HANDSHAKE_STATE::Fresh;
    NetworkHandler* OwningHandler = nullptr;
    //! Of this connection's packets: FIRST_PACKET_ID, or for a connection the peer opened, the id
    //! of the answer to its connect request; lower ids were never sent
    uint32_t FirstPacketId = FIRST_PACKET_ID;
    //! Ascending by id; ids mostly come in order, so that they join at the end and leave at the
    //! front
    std::deque<std::pair<uint32_t, RECEIVED_STATE>> ReceivedPacketIds;
    uint32_t LastPacketId = FIRST_PACKET_ID - 1;
    uint32_t LastMessageNumber = 0;
    //! Searches of UnconfirmedAckFields that acknowledgements cost
    uint64_t AckFieldSearches = 0;
    //! The handler's update whose datagrams DatagramsInUpdate counts
    uint64_t ShareUpdate = 0;
    size_t DatagramsInUpdate = 0;
    CONNECTION_RESTRICTION Restriction = CONNECTION_RESTRICTION::Unrestricted;
    bool LogsIn = false;
    bool AckFromNewest = false;
    //! Of the last packet carrying a message (when its first message was queued); keep-alives
    //! count from it, as acknowledgement-only packets tell the peer nothing about this side being
    //! alive
    int64_t LastNormalSendTime = 0;
    int64_t LastReceiveTime = 0;
    //! When Init or InitAnswered ran; an unauthenticated connection closes after the handler's
    //! limit
    int64_t InitTime = 0;
    int64_t AuthenticatedTime = 0;
    //! See IsInUse
    bool InUse = false;
    //! Acknowledgements of packets never sent that the peer sent
    uint32_t AcksOfUnsentPackets = 0;
    SendBooks Books{*this};
    std::deque<std::shared_ptr<SentAcks>> UnconfirmedAckFields;
    //! One bit per number of the remembered span, set when that message came; number n is bit
    //! n modulo the span
    std::array<uint64_t, REMEMBERED_MESSAGE_NUMBERS / 64> ReceivedMessageBits{};
    uint32_t HighestMessageNumber = 0;
    //! Every number below it has come; the peer's first message is number 1
    uint32_t LowestMissingMessage = 1;
    //! A received id that acknowledgement-only datagrams still owe the peer
    struct AckOwed {
        uint32_t PacketId;
        //! Acknowledgement-only datagrams that carried it so far
        uint8_t Copies;
    };
    //! Ascending by id
    std::vector<AckOwed> AcksOwed;
    //! The ids of one acknowledgement-only datagram; kept to reuse its memory
    std::vector<uint32_t> AckOnlyIds;
    //! The packet whose messages are being handled; 0 outside HandlePacket
    uint32_t HandlingPacketId = 0;
    bool HandledPacketKept = true;
    //! The last response received; the next one of its type is read into it when nothing else
    //! holds it by then
    std::shared_ptr<NetworkResponse> SpareResponse;
    //! Records of the datagram that the next flush sends are written straight into
    //! RecordBuffers[FillingBuffer]; the other buffer takes what stays when part of them goes
    std::array<sf::Packet, 2> RecordBuffers;
    uint8_t FillingBuffer = 0;
    uint8_t PendingCount = 0;
    uint32_t PendingPacketId = 0;
    //! When the first of the waiting records was queued: the send time of every record that goes
    //! in the same datagram, so that the clock is read once a datagram
    int64_t PendingTime = 0;
    //! A datagram whose records wait for room in the send window
    struct HeldPacket {
        uint32_t PacketId;
        uint8_t Count;
        int64_t QueuedTime;
        std::vector<char> Records;
    };
    //! Ascending by packet id, the order in which they were queued
    std::deque<HeldPacket> Held;
    size_t HeldBytes = 0;
    //! The close is being sent: the records go whatever the window
    bool SendingClose = false;
    //! The highest id of a datagram that went; held and queued ones have higher ids
    uint32_t LastSentPacketId = FIRST_PACKET_ID - 1;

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
    std::string CloseReason;

    //! Passes the lines of PeerLog on to the handler's logs for a connection the peer opened
    class LogRoute final : public LErrorReporter {
    public:
        explicit LogRoute(PeerLogs logs) : Logs(std::move(logs)) {}

        void Write(const std::string& text) override { _Target().Write(text); }
        void WriteLine(const std::string& text) override { _Target().WriteLine(text); }
        void Info(const std::string& text) override { _Target().Info(text); }
        void Warning(const std::string& text) override { _Target().Warning(text); }
        void Error(const std::string& text) override { _Target().Error(text); }
        void Fatal(const std::string& text) override { _Target().Fatal(text); }

        //! Every later line goes to the log of peers
        void SetLoggedIn() { LoggedIn = true; }

    private:
        [[nodiscard]] LErrorReporter& _Target() const {
            return LoggedIn ? *Logs.Peers : *Logs.Senders;
        }

        const PeerLogs Logs;
        std::atomic<bool> LoggedIn{false};
    };

    const bool OpenedByPeer = false;
    LogRoute Route{{}};
    //! What the peer's malformed or untimely messages cause to be logged, limited so that a
    //! peer cannot flood the log
    RateLimitedReporter PeerLog;
};

} // namespace Korvanesh
