#include "Support/EnginePages.h"

#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "GUI/PageLimits.h"
#include "Support/TempFolder.h"
#include "Support/TestLog.h"
#include "Support/ThreadCpuTime.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <algorithm>

namespace Korvanesh::Test {
namespace {

const std::string PAGE_HOST = "http://korvanesh.invalid/";

} // namespace

EnginePages::EnginePages(const std::string& name, const std::vector<std::string>& dataFiles)
    : Running(name) {
    const std::string data = "Data/";
    for (const std::string& file : dataFiles) {
        REQUIRE(file.rfind(data, 0) == 0);
        // Appended rather than added, which GCC 12 takes for an out-of-bounds copy
        Gui.AddFile(file, ReadWholeFile(std::string(KORVANESH_SOURCE_DATA)
                                            .append("/")
                                            .append(file, data.size(), std::string::npos)));
    }
    REQUIRE(Library.Started());
    REQUIRE(Manager.Init(&Gui.Renderer, &Gui.MainWindow));
    // The application's context: the local page host is served from here on
    CefDoMessageLoopWork();
}

EnginePages::~EnginePages() {
    for (const auto& view : Views)
        view->ReleaseResources();
    PumpUntil([] { return CefStandIn::GetOpenBrowserCount() == 0; });
    Manager.Release();
}

boost::intrusive_ptr<GUI::View> EnginePages::Show(const std::string& file,
                                                  GUI::VIEW_SECURITYLEVEL level) {
    boost::intrusive_ptr<GUI::View> view(new GUI::View(&Manager, &Gui.MainWindow, 5, level), false);
    Views.push_back(view);
    REQUIRE(view->Init(PAGE_HOST + file, NamedVars()));
    REQUIRE(Pump([&] { return static_cast<bool>(view->GetTexture()); }));
    return view;
}

bool EnginePages::Pump(const std::function<bool()>& condition, double seconds) {
    return PumpUntil(
        [&] {
            const double start = ThreadCpuMs();
            Running.Clock.Advance(PassMs);
            Running.GetEngine().Tick();
            // As a window's GUI ticks its pages with the game
            for (const auto& view : Views)
                view->Tick(Engine::TICKSPEED);
            CefDoMessageLoopWork();
            LongestPassCpuMs = std::max(LongestPassCpuMs, ThreadCpuMs() - start);
            return condition();
        },
        seconds);
}

std::string EnginePages::Ask(const boost::intrusive_ptr<GUI::View>& view, const std::string& marker,
                             const std::string& script) {
    // The engine's clock moves on between questions, as a player's would, so that the page's
    // lines are not held back as a flood
    Running.Clock.Advance(GUI::PAGE_LOG_WINDOW_MS);
    const size_t mark = TestLog().Mark();
    view->GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript(script, "", 0);
    std::string answer;
    Pump([&] {
        for (const std::string& line : TestLog().LinesSince(mark)) {
            const size_t at = line.find("[CEF] " + marker);
            if (at != std::string::npos) {
                answer = line.substr(at + 6 + marker.size());
                return true;
            }
        }
        return false;
    });
    return answer.substr(0, answer.find('.'));
}

} // namespace Korvanesh::Test
