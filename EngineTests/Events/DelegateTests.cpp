/*
 * Checks the order in which a delegate calls its slots and who owns the slots and values involved.
 * Slots note their name and the values they receive in lists shared by the fixture, so one
 * comparison covers both order and count. The reference counts show which calls take over a
 * reference and which leave it alone. A delegate may be a plain member or be counted itself, and
 * both ways of ending it are covered.
 */
#include "Events/Delegate.h"

#include "Support/ChildProcess.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Notes its name and the values it was called with
class NotingSlot : public BaseDelegateSlot {
public:
    NotingSlot(const std::string& name, std::vector<std::string>& calls,
               std::vector<NamedVars*>& seen)
        : Name(name), Calls(calls), Seen(seen) {}

    void OnCalled(const boost::intrusive_ptr<NamedVars>& values) override {
        Calls.push_back(Name);
        // Only the address is noted, without a reference, so the recording doesn't disturb the
        // counts that the tests check.
        Seen.push_back(values.get());
        if (Reaction)
            Reaction();
    }

    // Runs after the call has been noted, so a slot's own name comes before those of calls it
    // makes from here.
    std::function<void()> Reaction;

private:
    const std::string Name;
    std::vector<std::string>& Calls;
    std::vector<NamedVars*>& Seen;
};

class DelegateFixture {
public:
    boost::intrusive_ptr<NotingSlot> Slot(const std::string& name) {
        // A new slot starts with a count of 1. Passing false adopts that reference; adding another
        // would keep the slot alive forever.
        return boost::intrusive_ptr<NotingSlot>(new NotingSlot(name, Calls, Seen), false);
    }

    Delegate Callbacks;
    std::vector<std::string> Calls;
    std::vector<NamedVars*> Seen;
};

} // namespace

TEST_CASE_METHOD(DelegateFixture, "Delegate slots are called in registration order", "[events]") {
    const auto first = Slot("first");
    Callbacks.Register(first);
    Callbacks.Register(Slot("second"));
    // The same slot may be registered twice and is then called twice, each time in its own place.
    // The null registered after it adds no call.
    Callbacks.Register(first);
    Callbacks.Register(nullptr);

    const boost::intrusive_ptr<NamedVars> values(new NamedVars(), false);
    Callbacks.Call(values);

    CHECK(Calls == std::vector<std::string>{"first", "second", "first"});
    CHECK(Seen == std::vector<NamedVars*>(3, values.get()));
    CHECK(values->GetRefCount() == 1);
    // The delegate holds the slot for as long as it lives
    CHECK(first->GetRefCount() == 3);
}

TEST_CASE_METHOD(DelegateFixture, "A call by pointer releases the caller's reference on the values",
                 "[events]") {
    auto* values = new NamedVars();
    // The count is now 2. The call gives up one reference, so the remaining one keeps the values
    // alive for the check after the sections.
    values->AddRef();

    SECTION("with slots") {
        Callbacks.Register(Slot("first"));
        Callbacks.Register(Slot("second"));
        Callbacks.Call(values);
        CHECK(Seen == std::vector<NamedVars*>(2, values));
    }
    SECTION("without slots") {
        // The reference is given up even when there is no slot to pass the values to.
        Callbacks.Call(values);
    }

    CHECK(values->GetRefCount() == 1);
    values->Release();
}

TEST_CASE_METHOD(DelegateFixture, "A call with no values passes an empty pointer", "[events]") {
    Callbacks.Register(Slot("first"));
    // The cast spells out the pointer form of the call. The slot still runs once, with a null
    // pointer.
    Callbacks.Call(static_cast<NamedVars*>(nullptr));
    CHECK(Seen == std::vector<NamedVars*>{nullptr});
}

TEST_CASE_METHOD(DelegateFixture, "A slot may register slots and call its own delegate",
                 "[events]") {
    const auto first = Slot("first");
    bool inner = false;
    first->Reaction = [this, &inner] {
        // The nested call reaches this slot again, and without the flag it would recurse without
        // end.
        if (inner)
            return;
        inner = true;
        Callbacks.Register(Slot("added"));
        Callbacks.Call(boost::intrusive_ptr<NamedVars>());
    };
    Callbacks.Register(first);
    Callbacks.Register(Slot("second"));

    // The slot added during the outer call runs in the nested call, which began after it
    Callbacks.Call(boost::intrusive_ptr<NamedVars>());
    // The outer call notes "first", the nested one "first", "second" and "added", and then the
    // outer call goes on with "second". It does not reach "added", which was registered after it
    // began.
    CHECK(Calls == std::vector<std::string>{"first", "first", "second", "added", "second"});

    Calls.clear();
    Callbacks.Call(boost::intrusive_ptr<NamedVars>());
    CHECK(Calls == std::vector<std::string>{"first", "second", "added"});
}

TEST_CASE("A delegate destroyed while someone else holds it ends the process", "[events]") {
    struct Owner {
        Delegate Callbacks;
    };

    const auto child = RunInChildProcess([] {
        auto* owner = new Owner();
        // A script keeping a handle to the member
        owner->Callbacks.AddRef();
        delete owner;
    });

    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("[FATAL] Delegate still has active references, scripts shouldn't "
                            "store these, at: ") != std::string::npos);

    // Once the handle is dropped again both ways of ending a delegate are quiet
    auto owner = std::make_unique<Owner>();
    owner->Callbacks.AddRef();
    // The count is back at 1, the reference a delegate starts with, which is what a member needs
    // to have when its owner dies.
    owner->Callbacks.Release();
    owner.reset();

    // A counted delegate is never deleted directly: the count goes 1, 2, 1 and 0, and the last
    // release destroys it.
    auto* counted = new Delegate();
    counted->AddRef();
    counted->Release();
    counted->Release();
}
