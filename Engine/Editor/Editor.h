#pragma once
// The engine's editor: its page over an empty world with a camera, in a window of its own
#include <memory>

namespace Korvanesh {

class Engine;
class StandardWorld;
class Window;

//! Shows the editor page in a window over a standard world of its own, looked at by a camera
//! from (0, 0, 5). The engine owns its editors and its windows; an editor only borrows its
//! window. Main thread only.
class Editor {
public:
    //! Puts the editor on the window
    Editor(Window* window, Engine* engine);
    //! Closes the editor's window and destroys its world, when it is still on a window
    ~Editor();

    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    //! Moves the editor to the window (closing the one it was on): makes its world there, loads
    //! the editor page into the window's GUI and, when both worked, gives the world its camera.
    //! A world or page that cannot be made is logged as an error.
    void SetupForWindow(Window* window);

    //! Has the engine close the editor's window and destroy its world; a window the engine
    //! cannot close is logged as a warning and the world is destroyed anyway
    void CloseEditor();

    //! Its window was closed and is going: the editor destroys its world and is on no window,
    //! without closing the window again
    void ReportWindowClosed();

    //! Raises the editor's window; nothing when it is on none
    void BringToFront();

    //! The window the editor is on, null once it is closed
    Window* GetShownOnWindow() const { return ShownOnWindow; }

private:
    Window* ShownOnWindow = nullptr;
    std::shared_ptr<StandardWorld> World;
    Engine* OwningEngine;
};

} // namespace Korvanesh
