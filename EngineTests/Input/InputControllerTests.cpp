/*
 * Checks how the controller passes input to its receivers in the order they were linked. A key
 * goes to each until one consumes it, and the rest get it as blocked; scrolling and mouse movement
 * stop at the first taker without telling the rest. RecordingReceiver writes each call into a log
 * shared by all receivers, so comparing that log checks both order and arguments. The later tests
 * cover ownership: a receiver must be unlinked before it is destroyed, by _UnConnectParent under
 * the controller's lock or by the controller's own destructor.
 */
#include "Input/InputController.h"

#include "Common/Exceptions.h"
#include "Support/ChildProcess.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

using CallLog = std::vector<std::string>;

//! Writes every call it gets into a shared log as "<name> <call>"
class RecordingReceiver : public InputReceiver {
public:
    // Keeps a reference to the log, which must outlive the receiver. With consumes set, it takes
    // keys, scrolling and mouse movement alike.
    RecordingReceiver(std::string name, CallLog& log, bool consumes = false)
        : Name(std::move(name)), Log(log), Consumes(consumes) {}

    void BeginNewReceiveQueue() override { Log.push_back(Name + " begin"); }

    bool ReceiveInput(int32_t key, int modifiers, bool down) override {
        Log.push_back(Name + " input " + Describe(key, modifiers, down));
        return Consumes;
    }

    // Returns nothing, so a receiver cannot stop a blocked key from reaching the next one.
    void ReceiveBlockedInput(int32_t key, int modifiers, bool down) override {
        Log.push_back(Name + " blocked " + Describe(key, modifiers, down));
    }

    bool OnScroll(int x, int y, int modifiers) override {
        Log.push_back(Name + " scroll " + std::to_string(x) + "," + std::to_string(y) + "," +
                      std::to_string(modifiers));
        return Consumes;
    }

    bool OnMouseMove(int xmove, int ymove) override {
        Log.push_back(Name + " move " + std::to_string(xmove) + "," + std::to_string(ymove));
        return Consumes;
    }

private:
    static std::string Describe(int32_t key, int modifiers, bool down) {
        return std::to_string(key) + "," + std::to_string(modifiers) + (down ? ",down" : ",up");
    }

    const std::string Name;
    CallLog& Log;
    const bool Consumes;
};

//! A controller with receivers A, B and C, where the named one consumes
struct ThreeReceivers {
    // The default empty name matches none of the three, so nobody consumes.
    explicit ThreeReceivers(const std::string& consumer = "") {
        for (const char* name : {"A", "B", "C"}) {
            auto receiver = std::make_shared<RecordingReceiver>(name, Log, name == consumer);
            Controller.LinkReceiver(receiver);
            Receivers.push_back(receiver);
        }
    }

    // Declared first and so destroyed last, after the controller and the receivers that refer to
    // it.
    CallLog Log;
    InputController Controller;
    // Shares ownership with the controller. Destroyed before it, this list drops its references
    // while the controller still holds its own, so no receiver dies linked.
    std::vector<std::shared_ptr<RecordingReceiver>> Receivers;
};

} // namespace

TEST_CASE("InputController hands a key to the receivers until one consumes it", "[input]") {
    using Row = std::tuple<std::string, bool, CallLog>;
    // Each row names the consumer, the direction of the key and the full log. With B consuming, A
    // and B get the input and C gets the same key as blocked; with C consuming, the log is the
    // same as with no consumer, as nobody comes after it.
    const auto [consumer, down, expected] = GENERATE(table<std::string, bool, CallLog>({
        Row{"", true, {"A input 119,5,down", "B input 119,5,down", "C input 119,5,down"}},
        Row{"A", true, {"A input 119,5,down", "B blocked 119,5,down", "C blocked 119,5,down"}},
        Row{"B", true, {"A input 119,5,down", "B input 119,5,down", "C blocked 119,5,down"}},
        Row{"C", true, {"A input 119,5,down", "B input 119,5,down", "C input 119,5,down"}},
        // Releases take the same path
        Row{"B", false, {"A input 119,5,up", "B input 119,5,up", "C blocked 119,5,up"}},
    }));

    ThreeReceivers setup(consumer);
    setup.Controller.OnInputGet(119, 5, down);
    CHECK(setup.Log == expected);
}

TEST_CASE("InputController hands a key the GUI consumed to every receiver as blocked", "[input]") {
    // A would consume the key, but its ReceiveInput is never asked, so that makes no difference.
    ThreeReceivers setup("A");
    setup.Controller.OnBlockedInput(13, 0, true);
    CHECK(setup.Log ==
          CallLog{"A blocked 13,0,down", "B blocked 13,0,down", "C blocked 13,0,down"});
}

