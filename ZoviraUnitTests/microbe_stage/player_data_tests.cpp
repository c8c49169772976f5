#include "microbe_stage/player_data.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace zovira;

TEST_CASE("New player data", "[playerdata]") {
    const PlayerData data("someone");
    CHECK(data.playerName() == "someone");
    CHECK(data.activeCreature() == 0);
    CHECK_FALSE(data.isBoolSet(""));
    CHECK_FALSE(data.isBoolSet("flag"));
}

TEST_CASE("Player flags are set or not, by their exact names", "[playerdata]") {
    PlayerData data("player");

    data.setBool("flag", false);
    CHECK_FALSE(data.isBoolSet("flag"));

    data.setBool("flag", true);
    data.setBool("flag", true);
    CHECK(data.isBoolSet("flag"));
    CHECK_FALSE(data.isBoolSet("Flag"));
    CHECK_FALSE(data.isBoolSet("flag "));

    data.setBool("Flag", true);
    data.setBool("flag", false);
    CHECK_FALSE(data.isBoolSet("flag"));
    CHECK(data.isBoolSet("Flag"));
}

TEST_CASE("Setting the active creature is logged", "[playerdata]") {
    PlayerData data("player");
    const int32_t creature = GENERATE(-5, 0, 12, 2147483647, -2147483647 - 1);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    data.setActiveCreature(creature);

    CHECK(data.activeCreature() == creature);
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Active player creature is now: " +
                                   std::to_string(creature)});
}
