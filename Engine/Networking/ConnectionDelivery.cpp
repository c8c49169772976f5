// Sending, acknowledgements, the duplicate filter, keep-alive, time-outs and ping measurement;
// what waits for its acknowledgement or answer is kept in the send books (SendBooks)
#include "Networking/Connection.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Networking/MessagePool.h"
#include "Networking/NetworkHandler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace Korvanesh {

namespace {

//! Ids an acknowledgement field covers
constexpr uint8_t ACKS_PER_FIELD = 32;
//! Half the number space, by which message numbers are compared as serial numbers
constexpr uint32_t HALF_NUMBER_SPACE = 0x80000000U;
//! The numbers that no message goes under: 0 stands for none, and 0xFFFFFFFF for no request, as
//! no response can answer it. After the last number used the count starts again at 1.
constexpr uint32_t UNUSED_MESSAGE_NUMBERS[] = {UINT32_MAX, 0};
constexpr uint32_t LAST_MESSAGE_NUMBER = UINT32_MAX - 1;

} // namespace

// ------------------------------------ //
// Sending

template <class Message>
bool Connection::_MaySend(const Message& message) const {
    const MESSAGE_SENDER sender = Message::GetSender(message.GetType());
    if (MaySend(OwningHandler->GetNetworkType(), sender))
        return true;
    Logger::Log().Error("Connection: not sending " + message.GetTypeStr() + ", which only " +
                        SenderName(sender) + " sends, to " + GenerateFormatedAddressString());
    return false;
}

std::shared_ptr<SentRequest>
Connection::SendPacketToConnection(std::shared_ptr<NetworkRequest> request,
                                   RECEIVE_GUARANTEE guarantee) {
    if (!request || ConnectionState == HANDSHAKE_STATE::Closed || !_MaySend(*request))
        return nullptr;

    const auto [packetid, number] = _QueueNewMessage(*request);
    auto record =
        MakePooled<SentRequest>(packetid, number, guarantee, std::move(request), PendingTime);
    Books.AddRequest(record);
    return record;
}

std::shared_ptr<SentResponse>
Connection::SendPacketToConnection(std::shared_ptr<NetworkResponse> response,
                                   RECEIVE_GUARANTEE guarantee) {
    if (!response || ConnectionState == HANDSHAKE_STATE::Closed || !_MaySend(*response))
        return nullptr;

    if (guarantee == RECEIVE_GUARANTEE::NoResend) {
        Logger::Log().Warning("Connection: SendPacketToConnection: wrong send response variant "
                              "called with none guarantee");
        SendPacketToConnection(*response);
        return nullptr;
    }

    const auto [packetid, number] = _QueueNewMessage(*response);
    auto record =
        MakePooled<SentResponse>(packetid, number, guarantee, std::move(response), PendingTime);
    Books.AddResponse(record);
    return record;
}

bool Connection::SendPacketToConnection(const NetworkResponse& response) {
    if (ConnectionState == HANDSHAKE_STATE::Closed || !_MaySend(response))
        return false;

    const auto [packetid, number] = _QueueNewMessage(response);
    Books.WatchLastSending(packetid, number, PendingTime);
    return true;
}

std::shared_ptr<SentResponse>
Connection::SendPacketToConnectionWithTrackingWithoutGuarantee(const NetworkResponse& response) {
    if (ConnectionState == HANDSHAKE_STATE::Closed || !_MaySend(response))
        return nullptr;

    const auto [packetid, number] = _QueueNewMessage(response);
    auto record = MakePooled<SentResponse>(packetid, number, response, PendingTime);
    Books.AddResponse(record);
    return record;
}

void Connection::SendKeepAlivePacket() {
    SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive, 0));
}

