/*
 * Keeps an SDL window and the renderer's window on it together, and connects GUI, world, cursor
 * and input to the pair. The constructor builds the parts in a fixed order, and the destructor
 * removes the camera and GUI before the windows they use. Input enters through the Inject methods:
 * the first call of a pass samples the key modifiers, each call asks the GUI for a target layer,
 * and InputEnd closes the pass. Cursor visibility combines the application's wish with focus and
 * mouse position, worked out again on mouse movement and focus changes. A fallback camera draws
 * while no world is linked.
 */
#include "Rendering/Window.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/AppDefine.h"
#include "Entities/GameWorld.h"
#include "GUI/GuiLayer.h"
#include "GUI/GuiManager.h"
#include "Handlers/IDFactory.h"
#include "Input/InputController.h"
#include "Input/Key.h"
#include "Rendering/Graphics.h"

#include "bsf/Importer.h"
#include "bsf/RenderTarget.h"
#include "bsf/Scene.h"
#include "bsf/Texture.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace Korvanesh {
namespace {

// Raised only after the GUI and the render window exist, so a constructor that throws at either
// step leaves the count as it was. The destructor lowers it.
std::atomic<int> OpenWindowCount{0};
// Never lowered, so the number of a closed window is not given out again.
std::atomic<int> WindowNumberCounter{0};
//! The window that holds the mouse capture
std::atomic<Window*> MouseCaptureHolder{nullptr};

// The browser's event flags of the modifier keys
constexpr int32_t GUI_MODIFIER_CAPSLOCK = 1;
constexpr int32_t GUI_MODIFIER_SHIFT = 2;
constexpr int32_t GUI_MODIFIER_CTRL = 4;
constexpr int32_t GUI_MODIFIER_ALT = 8;

// Turns the configured word into SDL flags. An unknown word is logged and treated like "no", so a
// mistyped setting still opens an ordinary resizable window.
Uint32 WindowFlags(const std::string& fullscreen) {
    if (fullscreen == "no" || fullscreen == "0")
        return SDL_WINDOW_RESIZABLE;
    if (fullscreen == "fullscreendesktop")
        return SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
    if (fullscreen == "fullscreenvideomode")
        return SDL_WINDOW_FULLSCREEN | SDL_WINDOW_RESIZABLE;

    Logger::Log().Error("Window: invalid fullscreen value: " + fullscreen);
    return SDL_WINDOW_RESIZABLE;
}

//! An SDL surface holding a copy of the image, null (with SDL's error set) when SDL cannot make
//! one
SDL_Surface* CreateSurface(const WindowIcon& image) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, image.Width, image.Height, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface)
        return nullptr;

    // ABGR8888 is packed with red in the lowest byte: the bytes red, green, blue, alpha
    const size_t rowBytes = static_cast<size_t>(image.Width) * 4;
    // Copied row by row because SDL may pad the rows of a surface, so pitch can be larger than
    // rowBytes. For a width of 3, row 2 starts at byte 24 of Pixels but at 2 * pitch in the
    // surface.
    for (int row = 0; row < image.Height; ++row) {
        std::memcpy(static_cast<uint8_t*>(surface->pixels) +
                        static_cast<size_t>(row) * surface->pitch,
                    image.Pixels.data() + row * rowBytes, rowBytes);
    }
    return surface;
}

// Has to hold before CreateSurface is called, which copies without checking the size. A 16 by 16
// image needs exactly 1024 bytes. The cast makes the product a size_t, so large sides do not
// overflow an int.
bool IsWellFormed(const WindowIcon& image) {
    return image.Width > 0 && image.Height > 0 &&
           image.Pixels.size() == static_cast<size_t>(image.Width) * image.Height * 4;
}

} // namespace

//! The camera that keeps the window's picture defined while no world draws into it
struct Window::FallbackCamera {
    bs::HSceneObject Object;
    bs::HCamera Camera;
};

