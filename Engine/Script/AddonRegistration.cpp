#include "Script/AddonRegistration.h"

#include "Common/Exceptions.h"
#include "Script/CheckedAddonNatives.h"
#include "Script/ForwardingScriptEngine.h"
#include "Script/GenericNatives.h"

#include <angelscript/datetime.h>
#include <angelscript/scriptany.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>
#include <angelscript/scriptgrid.h>
#include <angelscript/scripthandle.h>
#include <angelscript/scriptmath.h>
#include <angelscript/scriptmathcomplex.h>
#include <angelscript/scriptstdstring.h>
#include <angelscript/weakref.h>

#include <algorithm>
#include <string_view>

using namespace AngelScript;

namespace Korvanesh {
namespace {

namespace Checked = CheckedNatives;

//! Whether two declarations are the same apart from blanks
bool SameDeclaration(std::string_view first, std::string_view second) {
    auto a = first.begin();
    auto b = second.begin();
    while (true) {
        a = std::find_if(a, first.end(), [](char c) { return c != ' '; });
        b = std::find_if(b, second.end(), [](char c) { return c != ' '; });
        if (a == first.end() || b == second.end())
            return a == first.end() && b == second.end();
        if (*a++ != *b++)
            return false;
    }
}

//! Passes an add-on's registrations on, replacing or leaving out those that substitutions name
class SubstitutingScriptEngine final : public ForwardingScriptEngine {
public:
    SubstitutingScriptEngine(asIScriptEngine* target,
                             const std::vector<AddonSubstitution>& substitutions)
        : ForwardingScriptEngine(target), Substitutions(substitutions),
          Met(substitutions.size(), false) {}

    int RegisterGlobalFunction(const char* declaration, const asSFuncPtr& funcPointer,
                               asDWORD callConv, void* auxiliary) override {
        if (const AddonSubstitution* substitution = Find("", declaration)) {
            if (substitution->Native.flag == 0)
                return asSUCCESS;
            return Target->RegisterGlobalFunction(declaration, substitution->Native,
                                                  substitution->CallingConvention, nullptr);
        }
        return Target->RegisterGlobalFunction(declaration, funcPointer, callConv, auxiliary);
    }

    int RegisterObjectMethod(const char* obj, const char* declaration,
                             const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                             int compositeOffset, bool isCompositeIndirect) override {
        if (const AddonSubstitution* substitution = Find(obj, declaration)) {
            if (substitution->Native.flag == 0)
                return asSUCCESS;
            return Target->RegisterObjectMethod(obj, declaration, substitution->Native,
                                                substitution->CallingConvention);
        }
        return Target->RegisterObjectMethod(obj, declaration, funcPointer, callConv, auxiliary,
                                            compositeOffset, isCompositeIndirect);
    }

    int RegisterObjectBehaviour(const char* obj, asEBehaviours behaviour, const char* declaration,
                                const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                                int compositeOffset, bool isCompositeIndirect) override {
        if (const AddonSubstitution* substitution = Find(obj, declaration)) {
            if (substitution->Native.flag == 0)
                return asSUCCESS;
            return Target->RegisterObjectBehaviour(
                obj, behaviour, declaration, substitution->Native, substitution->CallingConvention);
        }
        return Target->RegisterObjectBehaviour(obj, behaviour, declaration, funcPointer, callConv,
                                               auxiliary, compositeOffset, isCompositeIndirect);
    }

    //! \exception Exception naming the first substitution that no registration matched
    void RequireEveryOneMet(const std::string& addon) const {
        for (size_t i = 0; i < Substitutions.size(); ++i) {
            if (Met[i])
                continue;
            const AddonSubstitution& missed = Substitutions[i];
            throw Exception("The script add-on " + addon + " no longer registers \"" +
                            (missed.Object.empty() ? "" : missed.Object + " ") +
                            missed.Declaration + "\", which the engine replaces");
        }
    }

private:
    const AddonSubstitution* Find(std::string_view object, const char* declaration) {
        for (size_t i = 0; i < Substitutions.size(); ++i) {
            const AddonSubstitution& substitution = Substitutions[i];
            if (substitution.Object == object &&
                SameDeclaration(substitution.Declaration, declaration)) {
                Met[i] = true;
                return &substitution;
            }
        }
        return nullptr;
    }

