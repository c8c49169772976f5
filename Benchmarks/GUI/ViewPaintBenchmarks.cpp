// A page's paint into its image and texture: a whole 1280×720 frame, and the same frame as ten
// small dirty rectangles
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "GUI/GuiView.h"
#include "GUI/HeadlessEngine.h"
#include "Support/GuiFixture.h"

#include "bsf/CoreThread.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::HeadlessApplication;
using Korvanesh::Benchmarks::TerminalInput;

namespace {

//! A window with a page View whose paints the benchmarks time
class PaintSetup {
public:
    PaintSetup() : App(EngineSlot) {
        std::filesystem::create_directories("Data/Scripts");
        // A failed start is only recorded, for RunPaints to report as a skipped benchmark, while a
        // GUI manager that fails to start throws.
        Started = App.Start(&EngineDefinition);

        if (!Manager.Init(&Gui.Renderer, &Gui.MainWindow))
            throw std::runtime_error("the GUI manager does not start");
        // The pointer adopts the new View's first reference. Init is not called on the View, as
        // Paint hands it the pixels directly.
        Page = boost::intrusive_ptr<GUI::View>(
            new GUI::View(&Manager, &Gui.MainWindow, 1, GUI::VIEW_SECURITYLEVEL_FULL), false);
    }

    // The View goes before the manager it was made with. The engine is released last, while
    // EngineSlot still holds it, since members are destroyed only after this body.
    ~PaintSetup() {
        Page->ReleaseResources();
        Page.reset();
        Manager.Release();
        App.ForceRelease();
    }

    // The pixels are always the whole frame, four bytes each, whatever the rectangles cover; these
    // only name the changed parts.
    void Paint(const std::vector<CefRect>& rects, const std::vector<uint8_t>& pixels) {
        Page->OnPaint(nullptr, PET_VIEW, rects, pixels.data(), WIDTH, HEIGHT);
        // Each upload ends before the next paint, as one frame follows another
        bs::gCoreThread().submitAll(true);
    }

    static constexpr int WIDTH = 1280;
    static constexpr int HEIGHT = 720;

    Test::GuiFixture Gui;
    TerminalInput Input;
    // Must stand before App, whose constructor puts the engine into this slot.
    std::unique_ptr<Engine> EngineSlot;
    AppDef EngineDefinition;
    HeadlessApplication App;
    bool Started = false;
    Test::TestGuiManager Manager;
    boost::intrusive_ptr<GUI::View> Page;
};

void RunPaints(benchmark::State& state, const std::vector<CefRect>& rects) {
    PaintSetup setup;
    if (!setup.Started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // 1280 × 720 × 4 = 3,686,400 bytes, all zero at first.
    std::vector<uint8_t> pixels(static_cast<size_t>(PaintSetup::WIDTH) * PaintSetup::HEIGHT * 4);
    // The first paint makes the texture
    setup.Paint({CefRect(0, 0, PaintSetup::WIDTH, PaintSetup::HEIGHT)}, pixels);

    // Changes the first byte before every paint, so no frame equals the one before it; after 255
    // it wraps to 0. That pixel lies inside the first rectangle of both benchmarks.
    uint8_t value = 0;
    for (auto _ : state) {
        pixels[0] = ++value;
        setup.Paint(rects, pixels);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ViewPaintWhole(benchmark::State& state) {
    RunPaints(state, {CefRect(0, 0, PaintSetup::WIDTH, PaintSetup::HEIGHT)});
}
BENCHMARK(BM_ViewPaintWhole)->Unit(benchmark::kMicrosecond);

void BM_ViewPaintTenRectangles(benchmark::State& state) {
    std::vector<CefRect> rects;
    // The steps of 120 and 60 exceed the 64×32 size, so no two rectangles overlap. The last starts
    // at 1080, 540 and ends at 1144, 572, inside the frame. Together they cover 20,480 of 921,600
    // pixels, about 2 percent.
    for (int i = 0; i < 10; ++i)
        rects.emplace_back(i * 120, i * 60, 64, 32);
    RunPaints(state, rects);
}
BENCHMARK(BM_ViewPaintTenRectangles)->Unit(benchmark::kMicrosecond);

} // namespace
