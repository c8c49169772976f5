/*
 * Gives each widget its id at construction and makes both container callbacks optional.
 */
#include "GUI/Widget.h"

#include "Handlers/IDFactory.h"

namespace Korvanesh::GUI {

Widget::Widget() : ID(IDFactory::GetID()) {}

void Widget::OnAddedToContainer(WidgetLayer*) {}

void Widget::OnRemovedFromContainer(WidgetLayer*) {}

} // namespace Korvanesh::GUI