Window::Window(Graphics* graphics, AppDef* configuration) : Renderer(graphics) {
    IDFactory* ids = IDFactory::Get();
    // Checked before anything is created, so this throw leaves nothing to clean up.
    if (!graphics || !configuration || !ids)
        throw InvalidArgument("Window: needs the renderer, a definition and the id factory");
    ID = ids->ProduceID();

    const WindowDataDetails& details = configuration->GetWindowDetails();
    const Uint32 flags = WindowFlags(details.FullScreen) | graphics->GetWindowFlags();

    SDLWindow = SDL_CreateWindow(details.Title.c_str(),
                                 SDL_WINDOWPOS_UNDEFINED_DISPLAY(details.DisplayNumber),
                                 SDL_WINDOWPOS_UNDEFINED_DISPLAY(details.DisplayNumber),
                                 details.Width, details.Height, flags);
    if (!SDLWindow) {
        AssertionFailed(std::string("SDL Window creation failed, error: ") + SDL_GetError(),
                        __FILE__, __LINE__);
    }

    SDL_SysWMinfo info;
    // SDL reads the version in the struct to decide whether it can fill it in, so it has to be set
    // before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(SDLWindow, &info))
        Logger::Log().Warning("Window: created sdl window failed to retrieve info");

    // Made before anything that the destructor would have to undo
    Gui = std::make_unique<GUI::GuiManager>();
    // The GUI receives a window that is only half built: SDLWindow is set, but BSFWindow and
    // Controller are still empty.
    if (!Gui->Init(graphics, this)) {
        Logger::Log().Error("Window: Gui init failed");
        // A constructor that throws does not get its destructor run, so the raw SDL window has to
        // be destroyed by hand here and in the next failure branch.
        SDL_DestroyWindow(SDLWindow);
        throw NULLPtr("invalid GUI manager");
    }

    BSFWindow = graphics->RegisterCreatedWindow(*this);
    if (!BSFWindow) {
        SDL_DestroyWindow(SDLWindow);
        throw Exception("Failed to create bsf window");
    }

    ++OpenWindowCount;
    WindowNumber = ++WindowNumberCounter;

    // The icon is optional, and a malformed or unusable one costs only a warning. SDL keeps its
    // own copy of the picture, so the surface can be freed right after the call.
    if (details.Icon) {
        SDL_Surface* icon = IsWellFormed(*details.Icon) ? CreateSurface(*details.Icon) : nullptr;
        if (icon) {
            SDL_SetWindowIcon(SDLWindow, icon);
            SDL_FreeSurface(icon);
        } else {
            Logger::Log().Warning("Window: failed to set the window icon");
        }
    }

    // A window counts as focused from the start, so a first report of gained focus returns early
    // in OnFocusChange, while a loss is passed on.
    Focused = true;

    // The camera clears to opaque black and targets the render window until LinkObjects hands the
    // picture to a world.
    Camera = std::make_unique<FallbackCamera>();
    Camera->Object = bs::SceneObject::create("window no world camera");
    Camera->Camera = Camera->Object->addComponent<bs::CCamera>();
    Camera->Camera->getViewport()->setClearColorValue(bs::Color(0, 0, 0, 1));
    Camera->Object->setPosition(bs::Vector3(40, 30, 230));
    Camera->Object->lookAt(bs::Vector3(0, 0, 0), bs::Vector3::UNIT_Y);
    Camera->Camera->getViewport()->setTarget(BSFWindow);

    Controller = std::make_shared<InputController>();

    // SDL sends text events only while text input is on, and InjectCodePoint depends on them.
    SDL_StartTextInput();
    SetHideCursor(false);
}

// The order matters. The camera goes first because its viewport may still target the render
// window, the GUI is released while both windows exist, and the SDL window outlives the render
// window that was built on it.
Window::~Window() {
    // The scene object may already have been destroyed elsewhere, so the handle is tested before
    // it is used.
    if (Camera && !Camera->Object.isDestroyed())
        Camera->Object->destroy();
    Camera.reset();

    Gui->Release();
    Gui.reset();

    if (SDL_GetWindowFlags(SDLWindow) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) {
        Logger::Log().Info("Window: unfullscreened before quit");
        SDL_SetWindowFullscreen(SDLWindow, 0);
    }

    Logger::Log().Info("Window: closing window(" + std::to_string(WindowNumber) + ")");

    Controller.reset();

    // A capture held by a window that is gone could never be released
    if (MouseCaptured)
        SetMouseCapture(false);

    // The value after the decrement is kept, so the test below uses this window's own result even
    // if the counter changes in between.
    const int remaining = --OpenWindowCount;

    BSFWindow->destroy();
    BSFWindow.reset();

    if (remaining == 0)
        Logger::Log().Info("Window: all windows have been closed, should quit soon");

    SDL_DestroyWindow(SDLWindow);
    SDLWindow = nullptr;

    if (CurrentCursorImage)
        SDL_FreeSurface(CurrentCursorImage);
    if (CurrentCursor)
        SDL_FreeCursor(CurrentCursor);

    // The engine unlinks every window before destroying it; the world is not told again
    LinkedWorld.reset();
}

