/*
 * Checks that a counted object is deleted by its last release and by nothing earlier, on one
 * thread and on several. The test classes report from their destructors into variables owned by
 * the test, because the object itself can't be asked once it is gone.
 */
#include "Common/ReferenceCounted.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

class Counted : public ReferenceCounted {
public:
    explicit Counted(std::atomic<int>& deletions) : Deletions(deletions) {}

protected:
    ~Counted() override { ++Deletions; }

private:
    std::atomic<int>& Deletions;
};

} // namespace

TEST_CASE("The last release deletes a reference counted object", "[refcount]") {
    std::atomic<int> deletions = 0;

    auto* single = new Counted(deletions);
    CHECK(single->GetRefCount() == 1);
    single->Release();
    CHECK(deletions == 1);

    auto* shared = new Counted(deletions);
    shared->AddRef();
    shared->Release();
    CHECK(deletions == 1);
    shared->Release();
    CHECK(deletions == 2);

    {
        // A new object already counts one reference. Passing false makes the pointer take over
        // that one; adding another would leave the count at 1 after both pointers went, and the
        // object would leak.
        boost::intrusive_ptr<Counted> held(new Counted(deletions), false);
        boost::intrusive_ptr<Counted> second = held;
        CHECK(held->GetRefCount() == 2);
    }
    CHECK(deletions == 3);
}

TEST_CASE("Concurrent references delete the object exactly once", "[refcount][threading]") {
    std::atomic<int> deletions = 0;
    auto* object = new Counted(deletions);

    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        // Taken before the thread starts, so the object can't be deleted before the thread first
        // uses it.
        object->AddRef();
        threads.emplace_back([object] {
            for (int i = 0; i < 1000; ++i) {
                object->AddRef();
                object->Release();
            }
            object->Release();
        });
    }
    object->Release();
    for (auto& thread : threads)
        thread.join();

    CHECK(deletions == 1);
}

namespace {

//! Tries to take a reference to itself while it is being deleted
class SelfReferencing : public ReferenceCounted {
public:
    explicit SelfReferencing(bool& added) : Added(added) {}

protected:
    // The count has already dropped to zero here, so TryAddRef must refuse.
    ~SelfReferencing() override { Added = TryAddRef(); }

private:
    bool& Added;
};

} // namespace

TEST_CASE("A reference is added only while the object still has one", "[refcount]") {
    // Starts as true, so only a destructor that ran and was refused makes the last check pass.
    bool addedwhiledying = true;
    auto* object = new SelfReferencing(addedwhiledying);

    REQUIRE(object->TryAddRef());
    CHECK(object->GetRefCount() == 2);
    object->Release();
    object->Release();

    CHECK_FALSE(addedwhiledying);
}
