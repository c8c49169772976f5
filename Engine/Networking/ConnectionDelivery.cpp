// Sending, acknowledgements, resends, keep-alive, time-outs and ping measurement
#include "Networking/Connection.h"

#include "Define.h"
#include "Logger.h"
#include "Networking/NetworkHandler.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Korvanesh {

namespace {

//! Ids an acknowledgement field covers
constexpr uint8_t ACKS_PER_FIELD = 32;
//! The peer acknowledged a packet this far above a record's: the record's packet is lost
constexpr uint32_t LOST_BEHIND_ACKED = 4;
constexpr uint8_t SINGLE_RESEND_ATTEMPTS = 2;
constexpr uint8_t CRITICAL_ATTEMPTS = 8;
//! From this many pending acknowledgements a keep-alive carries them instead of
//! acknowledgement-only packets
constexpr size_t ACKS_FOR_KEEPALIVE = 4;

template <class Record>
void EraseRecord(std::vector<std::shared_ptr<Record>>& records, const Record* record) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [record](const auto& held) { return held.get() == record; }),
                  records.end());
}

} // namespace

// ------------------------------------ //
// Sending

std::shared_ptr<SentRequest>
Connection::SendPacketToConnection(const std::shared_ptr<NetworkRequest>& request,
                                   RECEIVE_GUARANTEE guarantee) {
    if (!request || ConnectionState == HANDSHAKE_STATE::Closed)
        return nullptr;

    const uint32_t packetid = ++LastPacketId;
    const auto acks = _GetAcksToSend(packetid, true);
    const uint32_t number = ++LastMessageNumber;

    auto record =
        WireData::FormatRequestBytes(request, guarantee, number, packetid, acks.get(), SendBuffer);
    _SendPacketToSocket(true);
    record->SendTime = LastSendTime;
    WaitingRequests.push_back(record);
    return record;
}

std::shared_ptr<SentResponse>
Connection::SendPacketToConnection(const std::shared_ptr<NetworkResponse>& response,
                                   RECEIVE_GUARANTEE guarantee) {
    if (!response || ConnectionState == HANDSHAKE_STATE::Closed)
        return nullptr;

    if (guarantee == RECEIVE_GUARANTEE::NoResend) {
        Logger::Log().Warning("Connection: SendPacketToConnection: wrong send response variant "
                              "called with none guarantee");
        SendPacketToConnection(*response);
        return nullptr;
    }

    const uint32_t packetid = ++LastPacketId;
    const auto acks = _GetAcksToSend(packetid, true);
    const uint32_t number = ++LastMessageNumber;

    auto record = WireData::FormatResponseBytes(response, guarantee, number, packetid, acks.get(),
                                                SendBuffer);
    _SendPacketToSocket(true);
    record->SendTime = LastSendTime;
    UnconfirmedResponses.push_back(record);
    return record;
}

bool Connection::SendPacketToConnection(const NetworkResponse& response) {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return false;

    const uint32_t packetid = ++LastPacketId;
    const auto acks = _GetAcksToSend(packetid, true);
    const uint32_t number = ++LastMessageNumber;

    WireData::FormatResponseBytes(response, number, packetid, acks.get(), SendBuffer);
    _SendPacketToSocket(true);
    return true;
}

std::shared_ptr<SentResponse>
Connection::SendPacketToConnectionWithTrackingWithoutGuarantee(const NetworkResponse& response) {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return nullptr;

    const uint32_t packetid = ++LastPacketId;
    const auto acks = _GetAcksToSend(packetid, true);
    const uint32_t number = ++LastMessageNumber;

    auto record =
        WireData::FormatResponseBytesTracked(response, number, packetid, acks.get(), SendBuffer);
    _SendPacketToSocket(true);
    record->SendTime = LastSendTime;
    UnconfirmedResponses.push_back(record);
    return record;
}

void Connection::SendKeepAlivePacket() {
    SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::Keepalive, 0));
}