int Window::GetGlobalWindowCount() {
    return OpenWindowCount;
}

uint32_t Window::GetSDLID() const {
    return SDLWindow ? SDL_GetWindowID(SDLWindow) : 0xFFFFFFFF;
}

// X11 gives a window number, while Wayland gives the address of the surface object, which means
// something only inside this process. The caller has to know which driver is in use to read the
// value.
uint64_t Window::GetNativeHandle() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDLWindow || !SDL_GetWindowWMInfo(SDLWindow, &info)) {
        Logger::Log().Warning("Window: GetNativeHandle: failed to retrieve wm info");
        return 0;
    }

    switch (info.subsystem) {
    case SDL_SYSWM_X11:
        return static_cast<uint64_t>(info.info.x11.window);
    case SDL_SYSWM_WAYLAND:
        return reinterpret_cast<uintptr_t>(info.info.wl.surface);
    default:
        Logger::Log().Warning("Window: GetNativeHandle: the video driver has no native window");
        return 0;
    }
}

void Window::GetSize(int& width, int& height) const {
    SDL_GetWindowSize(SDLWindow, &width, &height);
}

void Window::GetPosition(int& x, int& y) const {
    SDL_GetWindowPosition(SDLWindow, &x, &y);
}

// Both sides are cast before dividing: 1280 by 720 gives about 1.78, where a division of whole
// numbers would give 1.
float Window::GetAspectRatio() const {
    int width = 0;
    int height = 0;
    GetSize(width, height);
    return static_cast<float>(width) / static_cast<float>(height);
}

// Works from the desktop position of the mouse, so it still gives a result when the mouse has left
// the window. With the mouse at (150, 90) and the window at (200, 50) the result is (-50, 40).
void Window::GetUnclampedRelativeMouse(int& x, int& y) const {
    if (!SDLWindow)
        return;

    int globalX = 0;
    int globalY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);

    int windowX = 0;
    int windowY = 0;
    GetPosition(windowX, windowY);

    x = globalX - windowX;
    y = globalY - windowY;
}

void Window::GetRelativeMouse(int& x, int& y) const {
    if (!SDLWindow)
        return;

    GetUnclampedRelativeMouse(x, y);
    int width = 0;
    int height = 0;
    GetSize(width, height);
    ClampToClientArea(x, y, width, height);
}

// Results run from 0 to 1 with both ends reachable, since clamping lets the mouse sit at the full
// width: in a width of 800, 200 gives 0.25 and 800 gives 1. The test for an empty size comes first
// to keep the division valid.
void Window::GetNormalizedRelativeMouse(float& x, float& y) const {
    int width = 0;
    int height = 0;
    GetSize(width, height);
    if (width == 0 || height == 0) {
        x = 0.5f;
        y = 0.5f;
        return;
    }

    int mouseX = 0;
    int mouseY = 0;
    GetRelativeMouse(mouseX, mouseY);
    x = static_cast<float>(mouseX) / static_cast<float>(width);
    y = static_cast<float>(mouseY) / static_cast<float>(height);
}

bool Window::IsMouseOutsideWindowClientArea() const {
    int x = 0;
    int y = 0;
    GetUnclampedRelativeMouse(x, y);
    int width = 0;
    int height = 0;
    GetSize(width, height);
    return IsOutsideClientArea(x, y, width, height);
}

void Window::ClampToClientArea(int& x, int& y, int width, int height) {
    x = x > width ? width : (x < 0 ? 0 : x);
    y = y > height ? height : (y < 0 ? 0 : y);
}

// The far edges count as inside, just as in ClampToClientArea: in 800 by 600, (800, 600) is inside
// and (801, 0) is outside. A position clamped to a size that is not negative is therefore never
// outside it.
bool Window::IsOutsideClientArea(int x, int y, int width, int height) {
    return x < 0 || y < 0 || x > width || y > height;
}

