/*
 * Translates a data block's value kind into a script type id, and installs that translation as the
 * lookup of ScriptSafeVariableBlock during static initialization. Installing only passes the
 * function's address, so the executor is first asked for when a string's id is looked up.
 */
#include "Script/DataBlockScriptType.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/Exceptions.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptTypeName.h"

#include <angelscript.h>

#include <string>

namespace Korvanesh {

int ScriptTypeIdOfDataBlock(int16_t type) {
    switch (type) {
    case DATABLOCK_TYPE_INT:
        return AngelScript::asTYPEID_INT32;
    case DATABLOCK_TYPE_FLOAT:
        return AngelScript::asTYPEID_FLOAT;
    case DATABLOCK_TYPE_BOOL:
        return AngelScript::asTYPEID_BOOL;
    case DATABLOCK_TYPE_CHAR:
        return AngelScript::asTYPEID_INT8;
    case DATABLOCK_TYPE_DOUBLE:
        return AngelScript::asTYPEID_DOUBLE;
    case DATABLOCK_TYPE_STRING: {
        // Fetched on each string lookup, not kept, so a call that failed for want of an executor
        // can succeed once one exists.
        ScriptExecutor* executor = ScriptExecutor::Get();
        if (!executor) {
            throw InvalidState("ScriptSafeVariableBlock: the script type id of string needs a "
                               "script executor, and none exists");
        }
        return ScriptTypeIdCache<std::string>::Get(executor);
    }
    default:
        throw InvalidArgument("cannot convert non-named, generic type block to script safe block");
    }
}

namespace {

//! Gives the value blocks their lookup when the library loads
[[maybe_unused]] const struct LookupInstaller {
    LookupInstaller() { ScriptSafeVariableBlock::SetScriptTypeIdLookup(&ScriptTypeIdOfDataBlock); }
} Installer;

} // namespace

} // namespace Korvanesh
