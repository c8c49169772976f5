/*
 * Checks how the event handler delivers typed and named events, above all when receivers change
 * the registrations in the middle of a delivery. The fixture makes receivers by name, and each
 * delivery yields the names called, in order, as one string such as "A B A". Receivers register
 * through the engine's handler, so the engine has to exist before them and outlive them. Passing
 * an event as a raw pointer hands its reference to the handler, while a counted pointer leaves the
 * caller's reference in place.
 */
#include "Events/EventHandler.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"

#include "Support/EventEngine.h"
#include "Support/RecordingReceiver.h"

#include <catch2/catch.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// The returned event carries one reference, which CallEvent takes over, so callers pass it on
// without releasing it.
Event* Tick(int number = 1) {
    return new Event(EVENT_TYPE_TICK, new IntegerEventData(number));
}

Event* FrameBegin() {
    return new Event(EVENT_TYPE_FRAME_BEGIN, new IntegerEventData(16));
}

//! An event that reports its destruction
class TrackedEvent : public Event {
public:
    explicit TrackedEvent(bool& destroyed)
        : Event(EVENT_TYPE_SHOW, nullptr), Destroyed(destroyed) {}
    ~TrackedEvent() override { Destroyed = true; }

private:
    // The flag belongs to the test and has to outlive the event, since the destructor writes to
    // it.
    bool& Destroyed;
};

//! A handler with receivers made by name; deliveries return the names of the receivers called
class HandlerFixture {
public:
    RecordingReceiver& Receiver(const std::string& name) {
        // A name seen for the first time gets an empty entry, which is filled here; later uses
        // return the same receiver. The receiver is held by pointer, so its address stays fixed
        // while others are added.
        auto& receiver = Receivers[name];
        if (!receiver)
            receiver = std::make_unique<RecordingReceiver>(name, Calls);
        return *receiver;
    }

    //! Registers the receivers of the space-separated names for the type, in order
    void RegisterAll(const std::string& names, EVENT_TYPE type = EVENT_TYPE_TICK) {
        std::istringstream words(names);
        std::string name;
        while (words >> name)
            REQUIRE(Receiver(name).RegisterForEvent(type));
    }

    std::string Deliver(Event* event) {
        // Cleared for each delivery, so the result names only the receivers of this event.
        Calls.clear();
        Handler.CallEvent(event);
        return Called();
    }

    std::string Deliver(GenericEvent* event) {
        Calls.clear();
        Handler.CallEvent(event);
        return Called();
    }

    std::string Called() const {
        std::string text;
        for (const auto& name : Calls)
            text += (text.empty() ? "" : " ") + name;
        return text;
    }

    // Members are destroyed in reverse order, so the receivers go first, while the engine they are
    // registered with and the list they write to still exist.
    EventEngine TestEngine;
    EventHandler& Handler = TestEngine.Events;
    std::vector<std::string> Calls;
    std::map<std::string, std::unique_ptr<RecordingReceiver>> Receivers;
};

//! Reacts -1 on the receiver's first call only
void LeaveOnFirstCall(RecordingReceiver& receiver) {
    // The counter lives in the lambda and belongs to the receiver, not to a registration. A
    // receiver registered twice thus answers -1 on its first call and 0 on its second, within the
    // same delivery.
    receiver.Reaction = [calls = 0]() mutable { return ++calls == 1 ? -1 : 0; };
}

} // namespace

TEST_CASE_METHOD(HandlerFixture, "Events reach their receivers in registration order", "[events]") {
    RegisterAll("A B");
    RegisterAll("C", EVENT_TYPE_FRAME_BEGIN);
    // A second registration for the same type is kept in its own place after B, so A is called
    // twice.
    RegisterAll("A");
    REQUIRE(Receiver("D").RegisterForEvent("Player"));
    REQUIRE(Receiver("E").RegisterForEvent("Player"));

    CHECK(Deliver(Tick()) == "A B A");
    CHECK(Deliver(FrameBegin()) == "C");
    CHECK(Deliver(new Event(EVENT_TYPE_SHOW, nullptr)) == "");
    CHECK(Deliver(new GenericEvent("Player")) == "D E");
    // Names of generic events are compared with regard to case.
    CHECK(Deliver(new GenericEvent("player")) == "");
}

TEST_CASE_METHOD(HandlerFixture,
                 "A receiver answering -1 loses only the registration it was "
                 "called through",
                 "[events]") {
    const auto [registrations, leaving, first, second] =
        GENERATE(table<std::string, std::string, std::string, std::string>({
            {"A B C", "B", "A B C", "A C"},
            {"A A", "A", "A A", "A"},
            {"A B A", "A", "A B A", "B A"},
            {"A B C", "A C", "A B C", "B"},
        }));
    CAPTURE(registrations, leaving);

    RegisterAll(registrations);
    std::istringstream words(leaving);
    std::string name;
    while (words >> name)
        LeaveOnFirstCall(Receiver(name));

    CHECK(Deliver(Tick()) == first);
    CHECK(Deliver(Tick()) == second);

    // The same rule holds for generic events
    Receiver("G").RegisterForEvent("Score");
    Receiver("H").RegisterForEvent("Score");
    // H keeps its registration, so it alone is called by the second event.
    LeaveOnFirstCall(Receiver("G"));
    CHECK(Deliver(new GenericEvent("Score")) == "G H");
    CHECK(Deliver(new GenericEvent("Score")) == "H");
}