template <class Write>
uint32_t Connection::_QueueWrittenRecord(Write&& write) {
    if (PendingCount >= MAX_MESSAGES_PER_PACKET)
        FlushMessages();

    sf::Packet& records = RecordBuffers[FillingBuffer];
    const size_t start = records.getDataSize();
    try {
        write(records);
    } catch (...) {
        // A message that could not be written leaves the records before it whole
        _KeepRecords(0, start);
        throw;
    }

    const size_t end = records.getDataSize();
    if (PendingCount > 0 && end > COALESCED_BYTES && ConnectionState != HANDSHAKE_STATE::Closed) {
        // It does not fit beside the waiting records: they go now, and it waits for the next
        // datagram
        _SendRecords(start);
        _KeepRecords(start, end);
    }

    if (PendingCount == 0) {
        PendingPacketId = ++LastPacketId;
        PendingTime = Now();
    }
    ++PendingCount;
    return PendingPacketId;
}

template <class Message>
std::pair<uint32_t, uint32_t> Connection::_QueueNewMessage(const Message& message) {
    const uint32_t number = LastMessageNumber >= LAST_MESSAGE_NUMBER ? 1 : LastMessageNumber + 1;
    const uint32_t packetid = _QueueRecord(message, number);
    LastMessageNumber = number;
    return {packetid, number};
}

uint32_t Connection::_QueueRecord(const NetworkRequest& request, uint32_t messagenumber) {
    return _QueueWrittenRecord([&request, messagenumber](sf::Packet& packet) {
        WireData::AppendRequestRecord(request, messagenumber, packet);
    });
}

uint32_t Connection::_QueueRecord(const NetworkResponse& response, uint32_t messagenumber) {
    return _QueueWrittenRecord([&response, messagenumber](sf::Packet& packet) {
        WireData::AppendResponseRecord(response, messagenumber, packet);
    });
}

SendBooks::Sending Connection::QueueAgain(const NetworkRequest& request, uint32_t number) {
    const uint32_t packetid = _QueueRecord(request, number);
    return {packetid, PendingTime};
}

SendBooks::Sending Connection::QueueAgain(const NetworkResponse& response, uint32_t number) {
    const uint32_t packetid = _QueueRecord(response, number);
    return {packetid, PendingTime};
}

bool Connection::IsQueued(uint32_t packetid) const {
    return packetid > LastSentPacketId;
}

void Connection::_KeepRecords(size_t first, size_t end) {
    const sf::Packet& current = RecordBuffers[FillingBuffer];
    FillingBuffer ^= 1U;
    sf::Packet& kept = RecordBuffers[FillingBuffer];
    kept.clear();
    if (end > first)
        kept.append(static_cast<const char*>(current.getData()) + first, end - first);
}

void Connection::FlushMessages() {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;
    _SendHeld();
    if (PendingCount == 0)
        return;
    _SendRecords(RecordBuffers[FillingBuffer].getDataSize());
    RecordBuffers[FillingBuffer].clear();
}

void Connection::_SendRecords(size_t bytes) {
    const uint8_t count = PendingCount;
    PendingCount = 0;
    const auto* records = static_cast<const char*>(RecordBuffers[FillingBuffer].getData());
    // The close goes whatever the window: nothing follows it, and what waits is given up
    if (SendingClose || (Held.empty() && Books.HasRoom(bytes + MAX_HEADER_BYTES))) {
        _SendPacket(PendingPacketId, count, PendingTime, PendingTime, records, bytes);
        return;
    }
    Held.push_back(HeldPacket{PendingPacketId, count, PendingTime,
                              std::vector<char>(records, records + bytes)});
    HeldBytes += bytes;
}

void Connection::_SendHeld() {
    // The clock is read only when something goes
    int64_t now = 0;
    while (!Held.empty() && Books.HasRoom(Held.front().Records.size() + MAX_HEADER_BYTES)) {
        if (now == 0)
            now = Now();
        const HeldPacket packet = std::move(Held.front());
        Held.pop_front();
        HeldBytes -= packet.Records.size();
        _SendPacket(packet.PacketId, packet.Count, packet.QueuedTime, now, packet.Records.data(),
                    packet.Records.size());
    }
}

