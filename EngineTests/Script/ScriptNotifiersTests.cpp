/*
 * Tests script-made notifiers and notifiables against native partners. NotifierFixture owns one
 * native notifier and one native notifiable and registers script functions that return them or
 * hand script objects over to the test, so a connection can be made from either side. Its tests
 * build a module, run its functions, notify from the native side and then check Notes, the
 * Connections counters or the log. The registered functions reach the fixture through the static
 * Current, so only one fixture can be live at a time. The last two tests do without this fixture
 * and look at access masks and at a refused binding.
 */
#include "Script/ScriptNotifiers.h"

#include "Script/ScriptCalls.h"

#include "Support/ScriptFixture.h"
#include "Support/TestLog.h"

#include <angelscript.h>
#include <catch2/catch.hpp>

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

//! Native partners for script-made notifiers, keeping the number of their connections
class NativeNotifier : public BaseNotifierAll {
public:
    ~NativeNotifier() override {
        // The hooks are released here and not left to the base: while this destructor runs, a
        // virtual call still reaches the overrides below, which it would no longer do from the
        // base's destructor.
        Lock guard = GuardLock();
        ReleaseChildHooks(guard);
    }

    // Goes up on connect and down on disconnect, so it is the number of live connections and not a
    // running total.
    int Connections = 0;

protected:
    void _OnNotifiableConnected(Lock&, BaseNotifiableAll*, Lock&) override { ++Connections; }
    void _OnNotifiableDisconnected(Lock&, BaseNotifiableAll*, Lock&) override { --Connections; }
};

class NativeNotifiable : public BaseNotifiableAll {
public:
    ~NativeNotifiable() override {
        Lock guard = GuardLock();
        ReleaseParentHooks(guard);
    }

    int Connections = 0;

protected:
    void _OnNotifierConnected(Lock&, BaseNotifierAll*, Lock&) override { ++Connections; }
    void _OnNotifierDisconnected(Lock&, BaseNotifierAll*, Lock&) override { --Connections; }
};

//! Adds to the script fixture:
//! - "BaseNotifierAll& GetNativeNotifier()" and "BaseNotifiableAll& GetNativeNotifiable()"
//! - "void Keep(ScriptNotifiable@)" and "void KeepNotifier(ScriptNotifier@)", which hand the
//!   script's object to the test
class NotifierFixture : public ScriptFixture {
public:
    NotifierFixture() {
        // Set before the registrations, as the registered functions are plain C functions that get
        // no object and find the fixture only through this pointer.
        Current = this;
        asIScriptEngine* engine = Executor.GetASEngine();
        REQUIRE(engine->RegisterGlobalFunction("BaseNotifierAll& GetNativeNotifier()",
                                               asFUNCTION(GetNotifier), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("BaseNotifiableAll& GetNativeNotifiable()",
                                               asFUNCTION(GetNotifiable), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void Keep(ScriptNotifiable@ notifiable)",
                                               asFUNCTION(Keep), asCALL_CDECL) >= 0);
        REQUIRE(engine->RegisterGlobalFunction("void KeepNotifier(ScriptNotifier@ notifier)",
                                               asFUNCTION(KeepNotifier), asCALL_CDECL) >= 0);
    }

    ~NotifierFixture() {
        // The script objects are let go while Current and both native partners are still valid,
        // since releasing them can end connections.
        Kept.clear();
        KeptNotifiers.clear();
        Current = nullptr;
    }

    void Run(const std::shared_ptr<ScriptModule>& module, const std::string& function) {
        ScriptRunningSetup setup(function);
        // A script exception makes the status something other than Success, so a helper function
        // that fails ends the test here and not at a later, less clear check.
        REQUIRE(Executor.RunScript<void>(module, setup).Status == SCRIPT_CALL_STATUS::Success);
    }

    void NotifyFromNotifier() {
        // NotifyAll takes the lock as proof that the caller holds it, so the guard is taken on the
        // same object that notifies.
        Lock guard = Notifier.GuardLock();
        Notifier.NotifyAll(guard);
    }

    void NotifyFromNotifiable() {
        Lock guard = Notifiable.GuardLock();
        Notifiable.NotifyAll(guard);
    }

    // Members go in reverse order of declaration: the kept handles first, then the native
    // partners, and after them the ScriptFixture base with its Executor.
    NativeNotifier Notifier;
    NativeNotifiable Notifiable;
    std::vector<boost::intrusive_ptr<ScriptNotifiable>> Kept;
    std::vector<boost::intrusive_ptr<ScriptNotifier>> KeptNotifiers;

private:
    static BaseNotifierAll& GetNotifier() { return Current->Notifier; }
    static BaseNotifiableAll& GetNotifiable() { return Current->Notifiable; }
    static void Keep(ScriptNotifiable* notifiable) {
        // AngelScript passes a handle parameter along with a reference that the callee must
        // release. The false makes the intrusive_ptr take over that reference; adding another
        // would keep the object alive after Kept is cleared.
        Current->Kept.emplace_back(notifiable, false);
    }
    static void KeepNotifier(ScriptNotifier* notifier) {
        Current->KeptNotifiers.emplace_back(notifier, false);
    }

    static inline NotifierFixture* Current = nullptr;
};

} // namespace

