/*
 * Checks the two-way links between notifiers and notifiables: connecting, notifying, and
 * disconnecting by hand or by destruction. Each side keeps a list of its partners and has its own
 * lock, and the hooks are handed the locks of both. Recording classes write each hook call to a
 * shared log, so the tests can compare the exact order of calls. Counting classes then take the
 * place of the log in a test where one thread destroys notifiers while another walks over them.
 */
#include "Events/Notifiers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;

namespace {

//! What the recording objects' hooks saw, in order: "<receiver> <event> <partner>"
using EventLog = std::vector<std::string>;

class RecordingNotifiable;

// Declared ahead because the hooks below need a partner's name before both classes are complete;
// the definitions follow them, where the downcasts can be compiled.
std::string NameOf(BaseNotifiableAll* object);
std::string NameOf(BaseNotifierAll* object);

class RecordingNotifier : public BaseNotifierAll {
public:
    // The log is held by reference and destructors still write to it, so tests declare it before
    // the objects that use it.
    RecordingNotifier(std::string name, EventLog& log) : Name(std::move(name)), Log(log) {}
    ~RecordingNotifier() override {
        // The links have to go in this destructor: the disconnect hooks still resolve to this
        // class, and the partner's hook reads Name through a downcast, which needs the derived
        // part alive.
        Lock guard = GuardLock();
        ReleaseChildHooks(guard);
    }

    // Both locks are held during the callback. The line is logged before Detach runs, so a
    // notification comes ahead of the disconnect lines it causes.
    void OnNotified(Lock& ownlock, BaseNotifiableAll* child, Lock& childlock) override {
        CheckLockHeld(ownlock);
        CHECK(childlock.owns_lock());
        Log.push_back(Name + " notified by " + NameOf(child));
        if (RemoveOnNotify)
            Detach(ownlock, child, childlock);
    }

    //! Ends the connection from inside the callback, with the locks it was given
    void Detach(Lock& ownlock, BaseNotifiableAll* child, Lock& childlock);

    const std::string Name;
    bool RemoveOnNotify = false;

protected:
    void _OnNotifiableConnected(Lock& guard, BaseNotifiableAll* child, Lock&) override {
        CheckLockHeld(guard);
        Log.push_back(Name + " connected " + NameOf(child));
    }
    void _OnNotifiableDisconnected(Lock& guard, BaseNotifiableAll* child, Lock&) override {
        CheckLockHeld(guard);
        Log.push_back(Name + " disconnected " + NameOf(child));
    }

private:
    EventLog& Log;
};

class RecordingNotifiable : public BaseNotifiableAll {
    // Lets Detach call _RemoveNotifier through a RecordingNotifiable pointer.
    friend RecordingNotifier;

public:
    RecordingNotifiable(std::string name, EventLog& log) : Name(std::move(name)), Log(log) {}
    // Mirrors the notifier's destructor: the lock is taken first, then the parents are released
    // while Name and Log still exist.
    ~RecordingNotifiable() override {
        Lock guard = GuardLock();
        ReleaseParentHooks(guard);
    }

    void OnNotified(Lock& ownlock, BaseNotifierAll* parent, Lock& parentlock) override {
        CheckLockHeld(ownlock);
        CHECK(parentlock.owns_lock());
        Log.push_back(Name + " notified by " + NameOf(parent));
    }

