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
//! reusing their blocks keeps that churn off the general heap. Any thread may free a block.
//!
//! Each thread keeps up to LOCAL_SPARE freed blocks in its own SpareBlocks, which it takes and
//! gives without a lock; past that, half of them move to the pool shared by every thread, and a
//! thread whose own are gone takes up to a batch from there at once. At most MAX_SPARE blocks
//! wait in the shared pool; the rest go back to the heap.
class BlockPool {
    struct Spare {
        Spare* Next;
    };

public:
    static constexpr size_t MAX_SPARE = 4096;
    static constexpr size_t LOCAL_SPARE = 512;

    //! The freed blocks one thread keeps. Trivially destructible, so that it can be used until
    //! the thread's very end; Release hands its blocks on when the thread ends.
    struct SpareBlocks {
        Spare* First = nullptr;
        size_t Count = 0;
        //! Released: every block goes straight to the shared pool from now on
        bool Released = false;
    };

    explicit BlockPool(size_t size) : Size(std::max(size, sizeof(Spare))) {}

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    //! A block of the pool's size, aligned as operator new aligns
    //! \exception std::bad_alloc
    void* Take(SpareBlocks& own) {
        if (own.First == nullptr && !own.Released)
            _Refill(own);
        if (Spare* block = own.First) {
            own.First = block->Next;
            --own.Count;
            return block;
        }
        return ::operator new(Size);
    }

    void Give(SpareBlocks& own, void* block) noexcept {
        if (own.Released) {
            _GiveShared(::new (block) Spare{nullptr});
            return;
        }
        own.First = ::new (block) Spare{own.First};
        if (++own.Count > LOCAL_SPARE)
            _Spill(own, own.Count / 2);
    }

    //! Hands the thread's blocks to the shared pool; later blocks of the thread go there directly
    void Release(SpareBlocks& own) noexcept {
        _Spill(own, own.Count);
        own.Released = true;
    }

private:
    //! Moves count of the thread's blocks to the shared pool
    void _Spill(SpareBlocks& own, size_t count) noexcept {
        if (count == 0)
            return;
        Spare* const first = own.First;
        Spare* last = first;
        for (size_t i = 1; i < count; ++i)
            last = last->Next;
        own.First = last->Next;
        own.Count -= count;
        last->Next = nullptr;
        _GiveShared(first);
    }

    //! Takes a list of blocks ending in null
    void _GiveShared(Spare* first) noexcept {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            while (first && SpareCount < MAX_SPARE) {
                Spare* const next = first->Next;
                first->Next = First;
                First = first;
                first = next;
                ++SpareCount;
            }
        }
        while (first) {
            Spare* const next = first->Next;
            ::operator delete(first);
            first = next;
        }
    }

    //! Moves up to half of LOCAL_SPARE blocks from the shared pool to the thread's
    void _Refill(SpareBlocks& own) {
        std::lock_guard<std::mutex> lock(Mutex);
        for (size_t i = 0; i < LOCAL_SPARE / 2 && First; ++i) {
            Spare* const block = First;
            First = block->Next;
            --SpareCount;
            block->Next = own.First;
            own.First = block;
            ++own.Count;
        }
    }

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
        return static_cast<T*>(Pool().Take(OwnSpares()));
    }

    void deallocate(T* object, size_t count) noexcept {
        if (count != 1) {
            std::allocator<T>().deallocate(object, count);
            return;
        }
        Pool().Give(OwnSpares(), object);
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

    //! Hands the thread's blocks to the shared pool when the thread ends
    struct ThreadEnd {
        explicit ThreadEnd(BlockPool::SpareBlocks& own) : Own(own) {}
        ThreadEnd(const ThreadEnd&) = delete;
        ThreadEnd& operator=(const ThreadEnd&) = delete;
        ~ThreadEnd() { Pool().Release(Own); }

        BlockPool::SpareBlocks& Own;
    };

    //! This thread's blocks; usable after ThreadEnd has run, as a block may be freed by a
    //! thread-local or static object destroyed later
    static BlockPool::SpareBlocks& OwnSpares() {
        static thread_local BlockPool::SpareBlocks own;
        static thread_local const ThreadEnd end(own);
        return own;
    }
};

//! An object and its shared count in one pooled block
template <class Object, class... Args>
std::shared_ptr<Object> MakePooled(Args&&... args) {
    return std::allocate_shared<Object>(PoolAllocator<Object>(), std::forward<Args>(args)...);
}

} // namespace Korvanesh
