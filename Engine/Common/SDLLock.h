#pragma once
// SDL's parts are started and stopped from more than one thread (video on the main thread,
// audio on a start-up worker); SDL itself does not guard its start-up.
#include <mutex>

namespace Korvanesh {

//! Hold while calling SDL_Init, SDL_InitSubSystem, SDL_QuitSubSystem or SDL_Quit
std::unique_lock<std::mutex> LockSDLStartUp();

} // namespace Korvanesh
