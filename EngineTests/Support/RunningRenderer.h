#pragma once
#include <cstdint>
#include <memory>

namespace bs {
class RenderWindow;
} // namespace bs

namespace Korvanesh::Test {

//! The renderer's modules started as its application starts them, without the application:
//! the core thread, the clock, the scene and the renderer, with a window target of the size
//! that has no native window (the renderer draws it off-screen). Stopped in reverse order, the
//! scene cleared first.
class RunningRenderer {
public:
    RunningRenderer(uint32_t width, uint32_t height);
    ~RunningRenderer();

    RunningRenderer(const RunningRenderer&) = delete;
    RunningRenderer& operator=(const RunningRenderer&) = delete;

    //! Queues a frame of the scene and waits until the render thread finished it
    void Frame();

    std::shared_ptr<bs::RenderWindow> Target;
};

} // namespace Korvanesh::Test
