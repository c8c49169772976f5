#pragma once
#include "Application/Engine.h"
#include "Events/EventHandler.h"

#include <memory>

namespace Korvanesh::Test {

//! An engine that is never started and holds only an event handler, for tests of the objects
//! that register with the engine's handler
class EventEngine : public Engine {
public:
    EventEngine() : Engine(nullptr), Events(_Adopt(std::make_unique<EventHandler>())) {}

    EventHandler& Events;
};

} // namespace Korvanesh::Test
