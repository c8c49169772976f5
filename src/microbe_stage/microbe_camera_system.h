#pragma once
// The cell stage's camera, which follows the player's cell from above
#include "Entities/EntityCommon.h"

namespace zovira {

class CellStageWorld;

//! Moves the camera entity toward a point above the player's cell each tick, 18.5 % of the way,
//! and keeps the game's background below the camera
class MicrobeCameraSystem {
public:
    //! Nothing without a camera entity, a running game or the player's cell
    void Run(CellStageWorld& world);

    //! Moves the height above the player by delta, kept within [4, 80]
    void changeCameraOffset(float delta);
    float getCameraHeight() const { return cameraHeight; }

    //! The entity that holds the camera; NULL_OBJECT for none
    void setCameraEntity(Korvanesh::ObjectID entity) { cameraEntity = entity; }

private:
    Korvanesh::ObjectID cameraEntity = Korvanesh::NULL_OBJECT;
    float cameraHeight = 40.0f;
};

} // namespace zovira
