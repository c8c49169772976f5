/*
 * Supports tests of the game's script bindings. Counting what a script engine holds before and
 * after a registration and subtracting the two shows what was added; RegisterBeforeWorldMethods
 * supplies the types that later bindings build on. Failures are judged by log text:
 * BindingFailedAt composes the expected line and ErrorsSince collects the actual ones.
 * GameScriptsFixture wraps a piece of script so that it runs with both of the fixture's worlds at
 * hand.
 */
#include "Support/GameScripts.h"

#include "Support/TestLog.h"

#include <angelscript.h>

#include <catch2/catch.hpp>

using namespace AngelScript;

namespace zovira::Test {

// The right-hand side is the earlier count: 12 methods now minus 9 before gives 3 added.
RegisteredCounts RegisteredCounts::operator-(const RegisteredCounts& before) const {
    RegisteredCounts added;
    added.ObjectTypes = ObjectTypes - before.ObjectTypes;
    added.Interfaces = Interfaces - before.Interfaces;
    added.Enums = Enums - before.Enums;
    added.EnumValues = EnumValues - before.EnumValues;
    added.Typedefs = Typedefs - before.Typedefs;
    added.Funcdefs = Funcdefs - before.Funcdefs;
    added.Methods = Methods - before.Methods;
    added.Properties = Properties - before.Properties;
    added.GlobalFunctions = GlobalFunctions - before.GlobalFunctions;
    added.GlobalProperties = GlobalProperties - before.GlobalProperties;
    return added;
}

// Catch prints values through this operator, so a failed comparison of counts shows every number
// by name.
std::ostream& operator<<(std::ostream& stream, const RegisteredCounts& counts) {
    return stream << "{object types " << counts.ObjectTypes << ", interfaces " << counts.Interfaces
                  << ", enums " << counts.Enums << " with " << counts.EnumValues
                  << " values, typedefs " << counts.Typedefs << ", funcdefs " << counts.Funcdefs
                  << ", methods " << counts.Methods << ", properties " << counts.Properties
                  << ", global functions " << counts.GlobalFunctions << ", global properties "
                  << counts.GlobalProperties << "}";
}

RegisteredCounts CountRegistered(asIScriptEngine* engine) {
    RegisteredCounts counts;
    for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i) {
        const asITypeInfo* type = engine->GetObjectTypeByIndex(i);
        // The script engine keeps registered interfaces among the object types
        if (type->GetFlags() & asOBJ_SCRIPT_OBJECT) {
            ++counts.Interfaces;
        } else {
            ++counts.ObjectTypes;
        }
        // Added for interfaces as well as for object types. The totals cover everything the engine
        // holds, whoever registered it, so they say most as a difference between two counts.
        counts.Methods += type->GetMethodCount();
        counts.Properties += type->GetPropertyCount();
    }
    counts.Enums = engine->GetEnumCount();
    // Uses the count stored just above as its bound, so Enums must be set first.
    for (asUINT i = 0; i < counts.Enums; ++i)
        counts.EnumValues += engine->GetEnumByIndex(i)->GetEnumValueCount();
    counts.Typedefs = engine->GetTypedefCount();
    counts.Funcdefs = engine->GetFuncdefCount();
    counts.GlobalFunctions = engine->GetGlobalFunctionCount();
    counts.GlobalProperties = engine->GetGlobalPropertyCount();
    return counts;
}

// The order is a dependency: typedefs and world types come before the bindings that may name them.
// With systems off, bindGameSystems is left for the caller to run. Call this once per engine, as a
// second registration of the same names fails.
void RegisterBeforeWorldMethods(asIScriptEngine* engine, bool systems) {
    REQUIRE(engine->RegisterTypedef("CompoundId", "uint16") >= 0);
    REQUIRE(engine->RegisterTypedef("BioProcessId", "uint16") >= 0);
    REQUIRE(engine->RegisterTypedef("SpawnerTypeId", "uint32") >= 0);
    // A bare type without methods yet. Its size is 0 because scripts hold it only by handle, and
    // without reference counting a handle does not keep the world alive; the C++ side must.
    REQUIRE(engine->RegisterObjectType("CellStageWorld", 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);
    REQUIRE(engine->RegisterObjectType("MicrobeEditorWorld", 0, asOBJ_REF | asOBJ_NOCOUNT) >= 0);
    REQUIRE(bindCellComponents(engine));
    if (systems)
        REQUIRE(bindGameSystems(engine));
}

std::string BindingFailedAt(const std::string& file, const std::string& text) {
    const int line = Korvanesh::Test::LineOf(file, text);
    REQUIRE(line > 0);
    return "[ERROR] AngelScript: Binding failed: file " + file + " on line " + std::to_string(line);
}

std::vector<std::string> ErrorsSince(size_t mark) {
    std::vector<std::string> errors;
    for (const std::string& line : Korvanesh::Test::TestLog().LinesSince(mark)) {
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with the tag. "[SCRIPT] [ERROR] x" is therefore not collected.
        if (line.rfind("[ERROR] ", 0) == 0)
            errors.push_back(line);
    }
    return errors;
}

std::vector<std::string> GameScriptsFixture::Run(const std::string& body,
                                                 const std::string& declarations) {
    // The body becomes a function of its own with the worlds as c and e, so it may return early,
    // and an exception it throws reaches NoteException in Run. The worlds arrive as GameWorld
    // handles and are cast back to their own types in the script. The closing brace starts a new
    // line, so a body ending in a line comment cannot swallow it, and declarations follow at
    // global scope.
    return Scripts.Run(R"(
        void Run(GameWorld@ cellStage, GameWorld@ editor) {
            try {
                Body(cast<CellStageWorld>(cellStage), cast<MicrobeEditorWorld>(editor));
            } catch {
                NoteException();
            }
        }
        void Body(CellStageWorld@ c, MicrobeEditorWorld@ e) {
        )" + body + "\n}\n" +
                           declarations,
                       static_cast<Korvanesh::GameWorld*>(&Worlds.CellStage),
                       static_cast<Korvanesh::GameWorld*>(&Worlds.Editor));
}

} // namespace zovira::Test
