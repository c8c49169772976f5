/*
 * Tests the game application at three depths: made on its own or a borrowed engine, given an
 * Implementation from a key configuration, and started in full with data files and a script
 * module. Much of the outcome is read from the process-wide test log, where a mark taken just
 * before a step limits the check to what that step logged. The current application and engine are
 * process-wide too, so games are kept in narrow scopes, and a borrowed engine is declared before
 * its game in order to outlive it.
 */
#include "ZoviraGame.h"

#include "general/key_handlers.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/simulation_parameters.h"

#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Configuration/KeyConfiguration.h"
#include "Handlers/IDFactory.h"
#include "Input/InputController.h"
#include "Rendering/Window.h"

#include "Support/ChildProcess.h"
#include "Support/GameFixture.h"
#include "Support/ParameterFiles.h"
#include "Support/StartedGame.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

using namespace zovira;

namespace {

const std::string CHEATS_LINE = "[INFO] Enabling cheats because this is a development build";
const std::string LIMIT_LINE = "[ERROR] Max open file increase failed! _setmaxstdio";

// Counts whole lines that are equal, not lines that contain the text, for steps that may log other
// things in between.
size_t countLines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

TEST_CASE("The game application is current while it lives", "[game]") {
    // Catch runs the test case anew for each section, so this also shows that the section before
    // left no game behind.
    REQUIRE(ZoviraGame::Get() == nullptr);

    SECTION("made with its own engine") {
        {
            ZoviraGame game;
            CHECK(ZoviraGame::Get() == &game);
            CHECK(ZoviraCommon::Get() == &game);
            CHECK(Korvanesh::KorvaneshApplication::Get() == &game);
            CHECK(game.GetEngine() == Korvanesh::Engine::Get());
        }
        CHECK(ZoviraGame::Get() == nullptr);
        CHECK(ZoviraCommon::Get() == nullptr);
        CHECK(Korvanesh::Engine::Get() == nullptr);
    }

    SECTION("made on a borrowed engine") {
        // Made outside the inner scope, so that the last check can find it still current after the
        // game that borrowed it is gone.
        Korvanesh::Engine engine(nullptr);
        {
            ZoviraGame game(&engine);
            CHECK(ZoviraGame::Get() == &game);
            CHECK(game.GetEngine() == &engine);
        }
        CHECK(ZoviraGame::Get() == nullptr);
        CHECK(Korvanesh::Engine::Get() == &engine);
    }
}

TEST_CASE("Only a game with its own engine enables the cheats", "[game]") {
    auto& log = Korvanesh::Test::TestLog();

    SECTION("own engine") {
        const size_t mark = log.Mark();
        const ZoviraGame game;
        CHECK(game.areCheatsEnabled());
        // The whole log since the mark is compared, so the line must come exactly once and with
        // nothing beside it.
        CHECK(log.LinesSince(mark) == std::vector<std::string>{CHEATS_LINE});
    }

    SECTION("borrowed engine") {
        Korvanesh::Engine engine(nullptr);
        // Marked after the engine is made, so that only the game's own lines could break the check
        // for an empty log.
        const size_t mark = log.Mark();
        const ZoviraGame game(&engine);
        CHECK_FALSE(game.areCheatsEnabled());
        CHECK(log.LinesSince(mark).empty());
    }
}

// The rows show a target of 2048 that never lowers a limit: 256 under a hard limit of 4096 becomes
// 2048, while 3000 stays. A hard limit of 1024 caps the result at 1024, which counts as a failed
// increase even when the soft limit was there already.
TEST_CASE("A game with its own engine raises the limit of open files", "[game]") {
    // soft and hard limit before, soft limit after, whether the increase failed
    const auto [soft, hard, after, failed] = GENERATE(table<rlim_t, rlim_t, rlim_t, bool>({
        {256, 4096, 2048, false},
        {256, 2048, 2048, false},
        {3000, 4096, 3000, false},
        {256, 1024, 1024, true},
        {1024, 1024, 1024, true},
    }));
    CAPTURE(soft, hard);

    // Changed limits stay with the process, so the game is made in a child
    const auto child = Korvanesh::Test::RunInChildProcess([soft = soft, hard = hard] {
        const rlimit limit{soft, hard};
        // Raising the hard limit takes privileges, so a process that inherits less than 4096 may
        // fail here. Exit code 2 then stops the test at the ExitCode check instead of giving a
        // misleading limit.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::_Exit(2);
        { const ZoviraGame game; }
        // Read after the game is destroyed, so the raised limit has to outlast it.
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        std::printf("soft limit: %llu\n", static_cast<unsigned long long>(now.rlim_cur));
    });

    REQUIRE(child.ExitCode == 0);
    // The line break at the end keeps 2048 from also matching a longer number such as 20480.
    CHECK_THAT(child.Output,
               Catch::Matchers::Contains("soft limit: " + std::to_string(after) + "\n"));
    // Compares two truth values, so the error must be there in the failing rows and absent from
    // the others.
    CHECK((child.Output.find(LIMIT_LINE) != std::string::npos) == failed);
}

TEST_CASE("The player data belongs to the game's Implementation", "[game]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    Test::BindGameControls(definition);
    Test::TestGame game(&engine, definition);

    // Without an Implementation the two accessors differ: playerData throws, while
    // getPlayerMicrobeControl returns null.
    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);
    CHECK(game.getPlayerMicrobeControl() == nullptr);

