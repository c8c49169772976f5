#include "ScriptBindings/EntityBind.h"

#include "Entities/Components.h"
#include "Entities/GameWorld.h"
#include "Entities/ScriptComponentHolder.h"
#include "Entities/ScriptSystemWrapper.h"
#include "Exceptions.h"
#include "Generated/StandardWorld.h"
#include "Physics/PhysicsShape.h"
#include "ScriptBindings/BindHelpers.h"
#include "ScriptBindings/GenericNatives.h"
#include "ScriptBindings/StandardWorldBindHelper.h"

#include <angelscript.h>

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <new>
#include <string>

// Components are not standard-layout (some have virtual functions), so their members' offsets
// come from offsetof, which both compilers work out without touching an object; the script
// engine's own macro reads through a made-up address, which the vptr check follows
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

using namespace AngelScript;

namespace Korvanesh {
namespace {

// ------------------------------------ //
// ScriptSystemUses, built in memory the script engine gives

void UsesFromName(void* memory, const std::string& name) {
    new (memory) ScriptSystemUses(name);
}

void UsesFromType(void* memory, uint16_t type) {
    new (memory) ScriptSystemUses(type);
}

void UsesDefault(void* memory) {
    new (memory) ScriptSystemUses();
}

void UsesDestroy(ScriptSystemUses* self) {
    self->~ScriptSystemUses();
}

// ------------------------------------ //
// Components

//! The body with a reference for the script, null when there is none
PhysicsBody* PhysicsGetBodyProxy(const Physics* self) {
    PhysicsBody* body = self->Body.get();
    if (body)
        body->AddRef();
    return body;
}

//! Takes over the script's reference to the shape; the new body goes to the script with a
//! reference of its own
PhysicsBody* PhysicsCreatePhysicsBodyProxy(Physics* self, PhysicalWorld* world, PhysicsShape* shape,
                                           float mass, int physicsmaterialid) {
    const boost::intrusive_ptr<PhysicsShape> taken(shape, false);
    return self->CreatePhysicsBody(world, taken, mass, physicsmaterialid).detach();
}

//! Takes over the script's reference to the shape
bool PhysicsChangeShapeProxy(Physics* self, PhysicalWorld* world, PhysicsShape* shape) {
    const boost::intrusive_ptr<PhysicsShape> taken(shape, false);
    return self->ChangeShape(world, taken);
}

//! The stored entry, which scripts change in place
//! \exception InvalidArgument when index is not below the number of entries
SimpleAnimation& AnimatedGetAnimationProxy(Animated* self, uint64_t index) {
    SimpleAnimation* animation = self->GetAnimation(index);
    if (!animation) {
        throw InvalidArgument("GetAnimation index " + std::to_string(index) +
                              " is not below the number of animations (" +
                              std::to_string(self->Animations.size()) + ")");
    }
    return *animation;
}

void SimpleAnimationFromName(void* memory, const std::string& name) {
    new (memory) SimpleAnimation(name);
}

void SimpleAnimationDestroy(SimpleAnimation* self) {
    self->~SimpleAnimation();
}

//! Registers the component class as an uncounted reference type that scripts can't create,
//! with its changed flag
template <class T>
bool BindComponentType(asIScriptEngine* engine, const char* name) {
    KORVANESH_BIND(engine->RegisterObjectType(name, 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND(engine->RegisterObjectProperty(name, "bool Marked", offsetof(T, Marked)));
    return true;
}

bool BindScriptSystemUses(asIScriptEngine* engine) {
    const char* type = "ScriptSystemUses";
    KORVANESH_BIND(engine->RegisterObjectType(type, sizeof(ScriptSystemUses),
                                              asOBJ_VALUE | asGetTypeTraits<ScriptSystemUses>()));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT,
                                                   "void f(const string &in name)",
                                                   KORVANESH_GENERIC_OBJFIRST(UsesFromName)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, "void f(uint16 type)",
                                                   asFUNCTION(UsesFromType),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, "void f()",
                                                   asFUNCTION(UsesDefault), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(UsesDestroy), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "ScriptSystemUses& opAssign(const ScriptSystemUses &in other)",
        asMETHODPR(ScriptSystemUses, operator=, (const ScriptSystemUses&), ScriptSystemUses&),
        asCALL_THISCALL));
    return true;
}

bool BindScriptInterfaces(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterInterface("ScriptComponent"));
    KORVANESH_BIND(
        engine->RegisterFuncdef("ScriptComponent@ ComponentFactoryFunc(GameWorld@ world)"));
    KORVANESH_BIND(engine->RegisterInterface("ScriptSystem"));
    KORVANESH_BIND(engine->RegisterInterfaceMethod("ScriptSystem", "void Init(GameWorld@ world)"));
    KORVANESH_BIND(engine->RegisterInterfaceMethod("ScriptSystem", "void Release()"));
    KORVANESH_BIND(engine->RegisterInterfaceMethod("ScriptSystem", "void Run()"));
    KORVANESH_BIND(engine->RegisterInterfaceMethod("ScriptSystem", "void CreateAndDestroyNodes()"));
    KORVANESH_BIND(engine->RegisterInterfaceMethod("ScriptSystem", "void Clear()"));
    return true;
}

bool BindScriptComponentHolder(asIScriptEngine* engine) {
    const char* type = "ScriptComponentHolder";
    KORVANESH_BIND(engine->RegisterObjectType(type, 0, asOBJ_REF));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_ADDREF, "void f()",
        asMETHODPR(ScriptComponentHolder, AddRef, () const, void), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(
        type, asBEHAVE_RELEASE, "void f()",
        asMETHODPR(ScriptComponentHolder, Release, () const, void), asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool ReleaseComponent(ObjectID entity)",
                                                asMETHOD(ScriptComponentHolder, ReleaseComponent),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "bool Destroy(ObjectID entity)",
                                                asMETHOD(ScriptComponentHolder, ReleaseComponent),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        type, "void ReleaseAllComponents()", asMETHOD(ScriptComponentHolder, ReleaseAllComponents),
        asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "ScriptComponent@ Create(ObjectID entity)",
                                                asMETHOD(ScriptComponentHolder, Create),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "ScriptComponent@ Find(ObjectID entity)",
                                                asMETHOD(ScriptComponentHolder, Find),
                                                asCALL_THISCALL));
    KORVANESH_BIND(engine->RegisterObjectMethod(type, "array<ObjectID>@ GetIndex()",
                                                asMETHOD(ScriptComponentHolder, GetIndex),
                                                asCALL_THISCALL));
    return true;
}

