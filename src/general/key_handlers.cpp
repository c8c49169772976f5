/*
 * Turns key presses into a screenshot or into generic events for the editor, and gives the main
 * menu a receiver that declines all input. The two handlers with keys resolve them by control name
 * in their constructors and compare later presses with those stored keys. ReceiveInput returns
 * true only for a press that matched, and mouse movement is never taken.
 */
#include "general/key_handlers.h"

#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Configuration/KeyConfiguration.h"
#include "Events/Event.h"
#include "Events/EventHandler.h"

namespace zovira {

using Korvanesh::Key;

void sendGenericEvent(const std::string& name) {
    Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    Korvanesh::EventHandler* events = engine ? engine->GetEventHandler() : nullptr;
    // The event is created only once a handler is found, so nothing is allocated for an event that
    // cannot be sent.
    if (events)
        events->CallEvent(new Korvanesh::GenericEvent(name));
}

// ------------------------------------ //
// GlobalUtilityKeyHandler

GlobalUtilityKeyHandler::GlobalUtilityKeyHandler(Korvanesh::KeyConfiguration& keys)
    : screenshotKey(keys.ResolveControlNameToFirstKey("Screenshot")) {}

bool GlobalUtilityKeyHandler::ReceiveInput(int32_t key, int modifiers, bool down) {
    // Releases are turned away before the key is compared, so letting go of the key takes no
    // second screenshot.
    if (!down || !screenshotKey.Match(Key<int>(key, modifiers)))
        return false;

    Korvanesh::Logger::Log().Info("Screenshot Time");
    // Without an engine no picture is saved, yet the press still counts as handled.
    if (Korvanesh::Engine* engine = Korvanesh::Engine::Get())
        engine->SaveScreenShot();
    return true;
}

void GlobalUtilityKeyHandler::ReceiveBlockedInput(int32_t, int, bool) {}

bool GlobalUtilityKeyHandler::OnMouseMove(int, int) {
    return false;
}

// ------------------------------------ //
// MicrobeEditorKeyHandler

MicrobeEditorKeyHandler::MicrobeEditorKeyHandler(Korvanesh::KeyConfiguration& keys)
    : rotateRightKey(keys.ResolveControlNameToFirstKey("RotateRight")),
      rotateLeftKey(keys.ResolveControlNameToFirstKey("RotateLeft")) {}

bool MicrobeEditorKeyHandler::ReceiveInput(int32_t key, int modifiers, bool down) {
    if (!down || !enabled)
        return false;

    const Key<int> pressed(key, modifiers);
    // Right is tested first and returns, so if both controls share one key only PressedRightRotate
    // is sent.
    if (rotateRightKey.Match(pressed)) {
        Korvanesh::Logger::Log().Info("Right pressed");
        sendGenericEvent("PressedRightRotate");
        return true;
    }
    if (rotateLeftKey.Match(pressed)) {
        Korvanesh::Logger::Log().Info("Left pressed");
        sendGenericEvent("PressedLeftRotate");
        return true;
    }
    return false;
}

void MicrobeEditorKeyHandler::ReceiveBlockedInput(int32_t, int, bool) {}

bool MicrobeEditorKeyHandler::OnMouseMove(int, int) {
    return false;
}

// ------------------------------------ //
// MainMenuKeyPressListener

bool MainMenuKeyPressListener::ReceiveInput(int32_t, int, bool) {
    return false;
}

void MainMenuKeyPressListener::ReceiveBlockedInput(int32_t, int, bool) {}

bool MainMenuKeyPressListener::OnMouseMove(int, int) {
    return false;
}

} // namespace zovira
