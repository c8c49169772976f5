/*
 * Keeps the game's script module loaded and routes physics collisions into it. Loading fills the
 * simulation data first and then the module, after which the setup functions can run. The physics
 * materials carry plain function callbacks that hold no module: each contact looks up the current
 * ZoviraCommon, takes its module and calls a script function by name. Materials can therefore be
 * made before the scripts are loaded and may outlive them, but a contact without a module counts
 * as a failed call.
 */
#include "zovira_common.h"

#include "zovira_module_calls.h"

#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/ProcessInstance.h"
#include "Entities/GameWorld.h"
#include "Physics/PhysicalWorld.h"
#include "Physics/PhysicsMaterialManager.h"

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace zovira {

using Korvanesh::Logger;
using Korvanesh::PhysicalWorld;
using Korvanesh::PhysicsBody;
using Korvanesh::SCRIPT_CALL_STATUS;

namespace {

// Set by the constructor and cleared by the destructor of ZoviraCommon. The collision callbacks
// reach the module through it, since they get no pointer to the object.
Korvanesh::ProcessInstance<ZoviraCommon> Current;

// The module's collision functions, each called with the world and the two touching entities
constexpr char HIT_AGENT[] = "hitAgent";
constexpr char CELL_HIT_AGENT[] = "cellHitAgent";
constexpr char CELL_HIT_DAMAGE_CHUNK[] = "cellHitDamageChunk";
constexpr char CELL_HIT_ENGULFABLE[] = "cellHitEngulfable";
constexpr char CELL_HIT_FLOATING_ORGANELLE[] = "cellHitFloatingOrganelle";
constexpr char BEING_ENGULFED[] = "beingEngulfed";
constexpr char CELL_ON_CELL_ACTUAL_CONTACT[] = "cellOnCellActualContact";

//! \exception Korvanesh::InvalidState when there is no engine or it has no loader
Korvanesh::GameModuleLoader& moduleLoader() {
    // A missing engine and a missing loader end in the same exception, so callers get a reference
    // they need not test.
    Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    Korvanesh::GameModuleLoader* loader = engine ? engine->GetGameModuleLoader() : nullptr;
    if (!loader)
        throw Korvanesh::InvalidState("ZoviraCommon: the engine has no game module loader");
    return *loader;
}

//! Hands the touching bodies' world and entities to the current module's collision function;
//! a call that fails is logged
template <class ReturnT>
Korvanesh::ScriptCallResult<ReturnT> runCollisionFunction(const char* function,
                                                          PhysicalWorld& world, PhysicsBody& first,
                                                          PhysicsBody& second) {
    // Without a current ZoviraCommon a null module is passed on, which runModuleFunction turns
    // into a failed result instead of a crash.
    ZoviraCommon* common = ZoviraCommon::Get();
    auto result = runModuleFunction<ReturnT>(common ? common->getMicrobeScripts() : nullptr,
                                             function, world.GetGameWorld(),
                                             first.GetOwningEntity(), second.GetOwningEntity());
    if (result.Status != SCRIPT_CALL_STATUS::Success)
        Logger::Log().Error(std::string("Failed to run script side ") + function);
    return result;
}

//! Whether the bodies collide is the function's answer; they do when it cannot run
template <const char* Function>
bool overlapCallback(PhysicalWorld& world, PhysicsBody& first, PhysicsBody& second) {
    const auto result = runCollisionFunction<bool>(Function, world, first, second);
    // Value is read only after a successful call. A script answer of false lets the bodies pass
    // through each other, true makes them collide, and a failed call gives true whatever Value
    // holds.
    return result.Status != SCRIPT_CALL_STATUS::Success || result.Value;
}

// The name is a template argument so that each instance is a plain function without state, usable
// as a callback pointer. A string literal cannot be a template argument, hence the named arrays
// above.
template <const char* Function>
void contactCallback(PhysicalWorld& world, PhysicsBody& first, PhysicsBody& second) {
    runCollisionFunction<void>(Function, world, first, second);
}

} // namespace

// Defined here so that the header needs neither the module type nor boost. The constructor and
// destructor must stay in this source, where the type is complete, for the unique_ptr to delete
// it.
struct ZoviraCommon::Implementation {
    boost::intrusive_ptr<Korvanesh::GameModule> microbeScripts;
};

ZoviraCommon::ZoviraCommon() : pimpl(std::make_unique<Implementation>()) {
    Current.Register(this);
}

// The body runs before the members are destroyed, so Get stops returning this object before its
// module reference is dropped.
ZoviraCommon::~ZoviraCommon() {
    Current.Unregister(this);
}

ZoviraCommon* ZoviraCommon::Get() {
    return Current.Get();
}

// The pointer is borrowed: it stays good only as long as something holds the module, and
// releaseScripts or a reload drops the reference held here.
Korvanesh::GameModule* ZoviraCommon::getMicrobeScripts() {
    return pimpl->microbeScripts.get();
}

bool ZoviraCommon::loadScriptsAndConfigs() {
    // Stands outside the try block, so its exceptions reach the caller instead of being reported
    // as a module failure.
    SimulationParameters::init();

    Logger::Log().Info("ZoviraCommon: loading main scripts");
    try {
        // The assignment happens only once Load has returned. When it throws, a module held from
        // before stays in place.
        pimpl->microbeScripts = moduleLoader().Load("microbe_stage", "ZoviraGame");
    } catch (const Korvanesh::Exception& e) {
        Logger::Log().Error("ZoviraCommon: microbe_stage module failed to load, exception:");
        e.PrintToLog();
        return false;
    }

    Logger::Log().Info("ZoviraGame: script loading succeeded");
    return true;
}

bool ZoviraCommon::runSetupScripts() {
    // The order is fixed, and a failure ends the loop: if setupProcesses fails, setupOrganelles is
    // not called. Without a loaded module the first call already fails.
    for (const char* function : {"setupProcesses", "setupOrganelles"}) {
        Logger::Log().Info(std::string("Calling global setup script ") + function);
        if (runModuleFunction<void>(getMicrobeScripts(), function).Status !=
            SCRIPT_CALL_STATUS::Success) {
            Logger::Log().Error(std::string("Failed to run script setup function: ") + function);
            return false;
        }
        Logger::Log().Info("Finished calling the above setup script");
    }

    Logger::Log().Info("Finished calling script setup");
    return true;
}

void ZoviraCommon::releaseScripts() {
    if (!pimpl->microbeScripts)
        return;

    // The reset only drops this object's reference, and other holders may keep the module alive.
    // Releasing the script explicitly first does not depend on them.
    pimpl->microbeScripts->ReleaseScript();
    pimpl->microbeScripts.reset();
}

std::unique_ptr<Korvanesh::PhysicsMaterialManager> ZoviraCommon::createPhysicsMaterials() {
    using Korvanesh::PhysicalMaterial;

    auto cell = std::make_unique<PhysicalMaterial>("cell", 1);
    auto floatingOrganelle = std::make_unique<PhysicalMaterial>("floatingOrganelle", 2);
    auto agentCollision = std::make_unique<PhysicalMaterial>("agentCollision", 3);
    auto engulfable = std::make_unique<PhysicalMaterial>("engulfableMaterial", 4);
    auto chunkDamage = std::make_unique<PhysicalMaterial>("chunkDamageMaterial", 5);

    // The first callback decides whether the bodies collide, the second handles the contact. With
    // null for the first, the script is not asked about this pair.
    cell->FormPairWith(*floatingOrganelle)
        .SetCallbacks(nullptr, contactCallback<CELL_HIT_FLOATING_ORGANELLE>);
    cell->FormPairWith(*engulfable).SetCallbacks(nullptr, contactCallback<CELL_HIT_ENGULFABLE>);
    cell->FormPairWith(*chunkDamage).SetCallbacks(nullptr, contactCallback<CELL_HIT_DAMAGE_CHUNK>);
    // Agents use both stages: hitAgent answers whether the bodies collide, and cellHitAgent
    // handles the contact.
    cell->FormPairWith(*agentCollision)
        .SetCallbacks(overlapCallback<HIT_AGENT>, contactCallback<CELL_HIT_AGENT>);
    // The material is paired with itself to cover two cells touching, with beingEngulfed deciding
    // whether they collide.
    cell->FormPairWith(*cell).SetCallbacks(overlapCallback<BEING_ENGULFED>,
                                           contactCallback<CELL_ON_CELL_ACTUAL_CONTACT>);

    auto manager = std::make_unique<Korvanesh::PhysicsMaterialManager>();
    // The list holds pointers to the unique_ptrs because elements of an initializer list are const
    // and could not be moved out. The locals are empty afterwards, so all pairs must be formed
    // before this loop.
    for (std::unique_ptr<PhysicalMaterial>* material :
         {&cell, &floatingOrganelle, &agentCollision, &engulfable, &chunkDamage})
        manager->LoadedMaterialAdd(std::move(*material));
    return manager;
}

} // namespace zovira
