#include "Handlers/OutOfMemoryHandler.h"

#include "Logger.h"

#include <atomic>
#include <cstdlib>

namespace Korvanesh {
namespace {

std::atomic<OutOfMemoryHandler*> Instance{nullptr};

} // namespace

OutOfMemoryHandler::OutOfMemoryHandler() {
    char* reserve = new (std::nothrow) char[RESERVE_SIZE];
    if (!reserve)
        std::exit(RESERVE_FAILED_EXIT_CODE);
    Reserve = reserve;
    Instance = this;
}

OutOfMemoryHandler::~OutOfMemoryHandler() {
    delete[] Reserve.exchange(nullptr);
    OutOfMemoryHandler* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

void OutOfMemoryHandler::HandleException(std::bad_alloc& exception) {
    // The reserve is given back first so that logging has memory to work with
    delete[] Reserve.exchange(nullptr);

    Logger* log = Logger::Get();
    log->Error(std::string("Out of memory! ") + exception.what());
    log->Save();
}

OutOfMemoryHandler* OutOfMemoryHandler::Get() {
    return Instance;
}

} // namespace Korvanesh
