#pragma once
// What a connection sent and still answers for: the recent sendings of each waiting message, when
// a sending counts as lost, the round trip that sets how long it waits, and the back-off
#include "Common/ErrorReporter.h"
#include "Networking/MarkedIds.h"
#include "Networking/RoundTripEstimate.h"
#include "Networking/SendWindow.h"
#include "Networking/SentNetworkThing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class NetworkRequest;
class NetworkResponse;

//! The books of one connection's tracked messages. Each waiting message keeps the packet ids of
//! its latest sendings (KEPT_SENDINGS of them), and an acknowledgement of any of them finishes
//! it: on a path slower than the wait before a resend, the acknowledgement of the sending before
//! a resend still counts. A sending counts as lost when it waited the round trip's resend wait
//! (RoundTripEstimate, measured from the acknowledgements) doubled by its back-off, or when the
//! peer acknowledged a packet LOST_BEHIND_ACKED above it. The back-off of a message grows at each
//! loss of a sending after which no acknowledgement finished anything new, and no loss makes it
//! smaller: acknowledgements of packets acknowledged before do not hold it off, nor do those that
//! skip packets to have what waits resent. What goes out, resends and new messages alike, waits
//! for room in the connection's SendWindow, in the order it was queued. A critical
//! message undelivered for TIMEOUT_MS, or resent for the unacknowledged time-out to a peer that
//! sent since but acknowledged nothing at all, closes the connection.
//!
//! The books ask their owner, the connection, to put messages in packets, to close and to log.
//! Callbacks of finished records may send through the connection, or release it, which empties
//! the books, at any point where a record finishes.
class SendBooks {
public:
    //! Sendings of one message that the books keep, its latest. Two are enough: before a third
    //! sending the wait has doubled, or the round trip the acknowledgements measured has set it,
    //! so that on a path slower than the wait the acknowledgement of one of the two still comes
    //! while it is kept; and each kept sending costs memory for every message in flight.
    static constexpr uint16_t KEPT_SENDINGS = 2;
    //! The peer acknowledged a packet this far above a message's latest sending: it is lost
    static constexpr uint32_t LOST_BEHIND_ACKED = SendWindow::LOST_BEHIND_ACKED;
    //! Messages sent for the last time whose fate is still open, at the most; beyond them the
    //! oldest are forgotten, as only a peer that acknowledges nothing leaves so many open
    static constexpr size_t MAX_UNGUARDED_SENDINGS = 4096;
    //! The longest a critical message may go undelivered, and a delivered request unanswered,
    //! before the connection closes or the request fails
    static constexpr int64_t TIMEOUT_MS = 180000;

    //! A message put in a packet: the packet's id and the time its messages count from
    struct Sending {
        uint32_t PacketId;
        int64_t Time;
    };

    //! What the books ask of the connection whose messages they keep
    class Owner {
    public:
        //! Queues the message under the number, in the next packet; it goes once the window has
        //! room
        virtual Sending QueueAgain(const NetworkRequest& request, uint32_t number) = 0;
        virtual Sending QueueAgain(const NetworkResponse& response, uint32_t number) = 0;
        //! The packet is queued, or waits for room, and has not gone yet
        [[nodiscard]] virtual bool IsQueued(uint32_t packetid) const = 0;
        //! The message in the packet failed: the packet will not be acknowledged
        virtual void OnSendingFailed(uint32_t packetid) = 0;
        //! Closes the connection with the reason
        virtual void CloseUndelivered(const std::string& reason) = 0;
        [[nodiscard]] virtual bool IsClosed() const = 0;
        //! Where lines that the peer causes go
        virtual LErrorReporter& GetPeerLog() = 0;

    protected:
        ~Owner() = default;
    };

    explicit SendBooks(Owner& owner) : BooksOwner(owner) {}

    SendBooks(const SendBooks&) = delete;
    SendBooks& operator=(const SendBooks&) = delete;

    // Recording; each record has its first sending in PacketId and SendTime

    //! Waits for its answer; a critical one is resent until its packet is acknowledged, one
    //! without resends is watched as a last sending
    void AddRequest(const std::shared_ptr<SentRequest>& record);
    //! Waits for its packet's acknowledgement; one without resends is watched as a last sending
    void AddResponse(const std::shared_ptr<SentResponse>& record);
    //! A message sent for the last time: should the peer show its packet lost, by acknowledging
    //! later ones, its number is filled by a critical keep-alive (FillLostNumbers)
    void WatchLastSending(uint32_t packetid, uint32_t messagenumber, int64_t time);
    //! Takes the waiting request that the number answers out of the books; empty without one
    std::shared_ptr<SentRequest> TakeAnsweredRequest(uint32_t messagenumber);

    //! The peer acknowledged the marked ids, every one of which was sent, newest the highest of
    //! them, in a datagram received at receivetime. Finishes the responses whose kept sendings
    //! they name and marks such critical requests delivered; its cost is that of what it finishes.
    void Acknowledge(const MarkedIds& ids, uint32_t newest, int64_t receivetime);

    //! Resends or fails what counts as lost, fails delivered requests whose answer is overdue and
    //! closes the connection for an undeliverable critical message. lastreceivetime: when the
    //! peer's last normal packet came; unacknowledgedtimeout: how long a critical message is
    //! resent to a peer that sends but acknowledges nothing. Walks what waits only when
    //! something may have come due, or acknowledgements or answers changed the books.
    void CheckLost(int64_t now, int64_t lastreceivetime, int64_t unacknowledgedtimeout);
    //! Fills the numbers of the last sendings that the peer has shown lost
    void FillLostNumbers(int64_t now);
    //! Fails every waiting record and empties the books
    void FailAll();

