/*
 * Run eases the camera entity toward a point above the player's active creature, then hands the
 * camera's height to the game's background. changeCameraOffset alters only the height that Run
 * aims at, so a zoom spreads over later ticks. A missing component ends the tick with a warning.
 */
#include "microbe_stage/microbe_camera_system.h"

#include "ZoviraGame.h"
#include "generated/cell_stage_world.h"
#include "microbe_stage/player_data.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"

#include <algorithm>

namespace zovira {

namespace {

constexpr float MIN_CAMERA_HEIGHT = 4.0f;
constexpr float MAX_CAMERA_HEIGHT = 80.0f;
//! The share of the remaining distance the camera moves in a tick
constexpr float CAMERA_FOLLOW_STEP = 0.185f;

} // namespace

void MicrobeCameraSystem::Run(CellStageWorld& world) {
    if (cameraEntity == Korvanesh::NULL_OBJECT)
        return;
    const PlayerData* player = runningPlayerData();
    if (!player || player->activeCreature() == Korvanesh::NULL_OBJECT)
        return;

    try {
        const Korvanesh::Float3 above =
            world.GetComponent_Position(player->activeCreature())._Position +
            Korvanesh::Float3(0.0f, cameraHeight, 0.0f);
        Korvanesh::Position& camera = world.GetComponent_Position(cameraEntity);

        if (camera._Position != above) {
            // With the camera at height 0 and the goal at 40, the first tick reaches 7.4 and the
            // second about 13.4.
            camera._Position = camera._Position.Lerp(above, CAMERA_FOLLOW_STEP);
            camera.Marked = true;
        }

        // Stays outside the branch so that the background is updated even when the camera has not
        // moved.
        ZoviraGame::Get()->updateBackgroundPosition(camera._Position.Y);
    } catch (const Korvanesh::NotFound&) {
        Korvanesh::Logger::Log().Warning("MicrobeCameraSystem: failed to Run (missing component?)");
    }
}

void MicrobeCameraSystem::changeCameraOffset(float delta) {
    cameraHeight = std::clamp(cameraHeight + delta, MIN_CAMERA_HEIGHT, MAX_CAMERA_HEIGHT);
}

} // namespace zovira
