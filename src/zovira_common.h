#pragma once
// The game's set-up shared by its programs: its data, its script module and its physics
// materials
#include <memory>

namespace Korvanesh {
class GameModule;
class PhysicsMaterialManager;
} // namespace Korvanesh

namespace zovira {

//! Loads the game's simulation data and its script module "microbe_stage", runs the module's
//! setup functions, makes the physics materials whose collisions the module handles, and
//! releases the module again. One is current at a time (Get). Used on the main thread only.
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

    //! Runs the module's global functions "setupProcesses", then "setupOrganelles"
    //! \returns false, after logging which, at the first function that fails
    bool runSetupScripts();

    //! Releases the module's script and drops the module; nothing when none is held
    void releaseScripts();

    //! A new manager with the game's five physics materials ("cell" 1, "floatingOrganelle" 2,
    //! "agentCollision" 3, "engulfableMaterial" 4, "chunkDamageMaterial" 5) and the five pairs
    //! formed on "cell", whose callbacks hand the touching entities to the current module's
    //! collision functions. A collision function that cannot run is logged on every contact,
    //! and its bodies collide.
    static std::unique_ptr<Korvanesh::PhysicsMaterialManager> createPhysicsMaterials();

private:
    struct Implementation;
    std::unique_ptr<Implementation> pimpl;
};

} // namespace zovira
