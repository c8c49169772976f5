#include "Networking/MessagePool.h"

#include <catch2/catch.hpp>

#include <set>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

//! Each case takes blocks of its own type, so that it has a pool of its own
template <int Case>
struct Block {
    char Bytes[48];
};

template <class T>
std::vector<T*> TakeBlocks(PoolAllocator<T>& allocator, size_t count) {
    std::vector<T*> blocks;
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(allocator.allocate(1));
    return blocks;
}

template <class T>
void GiveBlocks(PoolAllocator<T>& allocator, const std::vector<T*>& blocks) {
    for (T* block : blocks)
        allocator.deallocate(block, 1);
}

template <class T>
std::set<T*> Distinct(const std::vector<T*>& blocks) {
    return {blocks.begin(), blocks.end()};
}

} // namespace

TEST_CASE("A pool hands every freed block out again, to one owner at a time",
          "[networking][threading]") {
    PoolAllocator<Block<1>> allocator;
    // More than a thread keeps for itself: part of them pass through the shared pool
    const size_t count = 3 * BlockPool::LOCAL_SPARE;

    const auto first = TakeBlocks(allocator, count);
    REQUIRE(Distinct(first).size() == count);
    GiveBlocks(allocator, first);

    const auto again = TakeBlocks(allocator, count);
    CHECK(Distinct(again).size() == count);
    CHECK(Distinct(again) == Distinct(first));
    GiveBlocks(allocator, again);
}

TEST_CASE("Blocks freed on a thread that has ended serve the other threads",
          "[networking][threading]") {
    PoolAllocator<Block<2>> allocator;
    const size_t count = 2 * BlockPool::LOCAL_SPARE;

    // Taken here, freed there; that thread's own spare blocks go to the shared pool as it ends
    const auto taken = TakeBlocks(allocator, count);
    std::thread([&allocator, &taken] { GiveBlocks(allocator, taken); }).join();

    const auto again = TakeBlocks(allocator, count);
    CHECK(Distinct(again).size() == count);
    CHECK(Distinct(again) == Distinct(taken));
    GiveBlocks(allocator, again);
}
