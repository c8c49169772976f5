#pragma once
// New script arrays filled from native sequences
#include "Common/Exceptions.h"
#include "Script/ScriptExecutor.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <string>

namespace zovira {

//! A new script array of the declared type ("array<uint64>", "array<string>") holding a copy of
//! every element in order, made through the current script executor's script engine. The
//! caller owns the one reference of the array. Null when the script engine cannot make an
//! array (as when memory runs out).
//! \exception Korvanesh::InvalidState when no script executor exists
//! \exception Korvanesh::InvalidArgument when the script engine does not know the array type
template <class Iterator>
AngelScript::CScriptArray* makeScriptArray(Iterator begin, Iterator end,
                                           const std::string& arrayDeclaration) {
    Korvanesh::ScriptExecutor* executor = Korvanesh::ScriptExecutor::Get();
    if (!executor)
        throw Korvanesh::InvalidState("Making a script array needs a ScriptExecutor");

    AngelScript::asITypeInfo* arrayType =
        executor->GetASEngine()->GetTypeInfoByDecl(arrayDeclaration.c_str());
    if (!arrayType) {
        throw Korvanesh::InvalidArgument(
            "Trying to convert iterators of non-angelscript supported type to angelscript array");
    }

    AngelScript::CScriptArray* array = AngelScript::CScriptArray::Create(arrayType);
    if (!array)
        return nullptr;

    for (Iterator current = begin; current != end; ++current) {
        auto element = *current;
        array->InsertLast(&element);
    }
    return array;
}

} // namespace zovira
