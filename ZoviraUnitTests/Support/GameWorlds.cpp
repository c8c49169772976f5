#include "Support/GameWorlds.h"

#include <angelscript.h>

#include <stdexcept>
#include <string>

namespace zovira::Test {
namespace {

void check(int result, const std::string& what) {
    if (result < 0)
        throw std::runtime_error("test registration failed: " + what);
}

} // namespace

void RegisterGameComponentTypes(AngelScript::asIScriptEngine* engine) {
#define ZOVIRA_TEST_REGISTER_COMPONENT(World, Class, ...)                                          \
    check(engine->RegisterObjectType(#Class, 0,                                                    \
                                     AngelScript::asOBJ_REF | AngelScript::asOBJ_NOCOUNT),         \
          #Class);
    ZOVIRA_CELL_STAGE_WORLD_COMPONENTS(ZOVIRA_TEST_REGISTER_COMPONENT, CellStageWorld)
#undef ZOVIRA_TEST_REGISTER_COMPONENT
}

ScriptedGameWorldsFixture::ScriptedGameWorldsFixture() {
    RegisterGameComponentTypes(Executor.GetASEngine());
}

int ScriptedGameWorldsFixture::ScriptTypeOf(const char* handleType) const {
    return Executor.ResolveStringToASID(handleType);
}

} // namespace zovira::Test
