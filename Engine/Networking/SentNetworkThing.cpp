/*
 * Follows a sent message to its outcome. A record waits until OnFinalized, which stamps the time
 * of success on a timed record and passes the result to SetWaitStatus; _OnFinished gives the
 * callback that result and the record itself. A response record then lets its message go and keeps
 * only the type.
 */
#include "Networking/SentNetworkThing.h"

#include "Common/Define.h"
#include "Common/Time.h"
#include "Networking/NetworkRequest.h"
#include "Networking/NetworkResponse.h"

#include <utility>

namespace Korvanesh {

SentNetworkThing::SentNetworkThing(uint32_t packetid, uint32_t messagenumber,
                                   RECEIVE_GUARANTEE guarantee, int64_t sendtime)
    : PacketId(packetid), MessageNumber(messagenumber), Guarantee(guarantee), SendTime(sendtime),
      FirstSendTime(sendtime) {}

void SentNetworkThing::_OnFinished(bool succeeded) {
    if (Callback)
        (*Callback)(succeeded, *this);
}

void SentNetworkThing::OnFinalized(bool succeeded) {
    // The first outcome stands: a later one changes neither the status nor ConfirmTime. Relaxed
    // order is enough, because records are finished on the main thread, which made any earlier
    // change itself.
    if (Status.load(std::memory_order_relaxed) != STATUS_WAITING)
        return;
    // Stored before the status, so that a thread that sees the record finished can read the time
    // as well. A timed record that fails keeps CONFIRM_TIME_PENDING, and an untimed one keeps 0.
    if (succeeded && ConfirmTime == CONFIRM_TIME_PENDING)
        ConfirmTime = Time::GetTimeMs64();
    SetWaitStatus(succeeded);
}

void SentNetworkThing::ResetStartTime() {
    SendTime = Time::GetTimeMs64();
}

void SentNetworkThing::SetAsTimed() {
    ConfirmTime = CONFIRM_TIME_PENDING;
}

void SentNetworkThing::SetCallback(std::shared_ptr<SentCallback> callback) {
    Callback = std::move(callback);
}

void SentNetworkThing::SetCallbackFunc(SentCallback callback) {
    Callback = std::make_shared<SentCallback>(std::move(callback));
}

// ------------------------------------ //
// SentRequest

SentRequest::SentRequest(uint32_t packetid, uint32_t messagenumber, RECEIVE_GUARANTEE guarantee,
                         std::shared_ptr<NetworkRequest> request, int64_t sendtime)
    : SentNetworkThing(packetid, messagenumber, guarantee, sendtime),
      SentRequestData(std::move(request)) {}

std::string SentRequest::GetTypeStr() const {
    return SentRequestData ? SentRequestData->GetTypeStr() : "null";
}

// ------------------------------------ //
// SentResponse

SentResponse::SentResponse(uint32_t packetid, uint32_t messagenumber, RECEIVE_GUARANTEE guarantee,
                           std::shared_ptr<NetworkResponse> response, int64_t sendtime)
    : SentNetworkThing(packetid, messagenumber, guarantee, sendtime),
      SentResponseData(std::move(response)) {
    KORVANESH_ASSERT(SentResponseData, "SentResponse needs the response that was sent");
    // Kept apart from the response, as GetTypeStr must still work once _OnFinished has released
    // SentResponseData.
    ResponseType = SentResponseData->GetType();
}

SentResponse::SentResponse(uint32_t packetid, uint32_t messagenumber,
                           const NetworkResponse& response, int64_t sendtime)
    : SentNetworkThing(packetid, messagenumber, RECEIVE_GUARANTEE::NoResend, sendtime),
      ResponseType(response.GetType()) {}

void SentResponse::_OnFinished(bool succeeded) {
    SentNetworkThing::_OnFinished(succeeded);
    // A sender that keeps its records, hundreds in flight, would otherwise keep every message
    SentResponseData.reset();
}

std::string SentResponse::GetTypeStr() const {
    return NetworkResponse::GetTypeStr(ResponseType);
}

} // namespace Korvanesh
