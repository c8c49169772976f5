#include "ZoviraGame.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/player_microbe_control.h"

#include "Engine.h"
#include "Application/KeyConfiguration.h"
#include "Exceptions.h"
#include "Handlers/IDFactory.h"

#include "Support/ChildProcess.h"
#include "Support/GameFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace zovira;

namespace {

const std::string CHEATS_LINE = "[INFO] Enabling cheats because this is a development build";
const std::string LIMIT_LINE = "[ERROR] Max open file increase failed! _setmaxstdio";

} // namespace

TEST_CASE("The game application is current while it lives", "[game]") {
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
        CHECK(log.LinesSince(mark) == std::vector<std::string>{CHEATS_LINE});
    }

    SECTION("borrowed engine") {
        Korvanesh::Engine engine(nullptr);
        const size_t mark = log.Mark();
        const ZoviraGame game(&engine);
        CHECK_FALSE(game.areCheatsEnabled());
        CHECK(log.LinesSince(mark).empty());
    }
}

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
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            std::_Exit(2);
        {
            const ZoviraGame game;
        }
        rlimit now{};
        getrlimit(RLIMIT_NOFILE, &now);
        std::printf("soft limit: %llu\n", static_cast<unsigned long long>(now.rlim_cur));
    });

    REQUIRE(child.ExitCode == 0);
    CHECK_THAT(child.Output,
               Catch::Matchers::Contains("soft limit: " + std::to_string(after) + "\n"));
    CHECK((child.Output.find(LIMIT_LINE) != std::string::npos) == failed);
}

TEST_CASE("The player data belongs to the game's Implementation", "[game]") {
    Korvanesh::Engine engine(nullptr);
    Korvanesh::AppDef definition;
    Test::BindGameControls(definition);
    Test::TestGame game(&engine, definition);

    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);
    CHECK(game.getPlayerMicrobeControl() == nullptr);

    REQUIRE(game.createImpl());
    PlayerData& data = game.playerData();
    CHECK(data.playerName() == "player");
    CHECK(data.activeCreature() == 0);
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
    Test::TestGame game(&engine, lacking);

    auto& log = Korvanesh::Test::TestLog();
    size_t mark = log.Mark();
    CHECK_FALSE(game.createImpl());
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] ZoviraGame: loading configuration data failed: ",
                                   "[EXCEPTION] Key with name \"Screenshot\" not found"});
    CHECK(game.getPlayerMicrobeControl() == nullptr);

    // A made one stays
    Test::TestGame second(&engine, complete);
    REQUIRE(second.createImpl());
    second.playerData().setBool("kept", true);
    PlayerMicrobeControl* control = second.getPlayerMicrobeControl();
    Test::BindGameControls(complete, "MoveLeft");
    mark = log.Mark();
    CHECK_FALSE(second.createImpl());
    CHECK(log.LinesSince(mark).back() == "[EXCEPTION] Key with name \"MoveLeft\" not found");
    CHECK(second.playerData().isBoolSet("kept"));
    CHECK(second.getPlayerMicrobeControl() == control);
}

TEST_CASE("Zoom and background follow only a started game", "[game]") {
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
    game.zoomCamera(100);
    CHECK(world->GetMicrobeCameraSystem().getCameraHeight() == 80);
}

TEST_CASE("The default key bindings add the game's controls that are missing", "[game]") {
    Korvanesh::KeyConfiguration keys;
    keys.Init([](Korvanesh::Lock& guard, Korvanesh::KeyConfiguration* configuration) {
        configuration->AddKeyIfMissing(guard, "ZoomIn", {"Z"});
        ZoviraGame::addDefaultKeyBindings(guard, configuration);
    });

    for (const auto& [control, defaults] : Test::GameControls()) {
        CAPTURE(control);
        std::vector<Korvanesh::Key<int>> expected;
        for (const std::string& key : control == "ZoomIn" ? std::vector<std::string>{"Z"} : defaults)
            expected.push_back(Korvanesh::Key<int>::ParseFromText(key));
        CHECK(keys.ResolveControlNameToKeyVector(control) == expected);
    }
}
