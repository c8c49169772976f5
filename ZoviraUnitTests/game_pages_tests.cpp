// The game with its own page on the browser engine, as a player meets it: what the page sends and
// what the player types reach the game through the engine, the window and the page's View
#include "ZoviraGame.h"

#include "Application/Engine.h"
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/Event.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiManager.h"
#include "GUI/GuiView.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"

#include "Support/BrowserLibrary.h"
#include "Support/ChildProcess.h"
#include "Support/GameFixture.h"
#include "Support/GraphicalEngine.h"
#include "Support/ScratchFolder.h"
#include "Support/TestLog.h"

#include "bsf/Texture.h"
#include "cef/StandIn.h"

#include <SDL.h>
#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zovira;

namespace {

//! The game on its own engine with graphics on SDL's dummy drivers and the browser engine, in a
//! scratch folder whose data folder is the game's own, started until its page has loaded. The
//! main loop is run by hand: each pass runs one game tick and the engine's message pump.
class GameOnPage {
public:
    //! With a frame limit, the engine draws at most that many frames a second (the player's
    //! "MaxFPS"); else as many as the game's default lets it
    explicit GameOnPage(int framesPerSecond = 0) {
        REQUIRE(Library.Started());
        if (framesPerSecond > 0) {
            Definition.GetValues()->Add(std::make_shared<Korvanesh::NamedVariableList>(
                "MaxFPS",
                new Korvanesh::VariableBlock(new Korvanesh::DataBlock<int>(framesPerSecond))));
        }
        Test::StartWithGraphicsOnGameData(Game, Definition);

        Test::GenericEventRecorder loaded("PageLoaded");
        Game.CustomizeEnginePostLoad();
        REQUIRE(Pump([&] { return !loaded.Received.empty(); }));
    }

    //! Releases the engine, and registers the object-file values that its release emptied
    ~GameOnPage() {
        Game.ForceRelease();
        Korvanesh::Test::PumpUntil([] { return CefStandIn::GetOpenBrowserCount() == 0; });
        Korvanesh::ObjectFileProcessor::Initialize();
    }

    GameOnPage(const GameOnPage&) = delete;
    GameOnPage& operator=(const GameOnPage&) = delete;

    //! Passes of the main loop until the condition holds or the time is up
    bool Pump(const std::function<bool()>& condition) {
        Korvanesh::Engine& engine = *Game.GetEngine();
        return Korvanesh::Test::PumpUntil([&] {
            // A tick's length back: each pass runs one game tick, however little time passed
            engine._AdjustTickClock(-Korvanesh::Engine::TICKSPEED, false);
            engine.Tick();
            engine.MessagePump();
            return condition();
        });
    }

    Korvanesh::Window& MainWindow() { return *Game.GetEngine()->GetWindowEntity(); }

    //! The page's View, the first layer of the main window's GUI
    Korvanesh::GUI::View& Page() {
        auto* view = dynamic_cast<Korvanesh::GUI::View*>(MainWindow().GetGui()->GetLayerByIndex(0));
        REQUIRE(view);
        return *view;
    }

    //! Passes of the main loop as the application runs it (the messages of the windows and the
    //! browser, a game tick when one is due, a frame when the frame limit lets one be drawn)
    //! until the condition holds or the seconds have passed
    bool RunMainLoop(const std::function<bool()>& condition, double seconds) {
        Korvanesh::Engine& engine = *Game.GetEngine();
        return Korvanesh::Test::PumpUntil(
            [&] {
                engine.MessagePump();
                engine.Tick();
                engine.RenderFrame();
                return condition();
            },
            seconds);
    }

    //! What the main window shows now, as its last frame has it
    std::shared_ptr<bs::PixelData> WindowPixels() {
        return Game.GetEngine()->GetGraphics()->ReadWindowPixels(*MainWindow().GetBSFWindow());
    }

    //! Runs the script in the page, as the page's own code would
    void RunInPage(const std::string& script) {
        Page().GetBrowserHost()->GetBrowser()->GetMainFrame()->ExecuteJavaScript(script, "", 0);
    }

