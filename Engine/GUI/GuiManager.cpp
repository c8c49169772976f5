/*
 * Runs the layers of one window: it creates them for pages and cutscenes, passes ticks, resizes
 * and focus on to them, picks the one that takes an input event, and gives their textures to the
 * renderer. Init must come first, since loading a page uses the window and overlays are shown only
 * once window and renderer are known. A layer reports its texture through NotifyAboutLayer, and
 * each report sends the whole ordered set again. A cutscene is a widget layer whose end callback
 * removes it, while Release clears that callback first so that nobody is called back.
 */
#include "GUI/GuiManager.h"

#include "Common/DataStoring/NamedVars.h"
#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/MainLoop.h"
#include "Common/OutsideText.h"
#include "Common/Services.h"
#include "Common/StringOperations.h"
#include "GUI/GuiView.h"
#include "GUI/LocalFilePath.h"
#include "GUI/PageLog.h"
#include "GUI/VideoPlayer.h"
#include "GUI/VideoPlayerWidget.h"
#include "GUI/WidgetLayer.h"
#include "Handlers/IDFactory.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"

#include "bsf/Texture.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Korvanesh::GUI {
namespace {

//! True when the file's status can be read and says it exists; never throws
bool FileExists(const std::string& file) {
    std::error_code error;
    return std::filesystem::exists(file, error) && !error;
}

//! True when the text starts at index 0 or 1
bool StartsNearFront(const std::string& text, const std::string& start) {
    const size_t position = text.find(start);
    return position == 0 || position == 1;
}

} // namespace

GuiManager::GuiManager()
    : ID(IDFactory::GetID()), CutsceneLog(new RateLimitedReporter(MakePageLog(
                                  "GuiManager " + std::to_string(ID) + ": cutscenes"))) {}

GuiManager::~GuiManager() {
    // After a Release both are empty, so the layers are not released a second time.
    if (!Layers.empty() || CurrentCutscene)
        Release();
}

bool GuiManager::Init(Graphics* graphics, Window* window) {
    Renderer = graphics;
    OwningWindow = window;
    return true;
}

void GuiManager::Release() {
    // The cutscene's end callback holds the cutscene; the page that waits for it goes too
    if (CurrentCutscene) {
        // Cleared before the widget is let go, so that neither its end nor the release of its
        // layer below can run onended.
        CurrentCutscene->SetEndCallback(nullptr);
        CurrentCutscene.reset();
    }

    for (const auto& layer : Layers)
        layer->ReleaseResources();
    Layers.clear();

    // Only after the layers: a View being released reports an empty handle, which would put an
    // entry back into the map. The update that follows then hands over an empty set.
    LayerTextures.clear();
    _UpdateShownOverlays();

    Logger::Log().Info("GuiManager: Gui successfully closed on window");
}

void GuiManager::GuiTick(int mspassed) {
    // A copy, so that a layer's tick cannot move the walk
    const auto layers = Layers;
    for (const auto& layer : layers)
        layer->Tick(mspassed);

    // Without a window the flag stays set, so the request waits for a tick that has one.
    if (!MouseStateChanged || !OwningWindow)
        return;

    MouseStateChanged = false;
    OwningWindow->SetMouseCapture(false);
    Logger::Log().Write("TODO: this needs some property when a custom cursor is used");
    OwningWindow->SetHideCursor(false);
}

void GuiManager::SetDisableMouseCapture(bool) {
    MouseStateChanged = true;
}

void GuiManager::OnResize() {
    // A copy, so that a layer's hook cannot move the walk
    const auto layers = Layers;
    for (const auto& layer : layers)
        layer->NotifyWindowResized();
}

void GuiManager::OnFocusChanged(bool focused) {
    const auto layers = Layers;
    for (const auto& layer : layers)
        layer->NotifyFocusUpdate(focused);
}

Layer* GuiManager::GetTargetLayerForInput(INPUT_EVENT_TYPE type, int, int) {
    Layer* chosen = nullptr;
    bool chosenTakesAll = false;

    // With a page-requested layer A and then B and C that take all input, a pointer event first
    // chooses A, then B replaces it because chosenTakesAll is still false, and C changes nothing.
    // The walk therefore cannot stop at the first match.
    for (const auto& layer : Layers) {
        switch (layer->GetInputMode()) {
        case INPUT_MODE_NO_INPUT:
            break;
        case INPUT_MODE_ALL_INPUT:
            // The oldest layer that takes everything wins over every other
            if (!chosenTakesAll) {
                chosen = layer.get();
                chosenTakesAll = true;
            }
            break;
        case INPUT_MODE_PAGE_REQUESTED:
            if (chosen)
                break;
            if (type == INPUT_EVENT_TYPE_POINTER ||
                (type == INPUT_EVENT_TYPE_KEYBOARD && layer->HasPageInputFocus()) ||
                (type == INPUT_EVENT_TYPE_SCROLL && layer->IsPageElementScrollable())) {
                chosen = layer.get();
            }
            break;
        default:
            if (!chosen)
                AssertionFailed("Some input mode is not handled", __FILE__, __LINE__);
            break;
        }
    }

    return chosen;
}

