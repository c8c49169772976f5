/*
 * Hands out ids by atomically incrementing one of two counters, reached through the factory
 * registered with Services.
 */
#include "Handlers/IDFactory.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/Services.h"

#include <limits>

namespace Korvanesh {
namespace {

int32_t Produce(std::atomic<int32_t>& counter, const char* overflowMessage) {
    // Atomic integer arithmetic wraps, so after the largest id the sequence goes on negative
    const int32_t id = counter.fetch_add(1);
    // fetch_add returns the value from before the addition, so the largest id is still handed out,
    // and the call that receives it logs the message.
    if (id == std::numeric_limits<int32_t>::max())
        Logger::Log().Error(overflowMessage);
    return id;
}

} // namespace

IDFactory::IDFactory() = default;

int IDFactory::ProduceID() {
    return Produce(GlobalID, "IDFactory ID overflow");
}

int IDFactory::ProduceSystemID() {
    return Produce(SystemID, "IDFactory system ID overflow");
}

IDFactory* IDFactory::Get() {
    return Services::Get<IDFactory>();
}

int IDFactory::GetID() {
    IDFactory* factory = Services::Get<IDFactory>();
    KORVANESH_ASSERT(factory, "IDFactory: no id factory exists");
    return factory->ProduceID();
}

} // namespace Korvanesh
