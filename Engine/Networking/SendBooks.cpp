#include "Networking/SendBooks.h"

#include "Networking/MessagePool.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace Korvanesh {

namespace {

constexpr uint8_t SINGLE_RESEND_ATTEMPTS = 2;

//! Critical messages are resent without limit, so their count stops at its largest value
void CountAttempt(SentNetworkThing& record) {
    if (record.Attempts < UINT8_MAX)
        ++record.Attempts;
}

bool IsWaiting(const DeliveryRecord& record) {
    return record.Status.load(std::memory_order_acquire) == DeliveryRecord::STATUS_WAITING;
}

} // namespace

// ------------------------------------ //
// Recording

void SendBooks::AddRequest(const std::shared_ptr<SentRequest>& record) {
    WaitingRequests.push_back(record);
    if (record->Guarantee == RECEIVE_GUARANTEE::Critical) {
        RequestSendings.push_back({record->PacketId, record->Sendings, record->SendTime, record});
    } else if (record->Guarantee == RECEIVE_GUARANTEE::NoResend) {
        WatchLastSending(record->PacketId, record->MessageNumber, record->SendTime);
    }
    _CheckAgainAt(record->SendTime + GetResendWait(*record) + 1);
}

void SendBooks::AddResponse(const std::shared_ptr<SentResponse>& record) {
    ResponseSendings.push_back({record->PacketId, record->Sendings, record->SendTime, record});
    ++ResponseRecords;
    if (record->Guarantee == RECEIVE_GUARANTEE::NoResend)
        WatchLastSending(record->PacketId, record->MessageNumber, record->SendTime);
    _CheckAgainAt(record->SendTime + GetResendWait(*record) + 1);
}

void SendBooks::WatchLastSending(uint32_t packetid, uint32_t messagenumber, int64_t time) {
    if (LastSendings.size() >= MAX_UNGUARDED_SENDINGS)
        LastSendings.pop_front();
    LastSendings.push_back(LastSending{packetid, messagenumber, time});
}

std::shared_ptr<SentRequest> SendBooks::TakeAnsweredRequest(uint32_t messagenumber) {
    const auto found = std::find_if(
        WaitingRequests.begin(), WaitingRequests.end(),
        [messagenumber](const auto& record) { return record->MessageNumber == messagenumber; });
    if (found == WaitingRequests.end())
        return nullptr;
    auto request = *found;
    WaitingRequests.erase(found);
    Changed = true;
    return request;
}

// ------------------------------------ //
// Acknowledgements

void SendBooks::Acknowledge(const MarkedIds& ids, uint32_t newest, int64_t receivetime) {
    LastAckTime = receivetime;
    Window.Acknowledge(ids, newest);
    // A packet above every one acknowledged before is news, whatever it carried
    bool progress = newest > HighestAckedPacketId;
    HighestAckedPacketId = std::max(HighestAckedPacketId, newest);
    // Of the sendings this finishes, the latest: its wait is the round trip with the least of the
    // peer's delays in it
    int64_t latest = NEVER;
    const auto arrived = [&progress, &latest](int64_t sendtime) {
        progress = true;
        latest = std::max(latest, sendtime);
    };

    ForEachMarkedEntry(
        LastSendings, ids, [](const LastSending& sending) { return sending.PacketId; },
        [this, &arrived](size_t index) {
            LastSending& sending = LastSendings[index];
            if (!sending.Acknowledged) {
                sending.Acknowledged = true;
                arrived(sending.Time);
            }
        },
        AckSearches);

    const auto packetof = [](const auto& sending) { return sending.PacketId; };
    // A delivered request waits for its answer; nothing calls back here
    ForEachMarkedEntry(
        RequestSendings, ids, packetof,
        [this, &arrived, receivetime](size_t index) {
            const auto& sending = RequestSendings[index];
            SentRequest& request = *sending.Record;
            if (_IsKept(sending) && IsWaiting(request) && request.DeliveredTime == 0) {
                request.DeliveredTime = receivetime;
                Changed = true;
                arrived(sending.Time);
            }
        },
        AckSearches);

    // A callback of a finished record may send, which adds sendings at the end with newer
    // packet ids, or release the connection, which empties the books. A record without a
    // callback runs nothing that could; one with a callback is held while it runs. Sendings of
    // finished records leave with the next walk, which sweeps them in one pass.
    ForEachMarkedEntry(
        ResponseSendings, ids, packetof,
        [this, &arrived](size_t index) {
            const auto& sending = ResponseSendings[index];
            if (!_IsKept(sending) || !IsWaiting(*sending.Record))
                return;
            Changed = true;
            arrived(sending.Time);
            // Its resend, when that was its last sending, needs no filling either
            if (sending.Record->Guarantee == RECEIVE_GUARANTEE::SingleResend &&
                sending.Ordinal != sending.Record->Sendings)
                _MarkLastSendingArrived(sending.Record->PacketId);
            if (sending.Record->Callback) {
                const std::shared_ptr<SentResponse> held = sending.Record;
                held->OnFinalized(true);
            } else {
                sending.Record->OnFinalized(true);
            }
        },
        AckSearches);

    if (progress)
        LastProgressTime = receivetime;
    if (latest != NEVER)
        RoundTrip.AddSample(receivetime - latest);
}

