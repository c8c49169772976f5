/*
 * Follows the player's input from key codes to its effects in the world. The control object turns
 * presses, blocked presses and scrolling into a movement vector, one-shot flags, held cheats and
 * camera zoom. World->Step() then runs the systems that read this state, and they call script
 * functions, move the camera or add compounds. The control object starts disabled, so a case has
 * to set enabled before its presses count. Log checks take a mark first and compare just the lines
 * that came after it.
 */
#include "microbe_stage/player_microbe_control.h"

#include "general/key_handlers.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/microbe_camera_system.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Support/GameFixture.h"

#include "Application/Engine.h"
#include "Configuration/KeyConfiguration.h"
#include "Input/Key.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float3;
using Korvanesh::Key;
using Korvanesh::KeyConfiguration;
using Korvanesh::Test::TestLog;

namespace {

constexpr int SHIFT = Korvanesh::KEY_MODIFIER_SHIFT;
constexpr int CTRL = Korvanesh::KEY_MODIFIER_CTRL;
constexpr int META = Korvanesh::KEY_MODIFIER_META;

// Keeps the key code alone; a modifier is passed to the handlers as a separate argument.
int code(const std::string& name) {
    return Key<int>::ParseFromText(name).Code;
}

//! The game's controls, with engulf mode on shift+G
struct ShiftEngulfKeys {
    // The shift binding is added first because AddKeyIfMissing leaves a control alone once it has
    // keys. In the opposite order a default for EngulfMode would win, and G would work without
    // shift.
    ShiftEngulfKeys() {
        REQUIRE(Keys.Init([](Korvanesh::Lock& guard, KeyConfiguration* keys) {
            keys->AddKeyIfMissing(guard, "EngulfMode", {"G+SHIFT"});
            for (const auto& [control, defaults] : GameControls())
                keys->AddKeyIfMissing(guard, control, defaults);
        }));
    }

    KeyConfiguration Keys;
};

// Selects the handler method a step goes through: ReceiveInput, ReceiveBlockedInput or OnScroll. A
// scroll step ignores its key name, modifiers and direction.
enum class Delivery { Input, Blocked, Scroll };

struct KeyStep {
    const char* What;
    Delivery How;
    const char* KeyName;
    int Modifiers;
    bool Down;
    bool Enabled;
    //! What ReceiveInput or OnScroll answers; ignored for blocked input
    bool Taken;
    // The raw sum of the held directions, not scaled to unit length: forward and right together
    // give (1, 0, -1).
    Float3 Movement;
    // Stays set once the key was pressed, since none of these steps clears it. The control system
    // does that when it acts on the press during a world step.
    bool Engulf;
    bool GlucoseHeld;
    float CameraHeight;
};

} // namespace