    //! What the editor's name box holds, as the page tells the engine
    std::string NameBox() {
        Test::GenericEventRecorder reply("NameBoxHolds");
        RunInPage("Korvanesh.CallGenericEvent('NameBoxHolds', "
                  "{text: document.getElementById('speciesNameInput').value})");
        REQUIRE(Pump([&] { return !reply.Received.empty(); }));
        std::string text;
        REQUIRE(reply.Received.front()->GetVariables()->GetValueAndConvertTo("text", text));
        return text;
    }

    Test::ScratchFolder Folder;
    Korvanesh::Test::BrowserEngineSession Library{new Korvanesh::GUI::CefApplication()};
    Korvanesh::AppDef Definition;
    Test::TestGame Game{Definition};
};

//! The lines since the mark that say an operation was refused
size_t RefusalsSince(size_t mark) {
    const auto lines = Korvanesh::Test::TestLog().LinesSince(mark);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.find(" refused: ") != std::string::npos;
    }));
}

} // namespace

TEST_CASE("The game refuses its page's actions in the wrong place and plays on",
          "[.][game-pages]") {
    GameOnPage game;

    // From the main menu, where the page shows neither button: the editor would have no game
    // behind it, and finishing an edit no world to return to
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    game.RunInPage("Korvanesh.CallGenericEvent('FinishEditingClicked');"
                   "Korvanesh.CallGenericEvent('EditorButtonClicked');");
    REQUIRE(game.Pump([&] { return RefusalsSince(mark) == 2; }));
    CHECK(Korvanesh::Test::TestLog().HasLineContaining(
        "[WARNING] ZoviraGame: finishEditingClicked refused: it does not apply in the menu", mark));
    CHECK(Korvanesh::Test::TestLog().HasLineContaining(
        "[WARNING] ZoviraGame: editorButtonClicked refused: it does not apply in the menu", mark));
    CHECK(game.Game.getPlace() == GamePlace::Menu);
    CHECK(game.MainWindow().GetLinkedWorld() == nullptr);
    CHECK_FALSE(game.Game.CloseRequested());

    // The page's own new game starts as ever
    game.RunInPage("Korvanesh.CallGenericEvent('MainMenuNewGameClicked')");
    REQUIRE(game.Pump([&] { return game.Game.getPlace() == GamePlace::CellStage; }));
    REQUIRE(game.Game.getCellStage());
    CHECK(game.MainWindow().GetLinkedWorld().get() == game.Game.getCellStage());
    CHECK_FALSE(game.Game.CloseRequested());
}

TEST_CASE("Every character of one text event reaches the editor's name box", "[.][game-pages]") {
    GameOnPage game;
    game.RunInPage("Korvanesh.CallGenericEvent('MainMenuNewGameClicked');"
                   "Korvanesh.CallGenericEvent('EditorButtonClicked');");
    REQUIRE(game.Pump([&] { return game.Game.getPlace() == GamePlace::Editor; }));

    // The player's window has the focus, and the page's name box has the page's
    Korvanesh::Window& window = game.MainWindow();
    Korvanesh::Test::PushWindowEvent(window.GetSDLID(), SDL_WINDOWEVENT_FOCUS_GAINED);
    game.RunInPage("document.getElementById('speciesNameInput').focus()");
    REQUIRE(game.Pump([&] { return game.Page().HasPageInputFocus(); }));

    // As an input method, a paste or a remote-typing tool sends them: all at once
    for (const std::string text :
         {"Greenling", "Gr\xC3\xBCnling \xC3\xA9t\xC3\xA9", "\xF0\x9F\xA6\xA0 Microbe"}) {
        CAPTURE(text);
        game.RunInPage("document.getElementById('speciesNameInput').value = ''");
        REQUIRE(game.Pump([&] { return game.NameBox().empty(); }));
        Korvanesh::Test::PushText(window.GetSDLID(), text);
        std::string held;
        game.Pump([&] {
            held = game.NameBox();
            return held == text;
        });
        CHECK(held == text);
    }
}

