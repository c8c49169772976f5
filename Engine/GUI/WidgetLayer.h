#pragma once
// A GUI layer made of native widgets
#include "GUI/GuiLayer.h"
#include "GUI/Widget.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace Korvanesh::GUI {

//! A layer that holds widgets in the order they were added, with a reference to each. Releasing
//! its resources, and destroying it, removes every widget, newest first. Main thread only.
class WidgetLayer : public Layer {
public:
    WidgetLayer(GuiManager* owner, Window* window, int renderorder);
    ~WidgetLayer() override;

    //! Appends the widget and tells it; a widget the layer holds already is logged and stays
    //! where it is
    //! \exception InvalidArgument for a null widget
    void AddWidget(const boost::intrusive_ptr<Widget>& widget);
    //! Tells the widget and removes its newest entry; a widget the layer does not hold is logged
    void RemoveWidget(Widget* widget);
    //! Removes the widgets one by one, newest first
    void RemoveAllWidgets();

    size_t GetWidgetCount() const { return Widgets.size(); }

protected:
    void _DoReleaseResources() override;

private:
    std::vector<boost::intrusive_ptr<Widget>> Widgets;
};

} // namespace Korvanesh::GUI