TEST_CASE("The player cell's keys become held keys, one-shot flags and zoom", "[control][keys]") {
    GameFixture game;
    ShiftEngulfKeys keys;
    // This handler is built on the test's own key set, not taken from the game. Its zoom still
    // reaches the camera of the game's world, which is why the fixture is needed.
    PlayerMicrobeControl control(keys.Keys);
    CHECK_FALSE(control.enabled);
    MicrobeCameraSystem& camera = game.World->GetMicrobeCameraSystem();

    // Forward is negative Z and right is positive X, so opposite directions cancel to zero.
    const Float3 none(0.0f);
    const Float3 forward(0.0f, 0.0f, -1.0f);
    const Float3 forwardRight(1.0f, 0.0f, -1.0f);
    const Float3 right(1.0f, 0.0f, 0.0f);
    const Float3 back(0.0f, 0.0f, 1.0f);

    // Steps run in order on one handler; the columns after the event are the state after it
    const KeyStep steps[] = {
        {"plain binding, any modifiers, meta too", Delivery::Input, "W", META | CTRL, true, true,
         true, forward, false, false, 40},
        {"a second press adds once", Delivery::Input, "W", 0, true, true, true, forward, false,
         false, 40},
        {"forward and right", Delivery::Input, "D", CTRL, true, true, true, forwardRight, false,
         false, 40},
        {"a release subtracts and is not taken", Delivery::Input, "W", 0, false, true, false, right,
         false, false, 40},
        {"an unheld release does nothing", Delivery::Input, "W", 0, false, true, false, right,
         false, false, 40},
        {"shift binding, without shift", Delivery::Input, "G", CTRL | META, true, true, false,
         right, false, false, 40},
        {"shift binding matches shift+ctrl", Delivery::Input, "G", SHIFT | CTRL, true, true, true,
         right, true, false, 40},
        {"cheat with cheats on", Delivery::Input, "O", 0, true, true, true, right, true, true, 40},
        {"a held cheat's release is taken", Delivery::Input, "O", 0, false, true, true, right, true,
         false, 40},
        {"an unheld cheat's release is not", Delivery::Input, "O", 0, false, true, false, right,
         true, false, 40},
        {"zoom in", Delivery::Input, "+", 0, true, true, true, right, true, false, 39},
        {"zoom out, second key", Delivery::Input, "Keypad -", 0, true, true, true, right, true,
         false, 40},
        {"a scroll of 3", Delivery::Scroll, "", 0, true, true, true, right, true, false, 34},
        {"disabled: an unheld key's press does nothing", Delivery::Input, "A", 0, true, false,
         false, right, true, false, 34},
        {"disabled: a held key's press releases it", Delivery::Input, "D", 0, true, false, false,
         none, true, false, 34},
        {"disabled: other keys are not handled", Delivery::Input, "+", 0, true, false, false, none,
         true, false, 34},
        {"disabled: no scrolling", Delivery::Scroll, "", 0, true, false, false, none, true, false,
         34},
        {"backwards", Delivery::Input, "S", 0, true, true, true, back, true, false, 34},
        {"a blocked press releases a held key", Delivery::Blocked, "S", 0, true, true, false, none,
         true, false, 34},
        {"cheat held again", Delivery::Input, "O", 0, true, true, true, none, true, true, 34},
        {"a blocked press keeps a cheat", Delivery::Blocked, "O", 0, true, true, false, none, true,
         true, 34},
        {"a blocked release clears a cheat", Delivery::Blocked, "O", 0, false, true, false, none,
         true, false, 34},
        {"an unbound key", Delivery::Input, "F", 0, true, true, false, none, true, false, 34},
    };

    // Expected values depend on the steps before them, so a step cannot be moved or dropped alone.
    // W then D gives (1, 0, -1), and releasing W leaves (1, 0, 0). A zoom key changes the height
    // by 1, from 40 to 39 and back, while a scroll of 3 takes it from 40 to 34, which is 2 per
    // unit.
    for (const KeyStep& step : steps) {
        CAPTURE(step.What);
        // Switching the handler off does not by itself let go of held keys: D stays in the
        // movement until its next event arrives while disabled.
        control.enabled = step.Enabled;
        switch (step.How) {
        case Delivery::Input:
            CHECK(control.ReceiveInput(code(step.KeyName), step.Modifiers, step.Down) ==
                  step.Taken);
            break;
        case Delivery::Blocked:
            // Blocked input can release but not press. A blocked press lets go of a held movement
            // key, yet leaves a held cheat on until its blocked release.
            control.ReceiveBlockedInput(code(step.KeyName), step.Modifiers, step.Down);
            break;
        case Delivery::Scroll:
            CHECK(control.OnScroll(0, 3, 0) == step.Taken);
            break;
        }
        CHECK(control.movement == step.Movement);
        CHECK(control.engulfPressed == step.Engulf);
        CHECK(control.glucoseCheatHeld == step.GlucoseHeld);
        // Exact comparison is fine here, since the heights are small whole numbers that a float
        // holds exactly.
        CHECK(camera.getCameraHeight() == step.CameraHeight);
    }
    // The table has no step for the toxin or phosphate key, so these must still be off; a set flag
    // would mean that another key leaked into them.
    CHECK_FALSE(control.toxinPressed);
    CHECK_FALSE(control.phosphateCheatHeld);
    CHECK_FALSE(control.OnMouseMove(3, 4));
}

TEST_CASE("The camera height stays within 4 and 80", "[control][camera]") {
    MicrobeCameraSystem camera;
    CHECK(camera.getCameraHeight() == 40);
    // 45 steps from 40 would reach 85, so the last five have to be cut off at 80.
    for (int i = 0; i < 45; ++i)
        camera.changeCameraOffset(1);
    CHECK(camera.getCameraHeight() == 80);
    // 80 - 100 is -20, which is raised to the lower limit of 4.
    camera.changeCameraOffset(-100);
    CHECK(camera.getCameraHeight() == 4);
    camera.changeCameraOffset(-1);
    CHECK(camera.getCameraHeight() == 4);
    // The result is 4 + 2.5, so the part cut off by the step before is forgotten and not owed.
    camera.changeCameraOffset(2.5f);
    CHECK(camera.getCameraHeight() == 6.5f);
}

