/*
 * Registers the game's script interface on the fixture's own executor and looks up the type ids it
 * gives out.
 */
#include "Support/GameWorlds.h"

#include "scripting/script_initializer.h"

#include <catch2/catch.hpp>

namespace zovira::Test {

ScriptedGameWorldsFixture::ScriptedGameWorldsFixture() {
    REQUIRE(registerZoviraScriptTypes(Executor.GetASEngine()));
}

int ScriptedGameWorldsFixture::ScriptTypeOf(const char* handleType) const {
    return Executor.ResolveStringToASID(handleType);
}

} // namespace zovira::Test
