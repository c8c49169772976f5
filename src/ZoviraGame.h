#pragma once
// The game's application object
#include "zovira_common.h"

#include "Application/ClientApplication.h"
#include "Common/ThreadSafe.h"

#include <memory>

namespace Korvanesh {
class KeyConfiguration;
} // namespace Korvanesh

namespace zovira {

class CellStageWorld;
class PlayerData;
class PlayerMicrobeControl;

//! The player data of the current game once it has made its Implementation; null before that
//! and without a game. The simulation systems read the player through it.
PlayerData* runningPlayerData();

//! The game's application: the client application that the engine drives, with the game's
//! private state (its Implementation). One exists at a time (Get).
class ZoviraGame : public Korvanesh::ClientApplication, public ZoviraCommon {
public:
    //! Creates and owns its engine; enables the cheats of a development build and raises the
    //! limit of open files to 2048
    ZoviraGame();
    //! For a host that made the engine itself: no cheats, the open-file limit untouched
    explicit ZoviraGame(Korvanesh::Engine* engine);
    ~ZoviraGame() override;

    //! The current game application, null when none exists
    static ZoviraGame* Get();

    //! Binds the game's controls to their default keys in the key configuration, each only when
    //! the configuration lacks it; the shape of KeyConfiguration's fill callback
    //! \param guard the configuration's held lock
    static void addDefaultKeyBindings(Korvanesh::Lock& guard,
                                      Korvanesh::KeyConfiguration* keyconfigobj);

    //! The player's data
    //! \exception Korvanesh::InvalidState when the game has no Implementation (createImpl has
    //! not run), and so is not running
    PlayerData& playerData();

    bool areCheatsEnabled() const { return cheatsEnabled; }

    //! The cell-stage world of the current game; null before a game starts
    CellStageWorld* getCellStage();

    //! The player cell's key handler; null before createImpl
    PlayerMicrobeControl* getPlayerMicrobeControl();

    //! Moves the cell-stage camera's height by the amount, kept within [4, 80]; nothing without
    //! a cell-stage world
    void zoomCamera(float amount);

    //! Keeps the cell-stage background below a camera at that height; nothing while there is no
    //! background
    void updateBackgroundPosition(float height);

protected:
    //! Makes a new Implementation with the player's data and the input receivers, replacing any
    //! previous one. The application's definition with its key configuration must be set.
    //! \returns false, after logging why, when the key configuration lacks a control that a
    //! receiver reads; the previous Implementation then stays
    bool createImpl();

    //! The world that a started game plays in, null for none
    void setCellStage(std::shared_ptr<CellStageWorld> world);

    Korvanesh::NetworkInterface* _GetNetworkInterface() override;
    void _ReleaseNetworkInterface() override;

private:
    friend PlayerData* runningPlayerData();

    struct Implementation;

    //! Only with the default constructor: the player-cell keys honour the cheat controls
    bool cheatsEnabled = false;
    std::unique_ptr<Implementation> impl;
};

} // namespace zovira
