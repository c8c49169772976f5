/*
 * Hands the command line to the shared EngineInstance, switching graphics off first so that the
 * setting is made before any argument is read.
 */
#include "Application/MasterServerApplication.h"

#include "Application/Engine.h"

namespace Korvanesh {

MasterServerApplication::MasterServerApplication() = default;

bool MasterServerApplication::PassCommandLine(int argc, char* const* argv) {
    EngineInstance->SetNoGui(true);
    return EngineInstance->PassCommandLine(argc, argv);
}

NETWORKED_TYPE MasterServerApplication::GetProgramNetType() const {
    return NETWORKED_TYPE::Master;
}

} // namespace Korvanesh