    const std::vector<AddonSubstitution>& Substitutions;
    std::vector<bool> Met;
};

AddonSubstitution LeftOut(const char* declaration) {
    return AddonSubstitution{"", declaration, asSFuncPtr(), 0};
}

std::vector<AddonSubstitution> StringSubstitutions() {
    return {
        LeftOut("string formatInt(int64 val, const string &in options = \"\", uint width = 0)"),
        LeftOut("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)"),
        LeftOut("string formatFloat(double val, const string &in options = \"\", uint width = 0, "
                "uint precision = 0)"),
        LeftOut("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)"),
        LeftOut("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)"),
        LeftOut("double parseFloat(const string &in, uint &out byteCount = 0)"),
        {"string", "void resize(uint)", KORVANESH_GENERIC_OBJFIRST(&Checked::StringResize)},
    };
}

std::vector<AddonSubstitution> StringUtilitySubstitutions() {
    return {
        {"string", "array<string>@ split(const string &in) const",
         KORVANESH_GENERIC_OBJFIRST(&Checked::StringSplit)},
        {"", "string join(const array<string> &in, const string &in)",
         KORVANESH_GENERIC(&Checked::StringJoin)},
    };
}

std::vector<AddonSubstitution> ArraySubstitutions() {
    const char* array = "array<T>";
    return {
        {array, "array<T>@ f(int&in, uint length) explicit", asFUNCTION(Checked::ArrayOfLength),
         asCALL_CDECL},
        {array, "array<T>@ f(int&in, uint length, const T &in value)",
         asFUNCTION(Checked::ArrayOfValue), asCALL_CDECL},
        {array, "array<T>@ f(int&in type, int&in list) {repeat T}",
         asFUNCTION(Checked::ArrayFromList), asCALL_CDECL},
        {array, "void insertAt(uint index, const T&in value)", asFUNCTION(Checked::ArrayInsertAt),
         asCALL_CDECL_OBJFIRST},
        {array, "void insertAt(uint index, const array<T>& arr)",
         asFUNCTION(Checked::ArrayInsertArrayAt), asCALL_CDECL_OBJFIRST},
        {array, "void insertLast(const T&in value)", asFUNCTION(Checked::ArrayInsertLast),
         asCALL_CDECL_OBJFIRST},
        {array, "void removeRange(uint start, uint count)", asFUNCTION(Checked::ArrayRemoveRange),
         asCALL_CDECL_OBJFIRST},
        {array, "void reserve(uint length)", asFUNCTION(Checked::ArrayReserve),
         asCALL_CDECL_OBJFIRST},
        {array, "void resize(uint length)", asFUNCTION(Checked::ArrayResize),
         asCALL_CDECL_OBJFIRST},
        {array, "void sortAsc(uint startAt, uint count)", asFUNCTION(Checked::ArraySortAsc),
         asCALL_CDECL_OBJFIRST},
        {array, "void sortDesc(uint startAt, uint count)", asFUNCTION(Checked::ArraySortDesc),
         asCALL_CDECL_OBJFIRST},
    };
}

std::vector<AddonSubstitution> GridSubstitutions() {
    const char* grid = "grid<T>";
    return {
        {grid, "grid<T>@ f(int&in, uint, uint)", asFUNCTION(Checked::GridOfSize), asCALL_CDECL},
        {grid, "grid<T>@ f(int&in, uint, uint, const T &in)", asFUNCTION(Checked::GridOfValue),
         asCALL_CDECL},
        {grid, "grid<T>@ f(int&in type, int&in list) {repeat {repeat_same T}}",
         asFUNCTION(Checked::GridFromList), asCALL_CDECL},
        {grid, "void resize(uint width, uint height)", asFUNCTION(Checked::GridResize),
         asCALL_CDECL_OBJFIRST},
    };
}

} // namespace

void RegisterAddon(asIScriptEngine* engine, const std::string& addon,
                   const std::vector<AddonSubstitution>& substitutions,
                   const std::function<void(asIScriptEngine*)>& registration) {
    SubstitutingScriptEngine substituting(engine, substitutions);
    registration(&substituting);
    substituting.RequireEveryOneMet(addon);
}

void RegisterScriptAddons(asIScriptEngine* engine) {
    RegisterScriptMath(engine);
    RegisterScriptMathComplex(engine);
    RegisterAddon(engine, "string", StringSubstitutions(), RegisterStdString);
    RegisterAddon(engine, "array", ArraySubstitutions(),
                  [](asIScriptEngine* substituting) { RegisterScriptArray(substituting, true); });
    RegisterAddon(engine, "string utilities", StringUtilitySubstitutions(), RegisterStdStringUtils);
    RegisterScriptDateTime(engine);
    RegisterScriptDictionary(engine);
    RegisterAddon(engine, "grid", GridSubstitutions(), RegisterScriptGrid);
    RegisterScriptHandle(engine);
    RegisterScriptWeakRef(engine);
    RegisterScriptAny(engine);
}

} // namespace Korvanesh
