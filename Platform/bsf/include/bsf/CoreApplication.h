#pragma once
#include "bsf/Module.h"
#include "bsf/RenderTarget.h"
#include "bsf/Shader.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bs {

//! What the application is started with: the plugins by name and the primary window
struct START_UP_DESC {
    std::string renderAPI;
    std::string renderer;
    std::string physics;
    std::string audio;
    std::string input;
    bool physicsCooking = true;
    bool asyncAnimation = true;
    RENDER_WINDOW_DESC primaryWindowDesc;
    std::vector<std::string> importers;
};

//! Finds the files that shaders include
class IShaderIncludeHandler {
public:
    virtual ~IShaderIncludeHandler() = default;
    //! The include's text; an empty handle when it cannot be found
    virtual HShaderInclude findInclude(const std::string& name) const = 0;
};

//! The renderer's own include handler: a path that exists as given, or in one of the search
//! folders, is read as the include. "$ENGINE$" names the renderer's built-in folder, which this
//! renderer ships empty.
class EngineShaderIncludeHandler : public IShaderIncludeHandler {
public:
    HShaderInclude findInclude(const std::string& name) const override;
    virtual void addSearchPath(const std::string& path);

private:
    std::vector<std::string> SearchPaths;
};

//! Holds the include handler for shader imports
class ShaderManager : public Module<ShaderManager> {
public:
    explicit ShaderManager(std::shared_ptr<IShaderIncludeHandler> handler)
        : Handler(std::move(handler)) {}

    //! Empty handle when the handler finds nothing
    HShaderInclude findInclude(const std::string& name) const;

private:
    std::shared_ptr<IShaderIncludeHandler> Handler;
};

//! The simulation thread's clock: frame times and fixed steps of 1/50 s
class Time : public Module<Time> {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr uint64_t FIXED_STEP_MICROSECONDS = 20000;
    //! At most this many fixed steps are due at once; a longer pause is skipped over
    static constexpr uint32_t MAX_FIXED_STEPS = 4;

    //! Starts a new frame
    void _update();
    //! The fixed steps due now and the length of each
    uint32_t _getFixedUpdateStep(uint64_t& stepMicroseconds);
    //! Marks one fixed step as done
    void _advanceFixedUpdate(uint64_t stepMicroseconds);

    uint64_t getFrameIdx() const { return FrameIndex; }
    //! Seconds since the clock started
    float getTime() const { return static_cast<float>(elapsedMicroseconds()) / 1e6f; }

private:
    uint64_t elapsedMicroseconds() const;

    Clock::time_point Start = Clock::now();
    uint64_t FrameIndex = 0;
    uint64_t LastFixedUpdate = 0;
};

inline Time& gTime() {
    return Time::instance();
}

class RenderWindow;

//! The renderer's application: started with a description, it records the plugins, starts the
//! render thread and the renderer's modules and makes the primary window. One frame at a time
//! the simulation thread waits for the render thread through the frame-finished flag.
class CoreApplication : public Module<CoreApplication> {
public:
    explicit CoreApplication(START_UP_DESC desc);
    ~CoreApplication() override;

    const START_UP_DESC& getStartUpDesc() const { return Desc; }
    //! The plugins named in the description, as loaded: render API, renderer, physics, audio,
    //! input, then the importers
    const std::vector<std::string>& getLoadedPlugins() const { return LoadedPlugins; }

    const std::shared_ptr<RenderWindow>& getPrimaryWindow() const { return PrimaryWindow; }

    //! Sets the frame-finished flag and wakes the waiting thread
    void _markFrameFinished();
    //! Waits until the flag is set; with clear, clears it again
    void _waitForFrameFinished(bool clear);

protected:
    void onStartUp() override;
    void onShutDown() override;

    //! Starts the renderer (RendererManager::initialize) and points the scene at the primary
    //! window
    virtual void startUpRenderer();
    virtual std::shared_ptr<IShaderIncludeHandler> getShaderIncludeHandler() const;

private:
    START_UP_DESC Desc;
    std::vector<std::string> LoadedPlugins;
    std::shared_ptr<RenderWindow> PrimaryWindow;

    std::mutex FrameRenderingFinishedMutex;
    std::condition_variable FrameRenderingFinishedCondition;
    bool IsFrameRenderingFinished = true;
};

//! The running application
inline CoreApplication& gCoreApplication() {
    return CoreApplication::instance();
}

} // namespace bs
