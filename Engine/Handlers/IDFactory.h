#pragma once
#include "Common/Services.h"

#include <atomic>
#include <cstdint>

namespace Korvanesh {

//! Process-wide source of unique ids, from two separate sequences that both start at 1
class IDFactory {
public:
    //! Becomes the process-wide factory
    IDFactory();

    IDFactory(const IDFactory&) = delete;
    IDFactory& operator=(const IDFactory&) = delete;

    //! The next id; safe to call from any thread
    int ProduceID();
    //! The next id of the system sequence, which never mixes with ProduceID's
    int ProduceSystemID();

    //! The process-wide factory, null when none exists
    [[nodiscard]] static IDFactory* Get();
    //! The next id of the process-wide factory; ends the process when none exists
    static int GetID();

protected:
    std::atomic<int32_t> SystemID{1};
    std::atomic<int32_t> GlobalID{1};

private:
    ServiceRegistration<IDFactory> Registration{this};
};

} // namespace Korvanesh