TEST_CASE_METHOD(HandlerFixture,
                 "Receivers that change registrations during a delivery do not "
                 "make it pass over anyone",
                 "[events]") {
    // Each change is made once, from inside the actor's first call. The removals show that no one
    // still registered is skipped when entries disappear before or at the current position, and
    // that a receiver removed before its turn is not called any more.
    enum class Change {
        RemoveSelf,
        RemoveSelfAndAnswerLeave,
        RemoveB,
        RemoveA,
        Release,
        AddD,
        AddDFromNextDelivery
    };
    const auto [actor, change, first, second] =
        GENERATE(table<std::string, Change, std::string, std::string>({
            {"A", Change::RemoveSelf, "A B C", "B C"},
            {"A", Change::RemoveSelfAndAnswerLeave, "A B C", "B C"},
            {"A", Change::RemoveB, "A C", "A C"},
            {"B", Change::RemoveA, "A B C", "B C"},
            {"B", Change::Release, "A B", ""},
            {"A", Change::AddD, "A B C D", "A B C D"},
            {"A", Change::AddDFromNextDelivery, "A B C", "A B C D"},
        }));
    CAPTURE(actor, static_cast<int>(change));

    RegisterAll("A B C");
    RecordingReceiver& acting = Receiver(actor);
    // The binding is copied into a capture of its own, because C++17 lambdas can't capture a
    // structured binding directly. The done flag keeps the second delivery free of changes, so it
    // shows the lasting effect of the first.
    acting.Reaction = [this, &acting, change = change, done = false]() mutable {
        if (done)
            return 0;
        done = true;
        switch (change) {
        case Change::RemoveSelf:
            acting.UnRegister(EVENT_TYPE_TICK, false);
            return 0;
        case Change::RemoveSelfAndAnswerLeave:
            acting.UnRegister(EVENT_TYPE_TICK, false);
            return -1;
        case Change::RemoveB:
            Receiver("B").UnRegister(EVENT_TYPE_TICK, false);
            return 0;
        case Change::RemoveA:
            Receiver("A").UnRegister(EVENT_TYPE_TICK, false);
            return 0;
        case Change::Release:
            Handler.Release();
            return 0;
        case Change::AddD:
            Receiver("D").RegisterForEvent(EVENT_TYPE_TICK);
            return 0;
        case Change::AddDFromNextDelivery:
            // The second argument postpones the registration's effect until the next delivery.
            Receiver("D").RegisterForEvent(EVENT_TYPE_TICK, true);
            return 0;
        }
        return 0;
    };

    CHECK(Deliver(Tick()) == first);
    CHECK(Deliver(Tick()) == second);
}

TEST_CASE_METHOD(HandlerFixture, "A receiver may deliver another event from inside a delivery",
                 "[events]") {
    RegisterAll("A B");
    RegisterAll("C", EVENT_TYPE_FRAME_BEGIN);
    // C listens only to the frame event, so the nested delivery runs C alone and ends before the
    // outer one goes on to B.
    Receiver("A").Reaction = [this] {
        Handler.CallEvent(FrameBegin());
        return 0;
    };

    CHECK(Deliver(Tick()) == "A C B");
}

TEST_CASE_METHOD(HandlerFixture, "Unregister removes one type or name, or all of a kind",
                 "[events]") {
    // A holds two types and two names, so each section can show what is removed and also what
    // stays. B remains as a witness that other receivers are not affected.
    RecordingReceiver& receiver = Receiver("A");
    receiver.RegisterForEvent(EVENT_TYPE_TICK);
    receiver.RegisterForEvent(EVENT_TYPE_FRAME_BEGIN);
    receiver.RegisterForEvent("Player");
    receiver.RegisterForEvent("Enemy");
    RegisterAll("B");

    SECTION("one type") {
        receiver.UnRegister(EVENT_TYPE_TICK, false);
        CHECK(Deliver(Tick()) == "B");
        CHECK(Deliver(FrameBegin()) == "A");
        CHECK(Deliver(new GenericEvent("Player")) == "A");
    }
    SECTION("every type, whatever type is given") {
        // With the flag set, the type is ignored. A was never registered for the show type, yet
        // loses both of its types and keeps its names.
        receiver.UnRegister(EVENT_TYPE_SHOW, true);
        CHECK(Deliver(Tick()) == "B");
        CHECK(Deliver(FrameBegin()) == "");
        CHECK(Deliver(new GenericEvent("Player")) == "A");
    }
    SECTION("one name") {
        receiver.UnRegister("Player", false);
        CHECK(Deliver(new GenericEvent("Player")) == "");
        CHECK(Deliver(new GenericEvent("Enemy")) == "A");
        CHECK(Deliver(Tick()) == "A B");
    }
    SECTION("every name") {
        // The same holds for names: "Nothing" matches no registration, but every name goes and the
        // types stay.
        receiver.UnRegister("Nothing", true);
        CHECK(Deliver(new GenericEvent("Enemy")) == "");
        CHECK(Deliver(Tick()) == "A B");
    }
    SECTION("everything") {
        receiver.UnRegisterAllEvents();
        CHECK(Deliver(Tick()) == "B");
        CHECK(Deliver(FrameBegin()) == "");
        CHECK(Deliver(new GenericEvent("Enemy")) == "");
    }
}

