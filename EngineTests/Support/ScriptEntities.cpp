#include "Support/ScriptEntities.h"

#include "Entities/ScriptComponentHolder.h"
#include "Entities/ScriptSystemWrapper.h"

#include <angelscript.h>

#include <new>
#include <stdexcept>
#include <string>

using namespace AngelScript;

namespace Korvanesh::Test {
namespace {

void Check(int result, const char* what) {
    if (result < 0) {
        throw std::runtime_error(std::string("script entity registration failed: ") + what + " " +
                                 std::to_string(result));
    }
}

void UsesDefault(void* memory) {
    new (memory) ScriptSystemUses();
}
void UsesFromName(const std::string& name, void* memory) {
    new (memory) ScriptSystemUses(name);
}
void UsesFromType(uint16_t type, void* memory) {
    new (memory) ScriptSystemUses(type);
}
void UsesCopy(const ScriptSystemUses& other, void* memory) {
    new (memory) ScriptSystemUses(other);
}
void UsesDestroy(ScriptSystemUses* uses) {
    uses->~ScriptSystemUses();
}

void AddHolderRef(ScriptComponentHolder* holder) {
    holder->AddRef();
}
void ReleaseHolder(ScriptComponentHolder* holder) {
    holder->Release();
}

} // namespace

const char* const ScriptUsesHelpers = R"(
    void AddUses(array<ScriptSystemUses>@ uses, uint16 type) {
        const uint index = uses.length();
        uses.resize(index + 1);
        uses[index].Type = type;
        uses[index].UsesName = false;
    }
    void AddUses(array<ScriptSystemUses>@ uses, const string &in name) {
        const uint index = uses.length();
        uses.resize(index + 1);
        uses[index].Name = name;
    }
)";

