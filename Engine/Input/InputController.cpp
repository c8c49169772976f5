/*
 * Delivers input by walking a list of shared receivers in link order under the controller's mutex.
 * Keys reach the whole list, as normal or blocked input, while scrolling and mouse movement stop
 * at the first receiver that returns true. Unlinking starts at the receiver, which passes the
 * caller's lock on to its controller so that the list entry and the back pointer go together.
 */
#include "Input/InputController.h"

#include "Common/Exceptions.h"

#include <algorithm>

namespace Korvanesh {

// ------------------------------------ //
// InputReceiver

InputReceiver::~InputReceiver() {
    KORVANESH_ASSERT(ConnectedTo == nullptr, "InputReceiver not _UnConnectParent called");
}

bool InputReceiver::OnScroll(int, int, int) {
    return false;
}

void InputReceiver::_UnConnectParent(Lock& guard) {
    // Copied first because the member must be null before the controller drops its reference: the
    // destructor asserts that.
    InputController* controller = ConnectedTo;
    ConnectedTo = nullptr;
    // When the controller held the last reference this object is gone after the call
    if (controller)
        controller->_OnChildUnlink(guard, this);
}

// ------------------------------------ //
// InputController

InputController::InputController() = default;

InputController::~InputController() {
    // Links are cleared before the list, since dropping a last reference runs the receiver's
    // asserting destructor.
    for (const auto& receiver : ConnectedReceivers)
        receiver->ConnectedTo = nullptr;
    ConnectedReceivers.clear();
}

void InputController::LinkReceiver(std::shared_ptr<InputReceiver> receiver) {
    if (!receiver)
        throw InvalidArgument("InputController: LinkReceiver: receiver is null");

    Lock guard(Mutex);
    // Must come before the move below, which leaves receiver null.
    receiver->ConnectedTo = this;
    ConnectedReceivers.push_back(std::move(receiver));
}

void InputController::StartInputGather() {
    Lock guard(Mutex);
    for (const auto& receiver : ConnectedReceivers)
        receiver->BeginNewReceiveQueue();
}

void InputController::OnInputGet(int32_t key, int modifiers, bool down) {
    Lock guard(Mutex);
    bool consumed = false;
    // With receivers A, B and C, if B returns true, A has already had the key as normal input and
    // C gets it as blocked.
    for (const auto& receiver : ConnectedReceivers) {
        if (consumed) {
            receiver->ReceiveBlockedInput(key, modifiers, down);
        } else {
            consumed = receiver->ReceiveInput(key, modifiers, down);
        }
    }
}

void InputController::OnBlockedInput(int32_t key, int modifiers, bool down) {
    Lock guard(Mutex);
    for (const auto& receiver : ConnectedReceivers)
        receiver->ReceiveBlockedInput(key, modifiers, down);
}

void InputController::OnScroll(int x, int y, int modifiers) {
    Lock guard(Mutex);
    for (const auto& receiver : ConnectedReceivers) {
        if (receiver->OnScroll(x, y, modifiers))
            return;
    }
}

void InputController::SendMouseMovement(int xmove, int ymove) {
    Lock guard(Mutex);
    // Receivers after the consuming one are not told, unlike with keys.
    for (const auto& receiver : ConnectedReceivers) {
        if (receiver->OnMouseMove(xmove, ymove))
            return;
    }
}

void InputController::_OnChildUnlink(Lock& guard, InputReceiver* child) {
    CheckLockHeld(guard);
    const auto found =
        std::find_if(ConnectedReceivers.begin(), ConnectedReceivers.end(),
                     [child](const auto& receiver) { return receiver.get() == child; });
    if (found == ConnectedReceivers.end())
        return;

    (*found)->ConnectedTo = nullptr;
    // May destroy the child, so its link is cleared first and it must not be used afterwards.
    ConnectedReceivers.erase(found);
}

} // namespace Korvanesh