void SendBooks::_MarkLastSendingArrived(uint32_t packetid) {
    const auto found = std::partition_point(
        LastSendings.begin(), LastSendings.end(),
        [packetid](const LastSending& sending) { return sending.PacketId < packetid; });
    if (found != LastSendings.end() && found->PacketId == packetid)
        found->Acknowledged = true;
}

size_t SendBooks::GetUnconfirmedResponseCount() const {
    return std::count_if(ResponseSendings.begin(), ResponseSendings.end(), [](const auto& sending) {
        return sending.Ordinal == sending.Record->Sendings && IsWaiting(*sending.Record);
    });
}

// ------------------------------------ //
// Timing

int64_t SendBooks::GetResendWait(const SentNetworkThing& record) const {
    return std::min(RoundTrip.GetResendWait() << record.Backoff, TIMEOUT_MS);
}

void SendBooks::_CheckAgainAt(int64_t time) {
    NextLossCheck = std::min(NextLossCheck, time);
}

void SendBooks::CheckLost(int64_t now, int64_t lastreceivetime, int64_t unacknowledgedtimeout) {
    Window.CheckLost(now, RoundTrip.GetResendWait());
    // Until the next time at which a record may count as lost, nothing but acknowledgements and
    // answers change what the walk would find: a silent peer costs no walk of what waits for it
    if (now < NextLossCheck && HighestAckedPacketId == HighestAckedAtLossCheck && !Changed)
        return;
    NextLossCheck = std::numeric_limits<int64_t>::max();
    HighestAckedAtLossCheck = HighestAckedPacketId;
    Changed = false;

    const Walk walk{now, lastreceivetime, unacknowledgedtimeout};
    _CheckLostRequests(walk);
    if (!BooksOwner.IsClosed())
        _CheckLostResponses(walk);
    _Sweep();
}

void SendBooks::_CheckLostRequests(const Walk& walk) {
    const auto finished = [](const auto& record) { return !IsWaiting(*record); };
    std::erase_if(WaitingRequests, finished);

    // By index, as callbacks run during the walk may add records (checked next time) or
    // release the connection, which empties the list; finished records leave at the end
    const size_t count = WaitingRequests.size();
    for (size_t i = 0; i < count && i < WaitingRequests.size(); ++i) {
        if (!_CheckLost(WaitingRequests[i], walk))
            break;
    }
    std::erase_if(WaitingRequests, finished);
}

void SendBooks::_CheckLostResponses(const Walk& walk) {
    // The same walk over the sendings; a record is checked at its latest one. Resends add
    // sendings at the end, which are not walked.
    const size_t count = ResponseSendings.size();
    for (size_t i = 0; i < count && i < ResponseSendings.size(); ++i) {
        const auto& sending = ResponseSendings[i];
        if (sending.Ordinal == sending.Record->Sendings && !_CheckLost(sending.Record, walk))
            break;
    }
}

