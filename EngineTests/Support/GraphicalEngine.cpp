/*
 * Starts an engine with an 800 by 600 window for tests and queues input for its windows. The
 * constructor puts the environment, shader and definition in place before App initialises, and the
 * destructor releases App while the members it borrows still exist. The Push functions only place
 * events in SDL's queue, so they take effect once something reads it.
 */
#include "Support/GraphicalEngine.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"

#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>

namespace Korvanesh::Test {

GraphicalEngine::GraphicalEngine(const std::string& name)
    : Folder(name), App(EngineSlot, Clock.Function()) {
    // The 0 keeps a video driver that was already chosen, while the 1 replaces any audio driver.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CopyOverlayShader();

    Definition.GetValues()->AddVar("MaxFPS", new VariableBlock(new DataBlock<int>(1000000)));
    Definition.FillDefaultEngineConf(*Definition.GetValues());
    Definition.StoreWindowDetails("Graphical engine", false, nullptr, nullptr);
    Definition.GetWindowDetails().Width = 800;
    Definition.GetWindowDetails().Height = 600;

    if (!PassArguments(App, {"--nocin"}) || !App.Initialize(&Definition))
        throw std::runtime_error("the graphical engine did not start");
}

GraphicalEngine::~GraphicalEngine() {
    App.ForceRelease();
}

void GraphicalEngine::SetTimeSinceTick(int milliseconds) {
    // Advances by the difference from the last call: 10 and then 25 moves the clock by 10, then by
    // 15.
    Clock.Advance(milliseconds - SinceTick);
    SinceTick = milliseconds;
}

void PushKey(uint32_t windowID, uint32_t type, int32_t key) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = windowID;
    event.key.keysym.sym = key;
    // SDL returns 0 for a filtered event and a negative value for an error, so both throw.
    if (SDL_PushEvent(&event) != 1)
        throw std::runtime_error("SDL did not take the key event");
}

void PushText(uint32_t windowID, const std::string& text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = windowID;
    // The array needs room for a closing zero, which copy does not write and event{} supplies: 31
    // bytes fit, 32 throw.
    if (text.size() >= sizeof(event.text.text))
        throw std::runtime_error("the text does not fit into one text event");
    text.copy(event.text.text, text.size());
    if (SDL_PushEvent(&event) != 1)
        throw std::runtime_error("SDL did not take the text event");
}

void PushWindowEvent(uint32_t windowID, uint8_t kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowID;
    event.window.event = kind;
    if (SDL_PushEvent(&event) != 1)
        throw std::runtime_error("SDL did not take the window event");
}

} // namespace Korvanesh::Test
