#include "Events/Delegate.h"

#include "Common/Define.h"

namespace Korvanesh {

Delegate::~Delegate() {
    // 0: released by its last holder; 1: destroyed directly by its owner
    const int32_t references = GetRefCount();
    KORVANESH_ASSERT(references == 0 || references == 1,
                     "Delegate still has active references, scripts shouldn't store these");
}

void Delegate::Register(const boost::intrusive_ptr<BaseDelegateSlot>& slot) {
    if (!slot)
        return;

    RecursiveLock guard(Mutex);
    Slots.push_back(slot);
}

void Delegate::Call(const boost::intrusive_ptr<NamedVars>& values) const {
    RecursiveLock guard(Mutex);

    // Slots that are added while the call runs wait for the next call; positions stay valid as
    // slots are only ever appended
    const size_t count = Slots.size();
    for (size_t i = 0; i < count; ++i) {
        const boost::intrusive_ptr<BaseDelegateSlot> slot = Slots[i];
        slot->OnCalled(values);
    }
}

void Delegate::Call(NamedVars* values) const {
    Call(boost::intrusive_ptr<NamedVars>(values, false));
}

} // namespace Korvanesh