void Window::BringToFront() {
    if (SDLWindow)
        SDL_RaiseWindow(SDLWindow);
}

void Window::SetMouseToCenter() {
    int width = 0;
    int height = 0;
    GetSize(width, height);
    SDL_WarpMouseInWindow(SDLWindow, width / 2, height / 2);
}

// The wish is stored apart from what is shown. CursorHidden holds the state last applied, so SDL
// is called and the log written only on a real change. If the wish is to hide and the mouse
// leaves, the cursor appears; when it returns, the stored wish hides it again.
void Window::SetHideCursor(bool toset) {
    ApplicationWantCursorState = toset;

    if (ApplicationWantCursorState && !ForceMouseVisible) {
        if (!CursorHidden) {
            CursorHidden = true;
            Logger::Log().Info("Hiding cursor");
            if (SDLWindow)
                SDL_ShowCursor(0);
        }
    } else if (CursorHidden) {
        CursorHidden = false;
        Logger::Log().Info("Showing cursor");
        if (SDLWindow)
            SDL_ShowCursor(1);
    }
}

// Relative mode belongs to the whole process, so one window at a time may own it. Asking for the
// state the window already has succeeds without touching SDL.
bool Window::SetMouseCapture(bool state) {
    if (state == MouseCaptured)
        return true;

    MouseCaptured = state;

    if (state) {
        Window* expected = nullptr;
        // The exchange succeeds only while nobody holds the capture. On failure MouseCaptured is
        // set back, otherwise the destructor would later release a capture that belongs to another
        // window.
        if (!MouseCaptureHolder.compare_exchange_strong(expected, this)) {
            MouseCaptured = false;
            return false;
        }
        SDL_SetRelativeMouseMode(SDL_TRUE);
    } else {
        // Relative mode ends before the holder is cleared. In the other order, a window that took
        // the capture in between would have its mode switched off.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        MouseCaptureHolder = nullptr;
    }
    return true;
}

// The new surface and cursor are both finished before the old ones are touched, so each early
// return leaves the current cursor in use. The window owns the pair and frees it on the next
// change or in the destructor.
void Window::SetWinCursor(const WindowIcon* cursor) {
    if (!cursor || !IsWellFormed(*cursor)) {
        Logger::Log().Error("Window: SetWinCursor: failed to get icon info from HCURSOR");
        return;
    }

    SDL_Surface* image = CreateSurface(*cursor);
    if (!image) {
        Logger::Log().Error("Window: SetWinCursor: failed to create SDL surface");
        return;
    }

    SDL_Cursor* created = SDL_CreateColorCursor(image, cursor->HotSpotX, cursor->HotSpotY);
    if (!created) {
        Logger::Log().Error("Window: SetWinCursor: failed to create sdl cursor");
        SDL_FreeSurface(image);
        return;
    }

    // The switch comes before the old cursor is freed, so SDL is not left to fall back to its
    // default cursor.
    SDL_SetCursor(created);

    if (CurrentCursor)
        SDL_FreeCursor(CurrentCursor);
    if (CurrentCursorImage)
        SDL_FreeSurface(CurrentCursorImage);
    CurrentCursor = created;
    CurrentCursorImage = image;
}

// The pointer must not be null, because the input methods use the controller without testing it.
void Window::SetCustomInputController(std::shared_ptr<InputController> controller) {
    Controller = std::move(controller);
}

// Swapping one world for another leaves the camera alone; it loses its target when the first world
// arrives and gets it back when the last one goes. The old world is told while LinkedWorld still
// holds it, so it is alive during the call.
void Window::LinkObjects(std::shared_ptr<GameWorld> world) {
    if (world == LinkedWorld)
        return;

    if (LinkedWorld) {
        LinkedWorld->OnUnLinkedFromWindow(this, Renderer);
    } else {
        Camera->Camera->getViewport()->setTarget(nullptr);
    }

    LinkedWorld = std::move(world);

    if (LinkedWorld) {
        LinkedWorld->OnLinkToWindow(this, Renderer);
    } else {
        Camera->Camera->getViewport()->setTarget(BSFWindow);
    }
}

void Window::UnlinkAll() {
    LinkObjects(nullptr);
}

void Window::Tick(int mspassed) {
    Gui->GuiTick(mspassed);
}

