// The game with its own page on the browser engine, as a player meets it: what the page sends and
// what the player types reach the game through the engine, the window and the page's View
#include "ZoviraGame.h"

#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Events/Event.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiManager.h"
#include "GUI/GuiView.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Window.h"

#include "Support/BrowserLibrary.h"
#include "Support/ChildProcess.h"
#include "Support/GameFixture.h"
#include "Support/GraphicalEngine.h"
#include "Support/ScratchFolder.h"
#include "Support/TestLog.h"

#include "cef/StandIn.h"

#include <SDL.h>
#include <catch2/catch.hpp>

#include <algorithm>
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
    GameOnPage() {
        REQUIRE(Library.Started());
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

TEST_CASE("The game's own page on the browser engine runs in a process of its own",
          "[game][gui][browser]") {
    // The browser engine leaves threads of its own in the process, after which a fork of the
    // process (which other tests make) is not safe
    Korvanesh::Test::CheckBrowserPassesInNewProcess("[game-pages]");
}
