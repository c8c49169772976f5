#include "ScriptBindings/BindStandardFunctions.h"

#include "Common/Convert.h"
#include "Script/GenericNatives.h"
#include "Script/ScriptCalls.h"

#include <angelscript.h>
#include <utf8.h>

#include <cmath>
#include <cstdint>
#include <string>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// min and max give a reference to the chosen argument, the first one when they are equal. The
// script compiler keeps the arguments alive until the caller has read the result.
const float& MinFloat(const float& a, const float& b) {
    return a > b ? b : a;
}

const float& MaxFloat(const float& a, const float& b) {
    return b > a ? b : a;
}

// The int64 arguments may sit misaligned on the script stack, so they are read as ScriptRefs
ScriptRef<int64_t> MinInt64(ScriptRef<int64_t> a, ScriptRef<int64_t> b) {
    return b.Get() < a.Get() ? b : a;
}

ScriptRef<int64_t> MaxInt64(ScriptRef<int64_t> a, ScriptRef<int64_t> b) {
    return a.Get() < b.Get() ? b : a;
}

// Values beyond the int range saturate and NaN gives 0, as in every number conversion of a
// script call
int RoundDouble(double value) {
    return ScriptCallDetail::ConvertNumber<int>(std::round(value));
}

int RoundFloat(float value) {
    return ScriptCallDetail::ConvertNumber<int>(std::roundf(value));
}

float Sign(float value) {
    // Only a value below zero is negative: 0, -0 and NaN all give 1
    return 0.f > value ? -1.f : 1.f;
}

std::string CharacterToString(int32_t character) {
    try {
        return Convert::CodePointToUtf8(character);
    } catch (const utf8::exception& e) {
        asIScriptContext* context = asGetActiveContext();
        if (!context)
            throw;

        context->SetException(("character code ' " + std::to_string(character) +
                               "' failed to be represented as utf8 string, error: " + e.what())
                                  .c_str());
        return {};
    }
}

} // namespace

bool BindStandardFunctions(asIScriptEngine* engine) {
    KORVANESH_BIND(
        engine->RegisterGlobalFunction("const float & min(const float &in a, const float &in b)",
                                       asFUNCTION(MinFloat), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "const int64 & min(const int64 &in a, const int64 &in b)", KORVANESH_GENERIC(MinInt64)));
    KORVANESH_BIND(
        engine->RegisterGlobalFunction("const float & max(const float &in a, const float &in b)",
                                       asFUNCTION(MaxFloat), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "const int64 & max(const int64 &in a, const int64 &in b)", KORVANESH_GENERIC(MaxInt64)));
    KORVANESH_BIND(engine->RegisterGlobalFunction("int round(double value)",
                                                  asFUNCTION(RoundDouble), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("int round(float value)", asFUNCTION(RoundFloat),
                                                  asCALL_CDECL));
    KORVANESH_BIND(
        engine->RegisterGlobalFunction("float sign(float value)", asFUNCTION(Sign), asCALL_CDECL));
    KORVANESH_BIND(engine->RegisterGlobalFunction("string CharacterToString(int32 character)",
                                                  KORVANESH_GENERIC(CharacterToString)));
    return true;
}

} // namespace Korvanesh
