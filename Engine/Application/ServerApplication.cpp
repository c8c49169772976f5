/*
 * Sets the shared engine to run without a GUI before handing it the command line, and reports the
 * Server network type.
 */
#include "Application/ServerApplication.h"

#include "Application/Engine.h"

namespace Korvanesh {

ServerApplication::ServerApplication() = default;

bool ServerApplication::PassCommandLine(int argc, char* const* argv) {
    EngineInstance->SetNoGui(true);
    return EngineInstance->PassCommandLine(argc, argv);
}

NETWORKED_TYPE ServerApplication::GetProgramNetType() const {
    return NETWORKED_TYPE::Server;
}

} // namespace Korvanesh
