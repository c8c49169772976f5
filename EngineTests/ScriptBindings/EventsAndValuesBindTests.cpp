/*
 * Scripts create events, listen to them, exchange named values and register delegate slots, and
 * each test compares their notes with native state and the log. Scripts reach the native event
 * handler and delegate through two global functions that read file-level pointers, which the
 * EventScripts constructor sets and its destructor clears, so a single such object may be alive at
 * a time. A test compiles a module, calls its functions by name and delivers events from native
 * code in between. Script globals keep listeners alive from one call to the next, which is why
 * several tests end by dropping them.
 */
#include "ScriptBindings/CommonEngineBind.h"

#include "Common/DataStoring/NamedVars.h"
#include "Events/Delegate.h"
#include "Events/Event.h"
#include "Script/ScriptCalls.h"

#include "Support/ChildProcess.h"
#include "Support/EventEngine.h"
#include "Support/RecordingReceiver.h"
#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <csignal>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// The registered functions are plain functions without an object to work on, so they find the
// current fixture's members through these pointers.
EventEngine* CurrentEngine = nullptr;
Delegate* CurrentDelegate = nullptr;

// Usable only while an EventScripts is alive, since the pointer is null otherwise. Scripts get a
// reference and no ownership of the handler.
EventHandler& ScriptHandler() {
    return CurrentEngine->Events;
}

Delegate* ScriptDelegate() {
    // A returned handle carries a reference for the script
    CurrentDelegate->AddRef();
    return CurrentDelegate;
}

//! A script fixture with an engine that holds an event handler, reached by scripts through
//! "EventHandler& Handler()", and a delegate owned by the test, reached through
//! "Delegate@ TheDelegate()"
class EventScripts : public ScriptFixture {
public:
    EventScripts() {
        CurrentEngine = &Engine;
        CurrentDelegate = &TheDelegate;
        // This is the script engine; the member named Engine is the event engine. The functions
        // have to be registered before a module that names them is compiled, so it is done in the
        // constructor. A negative result means that the registration was refused.
        asIScriptEngine* engine = Executor.GetASEngine();
        REQUIRE(engine->RegisterGlobalFunction("EventHandler& Handler()", asFUNCTION(ScriptHandler),
                                               asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("Delegate@ TheDelegate()",
                                               asFUNCTION(ScriptDelegate), asCALL_CDECL) >= 0);
    }

    ~EventScripts() {
        CurrentEngine = nullptr;
        CurrentDelegate = nullptr;
    }

    //! Runs a function of the module that takes no arguments
    template <class T = void>
    ScriptCallResult<T> Call(const std::shared_ptr<ScriptModule>& module,
                             const std::string& function) {
        // T has to match what the script function returns. With the default void, a returned value
        // is not read and only the status is of use.
        ScriptRunningSetup setup(function);
        return Executor.RunScript<T>(module, setup);
    }

    // Nothing here keeps or releases the new event; it is handed over to the handler. The tests
    // read the notes straight afterwards, so they depend on listeners running within this call.
    void Deliver(const std::string& generic) { Engine.Events.CallEvent(new GenericEvent(generic)); }

    EventEngine Engine;
    // As a member of the derived class this is destroyed before the ScriptFixture base. Script
    // handles to it must therefore be gone by the end of a test, leaving the test's own reference
    // as the last.
    Delegate TheDelegate;
};

} // namespace