void Connection::_SendPacket(uint32_t packetid, uint8_t count, int64_t queuedtime, int64_t sendtime,
                             const void* records, size_t bytes) {
    const auto acks = _GetAcksToSend(packetid, true);
    WireData::FormatPacket(packetid, acks.get(), count, records, bytes, SendBuffer);
    KORVANESH_ASSERT(SendBuffer.getDataSize() <= bytes + MAX_HEADER_BYTES,
                     "Connection: a datagram's header is larger than MAX_HEADER_BYTES");
    LastNormalSendTime = sendtime;
    LastSentPacketId = packetid;
    Books.OnPacketSent(packetid, SendBuffer.getDataSize(), queuedtime, sendtime);
    _SendPacketToSocket();
}

void Connection::_SendPacketToSocket() {
    KORVANESH_ASSERT(OwningHandler, "Connection no owner");

    const auto socketlock = OwningHandler->AcquireSocketLock();
    OwningHandler->SendDatagram(socketlock, SendBuffer, TargetHost, TargetPort);
}

// ------------------------------------ //
// Acknowledgements

std::shared_ptr<NetworkAckField> Connection::_GetAcksToSend(uint32_t packetid, bool remember) {
    if (ReceivedPacketIds.empty())
        return nullptr;

    const bool fromnewest = AckFromNewest;
    AckFromNewest = !AckFromNewest;

    uint32_t first = 0;
    if (!fromnewest) {
        for (const auto& [id, state] : ReceivedPacketIds) {
            if (state == RECEIVED_STATE::AwaitingConfirmation) {
                first = id;
                break;
            }
        }
    } else {
        int counter = 0;
        for (auto iter = ReceivedPacketIds.rbegin(); iter != ReceivedPacketIds.rend(); ++iter) {
            if (iter->second == RECEIVED_STATE::AwaitingConfirmation) {
                if (counter >= ACKS_PER_FIELD)
                    break;
                ++counter;
                first = iter->first;
            }
            ++counter;
        }
    }

    if (first == 0)
        return nullptr;

    auto field = std::make_shared<NetworkAckField>(first, ACKS_PER_FIELD, ReceivedPacketIds);
    if (field->AckBits.empty()) {
        Logger::Log().Warning("Generated NetworkAckField was empty even though count wasn't zero");
        return nullptr;
    }

    if (remember) {
        _SettleAcks(*field);
        UnconfirmedAckFields.push_back(std::make_shared<SentAcks>(packetid, field));
        // Fields of packets the peer never acknowledges would pile up; the oldest go first
        while (UnconfirmedAckFields.size() > OwningHandler->GetSettings().MaxUnconfirmedAckFields)
            UnconfirmedAckFields.pop_front();
    }
    return field;
}

uint32_t Connection::_HighestSentPacketId() const {
    // Queued and held packets have their ids, but have not gone yet
    return LastSentPacketId;
}

void Connection::_OnAckOfUnsentPacket(uint32_t packetid) {
    ++AcksOfUnsentPackets;
    PeerLog.Warning("Connection: ignoring acknowledgement of packet " + std::to_string(packetid) +
                    ", which was never sent, from: " + GenerateFormatedAddressString());
    const uint32_t limit = OwningHandler->GetSettings().MaxAcksOfUnsentPackets;
    if (AcksOfUnsentPackets > limit) {
        _CloseWithReason("acknowledged " + std::to_string(AcksOfUnsentPackets) +
                         " packets that were never sent");
    }
}

void Connection::HandleRemoteAck(uint32_t packetid, int64_t receivetime) {
    static constexpr uint8_t ONE_ID = 1;
    _HandleAcks(MarkedIds{packetid, &ONE_ID, 1}, receivetime);
}

void Connection::SetPacketsReceivedIfNotSet(const NetworkAckField& acks, int64_t receivetime) {
    if (acks.FirstId != 0)
        _HandleAcks(MarkedIds{acks.FirstId, acks.AckBits.data(), acks.AckBits.size()}, receivetime);
}

