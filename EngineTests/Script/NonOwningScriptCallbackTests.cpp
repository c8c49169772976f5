/*
 * Checks how NonOwningScriptCallback holds plain script functions and delegates, and when a run
 * through it fails. Scripts call StoreCallback, which puts the callback into the fixture's holder;
 * the test then runs it from C++ and looks at the status, the notes and the log. The holder is
 * reached through a global pointer, so a CallbackFixture must exist while such a script runs, and
 * two at once would share the pointer. The delegate cases differ in whether the object's type
 * supports weak references, which decides whether the holder keeps the object alive.
 */
#include "Script/NonOwningScriptCallback.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// The function registered with the engine takes nothing but the callback, so it finds the holder
// here. Null while no fixture exists.
NonOwningScriptCallback* StoredCallback = nullptr;

void StoreCallback(asIScriptFunction* callback) {
    StoredCallback->SetCallback(callback);
}

// Registered as a method of TestEvent; asCALL_CDECL_OBJFIRST passes the object as the first
// argument.
void PokeEvent(TestEvent* event, int amount) {
    event->Value += amount;
}

//! Scripts hand callbacks "void TestCallback(int)" to "StoreCallback", which keeps them in the
//! fixture's holder
class CallbackFixture : public ScriptFixture {
public:
    CallbackFixture() {
        StoredCallback = &Callback;

        asIScriptEngine* engine = Executor.GetASEngine();
        // The types and functions have to be known to the engine before the module is compiled,
        // because the script text below uses them.
        REQUIRE(engine->RegisterFuncdef("void TestCallback(int)") >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void StoreCallback(TestCallback@ callback)",
                                               asFUNCTION(StoreCallback), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterObjectMethod("TestEvent", "void Poke(int amount)",
                                             asFUNCTION(PokeEvent), asCALL_CDECL_OBJFIRST) >= 0);

        // The global kept is the one strong handle to the Counter outside the delegate, so
        // dropCounter decides the object's life.
        Scripts = Module(R"(
            class Counter {
                void Add(int amount) { Note("counter " + amount); }
            }
            Counter@ kept;

            void plain(int amount) { Note("plain " + amount); }
            void storePlain() { StoreCallback(@plain); }
            void storeDelegate() {
                @kept = Counter();
                StoreCallback(TestCallback(kept.Add));
            }
            void dropCounter() { @kept = null; }
            void storeEventDelegate(TestEvent@ event) {
                StoreCallback(TestCallback(event.Poke));
            }
        )",
                         "callbacks.as");
        REQUIRE(Scripts->GetModule());
    }

    // Empties the holder while the executor in the base class is still alive, then clears the
    // pointer so that it doesn't outlast the holder.
    ~CallbackFixture() {
        Callback.Reset();
        StoredCallback = nullptr;
    }

    template <class... Args>
    void RunScript(const std::string& function, Args&&... args) {
        ScriptRunningSetup setup(function);
        REQUIRE(Executor.RunScript<void>(Scripts, setup, std::forward<Args>(args)...).Status ==
                SCRIPT_CALL_STATUS::Success);
    }

    // Returns the status instead of requiring success, because several cases expect the run to
    // fail.
    SCRIPT_CALL_STATUS RunCallback(int amount) {
        ScriptRunningSetup setup;
        return Callback.Run<void>(setup, amount).Status;
    }

    NonOwningScriptCallback Callback;
    std::shared_ptr<ScriptModule> Scripts;
};

} // namespace

TEST_CASE("An empty callback holder fails to run", "[script]") {
    CallbackFixture fixture;
    CHECK(fixture.RunCallback(1) == SCRIPT_CALL_STATUS::Error);
}

TEST_CASE("A plain script function runs through the callback holder", "[script]") {
    CallbackFixture fixture;
    fixture.RunScript("storePlain");

    CHECK(fixture.RunCallback(3) == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"plain 3"});
}

TEST_CASE("A delegate does not keep its object alive", "[script]") {
    CallbackFixture fixture;
    fixture.RunScript("storeDelegate");

    CHECK(fixture.RunCallback(5) == SCRIPT_CALL_STATUS::Success);
    CHECK(ScriptFixture::Notes == std::vector<std::string>{"counter 5"});

    fixture.RunScript("dropCounter");

    auto mark = TestLog().Mark();
    // The object is gone, so the run ends in an error without calling Add, and the holder empties
    // itself with one warning.
    CHECK(fixture.RunCallback(6) == SCRIPT_CALL_STATUS::Error);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[WARNING] NonOwningScriptCallback: delegate object is no "
                                   "longer alive. Resetting state"});

    mark = TestLog().Mark();
    CHECK(fixture.RunCallback(7) == SCRIPT_CALL_STATUS::Error);
    // The second failure is silent: the holder is already empty and there is no dead object to
    // report.
    CHECK(TestLog().LinesSince(mark).empty());
    // Still just "counter 5" from the run before the object was dropped.
    CHECK(ScriptFixture::Notes.size() == 1);
}

TEST_CASE("A delegate of a type without weak references holds its object", "[script]") {
    CallbackFixture fixture;
    auto* event = new TestEvent(10);

    const auto mark = TestLog().Mark();
    fixture.RunScript("storeEventDelegate", event);
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[WARNING] NonOwningScriptCallback: SetCallback: passed a delegate of an object "
              "type that doesn't support weak references, this reference won't be non-owning"});
    // One reference is the test's own from new, the other the delegate's, which here does keep the
    // object alive.
    CHECK(event->GetRefCount() == 2);

    CHECK(fixture.RunCallback(5) == SCRIPT_CALL_STATUS::Success);
    // Poke added 5 to the starting value of 10.
    CHECK(event->Value == 15);

    fixture.Callback.Reset();
    CHECK(event->GetRefCount() == 1);
    // Gives up the test's own reference, the last one after the reset.
    event->Release();
}
