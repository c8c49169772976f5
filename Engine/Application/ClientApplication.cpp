/*
 * Gives an application the client network role, which KorvaneshApplication::Initialize passes to
 * the engine's start.
 */
#include "Application/ClientApplication.h"

namespace Korvanesh {

ClientApplication::ClientApplication(Engine* engine) : KorvaneshApplication(engine) {}

ClientApplication::ClientApplication() = default;

NETWORKED_TYPE ClientApplication::GetProgramNetType() const {
    return NETWORKED_TYPE::Client;
}

} // namespace Korvanesh
