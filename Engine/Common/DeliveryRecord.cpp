/*
 * Uses an atomic status both as the result and as what waiters sleep on.
 */
#include "Common/DeliveryRecord.h"

namespace Korvanesh {

bool DeliveryRecord::GetStatus() const {
    Status.wait(STATUS_WAITING, std::memory_order_acquire);
    return Status.load(std::memory_order_acquire) == STATUS_SUCCEEDED;
}

void DeliveryRecord::SetWaitStatus(bool succeeded) {
    int32_t waiting = STATUS_WAITING;
    // The exchange succeeds only from waiting, so a second finish neither changes the outcome nor
    // calls _OnFinished again.
    if (!Status.compare_exchange_strong(waiting, succeeded ? STATUS_SUCCEEDED : STATUS_FAILED,
                                        std::memory_order_release, std::memory_order_relaxed))
        return;
    Status.notify_all();

    _OnFinished(succeeded);
}

} // namespace Korvanesh
