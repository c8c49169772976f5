/*
 * Checks that the factory hands out ids from two independent counters, that Get follows the life
 * of the instance, that threads drawing at once get neither repeats nor gaps, and that running
 * past the largest 32-bit value is logged. The overflow test uses a derived factory that moves the
 * counters, as drawing two thousand million ids would take too long.
 */
#include "Handlers/IDFactory.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <thread>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("IDFactory produces two separate sequences from 1", "[ids]") {
    IDFactory factory;
    CHECK(IDFactory::Get() == &factory);
    CHECK(factory.ProduceID() == 1);
    CHECK(factory.ProduceID() == 2);
    CHECK(factory.ProduceSystemID() == 1);
    CHECK(factory.ProduceID() == 3);
}

TEST_CASE("IDFactory clears its instance when destroyed", "[ids]") {
    { IDFactory factory; }
    CHECK(IDFactory::Get() == nullptr);
}

TEST_CASE("IDFactory gives unique ids without gaps from many threads", "[ids][threading]") {
    IDFactory factory;
    constexpr int threadCount = 8;
    constexpr int perThread = 5000;

    // Sized before the threads start, so each thread appends to a list of its own and the test
    // needs no lock.
    std::vector<std::vector<int>> produced(threadCount);
    std::vector<std::vector<int>> producedSystem(threadCount);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, thread] {
            for (int i = 0; i < perThread; ++i) {
                produced[thread].push_back(factory.ProduceID());
                producedSystem[thread].push_back(factory.ProduceSystemID());
            }
        });
    }
    // All checks wait until the threads have ended, as Catch2's assertions are not made for use
    // from several threads.
    for (auto& thread : threads)
        thread.join();

    for (const auto* lists : {&produced, &producedSystem}) {
        std::vector<int> all;
        for (const auto& list : *lists)
            all.insert(all.end(), list.begin(), list.end());
        std::sort(all.begin(), all.end());
        REQUIRE(all.size() == threadCount * perThread);
        // Sorted, each sequence must be exactly 1 to 40000. A repeated 7 would put 7 at index 7,
        // where 8 belongs, and a gap would show in the same way.
        for (size_t i = 0; i < all.size(); ++i)
            REQUIRE(all[i] == static_cast<int>(i) + 1);
    }
}

namespace {

//! A factory whose sequences can be moved to their end
class SkippingIDFactory : public IDFactory {
public:
    // Sets the values that the next two kinds of draw return, not the last ones drawn.
    void SkipTo(int32_t next, int32_t nextSystem) {
        GlobalID = next;
        SystemID = nextSystem;
    }
};

} // namespace

TEST_CASE("IDFactory logs the overflow and wraps to negative ids", "[ids]") {
    SkippingIDFactory factory;
    factory.SkipTo(2147483646, 2147483647);

    const size_t mark = TestLog().Mark();
    CHECK(factory.ProduceID() == 2147483646);
    CHECK_FALSE(TestLog().HasLineContaining("overflow", mark));
    // The largest value is still handed out; the error is logged by the draw that returns it, one
    // before the first negative id.
    CHECK(factory.ProduceID() == 2147483647);
    CHECK(TestLog().LinesSince(mark) == std::vector<std::string>{"[ERROR] IDFactory ID overflow"});
    // Written as a subtraction because 2147483648 does not fit an int. This draw adds no second
    // error line.
    CHECK(factory.ProduceID() == -2147483647 - 1);
    CHECK(TestLog().LinesSince(mark).size() == 1);

    CHECK(factory.ProduceSystemID() == 2147483647);
    CHECK(TestLog().HasLineContaining("[ERROR] IDFactory system ID overflow", mark));
    CHECK(factory.ProduceSystemID() == -2147483647 - 1);
}
