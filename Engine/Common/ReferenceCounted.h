#pragma once
#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace Korvanesh {

//! Intrusive, thread-safe reference count. The creator owns the first reference and the last
//! Release deletes the object, so objects deriving from this are always created with new.
class ReferenceCounted {
public:
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

    void AddRef() const { RefCount.fetch_add(1, std::memory_order_relaxed); }

    //! Adds a reference unless the last one is already gone (the object is being deleted)
    //! \returns true when a reference was added
    [[nodiscard]] bool TryAddRef() const {
        int32_t count = RefCount.load(std::memory_order_relaxed);
        while (count > 0) {
            if (RefCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    //! Drops a reference, deleting the object when it was the last one
    void Release() const {
        if (RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int32_t GetRefCount() const { return RefCount.load(std::memory_order_acquire); }

protected:
    ReferenceCounted() = default;
    virtual ~ReferenceCounted() = default;

private:
    mutable std::atomic<int32_t> RefCount{1};
};

inline void intrusive_ptr_add_ref(const ReferenceCounted* object) {
    object->AddRef();
}

inline void intrusive_ptr_release(const ReferenceCounted* object) {
    object->Release();
}

} // namespace Korvanesh