TEST_CASE_METHOD(HandlerFixture, "Release drops every registration", "[events]") {
    RegisterAll("A B");
    Receiver("C").RegisterForEvent("Player");

    Handler.Release();
    CHECK(Deliver(Tick()) == "");
    CHECK(Deliver(new GenericEvent("Player")) == "");

    // Later unregistering finds nothing, and registering works again
    Receiver("A").UnRegister(EVENT_TYPE_TICK, true);
    // Released is not the same as closed, so a receiver can register again afterwards.
    RegisterAll("B");
    CHECK(Deliver(Tick()) == "B");
}

TEST_CASE_METHOD(HandlerFixture, "A delivery ends the event unless someone keeps a reference",
                 "[events]") {
    bool destroyed = false;

    SECTION("no receivers") {
        // Having no one to call does not spare the handler from releasing the event.
        Handler.CallEvent(new TrackedEvent(destroyed));
        CHECK(destroyed);
    }
    SECTION("receivers that do not keep it") {
        RegisterAll("A", EVENT_TYPE_SHOW);
        CHECK(Deliver(new TrackedEvent(destroyed)) == "A");
        CHECK(destroyed);
    }
    SECTION("a receiver that keeps it") {
        RecordingReceiver& keeper = Receiver("A");
        keeper.KeepEvents = true;
        keeper.RegisterForEvent(EVENT_TYPE_SHOW);

        Handler.CallEvent(new TrackedEvent(destroyed));
        CHECK_FALSE(destroyed);
        // The handler has given up its reference, so the one left is the keeper's.
        CHECK(keeper.LastEvent->GetRefCount() == 1);
        // The receivers belong to the fixture and outlive this test's local flag, so the event has
        // to be dropped here, while the flag it writes to still exists.
        keeper.LastEvent.reset();
        CHECK(destroyed);
    }
    SECTION("the caller's counted pointer") {
        // The pointer adopts the event's first reference, and after the delivery that reference is
        // still there.
        boost::intrusive_ptr<Event> event(new TrackedEvent(destroyed), false);
        Handler.CallEvent(event);
        CHECK_FALSE(destroyed);
        CHECK(event->GetRefCount() == 1);

        boost::intrusive_ptr<GenericEvent> generic(new GenericEvent("Player"), false);
        Handler.CallEvent(generic);
        CHECK(generic->GetRefCount() == 1);
    }
    SECTION("a receiver that throws") {
        RegisterAll("A B", EVENT_TYPE_SHOW);
        // The exception passes through the handler to the caller. The event is released on the way
        // out, and B is never reached.
        Receiver("A").Reaction = []() -> int { throw std::runtime_error("receiver failed"); };

        CHECK_THROWS_AS(Handler.CallEvent(new TrackedEvent(destroyed)), std::runtime_error);
        CHECK(destroyed);
        // Read directly, because Deliver would have been left by the exception before it could
        // return the names.
        CHECK(Called() == "A");
    }
}

TEST_CASE_METHOD(HandlerFixture, "A generic event reaches its receivers with its values",
                 "[events]") {
    RecordingReceiver& receiver = Receiver("A");
    // Without a kept reference the event would be destroyed by the end of the call, and its values
    // with it.
    receiver.KeepEvents = true;
    receiver.RegisterForEvent("Score");

    NamedVars values;
    values.AddVar("Points", new VariableBlock(new DataBlock<int>(12)));
    Handler.CallEvent(new GenericEvent("Score", values));

    REQUIRE(receiver.LastGeneric);
    int points = 0;
    CHECK(receiver.LastGeneric->GetVariables()->GetValueAndConvertTo("Points", points));
    CHECK(points == 12);
}

TEST_CASE_METHOD(HandlerFixture, "Null events and receivers are refused", "[events]") {
    // The casts are needed to choose between the two pointer overloads, as a bare null pointer
    // would fit both. A null event throws, whereas a null receiver is only answered with false.
    CHECK_THROWS_AS(Handler.CallEvent(static_cast<Event*>(nullptr)), NULLPtr);
    CHECK_THROWS_AS(Handler.CallEvent(static_cast<GenericEvent*>(nullptr)), NULLPtr);
    CHECK_FALSE(Handler.RegisterForEvent(nullptr, EVENT_TYPE_TICK));
    CHECK_FALSE(Handler.RegisterForEvent(nullptr, "Player"));
}