bool BindPosition(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindComponentType<Position>(engine, "Position"));
    KORVANESH_BIND(engine->RegisterObjectProperty("Position", "Float3 _Position",
                                                  offsetof(Position, _Position)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Position", "Float4 _Orientation",
                                                  offsetof(Position, _Orientation)));
    return BindComponentTypeID(engine, "Position", &Position::TYPE);
}

bool BindPhysics(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindComponentType<Physics>(engine, "Physics"));
    KORVANESH_BIND(engine->RegisterObjectMethod("Physics", "PhysicsBody@ get_Body() const property",
                                                asFUNCTION(PhysicsGetBodyProxy),
                                                asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Physics",
        "PhysicsBody@ CreatePhysicsBody(PhysicalWorld@ world, PhysicsShape@ shape, float mass, "
        "int physicsmaterialid = -1)",
        asFUNCTION(PhysicsCreatePhysicsBodyProxy), asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Physics", "bool ChangeShape(PhysicalWorld@ world, PhysicsShape@ shape)",
        asFUNCTION(PhysicsChangeShapeProxy), asCALL_CDECL_OBJFIRST));
    // Through the generic adapter, which refuses a null handle with InvalidArgument
    KORVANESH_BIND(engine->RegisterObjectMethod("Physics", "void JumpTo(Position@ positiontosync)",
                                                KORVANESH_GENERIC(&Physics::JumpTo)));
    KORVANESH_BIND(engine->RegisterObjectMethod("Physics", "void Release(PhysicalWorld@ world)",
                                                asMETHOD(Physics, Release), asCALL_THISCALL));
    return BindComponentTypeID(engine, "Physics", &Physics::TYPE);
}

bool BindRenderNode(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindComponentType<RenderNode>(engine, "RenderNode"));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("RenderNode", "Float3 Scale", offsetof(RenderNode, Scale)));
    KORVANESH_BIND(engine->RegisterObjectProperty("RenderNode", "bs::HSceneObject Node",
                                                  offsetof(RenderNode, Node)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("RenderNode", "bool Hidden", offsetof(RenderNode, Hidden)));
    return BindComponentTypeID(engine, "RenderNode", &RenderNode::TYPE);
}

bool BindModel(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindComponentType<Model>(engine, "Model"));
    KORVANESH_BIND_ALL(BindComponentTypeID(engine, "Model", &Model::TYPE));
    KORVANESH_BIND(engine->RegisterObjectProperty("Model", "bs::HRenderable GraphicalObject",
                                                  offsetof(Model, GraphicalObject)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Model", "bs::HMaterial Material",
                                                  offsetof(Model, Material)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty("Model", "string MeshName", offsetof(Model, MeshName)));
    return true;
}

