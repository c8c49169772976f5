/*
 * Hands out a held lock on one mutex shared by all callers.
 */
#include "SDLLock.h"

namespace Korvanesh {

std::unique_lock<std::mutex> LockSDLStartUp() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
}

} // namespace Korvanesh
