#pragma once
// Steering the player's cell: the key handler that turns keys into state, and the system that
// hands that state to the game's scripts each tick
#include "Common/Types/Types.h"
#include "Input/InputController.h"
#include "Input/Key.h"

#include <vector>

namespace Korvanesh {
class GameWorld;
class KeyConfiguration;
} // namespace Korvanesh

namespace zovira {

class CellStageWorld;

//! The player cell's keys: movement, zoom, engulf mode, toxin and the three cheats. Presses and
//! releases become the held flags and the movement sum that PlayerMicrobeControlSystem reads;
//! zooming goes to the game's camera at once. While disabled a press acts as a release.
class PlayerMicrobeControl : public Korvanesh::InputReceiver {
public:
    //! Reads the controls "ReproduceCheat", "EngulfMode", "ShootToxin", "MoveForward",
    //! "MoveBackwards", "MoveLeft", "MoveRight", "SpawnGlucoseCheat", "SpawnPhosphateCheat"
    //! (first keys), "ZoomIn" and "ZoomOut" (all keys)
    //! \exception Korvanesh::InvalidArgument when one is missing
    explicit PlayerMicrobeControl(Korvanesh::KeyConfiguration& keys);

    //! \returns true when the press was taken; a release is never reported as taken, except the
    //! release of a held cheat key
    bool ReceiveInput(int32_t key, int modifiers, bool down) override;
    //! Releases held movement keys, and on a release the held cheat keys
    void ReceiveBlockedInput(int32_t key, int modifiers, bool down) override;
    //! While enabled zooms by -2 per step of y and takes the scrolling
    bool OnScroll(int x, int y, int modifiers) override;
    bool OnMouseMove(int xmove, int ymove) override;

    //! Switched by the game: on while a game runs outside the editor
    bool enabled = false;

    //! Set by the engulf key, cleared by the system when it acts on it
    bool engulfPressed = false;
    //! Set by the toxin key, cleared by the system when it acts on it
    bool toxinPressed = false;
    bool glucoseCheatHeld = false;
    bool phosphateCheatHeld = false;
    //! The sum of the held movement keys' directions
    Korvanesh::Float3 movement{0.0f, 0.0f, 0.0f};

private:
    //! One of the four movement keys
    struct MovementKey {
        Korvanesh::Key<int> key;
        Korvanesh::Float3 direction;
        bool held = false;
    };

    //! The first movement key matching the event is pressed (active) or released
    //! \returns false when no movement key matches
    bool handleMovement(const Korvanesh::Key<int>& pressed, bool active);
    //! Clears the first held cheat whose key matches
    //! \returns true when one was held
    bool releaseCheat(const Korvanesh::Key<int>& pressed);
    //! The keys of a press that is not movement
    bool handlePress(const Korvanesh::Key<int>& pressed);

    Korvanesh::Key<int> reproduceCheatKey;
    Korvanesh::Key<int> engulfModeKey;
    Korvanesh::Key<int> shootToxinKey;
    //! Forward, backwards, left and right, in the order they are tried
    MovementKey movementKeys[4];
    Korvanesh::Key<int> spawnGlucoseCheatKey;
    Korvanesh::Key<int> spawnPhosphateCheatKey;
    std::vector<Korvanesh::Key<int>> zoomInKeys;
    std::vector<Korvanesh::Key<int>> zoomOutKeys;
};

//! Hands the player's steering to the game's scripts each tick: movement and aim to
//! "applyCellMovementControl", and a pressed engulf or toxin key once to "applyEngulfMode" or
//! "playerShootToxin", each with the world and the player's cell
class PlayerMicrobeControlSystem {
public:
    //! Nothing without a running game and its player's cell
    void Run(CellStageWorld& world);

    //! Where the mouse points on the plane y = 0, as seen by the world's camera; (0, 0, 0)
    //! without a main window. A ray that misses the plane gives its origin.
    //! \exception Korvanesh::InvalidState when the world has no camera
    static Korvanesh::Float3 getTargetPoint(Korvanesh::GameWorld& world);
};

} // namespace zovira
