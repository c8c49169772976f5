#pragma once
#include "Support/ScriptEntities.h"
#include "Support/ScriptFixture.h"

#include <angelscript.h>

namespace Korvanesh::Test {

//! A script fixture with a world with Position components. The world goes before the executor
//! that its scripts need.
struct ScriptWorldFixture : ScriptFixture {
    ScriptWorldFixture() : World(Executor.ResolveStringToASID("Position@")) {}

    //! A new object of the module's script class, with one reference for the caller
    AngelScript::asIScriptObject* NewObject(ScriptModule& module, const char* className) {
        AngelScript::asITypeInfo* type = module.GetModule()->GetTypeInfoByName(className);
        return static_cast<AngelScript::asIScriptObject*>(
            Executor.GetASEngine()->CreateScriptObject(type));
    }

    PositionWorld World;
};

} // namespace Korvanesh::Test