template <class Record>
bool SendBooks::_CheckLost(const std::shared_ptr<Record>& entry, const Walk& walk) {
    Record& record = *entry;
    if (!IsWaiting(record))
        return true;

    const int64_t wait = GetResendWait(record);
    // Still queued, or waiting for room: it has not been sent, so it cannot be lost; its
    // sending sets the next walk
    if (BooksOwner.IsQueued(record.PacketId))
        return true;

    if constexpr (std::is_same_v<Record, SentRequest>) {
        if (record.DeliveredTime != 0) {
            // Held while its callback may run, as below
            // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
            const std::shared_ptr<SentRequest> held = entry;
            _FailIfUnanswered(*held, walk.Now);
            _CheckAgainAt(record.DeliveredTime + TIMEOUT_MS + 1);
            return !BooksOwner.IsClosed();
        }
    }

    if (record.Guarantee == RECEIVE_GUARANTEE::Critical) {
        _CloseIfUndeliverable(record, walk);
        if (BooksOwner.IsClosed())
            return false;
    }

    const bool overtaken = HighestAckedPacketId > record.PacketId + LOST_BEHIND_ACKED;
    if (!overtaken && walk.Now - record.SendTime <= wait) {
        _CheckAgainAt(_DueTime(record, walk));
        return true;
    }

    // A peer after whose sending no acknowledgement finished anything new may be gone, swamped,
    // or acknowledging again what it acknowledged before: the next sending waits twice as long.
    // No loss shortens the wait again: a peer that skips packets in its acknowledgements would
    // have every message that waits resent at once, round after round.
    if (!overtaken && LastProgressTime < record.SendTime && wait < TIMEOUT_MS)
        ++record.Backoff;

    // Held from here on: the callbacks of finished records may change the list that entry is in
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::shared_ptr<Record> held = entry;

    switch (record.Guarantee) {
    case RECEIVE_GUARANTEE::SingleResend:
        if (++record.Attempts > SINGLE_RESEND_ATTEMPTS) {
            BooksOwner.OnSendingFailed(record.PacketId);
            record.OnFinalized(false);
        } else {
            _Resend(held);
            _CheckAgainAt(_DueTime(record, walk));
        }
        break;
    case RECEIVE_GUARANTEE::Critical:
        CountAttempt(record);
        _Resend(held);
        _CheckAgainAt(_DueTime(record, walk));
        break;
    default:
        BooksOwner.OnSendingFailed(record.PacketId);
        record.OnFinalized(false);
        break;
    }
    return !BooksOwner.IsClosed();
}

int64_t SendBooks::_DueTime(const SentNetworkThing& record, const Walk& walk) const {
    int64_t due = record.SendTime + GetResendWait(record) + 1;
    if (record.Guarantee != RECEIVE_GUARANTEE::Critical)
        return due;
    // The times at which it would close the connection, while they are to come: once passed, the
    // shorter one waits for the peer to be heard from, and the resends' times look again
    for (const int64_t close : {record.FirstSendTime + TIMEOUT_MS + 1,
                                record.FirstSendTime + walk.UnacknowledgedTimeout + 1}) {
        if (close > walk.Now)
            due = std::min(due, close);
    }
    return due;
}

void SendBooks::_FailIfUnanswered(SentRequest& request, int64_t now) {
    // The peer's answer, when it is critical, arrives or closes the connection within the
    // time-out from its sending, which came before the acknowledgement
    if (now - request.DeliveredTime <= TIMEOUT_MS)
        return;
    BooksOwner.GetPeerLog().Warning(
        "Connection: no answer came to request " + request.GetTypeStr() +
        " number: " + std::to_string(request.MessageNumber) + " within " +
        std::to_string(TIMEOUT_MS) + " ms of its delivery");
    request.OnFinalized(false);
}

void SendBooks::_CloseIfUndeliverable(const SentNetworkThing& record, const Walk& walk) {
    // The record fails when the connection is released, as does everything still waiting
    const auto close = [&](const std::string& why) {
        BooksOwner.CloseUndelivered("critical message " + record.GetTypeStr() +
                                    " number: " + std::to_string(record.MessageNumber) + why);
    };
    const int64_t waited = walk.Now - record.FirstSendTime;
    if (waited > TIMEOUT_MS) {
        close(" not delivered within " + std::to_string(TIMEOUT_MS) + " ms");
        return;
    }
    // A peer that keeps sending and acknowledges nothing at all does not take the resends
    // either; one that fell silent has the time-out of silence. A peer that acknowledges, if
    // only what it acknowledged before, receives: on a lossy path the resends may yet come
    // through, within the time-out.
    if (waited > walk.UnacknowledgedTimeout && LastAckTime <= record.FirstSendTime &&
        walk.LastReceiveTime > record.FirstSendTime) {
        close(" resent for " + std::to_string(walk.UnacknowledgedTimeout) +
              " ms to a peer that sends but acknowledged nothing");
    }
}