TEST_CASE("The cheat keys act only with cheats on and are taken either way", "[control][keys]") {
    const bool cheats = GENERATE(true, false);
    CAPTURE(cheats);
    GameFixture game(cheats);
    // This is the game's own control object with the game's default keys, so the fixture's cheat
    // setting applies to it.
    PlayerMicrobeControl& control = *game.Game->getPlayerMicrobeControl();
    control.enabled = true;
    GenericEventRecorder editor("PlayerReadyToEnterEditor");

    const size_t mark = TestLog().Mark();
    // The presses are reported as taken even with cheats off, so the keys do not go on to another
    // use. The third is sent with shift to show that a plain binding accepts extra modifiers.
    CHECK(control.ReceiveInput(code("P"), 0, true));
    CHECK(control.ReceiveInput(code("O"), 0, true));
    CHECK(control.ReceiveInput(code("I"), SHIFT, true));

    CHECK(control.glucoseCheatHeld == cheats);
    CHECK(control.phosphateCheatHeld == cheats);
    // Reproduction sends its event at once on the press, while the two cloud cheats merely set a
    // held flag that later world steps read.
    CHECK(editor.Received.size() == (cheats ? 1u : 0u));
    const std::vector<std::string> cheatLines{"[INFO] Reproduce cheat pressed",
                                              "[INFO] Glucose cloud cheat pressed",
                                              "[INFO] Phosphate cloud cheat pressed"};
    // The lines follow the order of the presses: P, O, I. With cheats off the presses must leave
    // no trace in the log.
    CHECK(TestLog().LinesSince(mark) == (cheats ? cheatLines : std::vector<std::string>{}));

    // Releases are taken only for a held cheat
    CHECK(control.ReceiveInput(code("I"), 0, false) == cheats);
    // The key went down with shift and came up without it. The release must still match, or the
    // cheat would stay on after the key is let go.
    CHECK_FALSE(control.phosphateCheatHeld);
}

TEST_CASE("The editor's keys send the rotate events, and the menu takes nothing",
          "[control][keys]") {
    GameFixture game;
    GenericEventRecorder right("PressedRightRotate");
    GenericEventRecorder left("PressedLeftRotate");
    MicrobeEditorKeyHandler editor(*game.Definition.GetKeyConfiguration());
    CHECK(editor.enabled);

    struct Case {
        const char* KeyName;
        bool Down;
        bool Enabled;
        bool Taken;
        // Both counts are running totals over the table, not events per row, so a row that sends
        // nothing repeats the numbers of the row above.
        size_t Right;
        size_t Left;
        std::vector<std::string> Lines;
    };
    // A turns right and D turns left. The releases and the disabled presses are not taken, send
    // nothing and log nothing.
    const Case cases[] = {
        {"A", true, true, true, 1, 0, {"[INFO] Right pressed"}},
        {"D", true, true, true, 1, 1, {"[INFO] Left pressed"}},
        {"A", false, true, false, 1, 1, {}},
        {"W", true, true, false, 1, 1, {}},
        {"A", true, false, false, 1, 1, {}},
        {"D", true, false, false, 1, 1, {}},
    };
    for (const Case& row : cases) {
        CAPTURE(row.KeyName, row.Down, row.Enabled);
        editor.enabled = row.Enabled;
        const size_t mark = TestLog().Mark();
        CHECK(editor.ReceiveInput(code(row.KeyName), 0, row.Down) == row.Taken);
        CHECK(right.Received.size() == row.Right);
        CHECK(left.Received.size() == row.Left);
        CHECK(TestLog().LinesSince(mark) == row.Lines);
    }

    MainMenuKeyPressListener menu;
    CHECK(menu.enabled);
    CHECK_FALSE(menu.ReceiveInput(code("A"), 0, true));
    CHECK_FALSE(menu.OnScroll(0, 1, 0));

    GlobalUtilityKeyHandler utility(*game.Definition.GetKeyConfiguration());
    CHECK_FALSE(utility.ReceiveInput(code("PrintScreen"), 0, false));
    CHECK_FALSE(utility.ReceiveInput(code("A"), 0, true));
}