void RegisterScriptEntityDeclarations(asIScriptEngine* engine) {
    Check(engine->RegisterObjectType("GameWorld", 0, asOBJ_REF | asOBJ_NOCOUNT), "GameWorld");
    Check(engine->RegisterObjectType("Position", 0, asOBJ_REF | asOBJ_NOCOUNT), "Position");
    Check(engine->RegisterObjectProperty("Position", "float X", asOFFSET(Position, X)),
          "Position.X");

    Check(engine->RegisterInterface("ScriptComponent"), "ScriptComponent");
    Check(engine->RegisterFuncdef("ScriptComponent@ ComponentFactoryFunc(GameWorld@ world)"),
          "ComponentFactoryFunc");

    Check(engine->RegisterInterface("ScriptSystem"), "ScriptSystem");
    for (const char* method : {"void Init(GameWorld@ world)", "void Release()", "void Run()",
                               "void CreateAndDestroyNodes()", "void Clear()"}) {
        Check(engine->RegisterInterfaceMethod("ScriptSystem", method), method);
    }

    Check(engine->RegisterObjectType("ScriptComponentHolder", 0, asOBJ_REF),
          "ScriptComponentHolder");
    Check(engine->RegisterObjectBehaviour("ScriptComponentHolder", asBEHAVE_ADDREF, "void f()",
                                          asFUNCTION(AddHolderRef), asCALL_CDECL_OBJFIRST),
          "holder addref");
    Check(engine->RegisterObjectBehaviour("ScriptComponentHolder", asBEHAVE_RELEASE, "void f()",
                                          asFUNCTION(ReleaseHolder), asCALL_CDECL_OBJFIRST),
          "holder release");
    Check(engine->RegisterObjectMethod("ScriptComponentHolder",
                                       "ScriptComponent@ Create(ObjectID entity)",
                                       asMETHOD(ScriptComponentHolder, Create), asCALL_THISCALL),
          "Create");
    Check(engine->RegisterObjectMethod("ScriptComponentHolder",
                                       "ScriptComponent@ Find(ObjectID entity)",
                                       asMETHOD(ScriptComponentHolder, Find), asCALL_THISCALL),
          "Find");
    Check(engine->RegisterObjectMethod(
              "ScriptComponentHolder", "bool ReleaseComponent(ObjectID entity)",
              asMETHOD(ScriptComponentHolder, ReleaseComponent), asCALL_THISCALL),
          "ReleaseComponent");
    Check(engine->RegisterObjectMethod("ScriptComponentHolder", "bool Destroy(ObjectID entity)",
                                       asMETHOD(ScriptComponentHolder, Destroy), asCALL_THISCALL),
          "Destroy");
    Check(engine->RegisterObjectMethod("ScriptComponentHolder", "void ReleaseAllComponents()",
                                       asMETHOD(ScriptComponentHolder, ReleaseAllComponents),
                                       asCALL_THISCALL),
          "ReleaseAllComponents");
    Check(engine->RegisterObjectMethod("ScriptComponentHolder", "array<ObjectID>@ GetIndex()",
                                       asMETHOD(ScriptComponentHolder, GetIndex), asCALL_THISCALL),
          "GetIndex");

    Check(engine->RegisterObjectType("ScriptSystemUses", sizeof(ScriptSystemUses),
                                     asOBJ_VALUE | asGetTypeTraits<ScriptSystemUses>()),
          "ScriptSystemUses");
    Check(engine->RegisterObjectBehaviour("ScriptSystemUses", asBEHAVE_CONSTRUCT, "void f()",
                                          asFUNCTION(UsesDefault), asCALL_CDECL_OBJLAST),
          "uses default");
    Check(engine->RegisterObjectBehaviour("ScriptSystemUses", asBEHAVE_CONSTRUCT,
                                          "void f(const string &in name)", asFUNCTION(UsesFromName),
                                          asCALL_CDECL_OBJLAST),
          "uses name");
    Check(engine->RegisterObjectBehaviour("ScriptSystemUses", asBEHAVE_CONSTRUCT,
                                          "void f(uint16 type)", asFUNCTION(UsesFromType),
                                          asCALL_CDECL_OBJLAST),
          "uses type");
    Check(engine->RegisterObjectBehaviour("ScriptSystemUses", asBEHAVE_CONSTRUCT,
                                          "void f(const ScriptSystemUses &in other)",
                                          asFUNCTION(UsesCopy), asCALL_CDECL_OBJLAST),
          "uses copy");
    Check(engine->RegisterObjectBehaviour("ScriptSystemUses", asBEHAVE_DESTRUCT, "void f()",
                                          asFUNCTION(UsesDestroy), asCALL_CDECL_OBJLAST),
          "uses destroy");
    Check(engine->RegisterObjectProperty("ScriptSystemUses", "uint16 Type",
                                         asOFFSET(ScriptSystemUses, Type)),
          "uses Type");
    Check(engine->RegisterObjectProperty("ScriptSystemUses", "string Name",
                                         asOFFSET(ScriptSystemUses, Name)),
          "uses Name");
    Check(engine->RegisterObjectProperty("ScriptSystemUses", "bool UsesName",
                                         asOFFSET(ScriptSystemUses, UsesName)),
          "uses UsesName");
    Check(engine->RegisterObjectMethod(
              "ScriptSystemUses", "ScriptSystemUses& opAssign(const ScriptSystemUses &in other)",
              asMETHODPR(ScriptSystemUses, operator=, (const ScriptSystemUses&), ScriptSystemUses&),
              asCALL_THISCALL),
          "uses assign");

    Check(engine->RegisterGlobalFunction(
              "void ScriptSystemNodeHelper(GameWorld@ world, ?&in cachedcomponents, "
              "array<ScriptSystemUses> &in systemcomponents)",
              asFUNCTION(ScriptSystemNodeHelper), asCALL_CDECL),
          "ScriptSystemNodeHelper");

    Check(engine->RegisterObjectMethod(
              "GameWorld",
              "bool RegisterScriptComponentType(const string &in name, ComponentFactoryFunc@ "
              "factory)",
              asMETHOD(GameWorld, RegisterScriptComponentType), asCALL_THISCALL),
          "RegisterScriptComponentType");
    Check(engine->RegisterObjectMethod(
              "GameWorld", "ScriptComponentHolder@ GetScriptComponentHolder(const string &in name)",
              asMETHOD(GameWorld, GetScriptComponentHolder), asCALL_THISCALL),
          "GetScriptComponentHolder");
    Check(engine->RegisterObjectMethod(
              "GameWorld", "bool RegisterScriptSystem(const string &in name, ScriptSystem@ system)",
              asMETHOD(GameWorld, RegisterScriptSystem), asCALL_THISCALL),
          "RegisterScriptSystem");
    Check(engine->RegisterObjectMethod(
              "GameWorld", "bool UnregisterScriptSystem(const string &in name)",
              asMETHOD(GameWorld, UnregisterScriptSystem), asCALL_THISCALL),
          "UnregisterScriptSystem");
    Check(engine->RegisterObjectMethod(
              "GameWorld", "array<ObjectID>@ GetRemovedIDsForComponents(array<uint16>@ types)",
              asMETHOD(GameWorld, GetRemovedIDsForComponents), asCALL_THISCALL),
          "GetRemovedIDsForComponents");
    Check(engine->RegisterObjectMethod(
              "GameWorld",
              "array<ObjectID>@ GetRemovedIDsForScriptComponents(array<string>@ typeNames)",
              asMETHOD(GameWorld, GetRemovedIDsForScriptComponents), asCALL_THISCALL),
          "GetRemovedIDsForScriptComponents");
}

