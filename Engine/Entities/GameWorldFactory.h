#pragma once
// The creation of worlds by type number
#include "Common/Services.h"

#include <memory>

namespace Korvanesh {

class GameWorld;
class PhysicsMaterialManager;

//! Makes the worlds of the types below 1024, which belong to the game. A game registers a
//! factory of its own class, which makes its world classes for its type numbers; this class is
//! the engine's default, which makes a StandardWorld for any type. At most one factory exists at
//! a time: the host program constructs it during start-up, before the first world of the game's
//! types, and destroys it after the last.
//!
//! The destructor is not virtual: a factory is destroyed through its own class.
class GameWorldFactory {
public:
    //! Registers this factory
    //! Ends the process when a factory is registered already.
    GameWorldFactory();
    //! Unregisters this factory; the worlds it made are not affected
    ~GameWorldFactory();

    GameWorldFactory(const GameWorldFactory&) = delete;
    GameWorldFactory& operator=(const GameWorldFactory&) = delete;

    //! The registered factory, null when there is none
    static GameWorldFactory* Get();

    //! A new world of the type, or an empty pointer when the factory cannot make one. The
    //! default makes a StandardWorld for any type, with a warning for a type other than 0.
    //! \param forcedWorldId the id the world must get, or -1 for a new one
    virtual std::shared_ptr<GameWorld>
    CreateNewWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                   int forcedWorldId);

private:
    ServiceRegistration<GameWorldFactory> Registration;
};

//! A world of the engine's own types, from 1024 up: a StandardWorld for 1024, an empty pointer
//! for any other
//! \param forcedWorldId the id the world must get, or -1 for a new one
std::shared_ptr<GameWorld>
CreateInbuiltWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                   int forcedWorldId);

} // namespace Korvanesh
