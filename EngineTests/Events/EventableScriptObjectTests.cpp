/*
 * Fires engine events at a script object and checks which of them reach AngelScript-style listener
 * functions in a module. The listeners add their argument to script globals, and the tests read
 * these back through getter functions, while the object counts each delivery in C++. Comparing the
 * two shows whether an event was dropped before the object, or reached it without a listener that
 * could run. A test builds the module first, then the object and its registrations, then calls
 * events.
 */
#include "Script/EventableScriptObject.h"

#include "Common/DataStoring/NamedVars.h"
#include "Configuration/DataStore.h"
#include "Events/EventHandler.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptScript.h"

#include "Support/EventEngine.h"
#include "Support/PersistFolder.h"
#include "Support/ScriptFixture.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Adds what each listener was given to a global of its own
const std::string ListenerScript = R"(
int Ticks = 0;
int Shows = 0;
int Score = 0;
int Updates = 0;

[@Listener="OnTick"]
int Ticked(int number) { Ticks += number; return 0; }
[@Listener="OnShow"]
int Shown(int type) { Shows += type; return 0; }
[@Listener="Generic", @Type="Score"]
int Scored(int points) { Score += points; return 0; }
[@Listener="OnListenUpdate"]
int Updated(int type) { Updates += type; return 0; }

int GetTicks() { return Ticks; }
int GetShows() { return Shows; }
int GetScore() { return Score; }
int GetUpdates() { return Updates; }
)";

//! Runs the listeners with one int: the integer payload of an event, or its type when it has
//! none; the value "Points" of a generic event
class ScriptedObject : public EventableScriptObject {
public:
    explicit ScriptedObject(std::shared_ptr<ScriptScript> script)
        : EventableScriptObject(std::move(script)) {}
    // Registrations end here, while this class's overrides and counter still exist, and not in a
    // base destructor that runs after they are gone.
    ~ScriptedObject() override { UnRegisterAllEvents(); }

    using AutoUpdateableObject::UpdatedValues;
    using CallableObject::RegisterForEvent;

    // The count goes up before the base class runs, so a delivery that ends in -1 is counted too.
    int OnEvent(Event* event) override {
        ++Deliveries;
        return EventableScriptObject::OnEvent(event);
    }

    int OnGenericEvent(GenericEvent* event) override {
        ++Deliveries;
        return EventableScriptObject::OnGenericEvent(event);
    }

    int Deliveries = 0;

protected:
    // One of the two pointers must be set: without an event, generic is dereferenced unchecked.
    ScriptCallResult<int> _DoCallWithParams(ScriptRunningSetup& setup, Event* event,
                                            GenericEvent* generic) override {
        int argument = 0;
        if (event) {
            const IntegerEventData* data = event->GetIntegerDataForEvent();
            // Tick(5) carries integer data, so its listener gets 5. An event without such data
            // passes its type number instead, which the data-store test relies on.
            argument = data ? data->IntegerDataValue : static_cast<int>(event->GetType());
        } else {
            generic->GetVariables()->GetValueAndConvertTo("Points", argument);
        }
        return ScriptExecutor::Get()->RunScript<int>(Script->GetModuleSafe(), setup, argument);
    }
};

class ScriptObjectFixture : public ScriptFixture {
public:
    //! A script object of the module, registered for its module's standard listeners
    std::unique_ptr<ScriptedObject> Registered(const std::shared_ptr<ScriptModule>& module) {
        auto object = std::make_unique<ScriptedObject>(module->GetScriptInstance());
        std::vector<std::shared_ptr<ValidListenerData>> listeners;
        module->GetListOfListeners(listeners);
        object->RegisterStandardScriptEvents(listeners);
        return object;
    }

    int Read(const std::shared_ptr<ScriptModule>& module, const std::string& function) {
        ScriptRunningSetup setup(function);
        const auto result = Executor.RunScript<int>(module, setup);
        // REQUIRE stops the test when the getter fails, so a failed call cannot pass for a total
        // of 0.
        REQUIRE(result.Status == SCRIPT_CALL_STATUS::Success);
        return result.Value;
    }

    void Tick(int number) {
        Handler.CallEvent(new Event(EVENT_TYPE_TICK, new IntegerEventData(number)));
    }

    void Score(const std::string& type, int points) {
        NamedVars values;
        values.AddVar("Points", new VariableBlock(new DataBlock<int>(points)));
        Handler.CallEvent(new GenericEvent(type, values));
    }

    EventEngine TestEngine;
    // A reference into TestEngine, so it has to be declared after it: members are initialised in
    // order of declaration.
    EventHandler& Handler = TestEngine.Events;
};

} // namespace

