#pragma once
// Records of tracked sent messages, through which the sender learns whether a message arrived
#include "Common/DeliveryRecord.h"
#include "Common/Time.h"
#include "Networking/NetworkResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Korvanesh {

class NetworkRequest;

//! What the connection does when the packet of a message is lost
enum class RECEIVE_GUARANTEE : uint8_t {
    //! The record fails at once
    NoResend = 0,
    //! Sent at most twice
    SingleResend = 1,
    //! Resent until it arrives; a connection that cannot deliver it within its time-out closes
    Critical = 2
};

class SentNetworkThing;

//! Called once when a record finishes: whether it succeeded, and the record
using SentCallback = std::function<void(bool, SentNetworkThing&)>;

//! The common part of the records of sent messages. The connection finishes a record; records
//! are created and finished on the main thread, and whoever sees a record finished also sees
//! Answer and ConfirmTime. The callback, when one is set, is called when the record finishes.
class SentNetworkThing : public DeliveryRecord {
public:
    //! ConfirmTime of a record whose time of success is stored but has not come yet
    static constexpr int64_t CONFIRM_TIME_PENDING = 1;

    //! sendtime is the time of the first sending, in the clock of whoever tracks the record
    SentNetworkThing(uint32_t packetid, uint32_t messagenumber, RECEIVE_GUARANTEE guarantee,
                     int64_t sendtime = Time::GetTimeMs64());

    //! Stores the time of success of a timed record, then finishes the record as SetWaitStatus
    void OnFinalized(bool succeeded);

    //! The message was (re)sent now
    void ResetStartTime();

    //! Makes OnFinalized store the time of success in ConfirmTime
    void SetAsTimed();

    void SetCallback(std::shared_ptr<SentCallback> callback);
    void SetCallbackFunc(SentCallback callback);

    //! The sent message's type name
    virtual std::string GetTypeStr() const = 0;

    //! The id of the packet the message was last sent in. The connection's books keep the ids of
    //! its few latest sendings, and an acknowledgement of any of them finishes the record.
    uint32_t PacketId;
    //! The message's number, kept by resends
    uint32_t MessageNumber;
    RECEIVE_GUARANTEE Guarantee;
    //! 1 at first; raised by the loss checks and resends
    uint8_t Attempts = 1;
    //! Times the wait before a resend has doubled: each loss of a sending after which no
    //! acknowledgement finished anything new doubles it, any other loss starts it anew
    uint8_t Backoff = 0;
    //! How often the message went, the first sending included; a sending is known by this count
    //! as it was when it went
    uint16_t Sendings = 1;
    std::shared_ptr<SentCallback> Callback;
    //! 0: not timed; CONFIRM_TIME_PENDING: timed, not yet confirmed; else the millisecond time
    //! (Time::GetTimeMs64) of confirmation
    int64_t ConfirmTime = 0;
    //! Millisecond time of the last (re)send
    int64_t SendTime;
    //! Millisecond time of the first sending
    int64_t FirstSendTime;

protected:
    //! Records are never destroyed through this base
    ~SentNetworkThing() = default;

    void _OnFinished(bool succeeded) override;
};

//! A tracked request; it succeeds when its response arrives
class SentRequest final : public SentNetworkThing {
public:
    SentRequest(uint32_t packetid, uint32_t messagenumber, RECEIVE_GUARANTEE guarantee,
                std::shared_ptr<NetworkRequest> request, int64_t sendtime = Time::GetTimeMs64());

    //! The request's type name, "null" when the record holds none
    std::string GetTypeStr() const override;

    //! The response that answered the request; set before the record finishes
    std::shared_ptr<NetworkResponse> Answer;
    //! The request that was sent, for resends
    std::shared_ptr<NetworkRequest> SentRequestData;
    //! Millisecond time at which the peer acknowledged a packet the request went in; 0 before.
    //! Set only for critical requests, which are not sent again once delivered.
    int64_t DeliveredTime = 0;
};

//! A tracked response; it succeeds when the packet it went in is acknowledged
class SentResponse final : public SentNetworkThing {
public:
    //! Keeps the response for resends
    SentResponse(uint32_t packetid, uint32_t messagenumber, RECEIVE_GUARANTEE guarantee,
                 std::shared_ptr<NetworkResponse> response, int64_t sendtime = Time::GetTimeMs64());
    //! Keeps only the response's type; the guarantee is NoResend, as the message cannot be resent
    SentResponse(uint32_t packetid, uint32_t messagenumber, const NetworkResponse& response,
                 int64_t sendtime = Time::GetTimeMs64());

    std::string GetTypeStr() const override;

    //! The response that was sent, for resends; empty for a record made without a copy, and
    //! once the record has finished (after its callback), as nothing is resent then
    std::shared_ptr<NetworkResponse> SentResponseData;
    NETWORK_RESPONSE_TYPE ResponseType = NETWORK_RESPONSE_TYPE::None;

private:
    void _OnFinished(bool succeeded) override;
};

} // namespace Korvanesh
