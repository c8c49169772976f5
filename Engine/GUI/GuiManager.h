#pragma once
// The GUI of one window: its layers, their overlays and the routing of its input
#include "Common/ErrorReporter.h"
#include "GUI/GuiLayer.h"

#include "bsf/Forward.h"
#include "bsf/Resource.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh {

class Graphics;
class Window;

namespace GUI {

class BaseVideoPlayer;
class VideoPlayerWidget;

//! The kind of window input being routed to the GUI
enum INPUT_EVENT_TYPE : int32_t {
    //! Key down, key up and text input
    INPUT_EVENT_TYPE_KEYBOARD = 0,
    //! The mouse wheel
    INPUT_EVENT_TYPE_SCROLL = 1,
    //! Mouse motion and mouse buttons
    INPUT_EVENT_TYPE_POINTER = 2
};

//! The GUI of one window. It keeps the window's layers in creation order, which is also their
//! render order, shows their textures over the window as overlays, chooses the layer that takes
//! each input event, loads pages and plays one cutscene at a time.
//!
//! Every layer the manager creates takes the next render order, which only ever rises. Layers
//! report their textures with NotifyAboutLayer; after each report the renderer gets the set
//! textures in ascending render order, so newer layers draw over older ones.
//!
//! Main thread only; the manager has no lock. Life cycle: constructed by its window, Init, then
//! ticks, input and layer reports while the window lives, Release, destroyed.
class GuiManager {
public:
    //! An empty manager with a new id
    GuiManager();
    //! Releases what Release was not called for
    virtual ~GuiManager();

    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    //! Remembers the window and the renderer that shows the overlays
    //! \returns true
    [[nodiscard]] bool Init(Graphics* graphics, Window* window);
    //! Stops a playing cutscene without calling back, releases every layer, oldest first, drops
    //! them and shows no overlay
    void Release();

    //! Ticks every layer. The first tick, and the first one after SetDisableMouseCapture, also
    //! releases the window's mouse capture and shows its cursor.
    void GuiTick(int mspassed);
    //! Makes the next GuiTick release the mouse capture and show the cursor
    void SetDisableMouseCapture(bool disable);
    //! Does nothing: layers reach the screen as overlays
    void Render() {}

    void OnResize();
    void OnFocusChanged(bool focused);

    //! The layer that takes an input event of the type, null when none does. Of the layers, in
    //! creation order and skipping those with INPUT_MODE_NO_INPUT: the oldest with
    //! INPUT_MODE_ALL_INPUT; else the first with INPUT_MODE_PAGE_REQUESTED that takes the type
    //! (pointer events always, keys while its page has an input element focused, scrolling
    //! while the element under the cursor can scroll). An unknown mode met before a layer is
    //! chosen ends the process. The mouse position is not used.
    Layer* GetTargetLayerForInput(INPUT_EVENT_TYPE type, int mousex, int mousey);

    //! Opens a page as a new layer on top of the others, in a View with every right
    //! (VIEW_SECURITYLEVEL_FULL, which only pages on the local page host get). A text that
    //! starts with "http" or "file://", also after one other character, is the page's URL as it
    //! stands: "xhttp://a" is loaded as the URL "xhttp://a". Any other text is a file relative
    //! to the working folder, which becomes a URL on the local page host. The page shows once
    //! its browser has been made and painted, in the browser's message-loop work.
    //! \returns false with an error line when the file is missing or the browser library does
    //! not take the View (it is not running)
    bool LoadGUIFile(const std::string& file, bool flag = false);

    //! The layer at the position, null past the last one
    Layer* GetLayerByIndex(size_t index) const;
    size_t GetLayerCount() const { return Layers.size(); }

    //! Records the texture that the layer with the render order shows (an empty handle: it
    //! shows nothing) and hands the shown textures to the renderer
    void NotifyAboutLayer(int renderorder, const bs::HTexture& texture);

    //! Plays the video file in a layer of its own over the others. onended is called when the
    //! video ends or is cancelled; onerror with the reason when it cannot play: "can't play
    //! multiple cutscenes at the same time", "file doesn't exist" or "video playback failed".
    //! Pages ask for cutscenes as often as they like: the lines of the cutscenes, the manager's
    //! and their players', pass a page log (GUI/PageLog.h) with the file names cut.
    //! Both must be set (an empty one throws std::bad_function_call when it is due, in the
    //! frame-begin event's dispatch for onended: a programming error). The engine must exist,
    //! as it clears the cutscene after its end.
    void PlayCutscene(const std::string& file, std::function<void()> onended,
                      std::function<void(const std::string&)> onerror);
    //! Stops the playing cutscene, which calls its onended; does nothing without one
    void CancelCutscene();

    int GetID() const { return ID; }
    Window* GetWindow() const { return OwningWindow; }

protected:
    //! The player of a cutscene: a VideoPlayer, timed by the steady clock
    virtual std::unique_ptr<BaseVideoPlayer> _MakeVideoPlayer();

    //! Puts the layer on top of the others
    void _AppendLayer(boost::intrusive_ptr<Layer> layer);

private:
    //! Hands the set textures, in ascending render order, to the renderer as the overlays of
    //! this manager's window; they replace only that window's overlays
    void _UpdateShownOverlays();

    bool MouseStateChanged = true;
    Window* OwningWindow = nullptr;
    //! Not owned
    Graphics* Renderer = nullptr;
    const int ID;
    //! Oldest first
    std::vector<boost::intrusive_ptr<Layer>> Layers;
    int NextRenderOrder = 0;
    boost::intrusive_ptr<VideoPlayerWidget> CurrentCutscene;
    //! Shared with the cutscenes' players, which may outlive the manager
    const std::shared_ptr<RateLimitedReporter> CutsceneLog;
    //! By render order; an empty handle stands for a layer that shows nothing
    std::map<int, bs::HTexture> LayerTextures;
};

} // namespace GUI
} // namespace Korvanesh