    const std::string Name;

protected:
    void _OnNotifierConnected(Lock& guard, BaseNotifierAll* parent, Lock&) override {
        CheckLockHeld(guard);
        Log.push_back(Name + " connected " + NameOf(parent));
    }
    void _OnNotifierDisconnected(Lock& guard, BaseNotifierAll* parent, Lock&) override {
        CheckLockHeld(guard);
        Log.push_back(Name + " disconnected " + NameOf(parent));
    }

private:
    EventLog& Log;
};

// A link is stored on both sides, so both entries are removed, the child's first. Each call takes
// the callee's own lock first, which is why the two locks swap places. The log then reads "A
// disconnected N" before "N disconnected A".
void RecordingNotifier::Detach(Lock& ownlock, BaseNotifiableAll* child, Lock& childlock) {
    auto* notifiable = static_cast<RecordingNotifiable*>(child);
    notifiable->_RemoveNotifier(childlock, this, ownlock);
    _RemoveNotifiable(ownlock, notifiable, childlock);
}

// The downcast is unchecked, so just the recording classes may be connected to each other; a
// counting object passed here would be undefined behaviour.
std::string NameOf(BaseNotifiableAll* object) {
    return static_cast<RecordingNotifiable*>(object)->Name;
}

std::string NameOf(BaseNotifierAll* object) {
    return static_cast<RecordingNotifier*>(object)->Name;
}

// Takes both locks itself, so the tests call it after their own guards have gone out of scope.
bool Connected(BaseNotifierAll& notifier, BaseNotifiableAll& notifiable) {
    Lock notifierlock = notifier.GuardLock();
    Lock notifiablelock = notifiable.GuardLock();
    const bool fromnotifier = notifier.IsConnected(&notifiable, notifierlock);
    // The two lists always agree
    CHECK(notifiable.IsConnected(&notifier, notifiablelock) == fromnotifier);
    return fromnotifier;
}

} // namespace

TEST_CASE("A pair connects once and the side passed in is told first", "[script][notifiers]") {
    EventLog log;
    RecordingNotifier notifier("N", log);
    RecordingNotifiable notifiable("A", log);

    SECTION("connected by the notifier") {
        // The notifier starts the connection, so the notifiable's hook runs first; in the next
        // section the roles and the two lines are reversed.
        CHECK(notifier.ConnectToNotifiable(&notifiable));
        CHECK(log == EventLog{"A connected N", "N connected A"});
    }
    SECTION("connected by the notifiable") {
        CHECK(notifiable.ConnectToNotifier(&notifier));
        CHECK(log == EventLog{"N connected A", "A connected N"});
    }
    SECTION("connected with both locks held") {
        // This overload expects the caller to hold both locks and passes them on to the hooks.
        // They are let go at the end of the section, before Connected takes them again.
        Lock notifierlock = notifier.GuardLock();
        Lock notifiablelock = notifiable.GuardLock();
        CHECK(notifier.ConnectToNotifiable(notifierlock, &notifiable, notifiablelock));
        CHECK(log == EventLog{"A connected N", "N connected A"});
    }

    CHECK(Connected(notifier, notifiable));

    // Connecting again, from either side, changes nothing
    CHECK_FALSE(notifier.ConnectToNotifiable(&notifiable));
    CHECK_FALSE(notifiable.ConnectToNotifier(&notifier));
    // Still the two lines of the first connection: a refused repeat runs no hooks.
    CHECK(log.size() == 2);

    CHECK_FALSE(notifier.ConnectToNotifiable(nullptr));
    CHECK_FALSE(notifiable.ConnectToNotifier(nullptr));
}

TEST_CASE("Notifying calls every partner once, in connection order", "[script][notifiers]") {
    EventLog log;
    RecordingNotifier first("N1", log);
    RecordingNotifier second("N2", log);
    RecordingNotifiable a("A", log);
    RecordingNotifiable b("B", log);
    RecordingNotifiable c("C", log);

    for (RecordingNotifiable* notifiable : {&a, &b, &c})
        REQUIRE(first.ConnectToNotifiable(notifiable));
    // Gives A a second notifier, N2, which must stay out of N1's walks but be reached by A's own.
    REQUIRE(a.ConnectToNotifier(&second));
    log.clear();

    {
        Lock guard = first.GuardLock();
        // Two walks under one guard: the second has to call everyone again, so a partner marked as
        // called in one walk must not be skipped in the next.
        first.NotifyAll(guard);
        first.NotifyAll(guard);
    }
    CHECK(log == EventLog{"A notified by N1", "B notified by N1", "C notified by N1",
                          "A notified by N1", "B notified by N1", "C notified by N1"});
    log.clear();

    {
        Lock guard = a.GuardLock();
        a.NotifyAll(guard);
        // The guard is passed by reference, and the caller must still own its lock when the walk
        // returns.
        CHECK(guard.owns_lock());
    }
    CHECK(log == EventLog{"N1 notified by A", "N2 notified by A"});
    log.clear();

    RecordingNotifiable lonely("L", log);
    // Declared after the object, so the guard is released before the destructor of lonely locks
    // again.
    Lock guard = lonely.GuardLock();
    lonely.NotifyAll(guard);
    CHECK(log.empty());
}