    REQUIRE(game.createImpl());
    // This reference comes from the first Implementation, so the checks after the second
    // createImpl ask the game for its data again.
    PlayerData& data = game.playerData();
    CHECK(data.playerName() == "player");
    CHECK(data.activeCreature() == 0);
    // The number and the flag differ from a fresh state, so anything carried over to the next
    // Implementation would show.
    data.setActiveCreature(12);
    data.setBool("seen", true);

    PlayerMicrobeControl* control = game.getPlayerMicrobeControl();
    REQUIRE(control);
    CHECK_FALSE(control->enabled);

    // A new Implementation starts afresh
    REQUIRE(game.createImpl());
    CHECK(game.playerData().activeCreature() == 0);
    CHECK_FALSE(game.playerData().isBoolSet("seen"));
    CHECK(game.getCellStage() == nullptr);
}

TEST_CASE("A key configuration without a receiver's control makes no Implementation", "[game]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef complete;
    Test::BindGameControls(complete);
    Korvanesh::AppDef lacking;
    Test::BindGameControls(lacking, "Screenshot");
    auto& log = Korvanesh::Test::TestLog();
    size_t mark = 0;
    {
        // One game lives at a time: each owns the process's world factory
        Test::TestGame game(&engine, lacking);
        // Marked once the game is made, so that the exact comparison below covers createImpl
        // alone.
        mark = log.Mark();
        CHECK_FALSE(game.createImpl());
        CHECK(log.LinesSince(mark) ==
              std::vector<std::string>{"[ERROR] ZoviraGame: loading configuration data failed: ",
                                       "[EXCEPTION] Key with name \"Screenshot\" not found"});
        CHECK(game.getPlayerMicrobeControl() == nullptr);
    }

    // A made one stays
    Test::TestGame second(&engine, complete);
    REQUIRE(second.createImpl());
    second.playerData().setBool("kept", true);
    PlayerMicrobeControl* control = second.getPlayerMicrobeControl();
    // Rebinds the definition the second game was made with. The game sees the change, as its next
    // createImpl fails on this very key.
    Test::BindGameControls(complete, "MoveLeft");
    mark = log.Mark();
    CHECK_FALSE(second.createImpl());
    CHECK(log.LinesSince(mark).back() == "[EXCEPTION] Key with name \"MoveLeft\" not found");
    CHECK(second.playerData().isBoolSet("kept"));
    // The same pointer as before: a failed createImpl replaces nothing, so what was obtained
    // earlier stays in use.
    CHECK(second.getPlayerMicrobeControl() == control);
}

TEST_CASE("Zoom and background follow only a started game", "[game]") {
    // Declared first and so destroyed last, after the game, which may hold the world until its own
    // end.
    Korvanesh::IDFactory ids;
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    Test::BindGameControls(definition);
    Test::TestGame game(&engine, definition);

    // Nothing before the Implementation and the cell-stage world
    game.zoomCamera(3);
    game.updateBackgroundPosition(10);
    REQUIRE(game.createImpl());
    game.zoomCamera(3);
    game.updateBackgroundPosition(10);

    const auto world = std::make_shared<Test::PlayedCellStageWorld>();
    game.setCellStage(world);
    CHECK(game.getCellStage() == world.get());
    game.zoomCamera(3);
    CHECK(world->GetMicrobeCameraSystem().getCameraHeight() == 43);
    // The zoom adds to the height up to a limit: 43 plus 100 would be 143, but the height stops at
    // 80.
    game.zoomCamera(100);
    CHECK(world->GetMicrobeCameraSystem().getCameraHeight() == 80);
}

