#pragma once
#include <atomic>

namespace Korvanesh {

//! The one registered object of a kind in the process (the current logger, the thread pool, ...).
//! The newest registration wins; an object clears the slot when it goes only if the slot still
//! names it, so an older object's destruction never hides a newer one.
template <class T>
class ProcessInstance {
public:
    //! Makes the object the registered one
    //! \returns the object registered before, null when there was none
    T* Register(T* object) noexcept { return Current.exchange(object); }

    //! Clears the registration when it still names the object
    void Unregister(T* object) noexcept {
        T* expected = object;
        Current.compare_exchange_strong(expected, nullptr);
    }

    [[nodiscard]] T* Get() const noexcept { return Current.load(); }

private:
    std::atomic<T*> Current{nullptr};
};

} // namespace Korvanesh
