#pragma once
#include "Common/Services.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace Korvanesh {

//! Keeps a small reserve of memory so that a failed allocation can still be logged
class OutOfMemoryHandler {
public:
    //! Exit code used when even the reserve cannot be allocated. Process exit statuses keep only
    //! the low 8 bits, so the parent sees 65.
    static constexpr int RESERVE_FAILED_EXIT_CODE = 321;

    //! Allocates the reserve, exiting with RESERVE_FAILED_EXIT_CODE when that fails
    OutOfMemoryHandler();
    ~OutOfMemoryHandler();

    OutOfMemoryHandler(const OutOfMemoryHandler&) = delete;
    OutOfMemoryHandler& operator=(const OutOfMemoryHandler&) = delete;

    //! Frees the reserve (once) and logs "Out of memory! " with the exception's text. Does not
    //! end the process.
    void HandleException(std::bad_alloc& exception);

    bool HasReserve() const { return Reserve != nullptr; }

    [[nodiscard]] static OutOfMemoryHandler* Get();

private:
    static constexpr std::size_t RESERVE_SIZE = 1000;

    //! Any thread may handle a failure, so the reserve is given back exactly once
    std::atomic<char*> Reserve{nullptr};

    ServiceRegistration<OutOfMemoryHandler> Registration;
};

} // namespace Korvanesh