TEST_CASE("The default key bindings add the game's controls that are missing", "[game]") {
    Korvanesh::KeyConfiguration keys;
    REQUIRE(keys.Init([](Korvanesh::Lock& guard, Korvanesh::KeyConfiguration* configuration) {
        // Bound before the defaults are added, so ZoomIn is no longer missing and has to keep Z
        // alone.
        configuration->AddKeyIfMissing(guard, "ZoomIn", {"Z"});
        ZoviraGame::addDefaultKeyBindings(guard, configuration);
    }));

    for (const auto& [control, defaults] : Test::GameControls()) {
        CAPTURE(control);
        std::vector<Korvanesh::Key<int>> expected;
        for (const std::string& key :
             control == "ZoomIn" ? std::vector<std::string>{"Z"} : defaults)
            expected.push_back(Korvanesh::Key<int>::ParseFromText(key));
        // Whole key lists are compared, so an extra default key or another order of keys would
        // fail as well.
        CHECK(keys.ResolveControlNameToKeyVector(control) == expected);
    }
}

TEST_CASE("The default key bindings fill an empty configuration with exactly the game's controls",
          "[game]") {
    // Used here for its scratch folder: keys.conf is a relative path, so the file lands there and
    // disappears with it.
    Test::ParameterFiles folder;
    {
        // The configuration is gone at the end of this scope, before the file is opened below, so
        // that nothing is still to be written.
        Korvanesh::KeyConfiguration keys("keys.conf");
        REQUIRE(keys.Init(ZoviraGame::addDefaultKeyBindings));
        for (const auto& [control, defaults] : Test::GameControls()) {
            CAPTURE(control);
            std::vector<Korvanesh::Key<int>> expected;
            for (const std::string& key : defaults)
                expected.push_back(Korvanesh::Key<int>::ParseFromText(key));
            CHECK(keys.ResolveControlNameToKeyVector(control) == expected);
        }
    }

    // The configuration wrote every control it holds
    std::ifstream file("keys.conf");
    std::vector<std::string> written;
    // Keeps the control's name, the part before the first " = ". A line without that separator
    // stays whole and so would fail the comparison.
    for (std::string line; std::getline(file, line);)
        written.push_back(line.substr(0, line.find(" = ")));
    std::vector<std::string> controls;
    for (const auto& [control, defaults] : Test::GameControls())
        controls.push_back(control);
    // Only the expected names are sorted, so the file itself must list its controls in sorted
    // order, without repeats or extra ones.
    std::sort(controls.begin(), controls.end());
    CHECK(written == controls);
}

TEST_CASE("The game's version text", "[game]") {
    CHECK(ZoviraGame::getVersionText() == "Zovira 0.4.2.0-alpha (development)");
}

TEST_CASE("The game's release without an Implementation releases only the scripts", "[game]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    // No controls are bound, since they matter to createImpl, which this test does not call.
    Test::TestGame game(&engine, definition);
    CHECK(game.GetProgramNetType() == Korvanesh::NETWORKED_TYPE::Client);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    game.EnginePreShutdown();
    CHECK(log.LinesSince(mark) == std::vector<std::string>{"[INFO] Zovira EnginePreShutdown ran"});
    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);
}

TEST_CASE("The game's release releases its cell-stage world and its Implementation", "[game]") {
    Korvanesh::IDFactory ids;
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    Test::BindGameControls(definition);
    Test::TestGame game(&engine, definition);
    REQUIRE(game.createImpl());

    // The test's own pointer keeps the world alive after the game lets go of it, so that its
    // entities can still be looked at.
    const auto world = std::make_shared<Test::PlayedCellStageWorld>();
    // Gives the release something to remove; without an entity the check for an empty world would
    // prove nothing.
    world->CreateEntity();
    game.setCellStage(world);

    game.EnginePreShutdown();
    CHECK(world->GetEntities().empty());
    CHECK(game.getCellStage() == nullptr);
    CHECK(game.getPlayerMicrobeControl() == nullptr);
    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);
}

namespace {

// Holds the two functions that the game's setup calls. Each logs a line of its own, so that the
// tests can count the calls.
const std::string SETUP_MODULE = R"(
void setupProcesses() { LOG_INFO("processes set up"); }
void setupOrganelles() { LOG_INFO("organelles set up"); }
// Compiles only with the game's script interface
CellStageWorld@ noWorld() { return null; }
)";

//! Lists the receivers linked to it
class ListingController : public Korvanesh::InputController {
public:
    // Opens up the base class's list, whose order the graphics test relies on.
    const std::vector<std::shared_ptr<Korvanesh::InputReceiver>>& Receivers() const {
        return ConnectedReceivers;
    }
};

} // namespace

