#pragma once
// One window of the engine: an SDL window with the renderer's window on top and the input
// routing of its events
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Cursor;
struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace bs {
class RenderWindow;
}

namespace Korvanesh {

class AppDef;
class GameWorld;
class Graphics;
class InputController;

namespace GUI {
class GuiManager;
}

//! An image for a window icon or a cursor: rows top to bottom, four bytes per pixel in the order
//! red, green, blue, alpha. The hot spot is the pixel a cursor points with.
struct WindowIcon {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
    int HotSpotX = 0;
    int HotSpotY = 0;
};

//! An SDL window with its render window, its GUI, its input controller and a camera of its own
//! that keeps its picture defined.
//!
//! Every input event is first offered to the GUI layer that takes its kind
//! (GUI::GuiManager::GetTargetLayerForInput). A key press that the layer consumed reaches the
//! input controller as blocked input, any other press through OnInputGet, and releases always
//! through OnInputGet; scrolling that no layer takes goes to the controller. Text, mouse
//! movement and buttons go to the GUI only.
//!
//! Main thread only; the open window count and the window numbers are process-wide and atomic.
class Window {
public:
    //! Builds the window from the definition's window details and registers it with the
    //! renderer. A window that SDL cannot create ends the program.
    //! \exception Exception "Failed to create bsf window" when the renderer gives no window
    Window(Graphics* graphics, AppDef* configuration);
    ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    //! The windows fully created and not yet destroyed
    static int GetGlobalWindowCount();

    //! 1 for the first window of the process, counting up
    int GetWindowNumber() const { return WindowNumber; }
    int GetID() const { return ID; }
    //! SDL's id of the window, 0xFFFFFFFF when there is none
    uint32_t GetSDLID() const;
    SDL_Window* GetSDLWindow() const { return SDLWindow; }
    //! The X11 window (or Wayland surface) of the window; 0 with a warning when the video driver
    //! has none, as the dummy driver does
    uint64_t GetNativeHandle() const;
    const std::shared_ptr<bs::RenderWindow>& GetBSFWindow() const { return BSFWindow; }
    InputController* GetInputController() { return Controller.get(); }
    GUI::GuiManager* GetGui() { return Gui.get(); }
    bool IsWindowFocused() const { return Focused; }

    void GetSize(int& width, int& height) const;
    void GetPosition(int& x, int& y) const;
    float GetAspectRatio() const;

    //! The mouse relative to the client area, clamped to it; outputs untouched without an SDL
    //! window
    void GetRelativeMouse(int& x, int& y) const;
    void GetUnclampedRelativeMouse(int& x, int& y) const;
    //! The clamped position divided by the size; 0.5 and 0.5 when the width or height is 0
    void GetNormalizedRelativeMouse(float& x, float& y) const;
    bool IsMouseOutsideWindowClientArea() const;

    //! Clamps x to 0..width and y to 0..height
    static void ClampToClientArea(int& x, int& y, int width, int height);
    //! True when x or y is negative, x is greater than width or y greater than height
    static bool IsOutsideClientArea(int x, int y, int width, int height);

    bool GetVsync() const { return false; }

    void BringToFront();
    void SetMouseToCenter();
    //! Asks for the cursor hidden; it still shows while the mouse is outside or the window is
    //! not focused
    void SetHideCursor(bool toset);
    //! Captures the mouse in relative mode, or releases it
    //! \returns false when another window holds the capture
    bool SetMouseCapture(bool state);
    //! Makes the image the window's cursor; on failure the error is logged and the old cursor
    //! stays
    void SetWinCursor(const WindowIcon* cursor);
    //! Replaces the input controller; the old one is dropped
    void SetCustomInputController(std::shared_ptr<InputController> controller);

    //! Shows the world in this window, or the window's own camera for an empty pointer. The
    //! world shown before is unlinked first; linking the world already shown does nothing.
    void LinkObjects(std::shared_ptr<GameWorld> world);
    //! LinkObjects with an empty pointer
    void UnlinkAll();
    const std::shared_ptr<GameWorld>& GetLinkedWorld() const { return LinkedWorld; }

    //! The GUI's tick
    void Tick(int mspassed);
    //! Draws the window's part of a frame: the linked world's frame at the tick and the
    //! milliseconds into it, then the GUI's
    //! \returns true: the window wants the frame drawn
    bool Render(int mspassed, int tick, int timeintick);
    void OnResize(int width, int height);
    void OnFocusChange(bool focused);
    //! Writes the window's last finished picture to a new PNG file named by the prefix followed
    //! by the local time ("2026-12-15_09-30-00_123.png"), making its folder; logs where it went,
    //! or an error line when there is no picture or the file cannot be written. The file is
    //! written whole or not at all, and whatever stands at its name (a link to a file of the
    //! user's among it) stays as it is.
    void SaveScreenShot(const std::string& filename);
    //! SaveScreenShot for a picture taken at the time
    void SaveScreenShotAt(const std::string& filename, std::chrono::system_clock::time_point when);
    //! The file that SaveScreenShotAt writes
    static std::string ScreenShotPath(const std::string& filename,
                                      std::chrono::system_clock::time_point when);

    // Input; the engine's message pump hands every event of the window to one of these, then
    // calls InputEnd once the queue is empty
    void InjectKeyDown(const SDL_Event& event);
    void InjectKeyUp(const SDL_Event& event);
    //! A text event that holds one code point; it goes to the GUI only
    void InjectCodePoint(const SDL_Event& event);
    void InjectMouseMove(const SDL_Event& event);
    void InjectMouseWheel(const SDL_Event& event);
    void InjectMouseButtonDown(const SDL_Event& event);
    void InjectMouseButtonUp(const SDL_Event& event);
    //! Ends the input pass; the first pass in which the mouse is inside also sends its position
    void InputEnd();

protected:
    //! Starts an input pass and rebuilds the key modifiers
    void _StartGatherInput();

private:
    struct FallbackCamera;

    void _EnsurePassStarted();
    //! Offers a key or text event to the GUI layer that takes keys
    //! \returns true when the layer consumed it
    bool _OfferKeyToGui(const SDL_Event& event, bool down, bool textinput);
    void _OfferButtonToGui(const SDL_Event& event, bool down);
    void _UpdateCursorState();

    SDL_Window* SDLWindow = nullptr;
    std::shared_ptr<bs::RenderWindow> BSFWindow;
    //! KEY_MODIFIER bits: shift 1, alt 2, ctrl 4, meta 8, caps lock 16
    int32_t SpecialKeyModifiers = 0;
    //! The same keys in the browser's event flags: caps lock 1, shift 2, ctrl 4, alt 8
    int32_t GuiKeyModifiers = 0;
    bool InputGatherStarted = false;
    bool FirstInputSent = false;
    bool Focused = true;
    bool ApplicationWantCursorState = false;
    bool ForceMouseVisible = false;
    bool CursorHidden = false;
    SDL_Cursor* CurrentCursor = nullptr;
    SDL_Surface* CurrentCursorImage = nullptr;
    std::shared_ptr<InputController> Controller;
    std::unique_ptr<GUI::GuiManager> Gui;
    //! The engine's renderer, handed to linked worlds
    Graphics* Renderer;
    int ID;
    int WindowNumber = 0;
    std::shared_ptr<GameWorld> LinkedWorld;
    bool MouseCaptured = false;
    std::unique_ptr<FallbackCamera> Camera;
};

} // namespace Korvanesh
