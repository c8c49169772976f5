#include "Entities/ComponentPool.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <string_view>

namespace Korvanesh {

CScriptArray* _CreateEmptyScriptArray(asIScriptEngine* engine, const char* arrayDeclaration) {
    // Ids go in as 32-bit integers, so only an array of those can take them
    AngelScript::asITypeInfo* type = engine->GetTypeInfoByDecl(arrayDeclaration);
    if (!type || std::string_view(type->GetName()) != "array" ||
        type->GetSubTypeId() != AngelScript::asTYPEID_INT32) {
        throw InvalidArgument(
            "Trying to convert iterators of non-angelscript supported type to angelscript array");
    }
    // Null when the memory of scripts can't take another array
    CScriptArray* array = CScriptArray::Create(type);
    if (!array)
        throw Exception("No memory for a script array");
    return array;
}

void _AppendToScriptArray(CScriptArray* array, ObjectID id) {
    array->InsertLast(&id);
}

} // namespace Korvanesh