void Connection::_HandleAcks(const MarkedIds& ids, int64_t receivetime) {
    // Taken as the highest acknowledged, an id never sent would make every waiting record count
    // as lost at each update
    const uint64_t lowest = FirstPacketId;
    const uint64_t highest = _HighestSentPacketId();
    const auto unsent = [this, &ids](uint64_t from, uint64_t end) {
        for (uint64_t id = ids.NextFrom(from);
             id < end && id < ids.End() && ConnectionState != HANDSHAKE_STATE::Closed;
             id = ids.NextFrom(id + 1))
            _OnAckOfUnsentPacket(static_cast<uint32_t>(id));
    };
    unsent(ids.First, lowest);
    unsent(highest + 1, ids.End());

    const uint64_t newest = ids.HighestUpTo(highest);
    if (newest < lowest || ConnectionState == HANDSHAKE_STATE::Closed)
        return;
    Books.Acknowledge(ids, static_cast<uint32_t>(newest), receivetime);

    // The peer has seen the acknowledgements these packets carried: those ids need not be
    // acknowledged again
    bool confirmed = false;
    ForEachMarkedEntry(
        UnconfirmedAckFields, ids, [](const auto& sent) { return sent->CarrierPacketId; },
        [this, &confirmed](size_t index) {
            SentAcks& sent = *UnconfirmedAckFields[index];
            if (sent.Confirmed)
                return;
            sent.Confirmed = true;
            RemoveSucceededAcks(*sent.AckField);
            confirmed = true;
        },
        AckFieldSearches);
    if (confirmed)
        std::erase_if(UnconfirmedAckFields, [](const auto& sent) { return sent->Confirmed; });
}

void Connection::RemoveSucceededAcks(const NetworkAckField& acks) {
    acks.InvokeForEachAck([this](uint32_t id) {
        const auto entry = _FindReceivedPacketId(id);
        if (entry != ReceivedPacketIds.end() && entry->first == id)
            ReceivedPacketIds.erase(entry);
    });
}

void Connection::_FailPacketAcks(uint32_t packetid) {
    // Ascending by carrier, as every datagram takes the next packet id
    const auto iter = std::partition_point(
        UnconfirmedAckFields.begin(), UnconfirmedAckFields.end(),
        [packetid](const auto& sent) { return sent->CarrierPacketId < packetid; });
    if (iter != UnconfirmedAckFields.end() && (*iter)->CarrierPacketId == packetid)
        UnconfirmedAckFields.erase(iter);
}

std::vector<uint32_t> Connection::GetCurrentlySentAcks() const {
    std::vector<uint32_t> ids;
    for (const auto& record : UnconfirmedAckFields)
        record->AckField->InvokeForEachAck([&ids](uint32_t id) { ids.push_back(id); });
    return ids;
}

bool Connection::_IsBehindLowerEdge(uint32_t messagenumber) const {
    // Numbers are compared as serial numbers: of two numbers, the one that the other reaches by
    // counting up less than half the number space, wrapping past 0xFFFFFFFF, comes later
    return messagenumber - LowestMissingMessage >= HALF_NUMBER_SPACE;
}

bool Connection::IsVeryOldMessage(uint32_t messagenumber) const {
    // Behind the edge, everything up to the highest number is at most half the number space and
    // the window's reach apart: the distance does not wrap
    return _IsBehindLowerEdge(messagenumber) &&
           HighestMessageNumber - messagenumber >= REMEMBERED_MESSAGE_NUMBERS;
}

bool Connection::CheckDuplicateMessage(uint32_t messagenumber) {
    if (_ClassifyMessage(messagenumber) != ARRIVAL::New)
        return true;
    _TakeMessageNumber(messagenumber);
    return false;
}