TEST_CASE("A notifiable's walk goes on with the first notifier not yet called",
          "[script][notifiers]") {
    EventLog log;
    RecordingNotifier n1("N1", log);
    RecordingNotifier n2("N2", log);
    RecordingNotifier n3("N3", log);
    RecordingNotifiable notifiable("A", log);
    for (RecordingNotifier* notifier : {&n1, &n2, &n3})
        REQUIRE(notifiable.ConnectToNotifier(notifier));

    // The notifier just called removes itself from inside its callback
    const int leaving = GENERATE(0, 1, 2);
    RecordingNotifier* notifiers[] = {&n1, &n2, &n3};
    // The test runs once each with the first, the middle and the last notifier leaving, as each is
    // a different place for the walk to lose its position.
    notifiers[leaving]->RemoveOnNotify = true;
    log.clear();

    {
        Lock guard = notifiable.GuardLock();
        notifiable.NotifyAll(guard);
    }

    EventLog expected;
    // With N2 leaving, the log should hold five lines: N1 notified, N2 notified, the two
    // disconnect lines, then N3 notified. Skipping N3 or calling N1 again would both show up here.
    for (RecordingNotifier* notifier : notifiers) {
        expected.push_back(notifier->Name + " notified by A");
        if (notifier->RemoveOnNotify) {
            expected.push_back("A disconnected " + notifier->Name);
            expected.push_back(notifier->Name + " disconnected A");
        }
    }
    CHECK(log == expected);
    CHECK_FALSE(Connected(*notifiers[leaving], notifiable));
}

TEST_CASE("Destroying one side disconnects it from every partner", "[script][notifiers]") {
    EventLog log;

    SECTION("a notifier") {
        RecordingNotifiable a("A", log);
        RecordingNotifiable b("B", log);
        auto notifier = std::make_unique<RecordingNotifier>("N", log);
        REQUIRE(notifier->ConnectToNotifiable(&a));
        REQUIRE(notifier->ConnectToNotifiable(&b));
        log.clear();

        // Destruction alone must break the links. For each partner in connection order, its hook
        // runs before the hook of the dying notifier.
        notifier.reset();
        CHECK(log == EventLog{"A disconnected N", "N disconnected A", "B disconnected N",
                              "N disconnected B"});

        // Neither still reaches the notifier
        Lock guard = a.GuardLock();
        a.NotifyAll(guard);
        // No fifth line: A's list no longer holds the destroyed notifier, which the walk would
        // otherwise call through a dangling pointer.
        CHECK(log.size() == 4);
    }
    SECTION("a notifiable") {
        RecordingNotifier n1("N1", log);
        RecordingNotifier n2("N2", log);
        auto notifiable = std::make_unique<RecordingNotifiable>("A", log);
        REQUIRE(notifiable->ConnectToNotifier(&n1));
        REQUIRE(notifiable->ConnectToNotifier(&n2));
        log.clear();

        notifiable.reset();
        CHECK(log == EventLog{"N1 disconnected A", "A disconnected N1", "N2 disconnected A",
                              "A disconnected N2"});

        Lock guard = n1.GuardLock();
        n1.NotifyAll(guard);
        CHECK(log.size() == 4);
    }
    SECTION("hooks released by the living side") {
        RecordingNotifier n1("N1", log);
        RecordingNotifier n2("N2", log);
        RecordingNotifiable a("A", log);
        RecordingNotifiable b("B", log);
        REQUIRE(n1.ConnectToNotifiable(&a));
        REQUIRE(n1.ConnectToNotifiable(&b));
        REQUIRE(a.ConnectToNotifier(&n2));
        log.clear();

        {
            Lock guard = n1.GuardLock();
            // Releasing does not need destruction: N1 lives on with no partners, while A keeps its
            // link to N2.
            n1.ReleaseChildHooks(guard);
        }
        CHECK(log == EventLog{"A disconnected N1", "N1 disconnected A", "B disconnected N1",
                              "N1 disconnected B"});
        log.clear();

        {
            Lock guard = a.GuardLock();
            a.ReleaseParentHooks(guard);
        }
        // One pair of lines, as N1 was already gone from A's list and only N2 was left to release.
        CHECK(log == EventLog{"N2 disconnected A", "A disconnected N2"});
        CHECK_FALSE(Connected(n1, a));
        CHECK_FALSE(Connected(n2, a));
    }
}

