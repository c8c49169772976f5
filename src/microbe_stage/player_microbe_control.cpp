/*
 * Turns the player's input into script calls and cloud cheats for the controlled cell.
 * PlayerMicrobeControl records input: held movement keys as a summed direction, engulf and toxin
 * presses as one-shot flags, cloud cheats as held flags. On each tick
 * PlayerMicrobeControlSystem::Run reads that record, finds the point under the pointer and calls
 * the game's script module. Zooming and the reproduce cheat bypass the record and act at once.
 * One-shot flags wait for a tick that gets as far as the scripts, so a press made without an
 * active creature stays pending.
 */
#include "microbe_stage/player_microbe_control.h"

#include "ZoviraGame.h"
#include "general/key_handlers.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"
#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Configuration/KeyConfiguration.h"
#include "Rendering/Window.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include "bsf/Plane.h"
#include "bsf/Ray.h"

#include <algorithm>
#include <memory>
#include <string>

namespace zovira {

using Korvanesh::Float3;
using Korvanesh::Key;
using Korvanesh::Logger;

namespace {

//! What a held cloud cheat adds at the target on each tick
constexpr float CHEAT_CLOUD_AMOUNT = 15000.f;

//! Adds the cheat's amount of the compound to the clouds at the point
void addCheatCloud(CellStageWorld& world, const std::string& compound, const Float3& at) {
    // Run calls this on each tick while the key is held, so an unknown compound name logs a
    // warning per tick instead of ending the tick with an exception.
    try {
        const uint64_t id = SimulationParameters::compoundRegistry.getTypeId(compound);
        world.GetCompoundCloudSystem().addCloud(static_cast<CompoundId>(id), CHEAT_CLOUD_AMOUNT,
                                                at);
    } catch (const Korvanesh::InvalidArgument&) {
        Logger::Log().Warning("PlayerMicrobeControlSystem: no compound \"" + compound +
                              "\" for the cloud cheat");
    }
}

// No running game counts as cheats off.
bool cheatsEnabled() {
    const ZoviraGame* game = ZoviraGame::Get();
    return game && game->areCheatsEnabled();
}

void zoom(float amount) {
    if (ZoviraGame* game = ZoviraGame::Get())
        game->zoomCamera(amount);
}

// A control with no keys bound gives an empty list, which matches nothing.
bool matchesAny(const std::vector<Key<int>>& keys, const Key<int>& pressed) {
    return std::any_of(keys.begin(), keys.end(),
                       [&pressed](const Key<int>& key) { return key.Match(pressed); });
}

//! Runs the function of the game's module with the arguments; a call that does not succeed is
//! logged as a warning
template <class... Args>
void runPlayerScript(const std::shared_ptr<Korvanesh::ScriptModule>& module, const char* function,
                     Args&&... args) {
    Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get();
    Korvanesh::ScriptRunningSetup setup(function);
    // Without an executor the && stops before the call, and the result is the same warning as for
    // a failed script.
    const bool succeeded =
        executor && executor->RunScript<void>(module, setup, std::forward<Args>(args)...).Status ==
                        Korvanesh::SCRIPT_CALL_STATUS::Success;
    if (!succeeded) {
        std::string message = "PlayerMicrobeControlSystem: failed to Run script ";
        message += function;
        Logger::Log().Warning(message);
    }
}

} // namespace

// ------------------------------------ //
// PlayerMicrobeControl

PlayerMicrobeControl::PlayerMicrobeControl(Korvanesh::KeyConfiguration& keys)
    : reproduceCheatKey(keys.ResolveControlNameToFirstKey("ReproduceCheat")),
      engulfModeKey(keys.ResolveControlNameToFirstKey("EngulfMode")),
      shootToxinKey(keys.ResolveControlNameToFirstKey("ShootToxin")),
      movementKeys{{keys.ResolveControlNameToFirstKey("MoveForward"), Float3(0.0f, 0.0f, -1.0f)},
                   {keys.ResolveControlNameToFirstKey("MoveBackwards"), Float3(0.0f, 0.0f, 1.0f)},
                   {keys.ResolveControlNameToFirstKey("MoveLeft"), Float3(-1.0f, 0.0f, 0.0f)},
                   {keys.ResolveControlNameToFirstKey("MoveRight"), Float3(1.0f, 0.0f, 0.0f)}},
      spawnGlucoseCheatKey(keys.ResolveControlNameToFirstKey("SpawnGlucoseCheat")),
      spawnPhosphateCheatKey(keys.ResolveControlNameToFirstKey("SpawnPhosphateCheat")),
      zoomInKeys(keys.ResolveControlNameToKeyVector("ZoomIn")),
      zoomOutKeys(keys.ResolveControlNameToKeyVector("ZoomOut")) {}

// While disabled, a key press is handled like a release, so it can stop movement or a held cheat
// but start nothing. Movement keys are tried first because they need both press and release. A
// movement key's release is applied but reported as not taken, since active is false then.
bool PlayerMicrobeControl::ReceiveInput(int32_t key, int modifiers, bool down) {
    const Key<int> pressed(key, modifiers);
    const bool active = down && enabled;

    if (handleMovement(pressed, active))
        return active;
    if (!active)
        return releaseCheat(pressed);
    return handlePress(pressed);
}

// Any blocked event of a movement key, even a press, ends that key's movement, so the cell does
// not keep swimming on a key whose release went elsewhere. A cloud cheat ends only on the key's
// release.
void PlayerMicrobeControl::ReceiveBlockedInput(int32_t key, int modifiers, bool down) {
    const Key<int> pressed(key, modifiers);
    handleMovement(pressed, false);
    if (!down)
        releaseCheat(pressed);
}

bool PlayerMicrobeControl::OnScroll(int, int y, int) {
    if (!enabled)
        return false;
    // One step of y = 1 zooms by -2, the same direction as a zoom-in key and twice its amount.
    zoom(-2.0f * static_cast<float>(y));
    return true;
}

bool PlayerMicrobeControl::OnMouseMove(int, int) {
    return false;
}

// Keeps movement equal to the sum of the held keys' directions. Forward and right give (1, 0, -1);
// letting go of forward leaves (1, 0, 0), and opposite keys cancel out. Returns true for a
// movement key even when nothing changes.
bool PlayerMicrobeControl::handleMovement(const Key<int>& pressed, bool active) {
    for (MovementKey& movementKey : movementKeys) {
        if (!movementKey.key.Match(pressed))
            continue;

        // The held flag lets each key count once: a repeated press would otherwise add its
        // direction again, and one release could not undo both.
        if (active && !movementKey.held) {
            movementKey.held = true;
            movement += movementKey.direction;
        } else if (!active && movementKey.held) {
            movementKey.held = false;
            movement -= movementKey.direction;
        }
        return true;
    }
    return false;
}

// Matches a key only while its cheat is held; other releases are reported as not taken. Whether
// cheats are enabled is not asked, so a cloud started earlier can still be stopped after they are
// turned off.
bool PlayerMicrobeControl::releaseCheat(const Key<int>& pressed) {
    if (glucoseCheatHeld && spawnGlucoseCheatKey.Match(pressed)) {
        glucoseCheatHeld = false;
        return true;
    }
    if (phosphateCheatHeld && spawnPhosphateCheatKey.Match(pressed)) {
        phosphateCheatHeld = false;
        return true;
    }
    return false;
}

bool PlayerMicrobeControl::handlePress(const Key<int>& pressed) {
    // Cheat keys are taken even while the cheats are off
    if (reproduceCheatKey.Match(pressed)) {
        if (cheatsEnabled()) {
            Logger::Log().Info("Reproduce cheat pressed");
            sendGenericEvent("PlayerReadyToEnterEditor");
        }
        return true;
    }
    if (matchesAny(zoomInKeys, pressed)) {
        zoom(-1.0f);
        return true;
    }
    if (matchesAny(zoomOutKeys, pressed)) {
        zoom(1.0f);
        return true;
    }
    if (engulfModeKey.Match(pressed)) {
        // Only noted here, as the script needs the world that Run receives. Several presses
        // between two ticks count as one.
        engulfPressed = true;
        return true;
    }
    if (shootToxinKey.Match(pressed)) {
        toxinPressed = true;
        return true;
    }
    if (spawnGlucoseCheatKey.Match(pressed)) {
        if (cheatsEnabled()) {
            Logger::Log().Info("Glucose cloud cheat pressed");
            // Stays set until the key's release, and Run adds a cloud on each tick meanwhile.
            glucoseCheatHeld = true;
        }
        return true;
    }
    if (spawnPhosphateCheatKey.Match(pressed)) {
        if (cheatsEnabled()) {
            Logger::Log().Info("Phosphate cloud cheat pressed");
            phosphateCheatHeld = true;
        }
        return true;
    }
    return false;
}

// ------------------------------------ //
// PlayerMicrobeControlSystem

void PlayerMicrobeControlSystem::Run(CellStageWorld& world) {
    ZoviraGame* game = ZoviraGame::Get();
    PlayerData* player = runningPlayerData();
    PlayerMicrobeControl* control = game ? game->getPlayerMicrobeControl() : nullptr;
    if (!player || !control)
        return;
    const Korvanesh::ObjectID creature = player->activeCreature();
    if (creature == Korvanesh::NULL_OBJECT)
        return;

    Float3 target;
    try {
        // The target is found before any script runs, so without a camera the whole tick is
        // skipped and the pending flags are kept.
        target = getTargetPoint(world);
    } catch (const Korvanesh::InvalidState& e) {
        Logger::Log().Error(
            "PlayerMicrobeControlSystem: cannot run because world has no active camera, "
            "exception: " +
            std::string(e.what()));
        return;
    }

    Korvanesh::GameModule* scripts = game->getMicrobeScripts();
    const std::shared_ptr<Korvanesh::ScriptScript> script =
        scripts ? scripts->GetScript() : nullptr;
    // Each step passes a null on, so one test of module covers a missing game module, script or
    // script module.
    const std::shared_ptr<Korvanesh::ScriptModule> module =
        script ? script->GetModuleSafe() : nullptr;
    if (!module)
        return;

    // Called on each tick, also with no key held, so the script keeps receiving the current
    // target. Normalizing makes diagonals no faster: (1, 0, -1) becomes about (0.71, 0, -0.71).
    runPlayerScript(module, "applyCellMovementControl", &world, creature,
                    control->movement.Normalize(), target);

    if (control->engulfPressed) {
        Logger::Log().Info("Engulf mode pressed");
        // Cleared before the call, so a script that fails is not retried on the next tick.
        control->engulfPressed = false;
        runPlayerScript(module, "applyEngulfMode", &world, creature);
    }

    if (control->toxinPressed) {
        Logger::Log().Info("Toxin Shoot pressed");
        control->toxinPressed = false;
        runPlayerScript(module, "playerShootToxin", &world, creature);
    }

    if (control->glucoseCheatHeld)
        addCheatCloud(world, "glucose", target);
    if (control->phosphateCheatHeld)
        addCheatCloud(world, "phosphates", target);
}

// Casts a ray from the camera through the pointer and takes the point where it meets the plane y =
// 0. Without an engine or window the result is the world's origin.
Float3 PlayerMicrobeControlSystem::getTargetPoint(Korvanesh::GameWorld& world) {
    const Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    const Korvanesh::Window* window = engine ? engine->GetWindowEntity() : nullptr;
    if (!window)
        return Float3(0.0f, 0.0f, 0.0f);

    int x = 0;
    int y = 0;
    window->GetRelativeMouse(x, y);
    const bs::Ray ray = world.CastRayFromCamera(x, y);
    const bs::Plane ground(bs::Vector3(0.0f, 1.0f, 0.0f), 0.0f);
    const auto [hit, distance] = ray.intersects(ground);
    // A ray that misses the plane, such as one parallel to it, gives its own starting point, as
    // the distance is then 0.
    return Float3(ray.getPoint(hit ? distance : 0.0f));
}

} // namespace zovira