template <class Record>
void SendBooks::_Resend(const std::shared_ptr<Record>& held) {
    Record& record = *held;
    // The loss rule counts from the new packet; the sendings before it stay in the books, up to
    // KEPT_SENDINGS, so that their acknowledgements still finish the message
    Sending sending{};
    if constexpr (std::is_same_v<Record, SentRequest>) {
        sending = BooksOwner.QueueAgain(*record.SentRequestData, record.MessageNumber);
    } else {
        sending = BooksOwner.QueueAgain(*record.SentResponseData, record.MessageNumber);
    }
    record.PacketId = sending.PacketId;
    record.SendTime = sending.Time;
    ++record.Sendings;
    CountAttempt(record);
    if constexpr (std::is_same_v<Record, SentResponse>) {
        ResponseSendings.push_back({record.PacketId, record.Sendings, record.SendTime, held});
    } else if (record.Guarantee == RECEIVE_GUARANTEE::Critical) {
        RequestSendings.push_back({record.PacketId, record.Sendings, record.SendTime, held});
    }
    // Its last sending
    if (record.Guarantee == RECEIVE_GUARANTEE::SingleResend)
        WatchLastSending(record.PacketId, record.MessageNumber, record.SendTime);
}

void SendBooks::_Sweep() {
    // What stays is at most KEPT_SENDINGS sendings a waiting message; a delivered request needs
    // none, only its answer
    std::erase_if(ResponseSendings, [this](const auto& sending) {
        if (_IsKept(sending) && IsWaiting(*sending.Record))
            return false;
        if (sending.Ordinal == sending.Record->Sendings)
            --ResponseRecords;
        return true;
    });
    std::erase_if(RequestSendings, [](const auto& sending) {
        return !_IsKept(sending) || !IsWaiting(*sending.Record) ||
               sending.Record->DeliveredTime != 0;
    });
}

void SendBooks::OnPacketSent(uint32_t packetid, size_t bytes, int64_t queuedtime, int64_t now) {
    Window.OnSent(packetid, bytes, now);
    if (now != queuedtime)
        _MoveSendTimes(packetid, now);
    _CheckAgainAt(now + RoundTrip.GetResendWait() + 1);
}

void SendBooks::_MoveSendTimes(uint32_t packetid, int64_t now) {
    // The sendings lie ascending by packet id; only a message's latest sending can be unsent
    const auto move = [packetid, now](auto& sendings, auto&& moverecord) {
        auto found =
            std::partition_point(sendings.begin(), sendings.end(), [packetid](const auto& sending) {
                return sending.PacketId < packetid;
            });
        for (; found != sendings.end() && found->PacketId == packetid; ++found) {
            found->Time = now;
            moverecord(*found);
        }
    };
    const auto moverecord = [now](const auto& sending) { sending.Record->SendTime = now; };
    move(ResponseSendings, moverecord);
    move(RequestSendings, moverecord);
    move(LastSendings, [](const LastSending&) {});
    // Requests without resends have no kept sendings
    for (const auto& request : WaitingRequests) {
        if (request->PacketId == packetid)
            request->SendTime = now;
    }
}

void SendBooks::FillLostNumbers(int64_t now) {
    // Only a peer that acknowledges later packets shows the loss: time alone would make a peer
    // that acknowledges nothing, such as a forged sender, the target of resends. Several later
    // packets show it at once; one shows it once the sending is overdue, as the packets after a
    // lost one may be few when the traffic ends, and their resends wait longer each time.
    const auto shownlost = [this, now](const LastSending& sending) {
        return HighestAckedPacketId > sending.PacketId + LOST_BEHIND_ACKED ||
               (HighestAckedPacketId > sending.PacketId &&
                now - sending.Time > RoundTrip.GetResendWait());
    };
    while (!LastSendings.empty() && shownlost(LastSendings.front()) && !BooksOwner.IsClosed()) {
        const LastSending sending = LastSendings.front();
        LastSendings.pop_front();
        if (sending.Acknowledged)
            continue;
        if (!NumberFiller)
            NumberFiller = std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive);
        const Sending filler = BooksOwner.QueueAgain(*NumberFiller, sending.MessageNumber);
        AddResponse(MakePooled<SentResponse>(filler.PacketId, sending.MessageNumber,
                                             RECEIVE_GUARANTEE::Critical, NumberFiller,
                                             filler.Time));
    }
}

void SendBooks::FailAll() {
    // Taken out first, as the callbacks may send through the connection
    auto requests = std::move(WaitingRequests);
    auto responses = std::move(ResponseSendings);
    WaitingRequests.clear();
    ResponseSendings.clear();
    RequestSendings.clear();
    LastSendings.clear();
    ResponseRecords = 0;
    for (const auto& record : requests)
        record->SetWaitStatus(false);
    // A record with several sendings fails once: a finished record stays as it is
    for (const auto& sending : responses)
        sending.Record->SetWaitStatus(false);
}

} // namespace Korvanesh
