/*
 * Registers the entity worlds, the components and the support for script-defined systems with the
 * script engine. BindEntity runs the other functions in the order their declarations depend on:
 * GameWorld is first registered as a bare name, because component and system declarations mention
 * it, and gets its methods after the component types. A step that fails makes its function return
 * false, which stops the sequence. Component fields are exposed by offset, so scripts work on the
 * world's objects directly, while the proxies settle reference counts and null results between
 * scripts and the C++ methods.
 */
#include "ScriptBindings/EntityBind.h"

#include "Common/Exceptions.h"
#include "Entities/Components.h"
#include "Entities/GameWorld.h"
#include "Entities/ScriptComponentHolder.h"
#include "Entities/ScriptSystemWrapper.h"
#include "Generated/StandardWorld.h"
#include "Generated/StandardWorldBindHelper.h"
#include "Physics/PhysicsShape.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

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
    // Only constructs: the script engine owns the memory and runs the destructor bound in
    // BindScriptSystemUses before taking it back.
    new (memory) ScriptSystemUses(name);
}

// ------------------------------------ //
// Components

//! The body with a reference for the script, null when there is none
PhysicsBody* PhysicsGetBodyProxy(const Physics* self) {
    PhysicsBody* body = self->Body.get();
    // A script releases the handle it receives, so the handle needs a reference of its own.
    // Without AddRef that release would use up the component's reference and leave Body pointing
    // at a freed object.
    if (body)
        body->AddRef();
    return body;
}

//! Takes over the script's reference to the shape; the new body goes to the script with a
//! reference of its own
PhysicsBody* PhysicsCreatePhysicsBodyProxy(Physics* self, PhysicalWorld* world, PhysicsShape* shape,
                                           float mass, int physicsmaterialid) {
    // Passing false adopts the reference that the script call added, and taken releases it on
    // return or on a throw. With one reference in a script variable, the argument makes two and
    // the release brings it back to one, besides any the new body keeps. With true, one would be
    // left over and the shape never freed.
    const boost::intrusive_ptr<PhysicsShape> taken(shape, false);
    // detach hands over the result's reference without releasing it. With get, the temporary would
    // drop that reference at the end of the statement and the script would hold a pointer it has
    // no share in.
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
    // The return type is a reference and can't carry null, so a missing entry becomes an
    // exception. With two animations stored, index 2 gives "GetAnimation index 2 is not below the
    // number of animations (2)".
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

//! Registers the component class as an uncounted reference type that scripts can't create,
//! with its changed flag; the binder goes on with the component's own members
template <class T>
ClassBinder<T> BindComponentType(asIScriptEngine* engine, const char* name) {
    ClassBinder<T> component(engine, name, asOBJ_REF | asOBJ_NOCOUNT);
    // Marked can sit at a different offset in each component class, so the offset is worked out
    // per T. The result is not checked here: the caller has to call Done on the returned binder.
    component.Property("bool Marked", offsetof(T, Marked));
    return component;
}

bool BindScriptSystemUses(asIScriptEngine* engine) {
    ClassBinder<ScriptSystemUses> uses(engine, "ScriptSystemUses", ValueType,
                                       asOBJ_VALUE | asGetTypeTraits<ScriptSystemUses>());
    uses.Constructor("void f(const string &in name)", KORVANESH_GENERIC_OBJFIRST(UsesFromName));
    // Takes a component's type number, so a script can write ScriptSystemUses(Position::TYPE);
    // TYPE is registered as uint16 as well.
    uses.Constructor<uint16_t>("void f(uint16 type)");
    uses.Constructor<>("void f()");
    uses.Destructor();
    uses.Method<static_cast<ScriptSystemUses& (ScriptSystemUses::*)(const ScriptSystemUses&)>(
        &ScriptSystemUses::operator=)>(
        "ScriptSystemUses& opAssign(const ScriptSystemUses &in other)");
    return uses.Done();
}

// ScriptComponent has no methods and only marks the script classes that a factory may return; it
// has to exist before the funcdef that names it. A script class that implements ScriptSystem must
// supply all five methods, or it does not compile.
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
    ClassBinder<ScriptComponentHolder> holder(engine, "ScriptComponentHolder", asOBJ_REF);
    holder.ReferenceCounting();
    // Destroy below is bound to the same native, so both names have the same effect.
    holder.Method<&ScriptComponentHolder::ReleaseComponent>(
        "bool ReleaseComponent(ObjectID entity)");
    holder.Method<&ScriptComponentHolder::ReleaseComponent>("bool Destroy(ObjectID entity)");
    holder.Method<&ScriptComponentHolder::ReleaseAllComponents>("void ReleaseAllComponents()");
    holder.Method<&ScriptComponentHolder::Create>("ScriptComponent@ Create(ObjectID entity)");
    holder.Method<&ScriptComponentHolder::Find>("ScriptComponent@ Find(ObjectID entity)");
    holder.Method<&ScriptComponentHolder::GetIndex>("array<ObjectID>@ GetIndex()");
    return holder.Done();
}

bool BindPosition(asIScriptEngine* engine) {
    ClassBinder<Position> position = BindComponentType<Position>(engine, "Position");
    // Scripts read and write the member in place through its offset. No method of the component
    // runs, so a change leaves Marked as it was, and the script has to set Marked itself.
    position.Property("Float3 _Position", offsetof(Position, _Position));
    position.Property("Float4 _Orientation", offsetof(Position, _Orientation));
    return position.Done() && BindComponentTypeID(engine, "Position", &Position::TYPE);
}