TEST_CASE("InputController stops scrolling and mouse movement at the first taker", "[input]") {
    ThreeReceivers setup("B");

    setup.Controller.OnScroll(0, -1, 4);
    setup.Controller.SendMouseMovement(3, -2);
    // C is missing altogether: unlike a key, a scroll or movement that was taken is not passed on
    // as blocked.
    CHECK(setup.Log == CallLog{"A scroll 0,-1,4", "B scroll 0,-1,4", "A move 3,-2", "B move 3,-2"});

    setup.Log.clear();
    // Reaches every receiver, whatever B consumes.
    setup.Controller.StartInputGather();
    CHECK(setup.Log == CallLog{"A begin", "B begin", "C begin"});
}

TEST_CASE("InputReceiver does not take scrolling unless it says so", "[input]") {
    // Leaves OnScroll to the base class, whose answer decides whether B, linked after it, gets the
    // scroll.
    struct KeysOnly : InputReceiver {
        bool ReceiveInput(int32_t, int, bool) override { return false; }
        void ReceiveBlockedInput(int32_t, int, bool) override {}
        bool OnMouseMove(int, int) override { return false; }
    };

    CallLog log;
    InputController controller;
    controller.LinkReceiver(std::make_shared<KeysOnly>());
    controller.LinkReceiver(std::make_shared<RecordingReceiver>("B", log));
    controller.OnScroll(1, 0, 0);
    CHECK(log == CallLog{"B scroll 1,0,0"});
}

TEST_CASE("InputController without receivers accepts every delivery", "[input]") {
    // With nobody linked, each delivery must simply return. Only linking a null receiver is
    // refused, with an exception.
    InputController controller;
    controller.StartInputGather();
    controller.OnInputGet(1, 0, true);
    controller.OnBlockedInput(1, 0, false);
    controller.OnScroll(0, 1, 0);
    controller.SendMouseMovement(1, 1);
    CHECK_THROWS_AS(controller.LinkReceiver(nullptr), InvalidArgument);
}

TEST_CASE("InputController unlinks one entry of a receiver linked twice", "[input]") {
    CallLog log;
    InputController controller;
    auto receiver = std::make_shared<RecordingReceiver>("A", log);
    controller.LinkReceiver(receiver);
    controller.LinkReceiver(receiver);
    CHECK(receiver->GetConnectedController() == &controller);

    controller.OnInputGet(32, 0, true);
    // Each link is an entry of its own, so one key reaches the receiver twice.
    CHECK(log == CallLog{"A input 32,0,down", "A input 32,0,down"});

    {
        // Unlinking takes the controller's lock as proof that it is held. The block ends the lock
        // before the controller is used again.
        Lock guard = controller.GuardLock();
        receiver->_UnConnectParent(guard);
    }
    // The first unlinking already clears the way back to the controller, although one entry
    // remains and still gets the key below.
    CHECK(receiver->GetConnectedController() == nullptr);

    log.clear();
    controller.OnInputGet(32, 0, true);
    CHECK(log == CallLog{"A input 32,0,down"});
}

TEST_CASE("InputController releases its receivers when destroyed", "[input]") {
    CallLog log;
    auto kept = std::make_shared<RecordingReceiver>("A", log);
    {
        InputController controller;
        controller.LinkReceiver(kept);
        // Owned by the controller alone
        controller.LinkReceiver(std::make_shared<RecordingReceiver>("B", log));
    }
    // The controller's destructor unlinks before it lets go. For B that is vital, because it dies
    // with the controller's reference, and a receiver destroyed while linked ends the process.
    CHECK(kept->GetConnectedController() == nullptr);
    CHECK(kept.use_count() == 1);
}

TEST_CASE("InputReceiver may unlink itself when the controller holds its last reference",
          "[input]") {
    CallLog log;
    InputController controller;
    auto receiver = std::make_shared<RecordingReceiver>("A", log);
    std::weak_ptr<RecordingReceiver> watch = receiver;
    RecordingReceiver* raw = receiver.get();
    // Moved, not copied, so the controller's entry holds the only reference.
    controller.LinkReceiver(std::move(receiver));

    Lock guard = controller.GuardLock();
    // Removes that last reference, so the receiver can be gone once this returns and raw must not
    // be used again. The guard belongs to the controller and stays valid.
    raw->_UnConnectParent(guard);
    guard.unlock();

    CHECK(watch.expired());
    controller.OnInputGet(1, 0, true);
    CHECK(log.empty());
}

TEST_CASE("Destroying a linked InputReceiver ends the process", "[input]") {
    const auto child = RunInChildProcess([] {
        CallLog log;
        InputController controller;
        auto receiver = std::make_unique<RecordingReceiver>("A", log);
        // A receiver the controller does not own, destroyed while still linked
        controller.LinkReceiver(std::shared_ptr<RecordingReceiver>(receiver.get(), [](auto*) {}));
        receiver.reset();
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("[FATAL] InputReceiver not _UnConnectParent called") !=
          std::string::npos);
}