namespace {

//! Counts notifications; nothing else
class CountingNotifier : public BaseNotifierAll {
public:
    // Notifications arrive on the walker's thread, hence an atomic; it is held by reference and
    // must outlive the notifiers.
    explicit CountingNotifier(std::atomic<int>& total) : Total(total) {}
    ~CountingNotifier() override {
        Lock guard = GuardLock();
        ReleaseChildHooks(guard);
    }

    void OnNotified(Lock&, BaseNotifiableAll*, Lock&) override { ++Total; }

private:
    std::atomic<int>& Total;
};

//! Keeps the number of its connections
class CountingNotifiable : public BaseNotifiableAll {
public:
    ~CountingNotifiable() override {
        Lock guard = GuardLock();
        ReleaseParentHooks(guard);
    }

    // The count is a plain int that other threads change through the hooks, so it may be read only
    // under this object's lock.
    int GetConnectionCount(Lock& guard) const {
        CheckLockHeld(guard);
        return Connections;
    }

protected:
    // The hooks run on whichever thread makes or breaks a link, with this object's lock passed as
    // the first argument.
    void _OnNotifierConnected(Lock&, BaseNotifierAll*, Lock&) override { ++Connections; }
    void _OnNotifierDisconnected(Lock&, BaseNotifierAll*, Lock&) override { --Connections; }

private:
    int Connections = 0;
};

} // namespace

TEST_CASE("Notifiers destroyed while their notifiables walk", "[script][notifiers][threading]") {
    constexpr int Rounds = 20;
    constexpr int NotifierCount = 100;

    // Gives two races against the destructors: a walk that notifies, and a release that tries to
    // break the same links from the other side.
    const bool releasing = GENERATE(false, true);
    CAPTURE(releasing);

    for (int round = 0; round < Rounds; ++round) {
        std::atomic<int> notified{0};
        auto notifiable = std::make_unique<CountingNotifiable>();
        std::vector<std::unique_ptr<CountingNotifier>> notifiers;
        for (int i = 0; i < NotifierCount; ++i) {
            notifiers.push_back(std::make_unique<CountingNotifier>(notified));
            REQUIRE(notifiable->ConnectToNotifier(notifiers.back().get()));
        }

        // Both threads wait here until the other has arrived, so that destruction and walk overlap
        // as far as possible.
        std::latch start(2);
        std::thread walker([&] {
            start.arrive_and_wait();
            Lock guard = notifiable->GuardLock();
            if (releasing) {
                notifiable->ReleaseParentHooks(guard);
                return;
            }
            // The loop ends when the main thread has destroyed all the notifiers. The walker keeps
            // its guard between calls, so the destructors can get at this object only while
            // NotifyAll runs.
            while (notifiable->GetConnectionCount(guard) > 0)
                notifiable->NotifyAll(guard);
        });

        start.arrive_and_wait();
        for (auto& notifier : notifiers)
            notifier.reset();
        // The walker uses this round's locals by reference, so it has to finish before they go out
        // of scope.
        walker.join();

        Lock guard = notifiable->GuardLock();
        // Each link must be broken exactly once, whichever thread gets there first: a missed hook
        // would leave the count above 0, a doubled one below it.
        CHECK(notifiable->GetConnectionCount(guard) == 0);
    }
}