void Connection::_SendPacketToSocket(bool normalpacket) {
    KORVANESH_ASSERT(OwningHandler, "Connection no owner");

    LastSendTime = Now();
    if (normalpacket)
        LastNormalSendTime = LastSendTime;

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
        UnconfirmedAckFields.push_back(std::make_shared<SentAcks>(packetid, field));
        // Fields of packets the peer never acknowledges would pile up; the oldest go first
        while (UnconfirmedAckFields.size() > OwningHandler->GetSettings().MaxUnconfirmedAckFields)
            UnconfirmedAckFields.pop_front();
    }
    return field;
}

void Connection::HandleRemoteAck(uint32_t packetid) {
    if (packetid > HighestAckedPacketId)
        HighestAckedPacketId = packetid;

    for (size_t i = 0; i < UnconfirmedResponses.size();) {
        if (UnconfirmedResponses[i]->PacketId == packetid) {
            const auto record = UnconfirmedResponses[i];
            UnconfirmedResponses.erase(UnconfirmedResponses.begin() + i);
            record->OnFinalized(true);
        } else {
            ++i;
        }
    }

    for (auto iter = UnconfirmedAckFields.begin(); iter != UnconfirmedAckFields.end(); ++iter) {
        if ((*iter)->CarrierPacketId == packetid) {
            const auto record = *iter;
            UnconfirmedAckFields.erase(iter);
            record->Confirmed = true;
            RemoveSucceededAcks(*record->AckField);
            break;
        }
    }
}

void Connection::SetPacketsReceivedIfNotSet(const NetworkAckField& acks) {
    acks.InvokeForEachAck([this](uint32_t id) { HandleRemoteAck(id); });
}

void Connection::RemoveSucceededAcks(const NetworkAckField& acks) {
    acks.InvokeForEachAck([this](uint32_t id) { ReceivedPacketIds.erase(id); });
}

void Connection::_FailPacketAcks(uint32_t packetid) {
    for (auto iter = UnconfirmedAckFields.begin(); iter != UnconfirmedAckFields.end(); ++iter) {
        if ((*iter)->CarrierPacketId == packetid) {
            UnconfirmedAckFields.erase(iter);
            return;
        }
    }
}

std::vector<uint32_t> Connection::GetCurrentlySentAcks() const {
    std::vector<uint32_t> ids;
    for (const auto& record : UnconfirmedAckFields)
        record->AckField->InvokeForEachAck([&ids](uint32_t id) { ids.push_back(id); });
    return ids;
}

bool Connection::CheckDuplicateMessage(uint32_t messagenumber) {
    if (!RecentMessageNumbers.empty() &&
        messagenumber + VERY_OLD_MESSAGE_DISTANCE < RecentMessageNumbers.front()) {
        PeerLog.Warning("Connection: received very old message, ignoring it, message id: " +
                        std::to_string(messagenumber));
        return true;
    }

    if (std::find(RecentMessageNumbers.begin(), RecentMessageNumbers.end(), messagenumber) !=
        RecentMessageNumbers.end())
        return true;

    if (RecentMessageNumbers.size() >= REMEMBERED_MESSAGE_NUMBERS)
        RecentMessageNumbers.pop_front();
    RecentMessageNumbers.push_back(messagenumber);
    return false;
}

void Connection::_ForgetMessageNumber(uint32_t messagenumber) {
    const auto found =
        std::find(RecentMessageNumbers.rbegin(), RecentMessageNumbers.rend(), messagenumber);
    if (found != RecentMessageNumbers.rend())
        RecentMessageNumbers.erase(std::next(found).base());
}

// ------------------------------------ //
// Timers