TEST_CASE("The player control system hands the player's steering to the scripts",
          "[control][system]") {
    GameFixture game;
    // The module has to be in place before the world steps, since its functions record the calls
    // that TakeCalls() returns.
    game.LoadModule(GameFixture::RECORDING_MODULE);
    PlayerMicrobeControl& control = *game.Game->getPlayerMicrobeControl();
    control.enabled = true;
    control.ReceiveInput(code("W"), 0, true);
    control.ReceiveInput(code("D"), 0, true);
    control.ReceiveInput(code("G"), 0, true);
    control.ReceiveInput(code("E"), 0, true);
    // G is pressed a second time before any step. The flag is set and not toggled, so engulf still
    // has to happen, and just once.
    control.ReceiveInput(code("G"), 0, true);

    // The mark comes after the presses, so the two expected lines are logged by the step that acts
    // on the flags, not by the key handler.
    size_t mark = TestLog().Mark();
    game.World->Step();
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Engulf mode pressed", "[INFO] Toxin Shoot pressed"});

    // The held keys give (1, 0, -1), whose length is the square root of 2. The system scales it to
    // length 1, so each part becomes about 0.707 and a diagonal is no faster than a straight line.
    const float half = 1.0f / std::sqrt(2.0f);
    auto calls = game.TakeCalls();
    // The calls come in a fixed order: movement first, then engulf, then toxin.
    REQUIRE(calls.size() == 3);
    CHECK(calls[0].Name == "move");
    CHECK(calls[0].Entity == game.Player);
    CHECK(calls[0].HasWorld);
    CHECK(calls[0].Movement.X == Approx(half));
    CHECK(calls[0].Movement.Y == 0.0f);
    CHECK(calls[0].Movement.Z == Approx(-half));
    // Without a window the target is the origin
    CHECK(calls[0].Target == Float3(0.0f));
    CHECK(calls[1].Name == "engulf");
    CHECK(calls[1].Entity == game.Player);
    CHECK(calls[1].HasWorld);
    CHECK(calls[2].Name == "toxin");
    CHECK(calls[2].Entity == game.Player);

    // Engulf and toxin once per press; no movement is passed as zero
    control.ReceiveInput(code("W"), 0, false);
    control.ReceiveInput(code("D"), 0, false);
    mark = TestLog().Mark();
    game.World->Step();
    CHECK(TestLog().LinesSince(mark).empty());
    calls = game.TakeCalls();
    // Movement is handed over on every tick with a player cell, even when no key is held, so the
    // script also learns that the cell should stop.
    REQUIRE(calls.size() == 1);
    CHECK(calls[0].Name == "move");
    CHECK(calls[0].Movement == Float3(0.0f));

    // No player cell: nothing
    game.Game->playerData().setActiveCreature(Korvanesh::NULL_OBJECT);
    control.ReceiveInput(code("G"), 0, true);
    game.World->Step();
    CHECK(game.TakeCalls().empty());
    // Without a player cell the system leaves the flag alone, so the press is still pending and
    // not lost.
    CHECK(control.engulfPressed);
}

TEST_CASE("The player control system warns of script calls that fail, each tick",
          "[control][system]") {
    GameFixture game;
    // Two ways of failing are covered: applyEngulfMode exists but wants one parameter too many,
    // and the other two functions do not exist. Each must give the same kind of warning.
    game.LoadModule("void applyEngulfMode(CellStageWorld@ world, ObjectID entity, int extra) {}");
    PlayerMicrobeControl& control = *game.Game->getPlayerMicrobeControl();
    control.enabled = true;

    for (int tick = 0; tick < 2; ++tick) {
        // Engulf and toxin are pressed anew for each tick because a press counts once. The
        // movement call needs no key, as it is made on every tick.
        control.ReceiveInput(code("G"), 0, true);
        control.ReceiveInput(code("E"), 0, true);
        const size_t mark = TestLog().Mark();
        game.World->Step();

        std::vector<std::string> warnings;
        for (const std::string& line : TestLog().LinesSince(mark)) {
            // Searching backwards from position 0 matches just at the start of the line, so this
            // keeps the system's own warnings and skips other lines logged during the step.
            if (line.rfind("[WARNING] PlayerMicrobeControlSystem", 0) == 0)
                warnings.push_back(line);
        }
        CHECK(warnings ==
              std::vector<std::string>{
                  "[WARNING] PlayerMicrobeControlSystem: failed to Run script "
                  "applyCellMovementControl",
                  "[WARNING] PlayerMicrobeControlSystem: failed to Run script applyEngulfMode",
                  "[WARNING] PlayerMicrobeControlSystem: failed to Run script playerShootToxin"});
    }
}

TEST_CASE("Without the game's module the player control system calls nothing",
          "[control][system]") {
    GameFixture game;
    // No module is loaded in this case. That has to be a quiet state and not a failed call, so no
    // warning is expected and the engulf press stays pending.
    PlayerMicrobeControl& control = *game.Game->getPlayerMicrobeControl();
    control.enabled = true;
    control.ReceiveInput(code("G"), 0, true);

    const size_t mark = TestLog().Mark();
    game.World->Step();
    CHECK(TestLog().LinesSince(mark).empty());
    CHECK(control.engulfPressed);
    CHECK(PlayerMicrobeControlSystem::getTargetPoint(*game.World) == Float3(0.0f));
}

