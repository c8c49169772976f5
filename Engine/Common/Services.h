#pragma once
// The process's one registry of engine services
#include "Common/ProcessInstance.h"

#include <memory>
#include <utility>

namespace Korvanesh {

//! Where every engine service is looked up: one slot for each kind (the engine, its
//! application, the file system, the thread pool, the main window, ...). A service is registered
//! only through a ServiceRegistration, which takes it off again when it goes: services that are
//! the process's own (the logger, the thread pool, ...) hold their registration themselves, and
//! the engine holds those it registers (the event handler, the main window, ...) in an
//! OwnedService. The newest registration of a kind wins, and one that ends clears its slot only
//! while the slot still names its service, so an older service's end never hides a newer one.
//! Callable from any thread.
//!
//! The kinds are listed in KORVANESH_SERVICE_KINDS (Common/ServiceKinds.h), which only the
//! registry itself and the tests read, so that a new kind rebuilds little. A look-up or a
//! registration of a kind that is not listed builds but does not link: the program's link fails
//! with an undefined reference to Services::SlotOfListedKind<Kind>.
class Services {
public:
    Services() = delete;

    //! The registered service of the kind, null when there is none
    template <class Service>
    [[nodiscard]] static Service* Get() noexcept {
        return SlotOfListedKind<Service>().Get();
    }

private:
    template <class Kind>
    friend class ServiceRegistration;

    //! The slot of the kind; defined once, in the engine's library, for each listed kind and no
    //! other
    template <class Service>
    static ProcessInstance<Service>& SlotOfListedKind() noexcept;
};

//! A service's place in the registry for as long as this object lives: registering a service
//! makes it the registered one of its kind, and the registration ends when this object goes, or
//! earlier when asked, so that it cannot be forgotten. A service that registers itself holds one
//! as a member; an owner that registers what it holds uses an OwnedService.
template <class Kind>
class ServiceRegistration {
public:
    //! Registers nothing until Register
    ServiceRegistration() noexcept = default;
    //! Registers the service, which must not be null
    explicit ServiceRegistration(Kind* service) noexcept { Register(service); }
    ~ServiceRegistration() { End(); }

    ServiceRegistration(const ServiceRegistration&) = delete;
    ServiceRegistration& operator=(const ServiceRegistration&) = delete;

    //! Makes the service, which must not be null, the registered one of its kind (again, after a
    //! newer one took its place); a registration of another service held here ends first
    //! \returns the service that the registry held before, null when there was none
    Kind* Register(Kind* service) noexcept {
        if (Registered != service)
            End();
        Registered = service;
        return Services::SlotOfListedKind<Kind>().Register(service);
    }

    //! Ends the registration now; nothing when none is held
    void End() noexcept {
        if (Kind* service = std::exchange(Registered, nullptr))
            Services::SlotOfListedKind<Kind>().Unregister(service);
    }

private:
    Kind* Registered = nullptr;
};

//! Owns one service and keeps it registered while it holds it: a service is registered when it
//! is made or handed over, and leaves the registry before it is destroyed, so that no look-up
//! finds a service that is gone
template <class Service>
class OwnedService {
public:
    OwnedService() = default;

    OwnedService(const OwnedService&) = delete;
    OwnedService& operator=(const OwnedService&) = delete;

    //! Destroys the service held, then makes and registers a new one from the arguments
    template <class... Args>
    Service& Make(Args&&... args) {
        reset();
        return *Adopt(std::make_unique<Service>(std::forward<Args>(args)...));
    }

    //! Destroys the service held, then holds and registers the one given; null holds none
    Service* Adopt(std::unique_ptr<Service> service) {
        reset();
        Held = std::move(service);
        if (Held)
            Registration.Register(Held.get());
        return Held.get();
    }

    //! Takes the service off the registry, then destroys it; nothing when none is held
    void reset() noexcept {
        Registration.End();
        Held.reset();
    }

    [[nodiscard]] Service* get() const noexcept { return Held.get(); }
    Service* operator->() const noexcept { return Held.get(); }
    Service& operator*() const noexcept { return *Held; }
    explicit operator bool() const noexcept { return Held != nullptr; }

private:
    std::unique_ptr<Service> Held;
    //! Declared after the service, so that it ends before the service is destroyed
    ServiceRegistration<Service> Registration;
};

} // namespace Korvanesh
