#pragma once
// The outcome of something sent to a peer, which its sender finishes once
#include <atomic>
#include <cstdint>

namespace Korvanesh {

//! A record waits (Status 0) until its sender finishes it, once, as succeeded (1) or failed (2).
//! Records are finished on the thread that sends; any thread may look at Status. Records are
//! always held as their concrete class through std::shared_ptr.
class DeliveryRecord {
public:
    static constexpr int32_t STATUS_WAITING = 0;
    static constexpr int32_t STATUS_SUCCEEDED = 1;
    static constexpr int32_t STATUS_FAILED = 2;

    DeliveryRecord(const DeliveryRecord&) = delete;
    DeliveryRecord& operator=(const DeliveryRecord&) = delete;

    //! Blocks until the record is finished; true when it succeeded. Only the sending thread
    //! finishes records, so it may not call this on a waiting record.
    bool GetStatus() const;

    //! Finishes the record: Status becomes 1 when succeeded, else 2, and then _OnFinished is
    //! called. A record that is already finished is left as it is.
    void SetWaitStatus(bool succeeded);

    //! STATUS_WAITING, STATUS_SUCCEEDED or STATUS_FAILED; stored with release, after the rest of
    //! the outcome
    std::atomic<int32_t> Status = STATUS_WAITING;

protected:
    DeliveryRecord() = default;
    //! Records are never destroyed through this base
    ~DeliveryRecord() = default;

    //! Called once, by the call of SetWaitStatus that finished the record
    virtual void _OnFinished(bool succeeded) = 0;
};

} // namespace Korvanesh