PositionWorld::PositionWorld(int positionScriptType, bool authoritative)
    : GameWorld(1, nullptr, 0), PositionScriptType(positionScriptType) {
    Init(WorldNetworkSettings{authoritative, false, true}, nullptr);
}

PositionWorld::~PositionWorld() {
    Release();
}

void PositionWorld::DestroyAllIn(ObjectID id) {
    GameWorld::DestroyAllIn(id);
    Positions.Destroy(id, true);
}

std::tuple<void*, bool> PositionWorld::GetComponent(ObjectID id, COMPONENT_TYPE type) {
    if (type == Position::TYPE)
        return {Positions.Find(id), true};
    return GameWorld::GetComponent(id, type);
}

std::tuple<void*, ComponentTypeInfo, bool>
PositionWorld::GetComponentWithType(ObjectID id, COMPONENT_TYPE type) {
    if (type == Position::TYPE) {
        Position* found = Positions.Find(id);
        const ComponentTypeInfo info =
            found
                ? ComponentTypeInfo(static_cast<uint16_t>(type), PositionScriptType)
                : ComponentTypeInfo(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE);
        return {found, info, true};
    }
    return GameWorld::GetComponentWithType(id, type);
}

bool PositionWorld::GetRemovedFor(COMPONENT_TYPE type,
                                  std::vector<std::tuple<void*, ObjectID>>& result) {
    if (type != Position::TYPE)
        return GameWorld::GetRemovedFor(type, result);

    for (const auto& [id, component] : Positions.GetRemoved())
        result.emplace_back(component, id);
    return true;
}

bool PositionWorld::GetAddedFor(
    COMPONENT_TYPE type, std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) {
    if (type != Position::TYPE)
        return GameWorld::GetAddedFor(type, result);

    for (const auto& [id, component] : Positions.GetAdded()) {
        result.emplace_back(component, id,
                            ComponentTypeInfo(static_cast<uint16_t>(type), PositionScriptType));
    }
    return true;
}

void PositionWorld::ClearAddedAndRemoved() {
    GameWorld::ClearAddedAndRemoved();
    Positions.ClearAdded();
    Positions.ClearRemoved();
}

void PositionWorld::_ResetOrReleaseComponents() {
    GameWorld::_ResetOrReleaseComponents();
    Positions.Clear();
}

} // namespace Korvanesh::Test