TEST_CASE("The camera follows the player cell 18.5 % of the way per tick", "[control][camera]") {
    GameFixture game;
    CellStageWorld& world = *game.World;
    const Korvanesh::ObjectID cameraEntity = world.CreateEntity();
    // The reference is kept through the steps below, so the checks read the live component the
    // camera system writes to.
    Korvanesh::Position& camera =
        world.Create_Position(cameraEntity, Float3(0.0f), Korvanesh::Float4::IdentityQuaternion());
    world.GetComponent_Position(game.Player)._Position = Float3(10.0f, 0.0f, 0.0f);

    // Not before the camera entity is set
    game.World->Step();
    CHECK(camera._Position == Float3(0.0f));

    world.GetMicrobeCameraSystem().setCameraEntity(cameraEntity);
    // The height drops from 40 to 20, which makes the camera's goal (10, 20, 0): above the player
    // by the height.
    world.GetMicrobeCameraSystem().changeCameraOffset(-20);
    // Cleared by hand so that a set mark after the step can come from nothing but the camera's
    // move.
    camera.Marked = false;
    game.World->Step();
    // From the origin towards (10, 20, 0), one tick covers 0.185 of each distance: 10 * 0.185 =
    // 1.85 and 20 * 0.185 = 3.7.
    CHECK(camera._Position.X == Approx(1.85f));
    CHECK(camera._Position.Y == Approx(3.7f));
    CHECK(camera._Position.Z == 0.0f);
    CHECK(camera.Marked);

    // Where it is, it stays unmarked
    camera._Position = Float3(10.0f, 20.0f, 0.0f);
    // The camera now sits exactly on its goal, so the step has nothing to move and must not mark
    // the position as changed.
    camera.Marked = false;
    game.World->Step();
    CHECK(camera._Position == Float3(10.0f, 20.0f, 0.0f));
    CHECK_FALSE(camera.Marked);

    // A player without a Position: one warning per tick (spawning warns of it too)
    world.RemoveComponent_Position(game.Player);
    // The second tick shows that the warning is repeated and not given just once. The check looks
    // for the line among others, since further warnings can come in the same step.
    for (int tick = 0; tick < 2; ++tick) {
        const size_t mark = TestLog().Mark();
        game.World->Step();
        CHECK_THAT(TestLog().LinesSince(mark),
                   Catch::Matchers::VectorContains(std::string(
                       "[WARNING] MicrobeCameraSystem: failed to Run (missing component?)")));
    }
}

TEST_CASE("A held cloud cheat adds its compound at the target on every tick", "[control][system]") {
    GameFixture game;
    game.LoadModule(GameFixture::RECORDING_MODULE);
    const auto& registry = SimulationParameters::compoundRegistry;
    CompoundCloudSystem& clouds = game.World->GetCompoundCloudSystem();
    // Glucose is the single registered type, so it takes slot 0, which the sum below reads with
    // density(0).
    clouds.registerCloudTypes(*game.World, {registry.getTypeData(registry.getTypeId("glucose"))});
    PlayerMicrobeControl& control = *game.Game->getPlayerMicrobeControl();
    control.enabled = true;
    // One press is enough for the ten steps that follow, because the flag stays set until the key
    // is released.
    REQUIRE(control.ReceiveInput(code("O"), 0, true));
    REQUIRE(control.glucoseCheatHeld);

    for (int tick = 0; tick < 10; ++tick)
        game.World->Step();

    // The clouds spread what was added; spreading drops a little where densities fall to 1
    double total = 0;
    // Adds up every point of every cloud, because the compound does not stay at the point where it
    // was added.
    for (const auto& [id, cloud] : clouds.getClouds()) {
        for (size_t x = 0; x < CLOUD_SIMULATION_WIDTH; ++x) {
            for (size_t y = 0; y < CLOUD_SIMULATION_HEIGHT; ++y)
                total += cloud->density(0).at(x, y);
        }
    }
    // Ten ticks add up to 150000, which is 15000 per tick. The 3 % tolerance allows a difference
    // of 4500, less than one tick's share, so a skipped or doubled tick would still be noticed.
    CHECK(total == Approx(150000.0).epsilon(0.03));
    game.World->Release();
}