Connection::ARRIVAL Connection::_ClassifyMessage(uint32_t messagenumber) {
    // No message goes under these: they count as come
    for (const uint32_t unused : UNUSED_MESSAGE_NUMBERS) {
        if (messagenumber == unused)
            return ARRIVAL::Duplicate;
    }

    if (_IsBehindLowerEdge(messagenumber)) {
        if (IsVeryOldMessage(messagenumber)) {
            PeerLog.Warning("Connection: received very old message, ignoring it, message id: " +
                            std::to_string(messagenumber));
            return ARRIVAL::VeryOld;
        }
        return ARRIVAL::Duplicate;
    }

    // Measured from the oldest number still missing, which only the peer's own messages move:
    // no number of forged leaps can carry the window past numbers the peer has yet to use
    if (messagenumber - LowestMissingMessage >= MAX_MESSAGES_AHEAD) {
        PeerLog.Warning("Connection: received message too far ahead, ignoring it, message id: " +
                        std::to_string(messagenumber));
        return ARRIVAL::TooFarAhead;
    }

    if (_IsBeyondHighest(messagenumber) || !_IsMessageBitSet(messagenumber))
        return ARRIVAL::New;
    return ARRIVAL::Duplicate;
}

bool Connection::_IsBeyondHighest(uint32_t messagenumber) const {
    // Both counted from just below the edge, which neither lies behind
    const uint32_t base = LowestMissingMessage - 1;
    return messagenumber - base > HighestMessageNumber - base;
}

void Connection::_TakeMessageNumber(uint32_t messagenumber) {
    if (_IsBeyondHighest(messagenumber))
        _AdvanceMessageWindow(messagenumber);
    _SetMessageBit(messagenumber);
    // Also when the number is above the edge: the edge may stand at a number that no message
    // goes under, which has come with this one
    _RaiseLowerEdge();
}

void Connection::_AdvanceMessageWindow(uint32_t highest) {
    // The numbers that enter the span have not come yet, but for those that no message goes
    // under; they take the bits of the ones that leave it, which all lie below the lower edge
    const uint32_t first = HighestMessageNumber + 1;
    const uint32_t entering = highest - HighestMessageNumber;
    _ClearMessageBits(first, std::min(entering, REMEMBERED_MESSAGE_NUMBERS));
    for (const uint32_t unused : UNUSED_MESSAGE_NUMBERS) {
        if (unused - first < entering)
            _SetMessageBit(unused);
    }
    HighestMessageNumber = highest;
}

void Connection::_RaiseLowerEdge() {
    // Word by word: the bits from the edge up that are set, up to the highest number received.
    // Each word either ends the walk or moves the edge, so the walk ends after the span at most.
    uint32_t remaining = HighestMessageNumber - LowestMissingMessage + 1;
    while (remaining > 0) {
        const uint32_t bit = LowestMissingMessage % 64;
        const uint64_t word =
            ReceivedMessageBits[(LowestMissingMessage % REMEMBERED_MESSAGE_NUMBERS) / 64] >> bit;
        const auto received = static_cast<uint32_t>(std::countr_one(word));
        const uint32_t step = std::min(received, remaining);
        LowestMissingMessage += step;
        remaining -= step;
        if (received < 64 - bit)
            return;
    }
}

void Connection::_ClearMessageBits(uint32_t first, uint32_t count) {
    while (count > 0) {
        const uint32_t bit = first % 64;
        const uint32_t take = std::min<uint32_t>(64 - bit, count);
        const uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << bit;
        ReceivedMessageBits[(first % REMEMBERED_MESSAGE_NUMBERS) / 64] &= ~mask;
        first += take;
        count -= take;
    }
}

void Connection::_SetMessageBit(uint32_t messagenumber) {
    ReceivedMessageBits[(messagenumber % REMEMBERED_MESSAGE_NUMBERS) / 64] |=
        uint64_t{1} << (messagenumber % 64);
}

bool Connection::_IsMessageBitSet(uint32_t messagenumber) const {
    return (ReceivedMessageBits[(messagenumber % REMEMBERED_MESSAGE_NUMBERS) / 64] >>
            (messagenumber % 64)) &
           1U;
}

void Connection::_ForgetMessageNumber(uint32_t messagenumber) {
    // Beyond the highest number the distance wraps, and is as large as that of a very old one
    if (HighestMessageNumber - messagenumber >= REMEMBERED_MESSAGE_NUMBERS)
        return;
    _ClearMessageBits(messagenumber, 1);
    if (_IsBehindLowerEdge(messagenumber))
        LowestMissingMessage = messagenumber;
}

