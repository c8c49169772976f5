#pragma once
// The game's application object
#include "zovira_common.h"

#include "Application/ClientApplication.h"

#include <memory>

namespace zovira {

class PlayerData;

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

    //! The player's data
    //! \exception Korvanesh::InvalidState when the game has no Implementation (createImpl has
    //! not run), and so is not running
    PlayerData& playerData();

    bool areCheatsEnabled() const { return cheatsEnabled; }

protected:
    //! Makes a new Implementation, replacing any previous one
    //! \returns true once it is made
    bool createImpl();

    Korvanesh::NetworkInterface* _GetNetworkInterface() override;
    void _ReleaseNetworkInterface() override;

private:
    struct Implementation;

    //! Only with the default constructor: the player-cell keys honour the cheat controls
    bool cheatsEnabled = false;
    std::unique_ptr<Implementation> impl;
};

} // namespace zovira