// The View takes its render order before the file is checked, so a failed load leaves a gap in the
// numbers. Only their order counts, not that they follow each other.
bool GuiManager::LoadGUIFile(const std::string& file, bool) {
    const boost::intrusive_ptr<View> view(
        new View(this, OwningWindow, NextRenderOrder++, VIEW_SECURITYLEVEL_FULL), false);

    std::string url;
    if (StartsNearFront(file, "http") || StartsNearFront(file, "file://")) {
        url = file;
    } else {
        if (!FileExists(file)) {
            Logger::Log().Error("GuiManager: LoadGUIFile: failed to get canonical path (is the "
                                "file missing?) for file: " +
                                file);
            view->ReleaseResources();
            return false;
        }
        url = StringOperations::CombineURL("http://" + std::string(LOCAL_HOST_NAME) + "/", file);
    }

    Logger::Log().Info("GuiManager: loading GUI: " + url);

    if (!view->Init(url, NamedVars())) {
        view->ReleaseResources();
        Logger::Log().Error("GuiManager: LoadGUIFile: failed to initialize view for file: " + file);
        return false;
    }

    // Appended only once Init has succeeded, so the failure paths above have no layer to take out
    // again. The focus is passed on at once, as OnFocusChanged reaches only layers already in the
    // list.
    _AppendLayer(view);
    view->NotifyFocusUpdate(OwningWindow->IsWindowFocused());
    return true;
}

Layer* GuiManager::GetLayerByIndex(size_t index) const {
    return index < Layers.size() ? Layers[index].get() : nullptr;
}

void GuiManager::NotifyAboutLayer(int renderorder, const bs::HTexture& texture) {
    LayerTextures[renderorder] = texture;
    _UpdateShownOverlays();
}

void GuiManager::PlayCutscene(const std::string& file, std::function<void()> onended,
                              std::function<void(const std::string&)> onerror) {
    // A refused request leaves the running cutscene and its callbacks as they are.
    if (CurrentCutscene) {
        CutsceneLog->Error(
            "GuiManager: PlayCutscene: can't play multiple cutscenes at the same time");
        onerror("can't play multiple cutscenes at the same time");
        return;
    }

    if (!FileExists(file)) {
        onerror("file doesn't exist");
        return;
    }

    MainLoop* engine = Services::Get<MainLoop>();
    KORVANESH_ASSERT(engine, "GuiManager: PlayCutscene: cutscenes need the engine");

    std::unique_ptr<BaseVideoPlayer> player = _MakeVideoPlayer();
    if (!player) {
        CutsceneLog->Error("GuiManager: PlayCutscene: there is no video player for: " +
                           OutsideTextForLog(file));
        onerror("video playback failed");
        return;
    }
    player->SetLog(CutsceneLog);

    const boost::intrusive_ptr<WidgetLayer> layer(
        new WidgetLayer(this, OwningWindow, NextRenderOrder++), false);
    const boost::intrusive_ptr<VideoPlayerWidget> widget =
        VideoPlayerWidget::Create(std::move(player));
    layer->AddWidget(widget);

    // Runs on the main thread, inside CancelCutscene or the frame-begin event's dispatch, so
    // it registers no events itself
    widget->SetEndCallback([this, engine, layer, onended, widget] {
        // Emptied before onended runs, so that onended may start the next cutscene. The widget
        // lives on through this callback's own capture. The plain manager pointer holds because
        // Release clears the callback before the manager goes.
        CurrentCutscene.reset();

        const auto found = std::find(Layers.begin(), Layers.end(), layer);
        if (found != Layers.end()) {
            layer->ReleaseResources();
            Layers.erase(found);
        }

        // This callback holds the widget, which holds this callback: the cycle is cut once
        // the callback has returned. Queued first, so that it is cut even when onended throws.
        engine->Invoke([widget] { widget->SetEndCallback(nullptr); });

        onended();
    });

    // The layer joins the list only when playback has started. On failure the end callback must be
    // cleared here, since widget and callback hold each other and would never be freed.
    if (!widget->Play(file)) {
        layer->ReleaseResources();
        widget->SetEndCallback(nullptr);
        CutsceneLog->Error("GuiManager: PlayCutscene: video playback failed for: " +
                           OutsideTextForLog(file));
        onerror("video playback failed");
        return;
    }

    _AppendLayer(layer);
    CurrentCutscene = widget;
}

void GuiManager::CancelCutscene() {
    if (!CurrentCutscene)
        return;

    // Ending the cutscene empties the holder
    const boost::intrusive_ptr<VideoPlayerWidget> cutscene = CurrentCutscene;
    // Stop runs the end callback, which resets CurrentCutscene; the local pointer keeps the widget
    // alive until Stop has returned.
    cutscene->Stop();
}

std::unique_ptr<BaseVideoPlayer> GuiManager::_MakeVideoPlayer() {
    return std::make_unique<VideoPlayer>();
}

void GuiManager::_AppendLayer(boost::intrusive_ptr<Layer> layer) {
    Layers.push_back(std::move(layer));
}

void GuiManager::_UpdateShownOverlays() {
    if (!Renderer || !OwningWindow)
        return;

    std::vector<std::shared_ptr<bs::Texture>> shown;
    // The map walks its keys in ascending order, which gives the drawing order. With orders 0, 1
    // and 2 where 1 has an empty handle, the renderer gets the textures of 0 and 2.
    for (const auto& entry : LayerTextures) {
        const bs::HTexture& texture = entry.second;
        // A handle with an empty id counts as empty
        if (texture && texture.isLoaded())
            shown.push_back(texture.getInternalPtr());
    }
    Renderer->UpdateShownOverlays(*OwningWindow, shown);
}

} // namespace Korvanesh::GUI