void Connection::_SetNumbersForTesting(uint32_t lastpacketid, uint32_t lastmessagenumber,
                                       uint32_t lowestmissingmessage) {
    LastPacketId = lastpacketid;
    LastSentPacketId = lastpacketid;
    LastMessageNumber = lastmessagenumber;
    LowestMissingMessage = lowestmissingmessage;
    HighestMessageNumber = lowestmissingmessage - 1;
}

// ------------------------------------ //
// Timers

void Connection::UpdateListening() {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;

    if (LastPacketId > PACKET_ID_LIMIT) {
        _CloseWithReason("its packet ids are used up");
        return;
    }

    const int64_t now = Now();

    if (now > LastReceiveTime + TIMEOUT_MS) {
        _LifecycleLog().Warning("Connection: timing out connection to " +
                                GenerateFormatedAddressString());
        CloseReason = "nothing received for " + std::to_string(TIMEOUT_MS) + " ms";
        SendCloseConnectionPacket();
        return;
    }

    const NetworkHandlerSettings& settings = OwningHandler->GetSettings();
    if (ConnectionState != HANDSHAKE_STATE::Authenticated &&
        now > InitTime + settings.AuthenticationTimeoutMs) {
        _LifecycleLog().Warning("Connection: not authenticated in time, closing connection to " +
                                GenerateFormatedAddressString());
        SendCloseConnectionPacket();
        return;
    }

    if (ConnectionState == HANDSHAKE_STATE::Authenticated && !IsInUse() &&
        now > AuthenticatedTime + settings.UnusedConnectionTimeoutMs) {
        _CloseWithReason("not in use within " + std::to_string(settings.UnusedConnectionTimeoutMs) +
                         " ms of authentication");
        return;
    }

    if (HeldBytes > MAX_HELD_BYTES) {
        _CloseWithReason("more than " + std::to_string(MAX_HELD_BYTES) +
                         " bytes wait for its peer to take what was sent before");
        return;
    }

    Books.CheckLost(now, LastReceiveTime, settings.UnacknowledgedTimeoutMs);
    Books.FillLostNumbers(now);
    _CheckPings();

    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;

    // What waits for room shows that this side is alive once it goes
    if (now > LastNormalSendTime + KEEPALIVE_MS && Held.empty()) {
        SendPacketToConnection(std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive),
                               RECEIVE_GUARANTEE::Critical);
    }

    FlushMessages();
    _SendUnsentAcks();
}

void Connection::_SendUnsentAcks() {
    if (AcksOwed.empty() || ConnectionState == HANDSHAKE_STATE::Closed)
        return;

    // The ids received since the last update and those that the last update's datagrams carried
    // go out together, so each id is sent twice at the cost of one datagram an update
    for (size_t first = 0; first < AcksOwed.size(); first += WireData::MAX_ACK_ONLY_IDS) {
        const size_t end = std::min(AcksOwed.size(), first + WireData::MAX_ACK_ONLY_IDS);
        AckOnlyIds.clear();
        for (size_t index = first; index < end; ++index)
            AckOnlyIds.push_back(AcksOwed[index].PacketId);
        WireData::FormatAckOnlyPacket(AckOnlyIds, SendBuffer);
        _SendPacketToSocket();
    }

    for (AckOwed& owed : AcksOwed)
        ++owed.Copies;
    std::erase_if(AcksOwed, [](const AckOwed& owed) { return owed.Copies >= ACK_ONLY_COPIES; });
}

void Connection::_OweAck(uint32_t packetid) {
    const auto iter =
        std::lower_bound(AcksOwed.begin(), AcksOwed.end(), packetid,
                         [](const AckOwed& owed, uint32_t id) { return owed.PacketId < id; });
    if (iter != AcksOwed.end() && iter->PacketId == packetid) {
        iter->Copies = 0;
        return;
    }
    AcksOwed.insert(iter, AckOwed{packetid, 0});
}