TEST_CASE("Without graphics the game starts with its data, module and setup, and releases them",
          "[game][engine]") {
    Test::StartedGame<> started(SETUP_MODULE);
    Test::BindGameControls(started.Definition);
    started.Start(false);
    Test::TestGame& game = started.Game;
    CHECK(game.GetProgramNetType() == Korvanesh::NETWORKED_TYPE::Client);

    auto& log = Korvanesh::Test::TestLog();
    // Marked after the engine has started, so that the search for errors below covers only the
    // game's loading.
    size_t mark = log.Mark();
    game.CustomizeEnginePostLoad();

    CHECK(game.scriptsReady);
    CHECK_FALSE(game.CloseRequested());
    CHECK(game.GetEngine()->GetWindowEntity() == nullptr);
    CHECK(game.getMicrobeScripts() != nullptr);
    CHECK(game.playerData().activeCreature() == 0);
    // The three are glucose, oxygen and atp from the scratch folder's Compounds.json.
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    const auto lines = log.LinesSince(mark);
    CHECK(countLines(lines, "[INFO] processes set up") == 1);
    CHECK(countLines(lines, "[INFO] organelles set up") == 1);
    CHECK(countLines(lines, "[INFO] Finished calling script setup") == 1);
    for (const std::string& line : lines)
        CHECK_THAT(line, !Catch::Matchers::StartsWith("[ERROR]"));

    // The engine's first close stage releases the game
    mark = log.Mark();
    game.StartRelease();
    CHECK(countLines(log.LinesSince(mark), "[INFO] Zovira EnginePreShutdown ran") == 1);
    CHECK(game.getMicrobeScripts() == nullptr);
    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);
}

// Each row breaks a different step: no module at all, a module without setupOrganelles, and a key
// configuration without Screenshot. The failure line tells which step stopped the start.
TEST_CASE("A start step that fails marks the game as closing", "[game][engine]") {
    // whether the module is written, the setup module, the control left out, the failure line
    const auto [withModule, module, leftOut, failure] =
        GENERATE(table<bool, std::string, std::string, std::string>(
            {{false, "", "", "[ERROR] Failed to load init data, quitting"},
             {true, "void setupProcesses() {}\n", "",
              "[ERROR] ZoviraGame: failed to run setup script functions"},
             {true, SETUP_MODULE, "Screenshot",
              "[ERROR] ZoviraGame: loading configuration data failed: "}}));
    CAPTURE(failure);

    // The flag decides, not the text: with nullopt the module's files are not written at all.
    Test::StartedGame<> started(withModule ? std::optional<std::string>(module) : std::nullopt);
    Test::BindGameControls(started.Definition, leftOut);
    started.Start(false);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    started.Game.CustomizeEnginePostLoad();
    CHECK(started.Game.CloseRequested());
    CHECK_FALSE(started.Game.scriptsReady);
    CHECK(countLines(log.LinesSince(mark), failure) == 1);
}

TEST_CASE("With graphics the receivers are linked to the main window and a missing page ends "
          "the game",
          "[game][engine][graphics]") {
    Test::StartedGame<> started(SETUP_MODULE);
    Test::BindGameControls(started.Definition);
    started.Start(true);
    Test::TestGame& game = started.Game;
    Korvanesh::Window* window = game.GetEngine()->GetWindowEntity();
    REQUIRE(window);
    const auto controller = std::make_shared<ListingController>();
    // Put in place before the game loads, so that the receivers are linked to a controller the
    // test can read.
    window->SetCustomInputController(controller);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    game.CustomizeEnginePostLoad();
    // Stays set although the release has already run by now, as the log lines below show.
    CHECK(game.scriptsReady);

    const auto& receivers = controller->Receivers();
    // Required rather than checked, because the lines below index the list. They also fix the
    // order in which the receivers are linked.
    REQUIRE(receivers.size() == 4);
    CHECK(dynamic_cast<GlobalUtilityKeyHandler*>(receivers[0].get()));
    CHECK(dynamic_cast<MainMenuKeyPressListener*>(receivers[1].get()));
    CHECK(dynamic_cast<PlayerMicrobeControl*>(receivers[2].get()));
    CHECK(dynamic_cast<MicrobeEditorKeyHandler*>(receivers[3].get()));

    // The page is missing: the release starts at once, releasing the game
    const auto lines = log.LinesSince(mark);
    const auto failed = std::find(lines.begin(), lines.end(),
                                  "[ERROR] Zovira: failed to load the main menu gui, quitting");
    const auto released =
        std::find(lines.begin(), lines.end(), "[INFO] Zovira EnginePreShutdown ran");
    CHECK(failed != lines.end());
    // A missing release line would leave released at the end, and this comparison would still
    // hold. The check that follows rules that out.
    CHECK(failed < released);
    CHECK(released != lines.end());
    // Exactly one such line means that the failed page started the closing just once.
    CHECK(countLines(lines, "[INFO] Engine: prerelease done, waiting for a tick") == 1);
    CHECK(game.getMicrobeScripts() == nullptr);
}
