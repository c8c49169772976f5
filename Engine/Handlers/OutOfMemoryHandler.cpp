#include "Handlers/OutOfMemoryHandler.h"

#include "Common/Logger.h"
#include "Common/Services.h"

#include <cstdlib>

namespace Korvanesh {
OutOfMemoryHandler::OutOfMemoryHandler() {
    char* reserve = new (std::nothrow) char[RESERVE_SIZE];
    if (!reserve)
        std::exit(RESERVE_FAILED_EXIT_CODE);
    Reserve = reserve;
    Registration.Register(this);
}

OutOfMemoryHandler::~OutOfMemoryHandler() {
    delete[] Reserve.exchange(nullptr);
}

void OutOfMemoryHandler::HandleException(std::bad_alloc& exception) {
    // The reserve is given back first so that logging has memory to work with
    delete[] Reserve.exchange(nullptr);

    Logger::Log().Error(std::string("Out of memory! ") + exception.what());
    if (Logger* log = Logger::Get())
        log->Save();
}

OutOfMemoryHandler* OutOfMemoryHandler::Get() {
    return Services::Get<OutOfMemoryHandler>();
}

} // namespace Korvanesh