bool Window::Render(int mspassed, int tick, int timeintick) {
    if (LinkedWorld)
        LinkedWorld->Render(mspassed, tick, timeintick);
    Gui->Render();
    return true;
}

void Window::OnResize(int width, int height) {
    BSFWindow->resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    Gui->OnResize();
}

// Repeated reports of the same state are dropped. Focused has to change before the cursor update,
// which reads it: losing the focus makes a hidden cursor appear.
void Window::OnFocusChange(bool focused) {
    if (Focused == focused)
        return;

    Logger::Log().Info("Focus change in Window");
    Focused = focused;
    _UpdateCursorState();
    Gui->OnFocusChanged(focused);
}

void Window::SaveScreenShot(const std::string& filename) {
    SaveScreenShotAt(filename, std::chrono::system_clock::now());
}

std::string Window::ScreenShotPath(const std::string& filename,
                                   std::chrono::system_clock::time_point when) {
    // The time down to the millisecond keeps the names of shots apart and in order
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The remainder keeps the part below one second, which strftime cannot print: 1700000000123 ms
    // leaves 123, written as "_123". A remainder of 7 becomes "_007", so names still sort by time.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof(millis), "_%03d", static_cast<int>(milliseconds));
    // The prefix is joined without a separator: "shots/" puts the file into that folder, while
    // "shots/run" makes "run" the start of its name.
    return filename + stamp + millis + ".png";
}

void Window::SaveScreenShotAt(const std::string& filename,
                              std::chrono::system_clock::time_point when) {
    const std::string path = ScreenShotPath(filename, when);

    // Reading the pixels, making the folder and writing the file share one handler, so a standard
    // exception from any of them becomes a log line and does not reach the caller.
    try {
        const std::shared_ptr<bs::PixelData> pixels = Renderer->ReadWindowPixels(*BSFWindow);
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // A prefix without a folder has an empty parent path, and then there is nothing to create.
        if (!folder.empty())
            std::filesystem::create_directories(folder);
        bs::writePngFile(*pixels, path);
    } catch (const std::exception& error) {
        Logger::Log().Error("Window: SaveScreenShot: not saved: " + std::string(error.what()));
        return;
    }
    Logger::Log().Info("Window: SaveScreenShot: saved the window's picture to " + path);
}

// ------------------------------------ //
// Input

void Window::_StartGatherInput() {
    // Leaves the pass unstarted, so the next event tries again.
    if (!SDLWindow) {
        Logger::Log().Warning("Window: GatherInput: window is closed");
        return;
    }

    InputGatherStarted = true;
    Controller->StartInputGather();

    // Both masks are rebuilt from zero once per pass, so a key released since the last pass drops
    // out and later events of this pass share one state. The two number the keys differently: Ctrl
    // with Shift gives 4 + 1 = 5 in SpecialKeyModifiers and 4 + 2 = 6 in GuiKeyModifiers.
    SpecialKeyModifiers = 0;
    GuiKeyModifiers = 0;
    const SDL_Keymod state = SDL_GetModState();
    if (state & KMOD_CTRL) {
        SpecialKeyModifiers |= KEY_MODIFIER_CTRL;
        GuiKeyModifiers |= GUI_MODIFIER_CTRL;
    }
    if (state & KMOD_ALT) {
        SpecialKeyModifiers |= KEY_MODIFIER_ALT;
        GuiKeyModifiers |= GUI_MODIFIER_ALT;
    }
    if (state & KMOD_SHIFT) {
        SpecialKeyModifiers |= KEY_MODIFIER_SHIFT;
        GuiKeyModifiers |= GUI_MODIFIER_SHIFT;
    }
    if (state & KMOD_CAPS) {
        SpecialKeyModifiers |= KEY_MODIFIER_CAPSLOCK;
        GuiKeyModifiers |= GUI_MODIFIER_CAPSLOCK;
    }
    // The browser has no flag for the meta key
    if (state & KMOD_GUI)
        SpecialKeyModifiers |= KEY_MODIFIER_META;
}

// The first event of a pass starts it, whichever kind it is, and InputEnd makes the next event
// start another. Each Inject method calls this before it reads the modifiers or uses the
// controller.
void Window::_EnsurePassStarted() {
    if (!InputGatherStarted)
        _StartGatherInput();
}