void Connection::_SettleAcks(const NetworkAckField& field) {
    const uint64_t end = uint64_t{field.FirstId} + 8 * field.AckBits.size();
    const auto first =
        std::lower_bound(AcksOwed.begin(), AcksOwed.end(), field.FirstId,
                         [](const AckOwed& owed, uint32_t id) { return owed.PacketId < id; });
    const auto last = std::find_if(first, AcksOwed.end(),
                                   [end](const AckOwed& owed) { return owed.PacketId >= end; });
    AcksOwed.erase(std::remove_if(first, last,
                                  [&field](const AckOwed& owed) {
                                      const uint32_t bit = owed.PacketId - field.FirstId;
                                      return (field.AckBits[bit / 8] >> (bit % 8)) & 1U;
                                  }),
                   last);
}

size_t Connection::GetUnsentAckCount() const {
    return std::count_if(AcksOwed.begin(), AcksOwed.end(),
                         [](const AckOwed& owed) { return owed.Copies == 0; });
}

// ------------------------------------ //
// Ping

void Connection::CalculateNetworkPing(int count, int allowedlosses, PingSuccess onsuccess,
                                      PingFailure onfailure) {
    if (count <= 0) {
        Logger::Log().Warning(
            "Connection: avoided dividing by zero by increasing ping packet count by one");
        count = 1;
    } else if (count > 99) {
        Logger::Log().Warning("Connection: trying to send loads of ping packets, sending " +
                              std::to_string(count) + " packets");
    }

    PendingPing ping{{}, allowedlosses, std::move(onsuccess), std::move(onfailure)};
    for (int i = 0; i < count; ++i) {
        auto record = SendPacketToConnection(
            std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo), RECEIVE_GUARANTEE::Critical);
        if (!record) {
            // Closed: nothing was sent and nothing will come back
            if (ping.OnFailure)
                ping.OnFailure(PING_FAIL_REASON::TooManyLost, count);
            return;
        }
        record->SetAsTimed();
        ping.Echoes.push_back(std::move(record));
    }
    Pings.push_back(std::move(ping));
}

void Connection::_CheckPings() {
    std::vector<PendingPing> finished;
    for (size_t i = 0; i < Pings.size();) {
        const bool done =
            std::all_of(Pings[i].Echoes.begin(), Pings[i].Echoes.end(), [](const auto& record) {
                return record->Status.load(std::memory_order_acquire) !=
                       SentNetworkThing::STATUS_WAITING;
            });
        if (done) {
            finished.push_back(std::move(Pings[i]));
            Pings.erase(Pings.begin() + i);
        } else {
            ++i;
        }
    }

    for (const auto& ping : finished) {
        int lost = 0;
        std::vector<float> samples;
        for (const auto& record : ping.Echoes) {
            if (record->Status.load(std::memory_order_acquire) !=
                    SentNetworkThing::STATUS_SUCCEEDED ||
                record->ConfirmTime <= SentNetworkThing::CONFIRM_TIME_PENDING) {
                ++lost;
            } else {
                samples.push_back(static_cast<float>(record->ConfirmTime - record->SendTime));
            }
        }

        if (lost > ping.AllowedLosses || samples.empty()) {
            Logger::Log().Warning(
                "Connection: pinging failed due to too many lost packets, lost: " +
                std::to_string(lost));
            if (ping.OnFailure)
                ping.OnFailure(PING_FAIL_REASON::TooManyLost, lost);
            continue;
        }

        float sum = 0.f;
        float squares = 0.f;
        for (const float sample : samples) {
            sum += sample;
            squares += sample * sample;
        }
        const float count = static_cast<float>(samples.size());
        const float mean = sum / count;
        const float variance = std::max(0.f, squares / count - mean * mean);
        const int result = static_cast<int>(mean + 0.7f * std::sqrt(variance));

        if (ping.OnSuccess)
            ping.OnSuccess(result, lost);
        Logger::Log().Info("Connection: pinging completed, ping: " + std::to_string(result));
    }
}

} // namespace Korvanesh
