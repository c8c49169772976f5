/*
 * Gives a window layer its defaults: the constructor demands an owner and a window, a focus change
 * reaches the hook only when the state differs, and the input handlers ignore events until a
 * subclass overrides them.
 */
#include "GUI/GuiLayer.h"

#include "Common/Define.h"
#include "Handlers/IDFactory.h"

namespace Korvanesh::GUI {

Layer::Layer(GuiManager* owner, Window* window, int renderorder)
    : ID(IDFactory::GetID()), OwningWindow(window), Owner(owner), RenderOrder(renderorder) {
    KORVANESH_ASSERT(owner, "Layer has no owner");
    KORVANESH_ASSERT(window, "Layer has no window");
}

void Layer::NotifyFocusUpdate(bool focused) {
    if (Focused == focused)
        return;

    // Stored before the hook runs, because overrides read IsFocused().
    Focused = focused;
    _OnFocusChanged();
}

bool Layer::OnReceiveKeyInput(const SDL_Event&, bool, bool, int, int, int, int) {
    return false;
}

void Layer::OnMouseMove(const SDL_Event&, bool) {}

void Layer::OnMouseWheel(const SDL_Event&) {}

void Layer::OnMouseButton(const SDL_Event&, bool) {}

} // namespace Korvanesh::GUI
