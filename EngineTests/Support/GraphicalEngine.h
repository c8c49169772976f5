#pragma once
#include "Application/Engine.h"
#include "Configuration/AppDefine.h"

#include "Support/TestApplication.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Korvanesh::Test {

//! An engine started with graphics on SDL's dummy drivers by a test application that borrows it,
//! ticking by a manual clock, in a folder of its own. Frames are limited to a million a second,
//! so that the frame limiter, which reads the wall clock, lets every frame through.
class GraphicalEngine {
public:
    //! \exception std::runtime_error when the engine does not start
    explicit GraphicalEngine(const std::string& name);
    ~GraphicalEngine();

    Engine& GetEngine() { return *EngineSlot; }

    //! Moves the engine's clock to the milliseconds past its tick reference (no tick runs)
    void SetTimeSinceTick(int milliseconds);

    ManualClock Clock;
    EngineFolder Folder;
    AppDef Definition;
    std::unique_ptr<Engine> EngineSlot;
    TestApplication App;
    int SinceTick = 0;
};

//! Queues a key event (SDL_KEYDOWN or SDL_KEYUP) of the key code for the SDL window id
//! \exception std::runtime_error when SDL does not take it
void PushKey(uint32_t windowID, uint32_t type, int32_t key);

//! Queues a text-input event of the UTF-8 text (at most 31 bytes, as SDL's event holds) for the
//! SDL window id
//! \exception std::runtime_error when SDL does not take it
void PushText(uint32_t windowID, const std::string& text);

//! Queues a window event of the kind (SDL_WINDOWEVENT_CLOSE and so on) for the SDL window id
//! \exception std::runtime_error when SDL does not take it
void PushWindowEvent(uint32_t windowID, uint8_t kind);

} // namespace Korvanesh::Test