bool BindCamera(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindComponentType<Camera>(engine, "Camera"));
    KORVANESH_BIND(engine->RegisterObjectProperty("Camera", "uint16 FOV", offsetof(Camera, FOV)));
    KORVANESH_BIND(engine->RegisterObjectProperty("Camera", "bool SoundPerceiver",
                                                  offsetof(Camera, SoundPerceiver)));
    return BindComponentTypeID(engine, "Camera", &Camera::TYPE);
}

//! A component type with only its changed flag and type number
template <class T>
bool BindPlainComponent(asIScriptEngine* engine, const char* name) {
    KORVANESH_BIND_ALL(BindComponentType<T>(engine, name));
    return BindComponentTypeID(engine, name, &T::TYPE);
}

bool BindSimpleAnimation(asIScriptEngine* engine) {
    const char* type = "SimpleAnimation";
    KORVANESH_BIND(engine->RegisterObjectType(type, sizeof(SimpleAnimation),
                                              asOBJ_VALUE | asGetTypeTraits<SimpleAnimation>()));
    KORVANESH_BIND(
        engine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, "void f(const string &in name)",
                                        KORVANESH_GENERIC_OBJFIRST(SimpleAnimationFromName)));
    KORVANESH_BIND(engine->RegisterObjectBehaviour(type, asBEHAVE_DESTRUCT, "void f()",
                                                   asFUNCTION(SimpleAnimationDestroy),
                                                   asCALL_CDECL_OBJFIRST));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "bool Loop", offsetof(SimpleAnimation, Loop)));
    KORVANESH_BIND(engine->RegisterObjectProperty(type, "float SpeedFactor",
                                                  offsetof(SimpleAnimation, SpeedFactor)));
    KORVANESH_BIND(
        engine->RegisterObjectProperty(type, "bool Paused", offsetof(SimpleAnimation, Paused)));
    return true;
}

bool BindAnimatedMethods(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectMethod(
        "Animated", "void AddAnimation(const SimpleAnimation &in animation)",
        asMETHOD(Animated, AddAnimation), asCALL_THISCALL));
    KORVANESH_BIND(
        engine->RegisterObjectMethod("Animated", "SimpleAnimation& GetAnimation(uint64 index)",
                                     asFUNCTION(AnimatedGetAnimationProxy), asCALL_CDECL_OBJFIRST));
    return true;
}

} // namespace

bool BindComponentTypeID(asIScriptEngine* engine, const char* name, const COMPONENT_TYPE* type) {
    return BindInNamespace(engine, name, [engine, type] {
        KORVANESH_BIND(
            engine->RegisterGlobalProperty("const uint16 TYPE", const_cast<COMPONENT_TYPE*>(type)));
        return true;
    });
}

bool BindScriptComponentTypeSupport(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindScriptSystemUses(engine));
    KORVANESH_BIND_ALL(BindScriptInterfaces(engine));
    KORVANESH_BIND_ALL(BindScriptComponentHolder(engine));
    KORVANESH_BIND(engine->RegisterGlobalFunction(
        "void ScriptSystemNodeHelper(GameWorld@ world, ?&in cachedcomponents, "
        "array<ScriptSystemUses> &in systemcomponents)",
        asFUNCTION(ScriptSystemNodeHelper), asCALL_CDECL));
    return true;
}

bool BindComponentTypes(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindPosition(engine));
    KORVANESH_BIND_ALL(BindPhysics(engine));
    KORVANESH_BIND_ALL(BindRenderNode(engine));
    KORVANESH_BIND_ALL(BindPlainComponent<Sendable>(engine, "Sendable"));
    KORVANESH_BIND_ALL(BindPlainComponent<Received>(engine, "Received"));
    KORVANESH_BIND_ALL(BindModel(engine));
    KORVANESH_BIND_ALL(BindPlainComponent<BoxGeometry>(engine, "BoxGeometry"));
    KORVANESH_BIND_ALL(BindCamera(engine));
    KORVANESH_BIND_ALL(BindPlainComponent<Animated>(engine, "Animated"));
    KORVANESH_BIND_ALL(BindSimpleAnimation(engine));
    return BindAnimatedMethods(engine);
}

bool BindEntity(asIScriptEngine* engine) {
    KORVANESH_BIND(engine->RegisterObjectType("GameWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND_ALL(BindScriptComponentTypeSupport(engine));
    KORVANESH_BIND_ALL(BindComponentTypes(engine));
    KORVANESH_BIND_ALL(BindGameWorldBaseMethods<GameWorld>(engine, "GameWorld"));
    KORVANESH_BIND(engine->RegisterObjectType("StandardWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    return BindStandardWorldMethods<StandardWorld>(engine, "StandardWorld");
}

} // namespace Korvanesh