TEST_CASE_METHOD(EventScripts, "Scripts name four event types and make events without data",
                 "[script][bindings]") {
    auto module = Module(R"(
        int types() {
            return EVENT_TYPE_SHOW * 1000000 + EVENT_TYPE_HIDE * 10000 + EVENT_TYPE_TICK * 100 +
                EVENT_TYPE_LISTENERVALUEUPDATED;
        }
        bool makesShow() { Event@ made = Event(EVENT_TYPE_SHOW); return made !is null; }
        void makesTick() {
            try {
                Event@ made = Event(EVENT_TYPE_TICK);
                Note("made");
            } catch {
                NoteException();
            }
        }
    )");
    // The script packs the values into one number, two decimal digits for each after the first:
    // 5060718 reads as 5, 06, 07 and 18 for show, hide, tick and listener value updated. This
    // works as long as the last three stay below 100.
    CHECK(Call<int>(module, "types").Value == 5060718);

    size_t mark = TestLog().Mark();
    CHECK(Call<bool>(module, "makesShow").Value);
    CHECK(TestLog().LinesSince(mark).empty());

    // The factory gives a null handle, which the script engine turns into a null pointer
    // exception of the constructing script
    REQUIRE(Call(module, "makesTick").Status == SCRIPT_CALL_STATUS::Success);
    // "made" is missing from the notes, so the exception struck during construction. The call
    // still counts as a success because the script caught it.
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"Null pointer access"});
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] Failed to construct Event for script, exception: ",
                                   "[EXCEPTION] Event that requires data, didn't get it"});
}

TEST_CASE_METHOD(EventScripts, "Values a script adds to a generic event travel with it",
                 "[script][bindings]") {
    std::vector<std::string> calls;
    // The list is declared before the receiver that writes into it, so it outlives the receiver.
    RecordingReceiver receiver("native", calls);
    // Makes the receiver hold on to the event, so that its variables can be examined after
    // delivery is over.
    receiver.KeepEvents = true;
    receiver.RegisterForEvent("Score");

    // The value is added before the event is sent. The script then reads the event again after
    // CallEvent, which requires that its own handle still keeps the event alive.
    auto module = Module(R"(
        void send() {
            GenericEvent@ event = GenericEvent("Score");
            event.GetNamedVars().AddValue(ScriptSafeVariableBlock("points", 12));
            Handler().CallEvent(event);
            Note(event.GetType() + ":" + event.GetNamedVars().Serialize());
        }
    )");

    REQUIRE(Call(module, "send").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"Score:points = 12;\n"});
    CHECK(calls == std::vector<std::string>{"native"});
    REQUIRE(receiver.LastGeneric);
    CHECK(receiver.LastGeneric->GetType() == "Score");
    // Starts at a value other than the expected 12, so a conversion that leaves it untouched is
    // noticed.
    int points = 0;
    CHECK(receiver.LastGeneric->GetVariables()->GetValueAndConvertTo("points", points));
    CHECK(points == 12);
}