TEST_CASE_METHOD(ScriptObjectFixture, "A script object runs the listeners its module names",
                 "[events][script]") {
    const auto module = Module(ListenerScript);
    const auto object = Registered(module);

    Tick(5);
    Tick(7);
    // 5 + 7, so both ticks ran the listener with their own number.
    CHECK(Read(module, "GetTicks") == 12);

    // Show is delivered by an object's owner, so the handler has no registration for it
    Handler.CallEvent(new Event(EVENT_TYPE_SHOW, nullptr));
    CHECK(Read(module, "GetShows") == 0);

    Score("Score", 12);
    // The type has to match in case as well: "score" finds no registration and its 30 points are
    // not added.
    Score("score", 30);
    CHECK(Read(module, "GetScore") == 12);
    // Two ticks and one "Score"; the show event and the lower-case "score" never reached the
    // object.
    CHECK(object->Deliveries == 3);
}

TEST_CASE_METHOD(ScriptObjectFixture, "A script object drops registrations its script cannot serve",
                 "[events][script]") {
    TempFolder folder("EventableScriptObject");
    const std::string file = folder.File("listener.as");
    WriteWholeFile(file, ListenerScript);
    // The executor hands out a weak pointer. Locking it makes this test a co-owner of the module,
    // which matters when the module is deleted below.
    auto module = Executor.CreateNewModule("Listener", file, 50).lock();
    REQUIRE(module->AddScriptSegmentFromFile(file));

    const auto object = Registered(module);
    Tick(1);
    Score("Score", 1);
    REQUIRE(object->Deliveries == 2);

    // Catch2 runs the test from the top for each section, so both start with a fresh module and
    // two deliveries.
    SECTION("its listeners are gone") {
        // The new source still compiles and keeps GetTicks, but names no listener for the object's
        // registrations.
        WriteWholeFile(file, "int GetTicks() { return -5; }\n");
        REQUIRE(module->ReLoadModuleCode());
    }
    SECTION("its module is gone") {
        // The executor is told first, while the pointer is still valid; the reset then gives up
        // the test's own share.
        Executor.DeleteModule(module.get());
        module.reset();
    }

    // The first events find nothing to run and answer -1, which ends their registrations
    Tick(2);
    Score("Score", 2);
    // 2 + 2: each event was delivered once more. The next pair finds no registration, so the count
    // stays at 4.
    CHECK(object->Deliveries == 4);
    Tick(3);
    Score("Score", 3);
    CHECK(object->Deliveries == 4);
}

TEST_CASE_METHOD(ScriptObjectFixture, "A script object without a script answers -1",
                 "[events][script]") {
    // With no module to list listeners, the two registrations are made by hand.
    ScriptedObject object(nullptr);
    object.RegisterForEvent(EVENT_TYPE_TICK);
    object.RegisterForEvent("Score");

    Tick(1);
    Score("Score", 1);
    Tick(2);
    Score("Score", 2);
    // Four events but two deliveries: the first of each kind is answered with -1 and ends its
    // registration.
    CHECK(object.Deliveries == 2);
}

TEST_CASE_METHOD(ScriptObjectFixture, "A listener that fails keeps its registration",
                 "[events][script]") {
    const auto module = Module(R"(
        int Ticks = 0;
        [@Listener="OnTick"]
        int Ticked(int number) {
            Ticks += number;
            Throw(6, "tick failed");
            return 0;
        }
        int GetTicks() { return Ticks; }
    )");
    const auto object = Registered(module);

    // Later searches start at this mark, so lines logged by earlier tests cannot satisfy them.
    const size_t mark = TestLog().Mark();
    Tick(1);
    Tick(2);

    CHECK(object->Deliveries == 2);
    // The listener adds before it throws, so 1 + 2 shows that it ran both times. A script error is
    // thus treated differently from a missing listener.
    CHECK(Read(module, "GetTicks") == 3);
    CHECK(TestLog().HasLineContaining(
        "[WARNING] EventableScriptObject: failed to run script listener", mark));
}

TEST_CASE_METHOD(ScriptObjectFixture, "A monitored data-store value change reaches the script",
                 "[events][script]") {
    PersistFolder folder("EventableScriptObjectStore");
    DataStore store(true);
    REQUIRE(store.AddVar(
        std::make_shared<NamedVariableList>("Volume", new VariableBlock(new DataBlock<int>(1)))));

    const auto module = Module(ListenerScript);
    // Not registered with the event handler: the value change is delivered directly
    ScriptedObject object(module->GetScriptInstance());
    VariableBlock name(new DataBlock<std::wstring>(L"Volume"));
    object.StartMonitoring({&name});

    // The store held 1, so setting 4 is a real change.
    REQUIRE(store.SetValue("Volume", VariableBlock(new DataBlock<int>(4))));

    REQUIRE(object.UpdatedValues.size() == 1);
    CHECK(object.UpdatedValues.front()->GetValue().ConvertToInt() == 4);
    CHECK(object.Deliveries == 1);
    // The update carries no integer data, so the listener was given the event's type, added once
    // to 0.
    CHECK(Read(module, "GetUpdates") == EVENT_TYPE_LISTENERVALUEUPDATED);
}
