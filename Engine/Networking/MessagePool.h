#pragma once
// Memory for received messages and the records of sent ones, kept for reuse
#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace Korvanesh {

//! Blocks of one size that are handed out again once freed. A connection with hundreds of
//! messages in flight makes and drops a record and a received message with every message;
//! reusing their blocks keeps that churn off the general heap. Any thread may free a block. At most
//! MAX_SPARE freed blocks wait for reuse; the rest go back to the heap.
class BlockPool {
public:
    static constexpr size_t MAX_SPARE = 4096;

    explicit BlockPool(size_t size) : Size(std::max(size, sizeof(Spare))) {}

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    //! A block of the pool's size, aligned as operator new aligns
    //! \exception std::bad_alloc
    void* Take() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (Spare* block = First) {
                First = block->Next;
                --SpareCount;
                return block;
            }
        }
        return ::operator new(Size);
    }

    void Give(void* block) noexcept {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            if (SpareCount < MAX_SPARE) {
                First = ::new (block) Spare{First};
                ++SpareCount;
                return;
            }
        }
        ::operator delete(block);
    }

private:
    struct Spare {
        Spare* Next;
    };

    std::mutex Mutex;
    Spare* First = nullptr;
    size_t SpareCount = 0;
    const size_t Size;
};

//! Takes single objects of T from the pool of T's size; arrays come from the heap
template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() = default;
    template <class Other>
    PoolAllocator(const PoolAllocator<Other>&) noexcept {}

    T* allocate(size_t count) {
        if (count != 1)
            return std::allocator<T>().allocate(count);
        return static_cast<T*>(Pool().Take());
    }

    void deallocate(T* object, size_t count) noexcept {
        if (count != 1) {
            std::allocator<T>().deallocate(object, count);
            return;
        }
        Pool().Give(object);
    }

    template <class Other>
    bool operator==(const PoolAllocator<Other>&) const noexcept {
        return true;
    }

private:
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "pooled blocks are aligned as operator new aligns");

    static BlockPool& Pool() {
        // Never destroyed: a record may be freed after every static object is gone
        static BlockPool* const pool = new BlockPool(sizeof(T));
        return *pool;
    }
};

//! An object and its shared count in one pooled block
template <class Object, class... Args>
std::shared_ptr<Object> MakePooled(Args&&... args) {
    return std::allocate_shared<Object>(PoolAllocator<Object>(), std::forward<Args>(args)...);
}

} // namespace Korvanesh
