#pragma once
// The game's input receivers outside the cell stage: the screenshot key, the editor's keys and
// the main menu's listener
#include "Input/InputController.h"
#include "Input/Key.h"

#include <string>

namespace Korvanesh {
class KeyConfiguration;
} // namespace Korvanesh

namespace zovira {

//! Takes a screenshot on the "Screenshot" key
class GlobalUtilityKeyHandler : public Korvanesh::InputReceiver {
public:
    //! \exception Korvanesh::InvalidArgument when the configuration lacks "Screenshot"
    explicit GlobalUtilityKeyHandler(Korvanesh::KeyConfiguration& keys);

    bool ReceiveInput(int32_t key, int modifiers, bool down) override;
    void ReceiveBlockedInput(int32_t key, int modifiers, bool down) override;
    bool OnMouseMove(int xmove, int ymove) override;

private:
    Korvanesh::Key<int> screenshotKey;
};

//! Tells the editor of its rotation keys through the generic events "PressedRightRotate" and
//! "PressedLeftRotate"; takes nothing while disabled
class MicrobeEditorKeyHandler : public Korvanesh::InputReceiver {
public:
    //! \exception Korvanesh::InvalidArgument when the configuration lacks "RotateRight" or
    //! "RotateLeft"
    explicit MicrobeEditorKeyHandler(Korvanesh::KeyConfiguration& keys);

    bool ReceiveInput(int32_t key, int modifiers, bool down) override;
    void ReceiveBlockedInput(int32_t key, int modifiers, bool down) override;
    bool OnMouseMove(int xmove, int ymove) override;

    //! Switched by the game as the editor is entered and left
    bool enabled = true;

private:
    Korvanesh::Key<int> rotateRightKey;
    Korvanesh::Key<int> rotateLeftKey;
};

//! The main menu's place among the receivers; it takes no input
class MainMenuKeyPressListener : public Korvanesh::InputReceiver {
public:
    bool ReceiveInput(int32_t key, int modifiers, bool down) override;
    void ReceiveBlockedInput(int32_t key, int modifiers, bool down) override;
    bool OnMouseMove(int xmove, int ymove) override;

    //! Switched by the game as the menu is shown and left
    bool enabled = true;
};

//! Sends the generic event of that name, without values, through the engine's event handler;
//! nothing without an engine or handler
void sendGenericEvent(const std::string& name);

} // namespace zovira
