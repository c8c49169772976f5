#pragma once
#include <memory>
#include <stdexcept>
#include <utility>

namespace bs {

//! A service of which at most one instance runs at a time: started with startUp, reached with
//! instance, stopped with shutDown. Reaching a module that is not running throws.
template <class T>
class Module {
public:
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    //! Constructs the module (as Type, when given) and runs its onStartUp
    //! \exception std::logic_error when the module already runs
    template <class Type = T, class... Args>
    static Type& startUp(Args&&... args) {
        if (Instance)
            throw std::logic_error("Trying to start an already started module");

        auto created = std::make_unique<Type>(std::forward<Args>(args)...);
        Type& result = *created;
        Instance = std::move(created);
        static_cast<Module&>(*Instance).onStartUp();
        return result;
    }

    //! Runs onShutDown and destroys the module
    //! \exception std::logic_error when the module does not run
    static void shutDown() {
        if (!Instance)
            throw std::logic_error("Trying to shut down a module that is not started");

        static_cast<Module&>(*Instance).onShutDown();
        Instance.reset();
    }

    //! \exception std::logic_error when the module does not run
    static T& instance() {
        if (!Instance)
            throw std::logic_error("Trying to access a module that is not started");
        return *Instance;
    }

    static bool isStarted() { return Instance != nullptr; }

    virtual ~Module() = default;

protected:
    Module() = default;

    virtual void onStartUp() {}
    virtual void onShutDown() {}

private:
    static inline std::unique_ptr<T> Instance;
};

} // namespace bs
