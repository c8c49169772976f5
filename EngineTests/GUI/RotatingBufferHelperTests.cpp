#include "GUI/RotatingBufferHelper.h"

#include <catch2/catch.hpp>

#include <memory>
#include <vector>

using namespace Korvanesh;

namespace {

struct Buffer {
    explicit Buffer(int number) : Number(number) {}

    bool isLocked() const { return Locked; }

    const int Number;
    bool Locked = false;
};

//! A pool of three numbered buffers that the test locks and unlocks
class Pool : public RotatingBufferHelper<std::shared_ptr<Buffer>, 3> {
public:
    using RotatingBufferHelper::ClearBuffers;

    //! The number of the buffer handed out, 0 for none; locks it, as an upload would
    int Next() {
        const std::shared_ptr<Buffer> buffer = GetNextBuffer();
        if (!buffer)
            return 0;
        buffer->Locked = true;
        return buffer->Number;
    }

    void UnlockAll() {
        for (const auto& buffer : Made)
            buffer->Locked = false;
    }

    std::vector<std::shared_ptr<Buffer>> Made;
    bool CanMake = true;

protected:
    std::shared_ptr<Buffer> _CreateNewBuffer() override {
        if (!CanMake)
            return nullptr;
        Made.push_back(std::make_shared<Buffer>(static_cast<int>(Made.size()) + 1));
        return Made.back();
    }
};

} // namespace

TEST_CASE("The rotating pool makes buffers only while all are locked, up to its size",
          "[gui][video]") {
    Pool pool;

    // Released at once, one buffer serves every write
    for (int i = 0; i < 3; ++i) {
        CHECK(pool.Next() == 1);
        pool.UnlockAll();
    }
    CHECK(pool.Made.size() == 1);

    // Held, each write needs a new one until the pool is full, then there is none
    CHECK(pool.Next() == 1);
    CHECK(pool.Next() == 2);
    CHECK(pool.Next() == 3);
    CHECK(pool.Next() == 0);
    CHECK(pool.Made.size() == 3);

    // Free buffers are handed out in turn, skipping locked ones
    pool.UnlockAll();
    pool.Made[1]->Locked = true;
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        order.push_back(pool.Next());
        pool.Made[0]->Locked = false;
        pool.Made[2]->Locked = false;
    }
    CHECK(order == std::vector<int>{1, 3, 1, 3});

    // Cleared, the pool starts over with a new first buffer
    pool.ClearBuffers();
    CHECK(pool.Next() == 4);
}

TEST_CASE("The rotating pool hands out nothing when a buffer cannot be made", "[gui][video]") {
    Pool pool;
    pool.CanMake = false;
    CHECK(pool.Next() == 0);

    pool.CanMake = true;
    CHECK(pool.Next() == 1);
}
