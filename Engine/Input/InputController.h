#pragma once
// Routing of keys, scrolling and mouse movement from a window to the program's input receivers
#include "Common/ThreadSafe.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Korvanesh {

class InputController;

//! Something that listens to a window's input, such as a game's key handler. Key codes are SDL
//! key codes and modifiers are KEY_MODIFIER bits.
//!
//! A receiver is called with its controller's lock held, so it must not call back into the
//! same controller from a delivery.
class InputReceiver {
    friend InputController;

public:
    InputReceiver() = default;
    //! Ends the process when the receiver is still linked to a controller
    virtual ~InputReceiver();

    InputReceiver(const InputReceiver&) = delete;
    InputReceiver& operator=(const InputReceiver&) = delete;

    //! Called at the start of every input pass
    virtual void BeginNewReceiveQueue() {}

    //! A key press (down) or release offered to this receiver
    //! \returns true when the receiver consumed the key, which ends its normal delivery
    virtual bool ReceiveInput(int32_t key, int modifiers, bool down) = 0;

    //! A key that the GUI or an earlier receiver consumed; held keys should be released here
    virtual void ReceiveBlockedInput(int32_t key, int modifiers, bool down) = 0;

    //! \returns true when the receiver consumed the scrolling
    virtual bool OnScroll(int x, int y, int modifiers);

    //! Relative mouse movement
    //! \returns true when the receiver consumed it
    virtual bool OnMouseMove(int xmove, int ymove) = 0;

    //! Unlinks this receiver from its controller, when linked. When the controller held the last
    //! reference to the receiver, the receiver is destroyed by this call.
    //! \param guard a held lock on the controller's mutex (InputController::GuardLock)
    void _UnConnectParent(Lock& guard);

    //! The controller this receiver is linked to, null when not linked
    InputController* GetConnectedController() const { return ConnectedTo; }

private:
    InputController* ConnectedTo = nullptr;
};

//! Hands a window's keys and scrolling to the linked receivers in link order. Only one receiver
//! consumes a key: the ones after it get it as blocked input.
//!
//! Every operation locks the controller's mutex for the whole delivery. A program may put a
//! controller class of its own in place of this one; it is never deleted through this class.
class InputController : public ThreadSafe {
    friend InputReceiver;

public:
    InputController();
    //! Clears the link of every receiver and drops them
    virtual ~InputController();

    //! Locks the controller, for unlinking a receiver
    Lock GuardLock() const { return Lock(Mutex); }

    //! Appends the receiver to the delivery order and links it to this controller
    //! \exception InvalidArgument for a null receiver
    void LinkReceiver(std::shared_ptr<InputReceiver> receiver);

    //! Starts an input pass: BeginNewReceiveQueue on every receiver
    virtual void StartInputGather();

    //! Offers the key to the receivers in order until one consumes it; the later ones get it
    //! as blocked input
    virtual void OnInputGet(int32_t key, int modifiers, bool down);

    //! A key that the GUI consumed: every receiver gets it as blocked input
    virtual void OnBlockedInput(int32_t key, int modifiers, bool down);

    //! Offers scrolling to the receivers in order until one consumes it
    virtual void OnScroll(int x, int y, int modifiers);

    //! Offers relative mouse movement to the receivers in order until one consumes it
    virtual void SendMouseMovement(int xmove, int ymove);

protected:
    //! Removes the first entry that holds the receiver and clears its link
    //! \param guard the caller's held lock on this controller's mutex
    virtual void _OnChildUnlink(Lock& guard, InputReceiver* child);

    std::vector<std::shared_ptr<InputReceiver>> ConnectedReceivers;
};

} // namespace Korvanesh
