// The game systems that scripts steer
#include "scripting/script_initializer.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/compound_cloud_system.h"
#include "microbe_stage/player_microbe_control.h"
#include "microbe_stage/process_system.h"
#include "microbe_stage/spawn_system.h"

#include "Common/Logger.h"
#include "Script/BindHelpers.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"

#include <angelscript.h>

#include <memory>
#include <new>
#include <stdexcept>

using namespace AngelScript;
using Korvanesh::ClassBinder;

namespace zovira {

// The null check runs after the member is set, but a constructor that throws leaves no object
// behind, so the destructor never calls Release on a null function.
ScriptSpawnerWrapper::ScriptSpawnerWrapper(asIScriptFunction* factory) : function(factory) {
    if (!function)
        throw std::runtime_error("no func given for ScriptSpawnerWrapper");
}

// Needs no null check, because construction fails for a null function. With copying deleted, the
// one reference taken over is given back once.
ScriptSpawnerWrapper::~ScriptSpawnerWrapper() {
    function->Release();
}

Korvanesh::ObjectID ScriptSpawnerWrapper::operator()(CellStageWorld& world,
                                                     Korvanesh::Float3 position) {
    // Looked up on each call rather than stored. With no executor the code falls through to the
    // same log line and NULL_OBJECT as a failed run.
    Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get();
    if (executor) {
        Korvanesh::ScriptRunningSetup setup;
        // The arguments after setup must keep the order and types of the SpawnFactoryFunc
        // declaration. The world goes as a pointer because the script side takes a handle,
        // CellStageWorld@.
        const auto result =
            executor->RunScript<Korvanesh::ObjectID>(function, nullptr, setup, &world, position);
        if (result.Status == Korvanesh::SCRIPT_CALL_STATUS::Success)
            return result.Value;
    }
    Korvanesh::Logger::Log().Error("Failed to run Wrapped SpawnSystem function");
    return Korvanesh::NULL_OBJECT;
}

SpawnerTypeId addSpawnTypeProxy(SpawnSystem* self, asIScriptFunction* factory, double spawnDensity,
                                double spawnRadius) {
    // Declared outside the try block so that the lambda below can capture it.
    std::shared_ptr<ScriptSpawnerWrapper> wrapper;
    try {
        wrapper = std::make_shared<ScriptSpawnerWrapper>(factory);
    } catch (const std::bad_alloc&) {
        // The wrapper never took the script's reference
        factory->Release();
        throw;
    }
    // The lambda holds the wrapper by shared pointer, so copies of the callback share one wrapper
    // and the script function is released once, when the last copy goes. If addSpawnType throws,
    // unwinding drops the wrapper and the reference with it.
    return self->addSpawnType(
        [wrapper](CellStageWorld& world, Korvanesh::Float3 position) {
            return (*wrapper)(world, position);
        },
        spawnDensity, spawnRadius);
}

bool bindGameSystems(asIScriptEngine* engine) {
    // Comes before the SpawnSystem methods because addSpawnType names SpawnFactoryFunc in its
    // declaration, and the script engine can only parse types it already knows.
    KORVANESH_BIND(
        engine->RegisterFuncdef("ObjectID SpawnFactoryFunc(CellStageWorld@ world, Float3 pos)"));

    ClassBinder<SpawnSystem> spawn(engine, "SpawnSystem", asOBJ_REF | asOBJ_NOCOUNT);
    spawn.Method<&SpawnSystem::removeSpawnType>("void removeSpawnType(SpawnerTypeId spawnId)");
    // With asCALL_CDECL_OBJFIRST the script object arrives as the proxy's first parameter, self.
    // That is why the declaration lists three parameters and addSpawnTypeProxy has four.
    spawn.Method("SpawnerTypeId addSpawnType(SpawnFactoryFunc@ factory, double spawnDensity, "
                 "double spawnRadius)",
                 asFUNCTION(addSpawnTypeProxy), asCALL_CDECL_OBJFIRST);
    if (!spawn.Done())
        return false;

    ClassBinder<ProcessSystem> process(engine, "ProcessSystem", asOBJ_REF | asOBJ_NOCOUNT);
    process.Method<&ProcessSystem::setProcessBiome>("void setProcessBiome(int biomeId)");
    process.Method<&ProcessSystem::getDissolved>("double getDissolved(CompoundId compoundData)");
    if (!process.Done())
        return false;

    ClassBinder<CompoundCloudSystem> clouds(engine, "CompoundCloudSystem",
                                            asOBJ_REF | asOBJ_NOCOUNT);
    clouds.Method<&CompoundCloudSystem::addCloud>(
        "bool addCloud(CompoundId compound, float density, const Float3 &in worldPosition)");
    clouds.Method<&CompoundCloudSystem::takeCompound>(
        "int takeCompound(CompoundId compound, const Float3 &in worldPosition, float rate)");
    clouds.Method<&CompoundCloudSystem::amountAvailable>(
        "int amountAvailable(CompoundId compound, const Float3 &in worldPosition, float rate)");
    if (!clouds.Done())
        return false;

    // The world by reference ("&inout"): the script engine would pass an "&in" reference to a
    // copy, and a world can't be copied, so no script could call it
    KORVANESH_BIND(engine->SetDefaultNamespace("PlayerMicrobeControlSystem"));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "Float3 getTargetPoint(GameWorld &inout worldWithCamera)",
        asFUNCTION(PlayerMicrobeControlSystem::getTargetPoint), asCALL_CDECL));
    // The default namespace is a setting of the script engine that outlives this function. Without
    // the reset, later registrations would land in PlayerMicrobeControlSystem.
    KORVANESH_BIND(engine->SetDefaultNamespace(""));
    return true;
}

} // namespace zovira
