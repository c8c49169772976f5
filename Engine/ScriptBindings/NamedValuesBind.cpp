// The script types of named values: "NamedVars" and the "ScriptSafeVariableBlock" it holds
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"
#include "ScriptBindings/CommonEngineBind.h"

#include <angelscript.h>

#include <cstdint>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

NamedVars* NamedVarsFactory() {
    return new NamedVars();
}

// T fixes the type the value is stored as. The factories and the conversions bound below cover the
// same six types, so each stored type has a conversion declared for it.
template <class T>
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactory(const std::string& blockname, T value) {
    return new ScriptSafeVariableBlock(new DataBlock<T>(value), blockname);
}

ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryInt8(const std::string& blockname,
                                                            int8_t value) {
    // char and int8_t are different types in C++, so DataBlock<int8_t> and DataBlock<char> are
    // unrelated classes. The value is stored as char because the int8 conversion below asks for
    // char; 65 goes in as the char with code 65.
    return ScriptSafeVariableBlockFactory<char>(blockname, static_cast<char>(value));
}

// Takes the value by const reference to match the script's const string &in, where the template
// would take it by value.
ScriptSafeVariableBlock* ScriptSafeVariableBlockFactoryString(const std::string& blockname,
                                                              const std::string& value) {
    return ScriptSafeVariableBlockFactory<std::string>(blockname, value);
}

//! The value converted for an implicit conversion in a script. A value without that conversion
//! raises a script exception instead of reaching the conversion, which would end the process.
template <class T>
T ConvertBlock(const ScriptSafeVariableBlock* block) {
    if (!block->IsConvertibleTo<T>()) {
        throw InvalidType("ScriptSafeVariableBlock \"" + block->GetName() +
                          "\" has no conversion to the requested type");
    }
    return block->ConvertToValue<T>();
}

} // namespace

bool BindScriptSafeVariableBlock(asIScriptEngine* engine) {
    ClassBinder<ScriptSafeVariableBlock> block(engine, "ScriptSafeVariableBlock", asOBJ_REF);
    block.ReferenceCounting();

    // The factories share one name and the script picks by the argument's type:
    // ScriptSafeVariableBlock("a", 5) makes an int block, 5.0f in its place a float block and true
    // a bool block.
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, const string &in value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryString));
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, float value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<float>));
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, int value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<int>));
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, double value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<double>));
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, int8 value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactoryInt8));
    block.Factory("ScriptSafeVariableBlock@ f(const string &in blockname, bool value)",
                  KORVANESH_GENERIC(ScriptSafeVariableBlockFactory<bool>));

    // opImplConv lets a script write int n = block; without a cast, and the target type picks the
    // overload. Whether the stored value can be converted is known only at run time, so an
    // unsuitable target compiles and raises its exception when the line runs.
    block.Method("string opImplConv() const",
                 KORVANESH_GENERIC_OBJFIRST(ConvertBlock<std::string>));
    block.Method("int opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<int>));
    block.Method("int8 opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<char>));
    block.Method("float opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<float>));
    block.Method("double opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<double>));
    block.Method("bool opImplConv() const", KORVANESH_GENERIC_OBJFIRST(ConvertBlock<bool>));

    block.Method<&ScriptSafeVariableBlock::IsValidType>("bool IsValidType()");
    return block.Done();
}

// The order matters: the NamedVars type comes first, then the block type, then the methods that
// take or return ScriptSafeVariableBlock handles. Declared earlier, those methods would fail to
// register because the script engine would not know the type they name.
bool BindNamedVars(asIScriptEngine* engine) {
    ClassBinder<NamedVars> vars(engine, "NamedVars", asOBJ_REF);
    vars.ReferenceCounting();
    if (!vars.Done())
        return false;

    KORVANESH_BIND_ALL(BindScriptSafeVariableBlock(engine));

    vars.Factory("NamedVars@ f()", asFUNCTION(NamedVarsFactory), asCALL_CDECL);
    vars.Method("ScriptSafeVariableBlock@ GetSingleValueByName(const string &in name)",
                KORVANESH_GENERIC(&NamedVars::GetSingleValueByName));
    vars.Method<&NamedVars::AddValue>("bool AddValue(ScriptSafeVariableBlock@ value)");
    vars.Method("string Serialize(const string &in lineprefix = \"\") const",
                KORVANESH_GENERIC(&NamedVars::Serialize));
    return vars.Done();
}

} // namespace Korvanesh
