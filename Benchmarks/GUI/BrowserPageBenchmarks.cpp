// Pages of the browser engine in a View: the game's page from CreateBrowser to its first paint,
// and the frames of an animated 1280×720 page from their export to the texture upload, with the
// engine ticking beside them
#include "Application/ClientApplication.h"
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiView.h"
#include "GUI/HeadlessEngine.h"
#include "Rendering/Window.h"
#include "Support/GuiFixture.h"
#include "Support/TempFolder.h"

#include "SmokeRun.h"

#include "bsf/CoreThread.h"
#include "cef/App.h"
#include "cef/StandIn.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::HeadlessApplication;
using Korvanesh::Benchmarks::TerminalInput;
using Clock = std::chrono::steady_clock;

namespace {

//! A View that times each paint from its arrival to the end of its texture upload
class TimedView : public GUI::View {
public:
    using View::View;

    void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& rects,
                 const void* buffer, int width, int height) override {
        const auto start = Clock::now();
        View::OnPaint(browser, type, rects, buffer, width, height);
        bs::gCoreThread().submitAll(true);
        PaintSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++Paints;
    }

    int Paints = 0;
    double PaintSeconds = 0;
};

//! A 1280×720 page that moves a picture over all of it in every frame
const char* ANIMATED_PAGE = R"(<!DOCTYPE html>
<html><head><style>
html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; }
#moving { position: absolute; inset: 0; animation: turn 2s linear infinite;
          background: conic-gradient(red, yellow, lime, aqua, blue, magenta, red); }
@keyframes turn { from { transform: rotate(0deg) scale(2); } to { transform: rotate(360deg) scale(2); } }
</style></head><body><div id="moving"></div></body></html>)";

//! The engine, started without GUI and ticking, the browser library on the browser engine with the
//! engine's application, and a 1280×720 window with its GUI manager; the pages are served from
//! the working folder
class PageSetup {
public:
    PageSetup() : App(EngineSlot) {
        for (const char* file : {"zovira_gui.html", "zovira_gui.css", "zovira_gui.js"}) {
            Gui.AddFile(
                std::string("Data/Scripts/gui/") + file,
                Test::ReadWholeFile(std::string(KORVANESH_SOURCE_DATA) + "/Scripts/gui/" + file));
        }
        Gui.AddFile("Data/Benchmarks/animated.html", ANIMATED_PAGE);

        Started = App.Start(&EngineDefinition);

        CefStandIn::Select(false);
        CefSettings settings;
        settings.log_file = Folder.File("BrowserLog.txt");
        settings.cache_path = Folder.File("Cache");
        Started =
            Started && CefInitialize(CefMainArgs(), settings, new GUI::CefApplication(), nullptr);
        if (Started)
            EngineSlot->PreFirstTick();

        Gui.Definition.GetWindowDetails().Width = 1280;
        Gui.Definition.GetWindowDetails().Height = 720;
        Large = std::make_unique<Window>(&Gui.Renderer, &Gui.Definition);
        if (!Manager.Init(&Gui.Renderer, Large.get()))
            throw std::runtime_error("the GUI manager does not start");
        CefDoMessageLoopWork();
    }

    ~PageSetup() {
        Manager.Release();
        if (Started)
            CefShutdown();
        App.ForceRelease();
    }

    //! A View of the page; it shows nothing before the library's work makes its browser
    boost::intrusive_ptr<TimedView> Open(const std::string& page) {
        boost::intrusive_ptr<TimedView> view(
            new TimedView(&Manager, Large.get(), 1, GUI::VIEW_SECURITYLEVEL_FULL), false);
        if (!view->Init("http://korvanesh.invalid/Data/" + page, NamedVars()))
            throw std::runtime_error("the page's browser is not made");
        return view;
    }

    //! The browser's work and the engine's tick, until the condition holds or the time a page may
    //! take passes: ten seconds, or two minutes in a smoke run, which runs under the sanitizers
    //! and beside other work
    template <class Condition>
    bool Run(const Condition& condition) {
        const auto deadline =
            Clock::now() + std::chrono::seconds(Benchmarks::IsSmokeRun() ? 120 : 10);
        while (!condition()) {
            if (Clock::now() > deadline)
                return false;
            CefDoMessageLoopWork();
            EngineSlot->Tick();
            std::this_thread::yield();
        }
        return true;
    }

    void Close(const boost::intrusive_ptr<TimedView>& view) {
        view->ReleaseResources();
        Run([] { return CefStandIn::GetOpenBrowserCount() == 0; });
    }

    Test::GuiFixture Gui;
    //! The window of the pages, 1280×720
    std::unique_ptr<Window> Large;
    Test::TempFolder Folder{"BrowserBenchmark"};
    TerminalInput Input;
    std::unique_ptr<Engine> EngineSlot;
    AppDef EngineDefinition;
    HeadlessApplication App;
    bool Started = false;
    Test::TestGuiManager Manager;
};

void BM_BrowserGamePageFirstPaint(benchmark::State& state) {
    PageSetup setup;
    if (!setup.Started) {
        state.SkipWithError("the engine or the browser did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto view = setup.Open("Scripts/gui/zovira_gui.html");
        if (!setup.Run([&] { return view->Paints > 0; })) {
            state.SkipWithError("the page did not paint");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        setup.Close(view);
    }
}
BENCHMARK(BM_BrowserGamePageFirstPaint)
    ->UseManualTime()
    ->Iterations(Benchmarks::Iterations(5))
    ->Unit(benchmark::kMillisecond);

void BM_BrowserAnimatedPageFrame(benchmark::State& state) {
    PageSetup setup;
    if (!setup.Started) {
        state.SkipWithError("the engine or the browser did not start");
        return;
    }
    const auto view = setup.Open("Benchmarks/animated.html");
    // The first frames come while the page still loads; a smoke run goes on after the first
    const int loadingFrames = Benchmarks::IsSmokeRun() ? 0 : 5;
    if (!setup.Run([&] { return view->Paints > loadingFrames; })) {
        state.SkipWithError("the page did not paint");
        return;
    }

    const int firstPaint = view->Paints;
    const double firstSeconds = view->PaintSeconds;
    const auto start = Clock::now();
    for (auto _ : state) {
        const int before = view->Paints;
        const double seconds = view->PaintSeconds;
        if (!setup.Run([&] { return view->Paints > before; })) {
            state.SkipWithError("the page stopped painting");
            return;
        }
        state.SetIterationTime(view->PaintSeconds - seconds);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double frames = view->Paints - firstPaint;
    state.counters["fps"] = frames / wall;
    state.counters["fps_vs_60"] = frames / wall / 60;
    state.counters["paint_ms"] = 1000 * (view->PaintSeconds - firstSeconds) / frames;
    setup.Close(view);
}
BENCHMARK(BM_BrowserAnimatedPageFrame)
    ->UseManualTime()
    ->Iterations(Benchmarks::Iterations(300))
    ->Unit(benchmark::kMillisecond);

} // namespace