namespace {

//! The mean colour of a rectangle of the picture
struct Colour {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
};

Colour MeanColour(const bs::PixelData& pixels, uint32_t left, uint32_t top, uint32_t width,
                  uint32_t height) {
    int64_t red = 0;
    int64_t green = 0;
    int64_t blue = 0;
    for (uint32_t y = top; y < top + height; ++y) {
        for (uint32_t x = left; x < left + width; ++x) {
            const uint32_t rgba = pixels.getColorAt(x, y);
            red += rgba >> 24;
            green += (rgba >> 16) & 0xFF;
            blue += (rgba >> 8) & 0xFF;
        }
    }
    const int64_t count = int64_t{width} * height;
    return {static_cast<int>(red / count), static_cast<int>(green / count),
            static_cast<int>(blue / count)};
}

//! The page's panels: a dark teal, wherever the game below is the blue of its water
bool IsPanel(Colour colour) {
    return colour.Red < 50 && colour.Green < 70 && colour.Blue < 80;
}

//! The page's enabled buttons: their green, #1d5c52
bool IsButton(Colour colour) {
    return std::abs(colour.Red - 0x1d) < 30 && std::abs(colour.Green - 0x5c) < 30 &&
           std::abs(colour.Blue - 0x52) < 30;
}

//! What the window shows of the page, at 1280 by 720: the stage's panel of what lies under the
//! cursor at the top left (right of its texts), the stage's "Kill cell" button at the bottom
//! right (left of its label), and the editor's panel at the top right (between its name box and
//! its rotation)
struct PageRegions {
    explicit PageRegions(const bs::PixelData& pixels)
        : HoverPanel(MeanColour(pixels, 250, 95, 50, 85)),
          KillButton(MeanColour(pixels, 1170, 670, 10, 28)),
          EditorPanel(MeanColour(pixels, 985, 114, 270, 16)) {}

    [[nodiscard]] bool StageShown() const {
        return IsPanel(HoverPanel) && IsButton(KillButton) && !IsPanel(EditorPanel);
    }
    [[nodiscard]] bool EditorShown() const {
        return IsPanel(EditorPanel) && !IsPanel(HoverPanel) && !IsButton(KillButton);
    }

    Colour HoverPanel;
    Colour KillButton;
    Colour EditorPanel;
};

} // namespace

TEST_CASE("Each trip between the stage and the editor shows the page of where the game is",
          "[.][page-switch]") {
    // The page draws up to 60 frames a second, the engine fewer: frames of the page come while
    // the renderer still uploads the last one
    GameOnPage game(20);
    REQUIRE(game.Game.GetEngine()->GetGraphics());
    game.RunInPage("document.getElementById('newGameButton').click()");
    REQUIRE(game.Pump([&] { return game.Game.getPlace() == GamePlace::CellStage; }));

    // Each page is drawn within seconds of the game's change, which the page asks for as its
    // own buttons do
    const auto shows = [&](bool editor) {
        return game.RunMainLoop(
            [&] {
                const PageRegions regions(*game.WindowPixels());
                return editor ? regions.EditorShown() : regions.StageShown();
            },
            10);
    };
    REQUIRE(shows(false));
    const int trips = 50;
    int shown = 0;
    for (int trip = 1; trip <= trips; ++trip) {
        CAPTURE(trip);
        game.RunInPage("Korvanesh.CallGenericEvent('EditorButtonClicked')");
        const bool editor = shows(true);
        CHECK(editor);
        CHECK(game.Game.getPlace() == GamePlace::Editor);
        game.RunInPage("Korvanesh.CallGenericEvent('FinishEditingClicked')");
        const bool stage = shows(false);
        CHECK(stage);
        CHECK(game.Game.getPlace() == GamePlace::CellStage);
        if (!editor || !stage) {
            const PageRegions regions(*game.WindowPixels());
            CAPTURE(regions.HoverPanel.Red, regions.HoverPanel.Green, regions.HoverPanel.Blue,
                    regions.KillButton.Red, regions.KillButton.Green, regions.KillButton.Blue,
                    regions.EditorPanel.Red, regions.EditorPanel.Green, regions.EditorPanel.Blue);
            FAIL("trip " << trip << " did not show its page");
        }
        ++shown;
    }
    CHECK(shown == trips);
}

TEST_CASE("Trips between the stage and the editor run in a process of their own",
          "[game][gui][browser]") {
    Korvanesh::Test::CheckPassesInNewProcess("[page-switch]");
}

TEST_CASE("The game's own page on the browser engine runs in a process of its own",
          "[game][gui][browser]") {
    // The browser engine leaves threads of its own in the process, after which a fork of the
    // process (which other tests make) is not safe
    Korvanesh::Test::CheckPassesInNewProcess("[game-pages]");
}