TEST_CASE_METHOD(EventScripts, "Script event listeners", "[script][bindings]") {
    // The first constructor argument handles typed events, the second generic ones. A callback
    // answering -1 ends the registration that called it and 0 keeps it; leaveAfter picks which
    // call gives the -1. The listener is a global because a local handle would end it when the
    // function returns.
    auto module = Module(R"(
        EventListener@ listener;
        int calls = 0;
        int leaveAfter = 0;
        bool registerAgain = false;

        int OnShow(Event@ event) { Note("event"); return 0; }
        int OnGeneric(GenericEvent@ event) {
            ++calls;
            Note(event.GetType());
            if (registerAgain)
                listener.RegisterForEvent(event.GetType());
            return calls == leaveAfter ? -1 : 0;
        }

        bool onlyEvents() {
            @listener = EventListener(OnShow, null);
            return !listener.RegisterForEvent("Score") && listener.RegisterForEvent(EVENT_TYPE_SHOW);
        }
        bool neither() { return EventListener(null, null) is null; }
        void twice(int leave) {
            calls = 0;
            leaveAfter = leave;
            @listener = EventListener(null, OnGeneric);
            listener.RegisterForEvent("Score");
            listener.RegisterForEvent("Score");
        }
        void again() {
            registerAgain = true;
            @listener = EventListener(null, OnGeneric);
            listener.RegisterForEvent("Score");
        }
        void drop() { @listener = null; }

        int DropSelf(GenericEvent@ event) { Note("dropping"); @listener = null; return 0; }
        void dropInCallback() {
            @listener = EventListener(null, DropSelf);
            listener.RegisterForEvent("Score");
            listener.RegisterForEvent("Score");
        }
    )");

    // Sections run in separate passes through the test from its top, so each gets a new fixture
    // and module with the script globals at their starting values.
    SECTION("a listener with one callback registers only for its kind") {
        // True needs both halves: the generic name is refused for lack of a generic callback, and
        // the typed event is accepted.
        CHECK(Call<bool>(module, "onlyEvents").Value);
        Engine.Events.CallEvent(new Event(EVENT_TYPE_SHOW, nullptr));
        Deliver("Score");
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"event"});
        // The script global would otherwise keep the listener registered while the fixture is
        // being taken apart.
        Call(module, "drop");
    }

    SECTION("a listener without callbacks is not made") {
        // The script learns nothing but the null handle; the reason goes to the log as a heading
        // and a message.
        const size_t mark = TestLog().Mark();
        CHECK(Call<bool>(module, "neither").Value);
        CHECK(TestLog().LinesSince(mark) ==
              std::vector<std::string>{
                  "[ERROR] Failed to construct Script::EventListener, exception: ",
                  "[EXCEPTION] At least on event or on generic listeners need to be provided, "
                  "both are null"});
    }

    SECTION("each registration delivers, -1 ends one, and the last handle ends them all") {
        ScriptRunningSetup setup("twice");
        // Passing 1 makes the very first callback answer -1. The first delivery reaches both
        // registrations, giving two notes; the second reaches the one that is left, giving a
        // third.
        REQUIRE(Executor.RunScript<void>(module, setup, 1).Status == SCRIPT_CALL_STATUS::Success);
        Deliver("Score");
        CHECK(ScriptFixture::Notes.size() == 2);
        // The first call answered -1; the other registration stays
        Deliver("Score");
        CHECK(ScriptFixture::Notes.size() == 3);

        // Releasing the only handle has to end the remaining registration too, so the next
        // delivery adds no note.
        Call(module, "drop");
        Deliver("Score");
        CHECK(ScriptFixture::Notes.size() == 3);
    }

    SECTION("a callback may drop the last handle of the listener that runs it") {
        // The listener is registered twice. Its first callback clears the global handle while it
        // is still running, so the listener has to survive until that callback returns. The second
        // registration must then stay silent, in this delivery and in the next.
        Call(module, "dropInCallback");
        Deliver("Score");
        Deliver("Score");
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"dropping"});
    }

    SECTION("a callback registering its own listener finishes; the registration counts from the "
            "next delivery") {
        // Every callback adds a registration, so a delivery that also visited new ones would never
        // end. One registration gives one note and becomes two; the next delivery gives two more
        // notes, three in total, and leaves four.
        Call(module, "again");
        Deliver("Score");
        CHECK(ScriptFixture::Notes.size() == 1);
        Deliver("Score");
        CHECK(ScriptFixture::Notes.size() == 1 + 2);
        Call(module, "drop");
    }
}