TEST_CASE_METHOD(NotifierFixture, "A script-made notifiable runs its callback when notified",
                 "[script][notifiers]") {
    const auto module = Module(R"(
        void OnNotified() { Note("notified"); }
        void Make() { Keep(ScriptNotifiable(OnNotified)); }
    )");
    Run(module, "Make");
    REQUIRE(Kept.size() == 1);

    // Only a raw pointer is passed; the reference that keeps the object alive stays in Kept.
    REQUIRE(Notifier.ConnectToNotifiable(Kept.front().get()));
    NotifyFromNotifier();
    CHECK(Notes == std::vector<std::string>{"notified"});

    // The last reference goes, and with it the connection
    Kept.clear();
    CHECK(Notifier.Connections == 0);
    NotifyFromNotifier();
    CHECK(Notes.size() == 1);
}

TEST_CASE_METHOD(NotifierFixture, "Scripts connect their notifiers and keep them by handle",
                 "[script][notifiers]") {
    const auto module = Module(R"(
        ScriptNotifier@ notifier;
        ScriptNotifiable@ notifiable;
        void OnNotifier() { Note("notifier"); }
        void OnNotifiable() { Note("notifiable"); }

        void Connect() {
            @notifier = ScriptNotifier(OnNotifier);
            @notifiable = ScriptNotifiable(OnNotifiable);
            GetNativeNotifier().ConnectToNotifiable(notifiable);
            GetNativeNotifiable().ConnectToNotifier(notifier);
            // Nothing to connect
            GetNativeNotifier().ConnectToNotifiable(null);
            GetNativeNotifiable().ConnectToNotifier(null);
        }
        void Drop() {
            @notifier = null;
            @notifiable = null;
        }
    )");
    Run(module, "Connect");
    // Connect makes two calls per native partner, one of them with null. A count of 1 shows that
    // the null call neither connected anything nor threw, as an exception would have failed Run.
    CHECK(Notifier.Connections == 1);
    CHECK(Notifiable.Connections == 1);

    NotifyFromNotifier();
    NotifyFromNotifiable();
    // The names cross over: the native notifier calls the script's notifiable, so "notifiable"
    // comes first, and the native notifiable calls the script's notifier.
    CHECK(Notes == std::vector<std::string>{"notifiable", "notifier"});

    // The script's globals held the last references, so setting them to null destroys both
    // objects. A connection alone doesn't keep its partner alive.
    Run(module, "Drop");
    CHECK(Notifier.Connections == 0);
    CHECK(Notifiable.Connections == 0);
}

