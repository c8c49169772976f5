#include "ZoviraGame.h"

#include "microbe_stage/player_data.h"

#include "Engine.h"
#include "Exceptions.h"

#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace zovira;

namespace {

//! A game on a borrowed engine that lets the test make its Implementation
class OpenGame : public ZoviraGame {
public:
    explicit OpenGame(Korvanesh::Engine* engine) : ZoviraGame(engine) {}
    using ZoviraGame::createImpl;
};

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
    OpenGame game(&engine);

    CHECK_THROWS_AS(game.playerData(), Korvanesh::InvalidState);

    REQUIRE(game.createImpl());
    PlayerData& data = game.playerData();
    CHECK(data.playerName() == "player");
    CHECK(data.activeCreature() == 0);
    data.setActiveCreature(12);
    data.setBool("seen", true);

    // A new Implementation starts afresh
    REQUIRE(game.createImpl());
    CHECK(game.playerData().activeCreature() == 0);
    CHECK_FALSE(game.playerData().isBoolSet("seen"));
}
