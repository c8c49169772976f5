/*
 * Keeps a layer's widget list in step with what each widget was told: the list holds its reference
 * before the added callback runs and until the removed callback has returned.
 */
#include "GUI/WidgetLayer.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"

#include <algorithm>

namespace Korvanesh::GUI {

WidgetLayer::WidgetLayer(GuiManager* owner, Window* window, int renderorder)
    : Layer(owner, window, renderorder) {}

WidgetLayer::~WidgetLayer() {
    // A widget may keep a bare pointer to its layer, so it must be told before the layer is gone.
    RemoveAllWidgets();
}

void WidgetLayer::AddWidget(const boost::intrusive_ptr<Widget>& widget) {
    if (!widget)
        throw InvalidArgument("WidgetLayer: AddWidget: the widget is null");

    if (std::find(Widgets.begin(), Widgets.end(), widget) != Widgets.end()) {
        Logger::Log().Error("WidgetLayer: AddWidget: trying to add the same widget again");
        return;
    }

    Widgets.push_back(widget);
    widget->OnAddedToContainer(this);
}

void WidgetLayer::RemoveWidget(Widget* widget) {
    for (auto iter = Widgets.rbegin(); iter != Widgets.rend(); ++iter) {
        if (iter->get() != widget)
            continue;

        // The callback must not change this layer's list, as iter is used again after it.
        widget->OnRemovedFromContainer(this);
        // A reverse iterator's base is the element after it, hence the step by one.
        Widgets.erase(std::next(iter).base());
        return;
    }

    Logger::Log().Error("WidgetLayer: RemoveWidget: this container has no specified widget");
}

void WidgetLayer::RemoveAllWidgets() {
    while (!Widgets.empty())
        RemoveWidget(Widgets.back().get());
}

void WidgetLayer::_DoReleaseResources() {
    RemoveAllWidgets();
}

} // namespace Korvanesh::GUI
