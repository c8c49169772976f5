#pragma once
// What the code below the engine asks of the engine that runs the process
#include <cstdint>
#include <functional>

namespace Korvanesh {

class AppDef;

//! The running engine as the areas below it see it: its game tick clock, its main thread and
//! how it runs. The engine is one, and registers itself as one (Services); the areas below it
//! look it up there instead of naming the engine.
class MainLoop {
public:
    //! Game ticks run so far. Callable from any thread.
    [[nodiscard]] virtual int GetCurrentTick() const = 0;
    //! Milliseconds by which the clock is ahead of the tick reference. Callable from any thread.
    [[nodiscard]] virtual int64_t GetTimeSinceLastTick() const = 0;

    //! Queues the function for the main thread. Callable from any thread.
    virtual void Invoke(const std::function<void()>& function) = 0;
    //! Runs the function at once on the main thread, else queues it with Invoke
    virtual void RunOnMainThread(const std::function<void()>& function) = 0;
    //! True on the main thread
    [[nodiscard]] virtual bool IsOnMainThread() const = 0;
    //! Ends the process when called off the main thread
    virtual void AssertIfNotMainThread() const = 0;

    //! True when the engine runs without graphics
    [[nodiscard]] virtual bool GetNoGui() const = 0;
    //! The definition the engine runs by, null before it has one
    [[nodiscard]] virtual AppDef* GetDefinition() const = 0;

protected:
    MainLoop() = default;
    ~MainLoop() = default;
    MainLoop(const MainLoop&) = default;
    MainLoop& operator=(const MainLoop&) = default;
};

} // namespace Korvanesh