void Connection::UpdateListening() {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;

    const int64_t now = Now();

    if (now > LastReceiveTime + TIMEOUT_MS) {
        Logger::Log().Warning("Connection: timing out connection to " +
                              GenerateFormatedAddressString());
        SendCloseConnectionPacket();
        return;
    }

    if (ConnectionState != HANDSHAKE_STATE::Authenticated &&
        now > InitTime + OwningHandler->GetSettings().AuthenticationTimeoutMs) {
        Logger::Log().Warning("Connection: not authenticated in time, closing connection to " +
                              GenerateFormatedAddressString());
        SendCloseConnectionPacket();
        return;
    }

    _CheckLostMessages(WaitingRequests);
    _CheckLostMessages(UnconfirmedResponses);
    _CheckPings();

    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;

    if (now > LastNormalSendTime + KEEPALIVE_MS) {
        SendPacketToConnection(std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive),
                               RECEIVE_GUARANTEE::Critical);
        return;
    }

    std::vector<uint32_t> pending;
    for (const auto& [id, state] : ReceivedPacketIds) {
        if (state != RECEIVED_STATE::AwaitingConfirmation)
            continue;
        pending.push_back(id);
        if (pending.size() > ACKS_FOR_KEEPALIVE)
            break;
    }

    if (pending.empty() || now <= LastSendTime + ACK_DELAY_MS)
        return;

    if (pending.size() >= ACKS_FOR_KEEPALIVE) {
        SendKeepAlivePacket();
        return;
    }

    WireData::FormatAckOnlyPacket(pending, SendBuffer);
    _SendPacketToSocket(false);
    _SendPacketToSocket(false);
}

template <class Record>
void Connection::_CheckLostMessages(std::vector<std::shared_ptr<Record>>& records) {
    const auto snapshot = records;
    const int64_t now = Now();

    for (const auto& record : snapshot) {
        if (record->Status.load(std::memory_order_acquire) != SentNetworkThing::STATUS_WAITING) {
            EraseRecord(records, record.get());
            continue;
        }

        const bool lost = now - record->SendTime > LOST_AFTER_MS ||
                          HighestAckedPacketId > record->PacketId + LOST_BEHIND_ACKED;
        if (!lost)
            continue;

        switch (record->Guarantee) {
        case RECEIVE_GUARANTEE::SingleResend:
            if (++record->Attempts > SINGLE_RESEND_ATTEMPTS) {
                EraseRecord(records, record.get());
                _FailPacketAcks(record->PacketId);
                record->OnFinalized(false);
            } else {
                _ResendMessage(*record);
            }
            break;
        case RECEIVE_GUARANTEE::Critical:
            if (++record->Attempts > CRITICAL_ATTEMPTS) {
                Logger::Log().Error("Connection: Lost critical packet too many times, not "
                                    "closing to get this to work somewhat: " +
                                    GenerateFormatedAddressString());
                Logger::Log().Info(
                    "Connection: critical message was type: " + record->GetTypeStr() +
                    " number: " + std::to_string(record->MessageNumber) +
                    " in packet: " + std::to_string(record->PacketId));
                EraseRecord(records, record.get());
                record->OnFinalized(false);
                return;
            }
            _ResendMessage(*record);
            break;
        default:
            EraseRecord(records, record.get());
            _FailPacketAcks(record->PacketId);
            record->OnFinalized(false);
            break;
        }

        if (ConnectionState == HANDSHAKE_STATE::Closed)
            return;
    }
}

template <class Record>
void Connection::_ResendMessage(Record& record) {
    const uint32_t packetid = ++LastPacketId;
    const auto acks = _GetAcksToSend(packetid, true);

    if constexpr (std::is_same_v<Record, SentRequest>) {
        WireData::FormatRequestBytes(*record.SentRequestData, record.MessageNumber, packetid,
                                     acks.get(), SendBuffer);
    } else {
        WireData::FormatResponseBytes(*record.SentResponseData, record.MessageNumber, packetid,
                                      acks.get(), SendBuffer);
    }
    _SendPacketToSocket(true);

    // The acknowledgement of the new packet is the one that can arrive now
    record.PacketId = packetid;
    record.SendTime = LastSendTime;
    ++record.Attempts;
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