bool Window::_OfferKeyToGui(const SDL_Event& event, bool down, bool textinput) {
    int x = 0;
    int y = 0;
    // Key events carry no position, so the current mouse position, clamped to the window, helps to
    // choose the layer.
    GetRelativeMouse(x, y);

    GUI::Layer* layer = Gui->GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_KEYBOARD, x, y);
    return layer && layer->OnReceiveKeyInput(event, down, textinput, x, y, SpecialKeyModifiers,
                                             GuiKeyModifiers);
}

void Window::InjectKeyDown(const SDL_Event& event) {
    _EnsurePassStarted();

    if (_OfferKeyToGui(event, true, false)) {
        Controller->OnBlockedInput(event.key.keysym.sym, SpecialKeyModifiers, true);
    } else {
        Controller->OnInputGet(event.key.keysym.sym, SpecialKeyModifiers, true);
    }
}

void Window::InjectKeyUp(const SDL_Event& event) {
    _EnsurePassStarted();
    _OfferKeyToGui(event, false, false);
    // Releases always reach the receivers, also for keys that the GUI took
    Controller->OnInputGet(event.key.keysym.sym, SpecialKeyModifiers, false);
}

void Window::InjectCodePoint(const SDL_Event& event) {
    // Text input is for the GUI only
    _EnsurePassStarted();
    _OfferKeyToGui(event, true, true);
}

void Window::InjectMouseMove(const SDL_Event& event) {
    _EnsurePassStarted();

    if (GUI::Layer* layer = Gui->GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_POINTER,
                                                        event.motion.x, event.motion.y)) {
        layer->OnMouseMove(event, IsMouseOutsideWindowClientArea());
    }
    // Runs whether or not a layer took the event, because movement is what reveals that the mouse
    // has left or entered the window.
    _UpdateCursorState();
}

void Window::InjectMouseWheel(const SDL_Event& event) {
    _EnsurePassStarted();

    int x = 0;
    int y = 0;
    GetRelativeMouse(x, y);
    if (GUI::Layer* layer = Gui->GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_SCROLL, x, y)) {
        layer->OnMouseWheel(event);
        return;
    }

    // The controller gets the horizontal amount with its sign reversed, and a flipped wheel
    // reverses both axes. An event of (1, 2) arrives as (-1, 2) normally and as (1, -2) when
    // flipped.
    if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        Controller->OnScroll(event.wheel.x, -event.wheel.y, SpecialKeyModifiers);
    } else {
        Controller->OnScroll(-event.wheel.x, event.wheel.y, SpecialKeyModifiers);
    }
}

void Window::InjectMouseButtonDown(const SDL_Event& event) {
    // Buttons are for the GUI only
    _EnsurePassStarted();
    _OfferButtonToGui(event, true);
}

void Window::InjectMouseButtonUp(const SDL_Event& event) {
    _EnsurePassStarted();
    _OfferButtonToGui(event, false);
}

void Window::_OfferButtonToGui(const SDL_Event& event, bool down) {
    if (GUI::Layer* layer = Gui->GetTargetLayerForInput(GUI::INPUT_EVENT_TYPE_POINTER,
                                                        event.button.x, event.button.y)) {
        layer->OnMouseButton(event, down);
    }
}

void Window::InputEnd() {
    // Tells the GUI where the mouse rests before it has moved at all. This happens once in the
    // window's life, and passes with the mouse outside leave it pending.
    if (!FirstInputSent && !IsMouseOutsideWindowClientArea()) {
        FirstInputSent = true;

        SDL_Event event{};
        event.motion.type = SDL_MOUSEMOTION;
        int x = 0;
        int y = 0;
        GetRelativeMouse(x, y);
        event.motion.x = x;
        event.motion.y = y;
        InjectMouseMove(event);
    }

    // Cleared last, because the movement sent above may itself have started a pass.
    InputGatherStarted = false;
}

void Window::_UpdateCursorState() {
    // ForceMouseVisible has to be current before SetHideCursor reads it. Passing the stored wish
    // back changes nothing about the wish and merely applies it to the new situation.
    ForceMouseVisible = IsMouseOutsideWindowClientArea() || !Focused;
    SetHideCursor(ApplicationWantCursorState);
}

} // namespace Korvanesh
