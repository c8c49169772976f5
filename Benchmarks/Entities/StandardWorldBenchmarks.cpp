#include "Application/Engine.h"
#include "Generated/StandardWorld.h"
#include "Rendering/Window.h"

#include "Support/GraphicsFixture.h"
#include "Support/StandardWorldFixture.h"

#include "SmokeRun.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

using namespace Korvanesh;

namespace {

const int EntityCount = Benchmarks::Amount(10000, 100);
//! Frames drawn between two ticks, as at 60 frames a second
constexpr int FramesPerTick = 3;

//! A world of entities with a Position and a RenderNode, on an engine whose tick clock gives the
//! milliseconds into the world's tick. A graphical world draws through the renderer into a
//! window on SDL's dummy video driver.
class MovingWorld {
public:
    explicit MovingWorld(bool graphical)
        : EngineInstance(nullptr, [this] { return Now; }), World(nullptr, 1) {
        if (graphical) {
            Shown.emplace(Rendering.InitRenderer(), &Rendering.Definition);
            if (!World.Init(WorldNetworkSettings{true, false, true}, &Rendering.Renderer))
                throw std::runtime_error("the world does not start");
            World.OnLinkToWindow(&*Shown, &Rendering.Renderer);
        } else {
            // The renderer starts the scene itself; without it the render nodes need one
            Scene.emplace();
            if (!World.Init(WorldNetworkSettings{true, false, true}, nullptr))
                throw std::runtime_error("the world does not start");
        }

        for (int i = 0; i < EntityCount; ++i) {
            const ObjectID id = World.CreateEntity();
            World.Create_Position(id, Float3(static_cast<float>(i), 0.f, 0.f),
                                  Float4(0.f, 0.f, 0.f, 1.f));
            World.Create_RenderNode(id);
        }
        Tick();
    }

    ~MovingWorld() { World.Release(); }

    //! Moves and marks every Position, then runs the next tick
    void Tick() {
        for (const auto& [id, position] : World.GetComponentIndex_Position()) {
            position->_Position.Y += 1.f;
            position->Marked = true;
        }
        World.Tick(++TickNumber);
        Now = 0;
    }

    //! Draws a frame the milliseconds into the tick
    void Frame(int milliseconds) {
        Now = milliseconds;
        World.Render(0, TickNumber, milliseconds);
    }

private:
    //! Milliseconds since the engine's last tick, which stays at 0: the world ticks by itself
    int64_t Now = 0;
    Engine EngineInstance;
    Test::GraphicsFixture Rendering;
    std::optional<Window> Shown;
    std::optional<Test::RunningScene> Scene;
    StandardWorld World;
    int TickNumber = 0;
};

void SetTimePerOperation(benchmark::State& state, int64_t perIteration) {
    state.counters["time_per_op"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

//! One world tick of 10,000 entities whose Positions all moved: the caches, the Sendable
//! marking, a state capture per entity and the model system
void StandardWorldTickAllMarked(benchmark::State& state) {
    MovingWorld world(false);
    for (auto _ : state)
        world.Tick();
    SetTimePerOperation(state, 1);
}
BENCHMARK(StandardWorldTickAllMarked)->Unit(benchmark::kMicrosecond);

//! Frames of 10,000 entities all moving: each interpolated between its states and placed in the
//! scene. A tick between every three frames keeps them moving; it is not counted.
void StandardWorldFrameAllMarked(benchmark::State& state) {
    MovingWorld world(true);
    for (auto _ : state) {
        state.PauseTiming();
        world.Tick();
        state.ResumeTiming();
        for (int frame = 0; frame < FramesPerTick; ++frame)
            world.Frame(frame * 16);
    }
    SetTimePerOperation(state, FramesPerTick);
}
BENCHMARK(StandardWorldFrameAllMarked)->Unit(benchmark::kMicrosecond);

} // namespace
