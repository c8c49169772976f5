/*
 * Supplies the component templates of generated worlds with the script engine to build arrays in
 * and with the type number that opens a component record.
 */
#include "Entities/GeneratedWorld.h"

#include "Common/Define.h"
#include "Script/ScriptExecutor.h"

#include <SFML/Network/Packet.hpp>
#include <angelscript.h>

#include <cstdint>

namespace Korvanesh::WorldComponents {

asIScriptEngine* ScriptEngineForCall() {
    if (AngelScript::asIScriptContext* context = AngelScript::asGetActiveContext())
        return context->GetEngine();

    ScriptExecutor* executor = ScriptExecutor::Get();
    KORVANESH_ASSERT(executor, "a script array of components needs the ScriptExecutor");
    return executor->GetASEngine();
}

bool ReadComponentType(sf::Packet& data, int& decodedType) {
    // The value -1 cannot clash with a type read here, as 16 bits give 0 to 65535.
    if (decodedType != -1)
        return true;
    uint16_t type = 0;
    if (!(data >> type))
        return false;
    decodedType = type;
    return true;
}

} // namespace Korvanesh::WorldComponents