bool BindPhysics(asIScriptEngine* engine) {
    ClassBinder<Physics> physics = BindComponentType<Physics>(engine, "Physics");
    // Declared as a property accessor, so scripts read it as physics.Body. With no set_Body bound,
    // they can't assign another body that way.
    physics.Method("PhysicsBody@ get_Body() const property", asFUNCTION(PhysicsGetBodyProxy),
                   asCALL_CDECL_OBJFIRST);
    physics.Method("PhysicsBody@ CreatePhysicsBody(PhysicalWorld@ world, PhysicsShape@ shape, "
                   "float mass, int physicsmaterialid = -1)",
                   asFUNCTION(PhysicsCreatePhysicsBodyProxy), asCALL_CDECL_OBJFIRST);
    physics.Method("bool ChangeShape(PhysicalWorld@ world, PhysicsShape@ shape)",
                   asFUNCTION(PhysicsChangeShapeProxy), asCALL_CDECL_OBJFIRST);
    // Through the generic adapter, which refuses a null handle with InvalidArgument
    physics.Method("void JumpTo(Position@ positiontosync)", KORVANESH_GENERIC(&Physics::JumpTo));
    physics.Method<&Physics::Release>("void Release(PhysicalWorld@ world)");
    return physics.Done() && BindComponentTypeID(engine, "Physics", &Physics::TYPE);
}

bool BindRenderNode(asIScriptEngine* engine) {
    ClassBinder<RenderNode> node = BindComponentType<RenderNode>(engine, "RenderNode");
    node.Property("Float3 Scale", offsetof(RenderNode, Scale));
    node.Property("bs::HSceneObject Node", offsetof(RenderNode, Node));
    node.Property("bool Hidden", offsetof(RenderNode, Hidden));
    return node.Done() && BindComponentTypeID(engine, "RenderNode", &RenderNode::TYPE);
}

bool BindModel(asIScriptEngine* engine) {
    ClassBinder<Model> model = BindComponentType<Model>(engine, "Model");
    if (!model.Done())
        return false;
    KORVANESH_BIND_ALL(BindComponentTypeID(engine, "Model", &Model::TYPE));
    model.Property("bs::HRenderable GraphicalObject", offsetof(Model, GraphicalObject));
    model.Property("bs::HMaterial Material", offsetof(Model, Material));
    model.Property("string MeshName", offsetof(Model, MeshName));
    return model.Done();
}

bool BindCamera(asIScriptEngine* engine) {
    ClassBinder<Camera> camera = BindComponentType<Camera>(engine, "Camera");
    camera.Property("uint16 FOV", offsetof(Camera, FOV));
    camera.Property("bool SoundPerceiver", offsetof(Camera, SoundPerceiver));
    return camera.Done() && BindComponentTypeID(engine, "Camera", &Camera::TYPE);
}

//! A component type with only its changed flag and type number
template <class T>
bool BindPlainComponent(asIScriptEngine* engine, const char* name) {
    return BindComponentType<T>(engine, name).Done() && BindComponentTypeID(engine, name, &T::TYPE);
}

// Unlike the components, this is a value type that scripts create and hold themselves. No
// constructor without arguments is bound, so a script has to give the name.
bool BindSimpleAnimation(asIScriptEngine* engine) {
    ClassBinder<SimpleAnimation> animation(engine, "SimpleAnimation", ValueType,
                                           asOBJ_VALUE | asGetTypeTraits<SimpleAnimation>());
    animation.Constructor("void f(const string &in name)",
                          KORVANESH_GENERIC_OBJFIRST(SimpleAnimationFromName));
    animation.Destructor();
    animation.Property("bool Loop", offsetof(SimpleAnimation, Loop));
    animation.Property("float SpeedFactor", offsetof(SimpleAnimation, SpeedFactor));
    animation.Property("bool Paused", offsetof(SimpleAnimation, Paused));
    return animation.Done();
}

// Adds to Animated by its name, because BindPlainComponent keeps no binder to go on with. Both
// signatures name SimpleAnimation, so that type has to be registered before this runs.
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
        // The script engine keeps the address, not the value, so type must point to storage that
        // outlives its use, as the static TYPE members do. The const_cast only satisfies the void
        // pointer parameter; the const in the declaration stops scripts from writing. Scripts read
        // the number as Position::TYPE, for example.
        KORVANESH_BIND(
            engine->RegisterGlobalProperty("const uint16 TYPE", const_cast<COMPONENT_TYPE*>(type)));
        return true;
    });
}

bool BindScriptComponentTypeSupport(asIScriptEngine* engine) {
    KORVANESH_BIND_ALL(BindScriptSystemUses(engine));
    KORVANESH_BIND_ALL(BindScriptInterfaces(engine));
    KORVANESH_BIND_ALL(BindScriptComponentHolder(engine));
    // The ?&in parameter accepts any type and reaches the native as two arguments, a pointer and a
    // type id, so ScriptSystemNodeHelper takes one argument more than the declaration shows.
    // ScriptSystemUses must be registered by now, as the last parameter is an array of it.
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
    // Only the name is needed at first: ComponentFactoryFunc, ScriptSystem's Init and
    // ScriptSystemNodeHelper take a GameWorld handle and could not be declared without it.
    KORVANESH_BIND(engine->RegisterObjectType("GameWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    KORVANESH_BIND_ALL(BindScriptComponentTypeSupport(engine));
    KORVANESH_BIND_ALL(BindComponentTypes(engine));
    KORVANESH_BIND_ALL(BindGameWorldBaseMethods<GameWorld>(engine, "GameWorld"));
    KORVANESH_BIND(engine->RegisterObjectType("StandardWorld", 0, asOBJ_REF | asOBJ_NOCOUNT));
    return BindStandardWorldMethods<StandardWorld>(engine, "StandardWorld");
}

} // namespace Korvanesh
