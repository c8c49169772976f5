#pragma once
// The base of a window's GUI layers
#include "Common/ReferenceCounted.h"

#include <atomic>
#include <cstdint>

union SDL_Event;

namespace Korvanesh {

class Window;

namespace GUI {

class GuiManager;

//! When a layer takes window input (GuiManager::GetTargetLayerForInput applies it)
enum INPUT_MODE : int32_t {
    //! Every input event
    INPUT_MODE_ALL_INPUT = 0,
    //! Pointer events; keys only while the page reports a focused input element, and scrolling
    //! only while it reports a scrollable element under the cursor
    INPUT_MODE_PAGE_REQUESTED = 1,
    //! No input
    INPUT_MODE_NO_INPUT = 2
};

//! One layer of a window's GUI: a browser page or a layer of native widgets. Its texture is
//! reported to the owning manager under its render order, which decides what draws on top.
//!
//! Layers are used on the main thread. Only the input mode and the two page flags are atomic:
//! the window reads them while routing input, and page messages and the game write them.
class Layer : public ReferenceCounted {
public:
    //! Takes a new id. A null owner or window ends the process.
    Layer(GuiManager* owner, Window* window, int renderorder);

    //! Tells the layer whether its window has focus; only a change reaches _OnFocusChanged
    void NotifyFocusUpdate(bool focused);
    void NotifyWindowResized() { _OnWindowResized(); }
    //! One game tick of the layer's window
    void Tick(int mspassed) { _OnTick(mspassed); }
    //! Frees what the layer shows and holds, before its manager drops it
    void ReleaseResources() { _DoReleaseResources(); }

    //! Takes effect for the next input event
    void SetInputMode(INPUT_MODE mode) { InputMode = mode; }
    virtual INPUT_MODE GetInputMode() const { return InputMode; }

    //! The page reported that an input element has focus
    bool HasPageInputFocus() const { return PageInputFocused; }
    //! The page reported that the element under the cursor can scroll
    bool IsPageElementScrollable() const { return PageElementScrollable; }

    //! A key press or release, or text input (textinput)
    //! \param specialmodifiers KEY_MODIFIER bits
    //! \param browsermodifiers the same keys in the browser's event flags
    //! \returns true when the layer consumed the key
    virtual bool OnReceiveKeyInput(const SDL_Event& event, bool down, bool textinput, int mousex,
                                   int mousey, int specialmodifiers, int browsermodifiers);
    virtual void OnMouseMove(const SDL_Event& event, bool outsidewindow);
    virtual void OnMouseWheel(const SDL_Event& event);
    virtual void OnMouseButton(const SDL_Event& event, bool down);

    int GetID() const { return ID; }
    int GetRenderOrder() const { return RenderOrder; }
    GuiManager* GetGuiManager() const { return Owner; }
    Window* GetWindow() const { return OwningWindow; }
    bool IsFocused() const { return Focused; }

protected:
    virtual void _DoReleaseResources() {}
    virtual void _OnWindowResized() {}
    //! The work that the layer spreads over ticks
    virtual void _OnTick(int) {}
    //! The focus state changed to IsFocused()
    virtual void _OnFocusChanged() {}

    const int ID;
    Window* const OwningWindow;
    GuiManager* const Owner;
    bool Focused = false;
    std::atomic<INPUT_MODE> InputMode{INPUT_MODE_ALL_INPUT};
    //! Written by the page's messages
    std::atomic<bool> PageInputFocused{false};
    std::atomic<bool> PageElementScrollable{false};
    const int RenderOrder;
};

} // namespace GUI
} // namespace Korvanesh
