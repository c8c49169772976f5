#include "scripting/script_initializer.h"

#include "KorvaneshTest/PartialEngine.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
// The harness takes a network handler, and none is given
#include "Networking/NetworkHandler.h"
#include "Script/ScriptExecutor.h"
#include "ScriptBindings/EngineScriptBinders.h"

#include <boost/intrusive_ptr.hpp>
#include <catch2/catch.hpp>

TEST_CASE("Microbe scripts compile", "[scripts]") {
    Korvanesh::Test::PartialEngine engine;
    Korvanesh::IDFactory ids;

    // The engine's own script interface; the harness's application adds nothing to it
    Korvanesh::ScriptExecutor executor{Korvanesh::EngineScriptBinders()};
    REQUIRE(zovira::registerZoviraScriptTypes(executor.GetASEngine()));

    Korvanesh::FileSystem files;
    REQUIRE(files.Init(&engine.Log));

    Korvanesh::GameModuleLoader loader;
    loader.Init();

    // Every compiler message reaches the harness's log, where a warning or error fails the case.
    // Declared last, the module goes before the loader and the executor it was built with.
    boost::intrusive_ptr<Korvanesh::GameModule> module;
    REQUIRE_NOTHROW(module = loader.Load("microbe_stage", "ZoviraGame"));
    REQUIRE(module);
}
