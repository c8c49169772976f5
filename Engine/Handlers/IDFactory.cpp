#include "Handlers/IDFactory.h"

#include "Logger.h"

#include <limits>

namespace Korvanesh {
namespace {

std::atomic<IDFactory*> Instance{nullptr};

int32_t Produce(std::atomic<int32_t>& counter, const char* overflowMessage) {
    // Atomic integer arithmetic wraps, so after the largest id the sequence goes on negative
    const int32_t id = counter.fetch_add(1);
    if (id == std::numeric_limits<int32_t>::max())
        Logger::Log().Error(overflowMessage);
    return id;
}

} // namespace

IDFactory::IDFactory() {
    Instance = this;
}

IDFactory::~IDFactory() {
    IDFactory* self = this;
    Instance.compare_exchange_strong(self, nullptr);
}

int IDFactory::ProduceID() {
    return Produce(GlobalID, "IDFactory ID overflow");
}

int IDFactory::ProduceSystemID() {
    return Produce(SystemID, "IDFactory system ID overflow");
}

IDFactory* IDFactory::Get() {
    return Instance;
}

} // namespace Korvanesh