TEST_CASE_METHOD(EventScripts, "Named values and value blocks in scripts", "[script][bindings]") {
    auto module = Module(R"(
        bool madeBlockValid() { return ScriptSafeVariableBlock("a", 1).IsValidType(); }
        void converts() {
            NamedVars@ values = NamedVars();
            values.AddValue(ScriptSafeVariableBlock("n", 7));
            ScriptSafeVariableBlock@ block = values.GetSingleValueByName("n");
            int i = block;
            float f = block;
            double d = block;
            int8 c = block;
            bool b = block;
            Note((block.IsValidType() ? "valid " : "invalid ") + i + " " + f + " " + d + " " +
                 c + " " + b);
            // A string parameter takes the text conversion; assigning to a string would match
            // the string's assignments from numbers as well
            Note(block);
        }
        bool missing() { return NamedVars().GetSingleValueByName("absent") is null; }
        void replaces() {
            NamedVars@ values = NamedVars();
            values.AddValue(ScriptSafeVariableBlock("first", "text"));
            values.AddValue(ScriptSafeVariableBlock("second", 2.5));
            values.AddValue(ScriptSafeVariableBlock("first", true));
            Note(values.Serialize("> ") + "|" + NamedVars().Serialize("> "));
        }
        void floatOfBool() {
            float f = ScriptSafeVariableBlock("b", true);
        }
    )");

    // A block the script has just built answers false, while the one read back from NamedVars in
    // the next function answers true.
    CHECK_FALSE(Call<bool>(module, "madeBlockValid").Value);

    REQUIRE(Call(module, "converts").Status == SCRIPT_CALL_STATUS::Success);
    // The one stored 7 is read as four number types and as a bool, where a value other than zero
    // gives true. The int8 is noted as a number and not as a character.
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"valid 7 7 7 7 true", "7"});

    const size_t mark = TestLog().Mark();
    CHECK(Call<bool>(module, "missing").Value);
    // Asking for an absent name is an ordinary result: null, with nothing logged.
    CHECK(TestLog().LinesSince(mark).empty());

    // Notes is shared by the calls of a test and still holds the two lines from the conversions.
    ScriptFixture::Notes.clear();
    REQUIRE(Call(module, "replaces").Status == SCRIPT_CALL_STATUS::Success);
    // Adding "first" again replaces its value, even with another type, and moves it behind
    // "second". The prefix stands before each entry, so the empty set after the bar gives no text
    // at all.
    CHECK(ScriptFixture::Notes ==
          std::vector<std::string>{"> second = 2.5000000;\n> first = true;\n|"});

    // A value without the conversion is a script exception, not the end of the process
    CHECK(Call(module, "floatOfBool").Status == SCRIPT_CALL_STATUS::Error);
}

TEST_CASE_METHOD(EventScripts, "Script delegate slots", "[script][bindings]") {
    // Growing registers itself once more whenever it runs, which changes the list of slots while
    // the delegate is going through it.
    auto module = Module(R"(
        void First(NamedVars@ values) { Note("first " + string(values.GetSingleValueByName("n"))); }
        void Second(NamedVars@ values) { Note("second " + string(values.GetSingleValueByName("n"))); }
        void Growing(NamedVars@ values) { Note("growing"); TheDelegate().Register(Growing); }

        void registerTwo() {
            Delegate@ delegate = TheDelegate();
            delegate.Register(null);
            delegate.Register(First);
            delegate.Register(Second);
        }
        void call() {
            NamedVars@ values = NamedVars();
            values.AddValue(ScriptSafeVariableBlock("n", 3));
            TheDelegate().Call(values);
        }
        void registerGrowing() { TheDelegate().Register(Growing); }
    )");

    SECTION("slots run in registration order with the same values; null is ignored") {
        Call(module, "registerTwo");
        REQUIRE(Call(module, "call").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == std::vector<std::string>{"first 3", "second 3"});
        // Each TheDelegate() call in the scripts added a reference. A count of 1 shows that all of
        // them were given back and that the registered slots hold none on the delegate.
        CHECK(TheDelegate.GetRefCount() == 1);
    }

    SECTION("a slot registering on its own delegate finishes; the new slot runs from the next "
            "call") {
        Call(module, "registerGrowing");
        // One slot runs and adds a second, which must wait; running it at once would add a third
        // and so on without end. The next call then runs two, making three notes.
        Call(module, "call");
        CHECK(ScriptFixture::Notes.size() == 1);
        Call(module, "call");
        CHECK(ScriptFixture::Notes.size() == 1 + 2);
    }
}

TEST_CASE("A delegate that a script still holds can't be destroyed", "[script][bindings]") {
    // The expected outcome is an abort, which would take the whole test run down with it, so the
    // fixture is built and destroyed in a process of its own.
    const ChildResult result = RunInChildProcess([] {
        EventScripts scripts;
        auto module = scripts.Module(R"(
            Delegate@ kept;
            void keep() { @kept = TheDelegate(); }
        )");
        // The handle goes into a script global, so its reference outlasts the call, unlike the
        // local handles in the other delegate tests.
        scripts.Call(module, "keep");
        // The fixture's delegate goes first, while the script's handle is alive
    });
    // The signal alone could come from some other abort, so the message in the output is checked
    // as well.
    CHECK(result.Signal == SIGABRT);
    CHECK(result.Output.find("Delegate still has active references, scripts shouldn't store "
                             "these") != std::string::npos);
}
