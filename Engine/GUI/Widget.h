#pragma once
// A native element of a WidgetLayer
#include "Common/ReferenceCounted.h"

namespace Korvanesh::GUI {

class WidgetLayer;

//! Something that a WidgetLayer holds and shows. Main thread only.
class Widget : public ReferenceCounted {
public:
    //! Not called by the engine
    virtual void Tick() = 0;

    //! The layer took the widget
    virtual void OnAddedToContainer(WidgetLayer* layer);
    //! The layer let the widget go
    virtual void OnRemovedFromContainer(WidgetLayer* layer);

    int GetID() const { return ID; }

protected:
    //! Takes a new id
    Widget();

    const int ID;
};

} // namespace Korvanesh::GUI
