#pragma once
// The game's own script module "microbe_stage", from the repository's Data folder, loaded for a
// game that plays in a cell-stage world without graphics
#include "generated/cell_stage_world.h"

#include "Support/GameFixture.h"

#include "Entities/ScriptComponentHolder.h"
#include "Physics/PhysicsMaterialManager.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptModule.h"

#include <angelscript.h>
#include <boost/intrusive_ptr.hpp>
#include <catch2/catch.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zovira::Test {

//! An engine without graphics, with a game module loader and a seeded random generator, so that
//! the spawn system draws the same spawns every run
class SpawningEngine : public ServiceEngine {
public:
    SpawningEngine();
};

//! The game on the engine above with the game's script interface, the real simulation data and
//! module, both global setup functions run, and a cell-stage world it plays in. Any script
//! warning or error while the module loads fails the set-up.
class ModuleFixture {
public:
    //! With physics materials the world has a physical world, and cells get bodies
    explicit ModuleFixture(
        const std::shared_ptr<Korvanesh::PhysicsMaterialManager>& physicsMaterials = nullptr);
    ~ModuleFixture();

    //! Runs a function of the module with the arguments
    template <class... Args>
    Korvanesh::SCRIPT_CALL_STATUS Call(const char* function, Args&&... args) {
        Korvanesh::ScriptRunningSetup setup(function);
        return Executor.RunScript<void>(Module(), setup, std::forward<Args>(args)...).Status;
    }

    template <class Result, class... Args>
    Result CallFor(const char* function, Args&&... args) {
        Korvanesh::ScriptRunningSetup setup(function);
        const auto result =
            Executor.RunScript<Result>(Module(), setup, std::forward<Args>(args)...);
        REQUIRE(result.Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
        return result.Value;
    }

    std::shared_ptr<Korvanesh::ScriptModule> Module() const;

    CellStageWorld* Cells() { return World.get(); }
    Korvanesh::GameWorld* Base() { return World.get(); }

    //! setupScriptsForWorld and setupPlayer, as the game starts a new game; the player's cell
    //! becomes the game's active creature
    Korvanesh::ObjectID StartGame();

    //! Another new game in the same world, as the game starts one in a world it set up before:
    //! the world cleared, reset and given a new player cell
    Korvanesh::ObjectID NewGame();

    //! The clouds of every compound that forms them, as a new game registers them
    void RegisterClouds();

    //! Where a global variable of the module's script lies: an object's own address
    void* GlobalAddress(const char* name);

    //! The value of a global variable of a primitive type
    template <class T>
    T Global(const char* name) {
        return *static_cast<const T*>(GlobalAddress(name));
    }

    //! The cells whose MicrobeComponent says they are the player's
    std::vector<Korvanesh::ObjectID> PlayerCells();

    boost::intrusive_ptr<Korvanesh::ScriptComponentHolder> Microbes();

    std::vector<Korvanesh::ObjectID> MicrobeEntities();

    //! A property of the entity's MicrobeComponent
    template <class T>
    T MicrobeProperty(Korvanesh::ObjectID entity, const char* name) {
        AngelScript::asIScriptObject* microbe = Microbes()->Find(entity);
        REQUIRE(microbe);
        for (AngelScript::asUINT i = 0; i < microbe->GetPropertyCount(); ++i) {
            if (std::strcmp(microbe->GetPropertyName(i), name) == 0) {
                T value = *static_cast<T*>(microbe->GetAddressOfProperty(i));
                microbe->Release();
                return value;
            }
        }
        microbe->Release();
        FAIL("MicrobeComponent has no property " << name);
        return T();
    }

    //! The script warning and error lines logged since the mark
    static std::vector<std::string> ScriptProblemsSince(size_t mark);

    Korvanesh::IDFactory Ids;
    Korvanesh::ScriptExecutor Executor{Korvanesh::EngineScriptBinders()};
    Korvanesh::FileSystem Index;
    Korvanesh::AppDef Definition;
    std::unique_ptr<SpawningEngine> Services = std::make_unique<SpawningEngine>();
    std::unique_ptr<TestGame> Game;
    std::shared_ptr<PlayedCellStageWorld> World;
};

} // namespace zovira::Test
