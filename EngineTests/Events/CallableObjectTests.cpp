/*
 * Checks how callable objects translate between listener names and event types, and what their
 * destruction requires. Registrations have to be removed before the base destructor runs, or the
 * process is aborted. That case runs in a child process, so the abort can be observed without
 * ending the test run.
 */
#include "Events/CallableObject.h"

#include "Events/EventHandler.h"

#include "Support/ChildProcess.h"
#include "Support/EventEngine.h"
#include "Support/RecordingReceiver.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("Listener names map to event types", "[events]") {
    // Standard and common types are looked up separately, and 0 means no match. OnInit gives 0 as
    // a standard type but 21 as a common one, and ontick gives 0 for both because case counts.
    const auto [name, standard, common] = GENERATE(table<std::string, int, int>({
        {"OnTick", 7, 0},
        {"OnListenUpdate", 18, 0},
        {"OnInit", 0, 21},
        {"OnRelease", 0, 22},
        {"OnShow", 0, 5},
        {"OnHide", 0, 6},
        {"ontick", 0, 0},
        {"OnClick", 0, 0},
        {"", 0, 0},
    }));
    CAPTURE(name);

    CHECK(CallableObject::ResolveStringToType(name) == standard);
    CHECK(CallableObject::GetCommonEventType(name) == common);
}

TEST_CASE("Event types map back to listener names", "[events]") {
    // Types that no listener name stands for give an empty string rather than an error.
    const auto [type, name] = GENERATE(table<EVENT_TYPE, std::string>({
        {EVENT_TYPE_TICK, "OnTick"},
        {EVENT_TYPE_LISTENERVALUEUPDATED, "OnListenUpdate"},
        {EVENT_TYPE_RELEASE, "OnRelease"},
        {EVENT_TYPE_SHOW, "OnShow"},
        {EVENT_TYPE_FRAME_BEGIN, ""},
        {EVENT_TYPE_CLIENT_INTERPOLATION, ""},
    }));

    CHECK(CallableObject::GetListenerNameFromType(type) == name);
}

TEST_CASE("A receiver destroyed while registered ends the process", "[events]") {
    // A derived class that forgets to unregister
    struct Forgetful : CallableObject {
        int OnEvent(Event*) override { return 0; }
        int OnGenericEvent(GenericEvent*) override { return 0; }
        using CallableObject::RegisterForEvent;
    };

    // The engine has to exist in the child, since registering fails without one and the destructor
    // would then have nothing to complain about.
    const auto child = RunInChildProcess([] {
        EventEngine engine;
        auto* receiver = new Forgetful();
        receiver->RegisterForEvent(EVENT_TYPE_TICK);
        delete receiver;
    });

    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    // The searched text stops before the location that follows it, so the check does not depend on
    // where the message is raised.
    CHECK(child.Output.find(
              "[FATAL] Callable object derived class hasn't called UnRegisterAllEvents, at: ") !=
          std::string::npos);
}

TEST_CASE("A receiver that unregistered, or never could register, is destroyed quietly",
          "[events]") {
    std::vector<std::string> calls;

    SECTION("unregistered through UnRegisterAllEvents") {
        EventEngine engine;
        EventHandler& handler = engine.Events;
        {
            RecordingReceiver receiver("A", calls);
            CHECK(receiver.RegisterForEvent(EVENT_TYPE_TICK));
            CHECK(receiver.RegisterForEvent("Player"));
        }
        // The receiver is gone by now. Both kinds of event are sent, because it had registered
        // once by type and once by name.
        handler.CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(1)));
        handler.CallEvent(new GenericEvent("Player"));
        CHECK(calls.empty());
    }
    SECTION("without an engine") {
        // Without an engine registering reports false instead of throwing, and the destructor has
        // no registration to object to.
        REQUIRE(Engine::Get() == nullptr);
        RecordingReceiver receiver("A", calls);
        CHECK_FALSE(receiver.RegisterForEvent(EVENT_TYPE_TICK));
        CHECK_FALSE(receiver.RegisterForEvent("Player"));
    }
}
