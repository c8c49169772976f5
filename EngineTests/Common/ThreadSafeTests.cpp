/*
 * Checks the convention that a method taking a lock by reference demands proof that the lock is
 * held. Small guarded classes exercise it, once properly and once with an empty lock, which must
 * abort.
 */
#include "Common/ThreadSafe.h"

#include "Support/ChildProcess.h"

#include <catch2/catch.hpp>

#include <csignal>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

class Guarded : public ThreadSafe {
public:
    int Get(Lock& guard) {
        CheckLockHeld(guard);
        return Value;
    }

    // Locks, then hands the guard on, so the value is read under one lock.
    int Get() {
        Lock guard(Mutex);
        return Get(guard);
    }

private:
    int Value = 7;
};

class RecursiveGuarded : public ThreadSafeRecursive {
public:
    bool LockTwice() {
        RecursiveLock outer(Mutex);
        // The same thread locks again, which only a recursive mutex allows.
        RecursiveLock inner(Mutex);
        CheckLockHeld(inner);
        return outer.owns_lock() && inner.owns_lock();
    }
};

} // namespace

TEST_CASE("Lock-as-proof operations run with the lock held", "[threadsafe]") {
    Guarded guarded;
    CHECK(guarded.Get() == 7);
    CHECK(RecursiveGuarded().LockTwice());
}

TEST_CASE("A lock-as-proof operation without the lock ends the process", "[threadsafe]") {
    const auto child = RunInChildProcess([] {
        Guarded guarded;
        // Default-constructed, so it owns no mutex.
        Lock empty;
        guarded.Get(empty);
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("[FATAL] lock not locked, at: ") != std::string::npos);
    CHECK(child.Output.find("ThreadSafe.h(") != std::string::npos);
}
