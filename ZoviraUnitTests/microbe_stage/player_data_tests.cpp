/*
 * Exercises a PlayerData through its public calls: defaults, named flags, the active creature and
 * the locked concepts. Every case builds its own object, so no state carries over between cases.
 * The lock case writes through one reference from lockedMap() and reads back through fresh calls,
 * which works because both reach the same map.
 */
#include "microbe_stage/player_data.h"

#include "microbe_stage/locked_map.h"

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
    // A repeated set must neither toggle nor count: a toggle would fail the next check, and a
    // count would survive the single false set further down.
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
    // Catch2 reruns the case from the top for each value. The lowest int32 is written as a
    // subtraction because 2147483648 does not fit an int before the minus applies.
    const int32_t creature = GENERATE(-5, 0, 12, 2147483647, -2147483647 - 1);

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    data.setActiveCreature(creature);

    CHECK(data.activeCreature() == creature);
    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Active player creature is now: " +
                                   std::to_string(creature)});
}

TEST_CASE("The player's locked concepts are locked until unlocked, by their exact names",
          "[playerdata][locks]") {
    PlayerData data("player");
    LockedMap& locks = data.lockedMap();
    CHECK(&data.lockedMap() == &locks);

    // Each row: what is done to which name, then whether "membrane" and "Membrane" are locked
    struct Step {
        const char* Action;
        const char* Name;
        bool MembraneLocked;
        bool CapitalLocked;
    };
    // The rows build on each other, so their order matters. "membrane" is added twice and freed by
    // one unlock, so locks are not counted, and unlocking a name that is not locked changes
    // nothing.
    const Step steps[] = {
        {"none", "", false, false},          {"unlock", "membrane", false, false},
        {"add", "membrane", true, false},    {"add", "membrane", true, false},
        {"add", "Membrane", true, true},     {"unlock", "membrane", false, true},
        {"unlock", "membrane", false, true}, {"unlock", "Membrane", false, false},
    };
    for (const Step& step : steps) {
        const std::string action = step.Action;
        CAPTURE(action, step.Name);
        if (action == "add") {
            locks.addLock(step.Name);
        } else if (action == "unlock") {
            locks.unlock(step.Name);
        }
        CHECK(data.lockedMap().isLocked("membrane") == step.MembraneLocked);
        CHECK(data.lockedMap().isLocked("Membrane") == step.CapitalLocked);
        CHECK_FALSE(data.lockedMap().isLocked(""));
    }
}
