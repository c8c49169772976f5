#pragma once
#include "Common/Define.h"

#include <mutex>

namespace Korvanesh {

//! Gives an object its own mutex. Operations that need it take the caller's held lock as their
//! first parameter, as proof that the caller holds it.
template <class MutexType>
class ThreadSafeGeneric {
public:
    using LockType = std::unique_lock<MutexType>;

    ThreadSafeGeneric() = default;
    ThreadSafeGeneric(const ThreadSafeGeneric&) = delete;
    ThreadSafeGeneric& operator=(const ThreadSafeGeneric&) = delete;

    //! Ends the process when the lock does not hold a mutex
    void CheckLockHeld(const LockType& guard) const {
        KORVANESH_ASSERT(guard.owns_lock(), "lock not locked");
    }

protected:
    ~ThreadSafeGeneric() = default;

    mutable MutexType Mutex;
};

using ThreadSafe = ThreadSafeGeneric<std::mutex>;
using ThreadSafeRecursive = ThreadSafeGeneric<std::recursive_mutex>;

using Lock = std::unique_lock<std::mutex>;
using RecursiveLock = std::unique_lock<std::recursive_mutex>;

} // namespace Korvanesh
