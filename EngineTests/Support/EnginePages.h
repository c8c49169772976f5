#pragma once
#include "Common/Time.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiView.h"
#include "Support/BrowserLibrary.h"
#include "Support/GuiFixture.h"
#include "Support/TestApplication.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! A started engine, a window with its GUI manager, and the browser library on the browser engine
//! with the engine's application, showing pages of the test's data folder in Views. The main
//! loop is run by hand: each pass ticks the game on the engine's manual clock and the Views with
//! it, as a window's GUI does, and does the browser's work.
class EnginePages {
public:
    //! The engine is named after the test; the files of the repository's data folder ("Data/...")
    //! are served from the test's
    explicit EnginePages(const std::string& name, const std::vector<std::string>& dataFiles = {});
    ~EnginePages();

    EnginePages(const EnginePages&) = delete;
    EnginePages& operator=(const EnginePages&) = delete;

    //! A View of the page ("Data/..." and a query) whose browser has painted it once
    boost::intrusive_ptr<GUI::View>
    Show(const std::string& file, GUI::VIEW_SECURITYLEVEL level = GUI::VIEW_SECURITYLEVEL_FULL);

    //! Passes of the main loop until the condition holds or the seconds have passed; the longest
    //! pass is kept
    //! \returns whether the condition holds
    bool Pump(const std::function<bool()>& condition, double seconds = 30);

    //! Runs the script in the View's page and the main loop until the page logs the console line
    //! that starts with the marker; the rest of the line up to its first '.'
    std::string Ask(const boost::intrusive_ptr<GUI::View>& view, const std::string& marker,
                    const std::string& script);

    RunningEngine Running;
    GuiFixture Gui;
    //! Extensions registered with it before the first page reach every page
    CefRefPtr<GUI::CefApplication> Application{new GUI::CefApplication()};
    BrowserEngineSession Library{Application};
    TestGuiManager Manager;
    std::vector<boost::intrusive_ptr<GUI::View>> Views;
    //! The most processor time one pass of the main loop took on its thread, in milliseconds,
    //! since a test last reset it: what the pass cost the engine, whatever else the machine ran
    double LongestPassCpuMs = 0;
    //! How far the engine's clock moves on each pass of the main loop: a game tick, unless a
    //! test keeps what many passes do within one window of the page logs
    int64_t PassMs = TICKSPEED;
};

} // namespace Korvanesh::Test
