#pragma once
// The game's set-up shared by its programs: its data and its script module
#include <memory>

namespace Korvanesh {
class GameModule;
} // namespace Korvanesh

namespace zovira {

//! Loads the game's simulation data and its script module "microbe_stage", and releases the
//! module again. One is current at a time (Get). Used on the main thread only.
class ZoviraCommon {
public:
    ZoviraCommon();
    //! Drops the module, which goes when this held its last reference
    ~ZoviraCommon();

    ZoviraCommon(const ZoviraCommon&) = delete;
    ZoviraCommon& operator=(const ZoviraCommon&) = delete;

    //! The current one, null when none exists
    static ZoviraCommon* Get();

    //! The loaded module "microbe_stage", null until loadScriptsAndConfigs succeeds
    Korvanesh::GameModule* getMicrobeScripts();

    //! Loads the simulation data, then the module "microbe_stage" through the engine's game
    //! module loader, replacing any module held before
    //! \returns false, after logging why, when the module cannot be loaded
    //! \exception Whatever SimulationParameters::init throws: that is left to the caller
    bool loadScriptsAndConfigs();

    //! Releases the module's script and drops the module; nothing when none is held
    void releaseScripts();

private:
    struct Implementation;
    std::unique_ptr<Implementation> pimpl;
};

} // namespace zovira