    //! Whether a datagram of the bytes that carries messages may go now
    [[nodiscard]] bool HasRoom(size_t bytes) const { return Window.HasRoom(bytes); }
    //! The datagram with the id, whose messages were queued at queuedtime, went at now; the
    //! messages in it count their waits from now
    void OnPacketSent(uint32_t packetid, size_t bytes, int64_t queuedtime, int64_t now);
    [[nodiscard]] const SendWindow& GetWindow() const { return Window; }

    //! How long the record's latest sending waits before it counts as lost
    [[nodiscard]] int64_t GetResendWait(const SentNetworkThing& record) const;
    [[nodiscard]] const RoundTripEstimate& GetRoundTrip() const { return RoundTrip; }
    [[nodiscard]] size_t GetWaitingRequestCount() const { return WaitingRequests.size(); }
    //! Responses still waiting for their acknowledgement
    [[nodiscard]] size_t GetUnconfirmedResponseCount() const;
    //! Requests waiting for their answer and responses waiting for their acknowledgement, as of
    //! the last walk
    [[nodiscard]] size_t GetMessagesInFlight() const {
        return WaitingRequests.size() + ResponseRecords;
    }
    //! Sendings kept for their packets' acknowledgement: after each walk at most KEPT_SENDINGS
    //! for each waiting response and each critical request not yet delivered
    [[nodiscard]] size_t GetSendingCount() const {
        return ResponseSendings.size() + RequestSendings.size();
    }
    //! Searches of the books that acknowledgements have cost: one for each record they finished
    //! and each gap between them, however many ids they named
    [[nodiscard]] uint64_t GetAckSearches() const { return AckSearches; }

private:
    //! One sending of a message; Ordinal is the record's Sendings when it went
    template <class RecordType>
    struct KeptSending {
        uint32_t PacketId;
        uint16_t Ordinal;
        int64_t Time;
        std::shared_ptr<RecordType> Record;
    };
    //! A message sent for the last time
    struct LastSending {
        uint32_t PacketId;
        uint32_t MessageNumber;
        int64_t Time;
        //! Its packet arrived: it leaves unfilled
        bool Acknowledged = false;
    };
    static constexpr int64_t NEVER = std::numeric_limits<int64_t>::min();

    //! What one walk of the books goes by
    struct Walk {
        int64_t Now;
        //! When the peer's last normal packet came
        int64_t LastReceiveTime;
        int64_t UnacknowledgedTimeout;
    };

    template <class RecordType>
    [[nodiscard]] static bool _IsKept(const KeptSending<RecordType>& sending) {
        return static_cast<uint16_t>(sending.Record->Sendings - sending.Ordinal) < KEPT_SENDINGS;
    }

    void _CheckLostRequests(const Walk& walk);
    void _CheckLostResponses(const Walk& walk);
    //! Resends the record or fails it when it is lost; false when the connection closed. entry
    //! may be an element of the list being walked.
    template <class Record>
    bool _CheckLost(const std::shared_ptr<Record>& entry, const Walk& walk);
    //! Fails a request that was delivered when its answer is overdue
    void _FailIfUnanswered(SentRequest& request, int64_t now);
    //! A critical message that stays undelivered past the time-out, or past the unacknowledged
    //! one while the peer sends but acknowledges nothing, closes the connection
    void _CloseIfUndeliverable(const SentNetworkThing& record, const Walk& walk);
    //! When the record counts as lost unless acknowledgements come first, or, for a critical
    //! one, may close the connection
    [[nodiscard]] int64_t _DueTime(const SentNetworkThing& record, const Walk& walk) const;
    template <class Record>
    void _Resend(const std::shared_ptr<Record>& held);
    //! The next walk comes no later than time
    void _CheckAgainAt(int64_t time);
    //! Drops the sendings that newer ones pushed out and those of finished records
    void _Sweep();
    //! The last sending in the packet arrived with an earlier sending of its message
    void _MarkLastSendingArrived(uint32_t packetid);
    //! The messages in the packet, which waited for room, went at now
    void _MoveSendTimes(uint32_t packetid, int64_t now);

    Owner& BooksOwner;
    std::vector<std::shared_ptr<SentRequest>> WaitingRequests;
    //! The kept sendings of waiting tracked responses and of critical requests not yet
    //! delivered, ascending by packet id, as every sending goes in the newest packet. Those of
    //! finished records and of sendings that newer ones pushed out leave at the end of the walk
    //! that finds them so.
    std::deque<KeptSending<SentResponse>> ResponseSendings;
    std::deque<KeptSending<SentRequest>> RequestSendings;
    //! The responses in ResponseSendings: each has its latest sending there
    size_t ResponseRecords = 0;
    //! Ascending by packet id; an entry leaves from the front, filled unless acknowledged, once
    //! the peer acknowledged later packets
    std::deque<LastSending> LastSendings;
    //! What fills a lost number
    std::shared_ptr<NetworkResponse> NumberFiller;
    RoundTripEstimate RoundTrip;
    SendWindow Window;
    uint32_t HighestAckedPacketId = 0;
    //! When the peer last acknowledged a packet that was sent, anything new or not; never
    //! before the first
    int64_t LastAckTime = NEVER;
    //! When an acknowledgement last finished something new: a waiting message, the delivery of
    //! a critical request, a last sending, or a packet above every one acknowledged before
    int64_t LastProgressTime = NEVER;
    //! The walks look at what waits only from this time on, or when HighestAckedPacketId has
    //! moved since the last walk, or Changed: before, no record can count as lost
    int64_t NextLossCheck = 0;
    uint32_t HighestAckedAtLossCheck = 0;
    //! Acknowledgements or answers finished records, or delivered requests, since the last walk
    bool Changed = false;
    uint64_t AckSearches = 0;
};

} // namespace Korvanesh