TEST_CASE_METHOD(NotifierFixture, "A failing callback is logged after the exception report",
                 "[script][notifiers]") {
    const auto module = Module(R"(
        void Fail() { Throw(6, "callback failed"); }
        void Make() {
            Keep(ScriptNotifiable(Fail));
            KeepNotifier(ScriptNotifier(Fail));
        }
    )");
    Run(module, "Make");
    REQUIRE(Notifier.ConnectToNotifiable(Kept.front().get()));
    REQUIRE(Notifiable.ConnectToNotifier(KeptNotifiers.front().get()));

    // Catch2 runs the whole test case again for each value, with a new fixture, so each run logs
    // the failure of one side only.
    const bool notifiernotifies = GENERATE(true, false);
    const std::string failure =
        notifiernotifies ? "[ERROR] ScriptNotifiable: OnNotified: failed to call script callback"
                         : "[ERROR] ScriptNotifier: OnNotified: failed to call script callback";

    const size_t mark = TestLog().Mark();
    if (notifiernotifies)
        NotifyFromNotifier();
    else
        NotifyFromNotifiable();

    const auto lines = TestLog().LinesSince(mark);
    const auto report = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[SCRIPT][EXCEPTION] Caught Korvanesh::Exception: callback failed") !=
               std::string::npos;
    });
    const auto failed = std::find(lines.begin(), lines.end(), failure);
    // Both lines must be found before they are compared: with the second one missing, failed would
    // be the end iterator and report < failed would hold all the same.
    REQUIRE(report != lines.end());
    REQUIRE(failed != lines.end());
    CHECK(report < failed);
}

TEST_CASE_METHOD(NotifierFixture, "A callback can't connect the pair it runs for",
                 "[script][notifiers]") {
    // During the notification the native notifier and the script's notifiable are the busy pair,
    // so connecting them again throws. The native notifiable and "other" take no part in it and
    // can be connected from the same callback.
    const auto module = Module(R"(
        ScriptNotifiable@ notifiable;
        ScriptNotifier@ other;
        void OnNotified() {
            try {
                GetNativeNotifier().ConnectToNotifiable(notifiable);
            } catch {
                NoteException();
            }
            // Another pair is free
            GetNativeNotifiable().ConnectToNotifier(other);
            Note("connected the other pair");
        }
        void OnOther() {}
        void Make() {
            @notifiable = ScriptNotifiable(OnNotified);
            @other = ScriptNotifier(OnOther);
            GetNativeNotifier().ConnectToNotifiable(notifiable);
        }
        void Drop() {
            @notifiable = null;
            @other = null;
        }
    )");
    Run(module, "Make");

    NotifyFromNotifier();
    CHECK(Notes ==
          std::vector<std::string>{"Caught Korvanesh::InvalidState exception: a notifier and a "
                                   "notifiable can't be connected from a callback that runs for "
                                   "either of them",
                                   "connected the other pair"});
    // Still the one connection from Make: the refused attempt added none.
    CHECK(Notifier.Connections == 1);
    CHECK(Notifiable.Connections == 1);

    // Drops the script's globals while the native partners still exist, as the fixture's members
    // are destroyed before the base that holds the Executor.
    Run(module, "Drop");
}

TEST_CASE("The notifier types need the engine's access", "[script][notifiers]") {
    ScriptFixture fixture;

    // Bit 2 decides: mask 1 lacks it and the script doesn't build, while 2 and 3 (1 | 2) have it.
    const auto [mask, builds] = GENERATE(table<uint32_t, bool>({{1, false}, {2, true}, {3, true}}));
    CAPTURE(mask);
    auto module = fixture.Module(R"(
        void Callback() {}
        void Make() { ScriptNotifier@ made = ScriptNotifier(Callback); }
    )");
    // The mask has to be in place before GetModule is asked for the built module; a null result
    // means the build failed.
    module->SetAccessMask(mask);
    CHECK((module->GetModule() != nullptr) == builds);
}

TEST_CASE("A refused notifier registration is reported once", "[script][notifiers]") {
    asIScriptEngine* engine = asCreateScriptEngine();
    // Takes the type name in advance, so that the registration of the same name in BindNotifiers
    // is refused.
    REQUIRE(engine->RegisterObjectType("BaseNotifiableAll", 0, asOBJ_REF | asOBJ_NOHANDLE) >= 0);

    const size_t mark = TestLog().Mark();
    CHECK_FALSE(BindNotifiers(engine));
    // The engine is shut down before the log is read, so a further line written on shutdown would
    // also break the count of one.
    engine->ShutDownAndRelease();

    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    CHECK(lines.front().starts_with("[ERROR] AngelScript: Binding failed: file "));
    CHECK(lines.front().find("ScriptNotifiers.cpp on line ") != std::string::npos);
}
