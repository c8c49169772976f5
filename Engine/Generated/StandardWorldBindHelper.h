#pragma once
// Registers the script methods of a world class: the base methods of every world, the six
// accessors of each component type of a generated world, and the casts between GameWorld and
// the class. A template over the world class, so that the engine's worlds and the game's are
// bound by the same code under their own script type names. Only methods are registered: the
// world's script type and every type the declarations name must exist before.
//
// Script handles of worlds and components are plain addresses of objects the world owns.
#include "Common/Exceptions.h"
#include "Entities/Components.h"
#include "Entities/GameWorld.h"
#include "Generated/StandardWorldBindings.h"
#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

#include "bsf/Ray.h"

#include <angelscript.h>

#include <string>
#include <type_traits>

namespace Korvanesh {

// ------------------------------------ //
// Native casts, one function per source and target type, taking the object first

//! The object as To when its run-time class is To or derived from it, else null; null stays
//! null
template <class From, class To>
To* dynamicDowncast(From* object) {
    return object ? dynamic_cast<To*>(object) : nullptr;
}

//! The same object as its base class To
template <class From, class To>
To* plainUpcast(From* object) {
    return object;
}

namespace WorldBindDetail {

//! Whether the id named an entity of the world, checked before the world destroys it
template <class W>
bool DestroyEntityProxy(W* self, ObjectID id) {
    const bool existed = self->DoesEntityExist(id);
    self->DestroyEntity(id);
    return existed;
}

//! Removes the entity's component now; false when it has none. Refused during the world's tick,
//! whose systems may still hold the component, and for a Position that a Physics moves.
template <class World, class Class, bool (World::*Remove)(ObjectID)>
bool RemoveComponentProxy(World* self, ObjectID id) {
    if (self->IsTickInProgress())
        throw InvalidState("Cannot remove a component while ticking. Use QueueDestroyEntity "
                           "instead");
    if constexpr (std::is_same_v<Class, Position>) {
        const Position* position = self->GetComponentPtr_Position(id);
        for (const auto& [body, physics] : self->GetComponentIndex_Physics()) {
            if (position && &physics->UpdatePosition == position)
                throw InvalidState("Cannot remove the Position that the entity's Physics moves");
        }
    }
    return (self->*Remove)(id);
}

//! A coordinate truncated toward zero to a whole pixel
//! \exception InvalidArgument for a value that is not a number or beyond the int range
inline int WholePixel(float coordinate) {
    // NaN fails both comparisons
    if (!(coordinate > -2147483904.f && coordinate < 2147483648.f))
        throw InvalidArgument("CastRayFromCamera: coordinate is not a pixel position: " +
                              std::to_string(coordinate));
    return static_cast<int>(coordinate);
}

//! The world takes whole pixels: the coordinates are truncated toward zero
template <class W>
bs::Ray CastRayFromCameraProxy(const W* self, float x, float y) {
    return self->CastRayFromCamera(WholePixel(x), WholePixel(y));
}

//! The entity's component through the world's virtual lookup by type number
template <class W, class T>
T* BaseWorldGetComponentProxy(W* self, ObjectID id) {
    return &static_cast<GameWorld*>(self)->GetComponent<T>(id);
}

} // namespace WorldBindDetail

//! Registers the nineteen methods every world has on the script type named worldName, with
//! W's member operations as natives
//! \returns false at the first failed registration, which is logged
template <class W>
bool BindGameWorldBaseMethods(AngelScript::asIScriptEngine* engine, const char* worldName) {
    using namespace AngelScript;
    using namespace WorldBindDetail;
    ClassBinder<W> world(engine, worldName, RegisteredType);

    world.Method("ObjectID CreateEntity()", asMETHOD(W, CreateEntity), asCALL_THISCALL);
    world.Method("void QueueDestroyEntity(ObjectID id)", asMETHOD(W, QueueDestroyEntity),
                 asCALL_THISCALL);
    world.Method("bool DestroyEntity(ObjectID id)", asFUNCTION(DestroyEntityProxy<W>),
                 asCALL_CDECL_OBJFIRST);
    world.Method("void SetEntitysParent(ObjectID child, ObjectID parent)",
                 asMETHOD(W, SetEntitysParent), asCALL_THISCALL);
    world.Method("PhysicalWorld@ GetPhysicalWorld()", asMETHOD(W, GetPhysicalWorld),
                 asCALL_THISCALL);
    world.Method("int GetPhysicalMaterial(const string &in name)",
                 KORVANESH_GENERIC(&W::GetPhysicalMaterial));
    world.Method("bs::Ray CastRayFromCamera(float x, float y) const",
                 asFUNCTION(CastRayFromCameraProxy<W>), asCALL_CDECL_OBJFIRST);
    world.Method("array<ObjectID>@ GetRemovedIDsForComponents(array<uint16>@ componenttypes)",
                 asMETHOD(W, GetRemovedIDsForComponents), asCALL_THISCALL);
    world.Method("array<ObjectID>@ GetRemovedIDsForScriptComponents(array<string>@ typenames)",
                 asMETHOD(W, GetRemovedIDsForScriptComponents), asCALL_THISCALL);
    world.Method(
        "bool RegisterScriptComponentType(const string &in name, ComponentFactoryFunc@ factory)",
        KORVANESH_GENERIC(&W::RegisterScriptComponentType));
    world.Method("bool RegisterScriptSystem(const string &in name, ScriptSystem@ systemobject)",
                 KORVANESH_GENERIC(&W::RegisterScriptSystem));
    world.Method("bool UnregisterScriptSystem(const string &in name)",
                 KORVANESH_GENERIC(&W::UnregisterScriptSystem));
    world.Method("ScriptComponentHolder@ GetScriptComponentHolder(const string &in name)",
                 KORVANESH_GENERIC(&W::GetScriptComponentHolder));
    world.Method("ScriptSystem@ GetScriptSystem(const string &in name)",
                 KORVANESH_GENERIC(&W::GetScriptSystem));
    world.Method("bs::Scene GetScene()", asMETHOD(W, GetScene), asCALL_THISCALL);
    world.Method("void SetSunlight()", asMETHOD(W, SetSunlight), asCALL_THISCALL);
    world.Method("void RemoveSunlight()", asMETHOD(W, RemoveSunlight), asCALL_THISCALL);
    world.Method("Physics@ BaseWorldGetComponentPhysics(ObjectID id)",
                 asFUNCTION((BaseWorldGetComponentProxy<W, Physics>)), asCALL_CDECL_OBJFIRST);
    world.Method("Position@ BaseWorldGetComponentPosition(ObjectID id)",
                 asFUNCTION((BaseWorldGetComponentProxy<W, Position>)), asCALL_CDECL_OBJFIRST);
    return world.Done();
}

//! Registers the four casts between the script type baseName (C++ Base) and the script type
//! named worldName (C++ W, derived from Base): on the base a checked downcast to W and its const
//! form, on W the same object as the base and its const form
//! \returns false at the first failed registration, which is logged with the caller's file and
//! line
template <class Base, class W>
bool BindWorldCasts(AngelScript::asIScriptEngine* engine, const char* baseName,
                    const char* worldName, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
    using namespace AngelScript;
    const std::string name(worldName);
    const std::string base(baseName);
    const auto failed = [file, line](int result) {
        if (result >= 0)
            return false;
        ReportBindingFailure(file, line);
        return true;
    };
    return !(failed(engine->RegisterObjectMethod(baseName, (name + "@ opCast()").c_str(),
                                                 asFUNCTION((dynamicDowncast<Base, W>)),
                                                 asCALL_CDECL_OBJFIRST)) ||
             failed(engine->RegisterObjectMethod(worldName, (base + "@ opImplCast()").c_str(),
                                                 asFUNCTION((plainUpcast<W, Base>)),
                                                 asCALL_CDECL_OBJFIRST)) ||
             failed(engine->RegisterObjectMethod(
                 baseName, ("const " + name + "@ opCast() const").c_str(),
                 asFUNCTION((dynamicDowncast<const Base, const W>)), asCALL_CDECL_OBJFIRST)) ||
             failed(engine->RegisterObjectMethod(
                 worldName, ("const " + base + "@ opImplCast() const").c_str(),
                 asFUNCTION((plainUpcast<const W, const Base>)), asCALL_CDECL_OBJFIRST)));
}

//! For a W derived from StandardWorld: the base methods, the accessors of the nine standard
//! component types, then the casts between GameWorld and W
//! \returns false at the first failed registration, which is logged; the later steps don't run
template <class W>
bool BindStandardWorldMethods(AngelScript::asIScriptEngine* engine, const char* worldName) {
    KORVANESH_BIND_ALL(BindGameWorldBaseMethods<W>(engine, worldName));
    KORVANESH_BIND_ALL(BindStandardWorldComponentAccessors(engine, worldName));
    return BindWorldCasts<GameWorld, W>(engine, "GameWorld", worldName);
}

} // namespace Korvanesh

//! Registers the six accessors of component class Class on the script type named worldName
//! with World's operations as natives, inside a binder function that has engine and worldName.
//! Creation is the declaration of Create_<Class>. Expanded in a world's bindings file, so that a
//! failed registration names that file.
#define KORVANESH_BIND_COMPONENT_ACCESSORS(World, Class, Creation)                                 \
    KORVANESH_BIND_COMPONENT_LOOKUPS(World, Class)                                                 \
    KORVANESH_BIND(engine->RegisterObjectMethod(worldName, Creation,                               \
                                                KORVANESH_GENERIC(&World::Create_##Class)));

//! The first five of the six accessors, for a component type that scripts can't create
#define KORVANESH_BIND_COMPONENT_LOOKUPS(World, Class)                                             \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        worldName, #Class "@ GetComponent_" #Class "(ObjectID id)",                                \
        asMETHOD(World, GetComponentPtr_##Class), ::AngelScript::asCALL_THISCALL));                \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        worldName, "array<ObjectID>@ GetComponentIndex_" #Class "()",                              \
        asMETHOD(World, GetComponentIndexWrapper_##Class), ::AngelScript::asCALL_THISCALL));       \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        worldName, "uint64 GetComponentCount_" #Class "()",                                        \
        asMETHOD(World, GetComponentCount_##Class), ::AngelScript::asCALL_THISCALL));              \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        worldName, #Class "@ GetComponentByIndex_" #Class "(uint64 index)",                        \
        asMETHOD(World, GetComponentPtrByIndex_##Class), ::AngelScript::asCALL_THISCALL));         \
    KORVANESH_BIND(engine->RegisterObjectMethod(                                                   \
        worldName, "bool RemoveComponent_" #Class "(ObjectID id)",                                 \
        asFUNCTION((::Korvanesh::WorldBindDetail::RemoveComponentProxy<                            \
                    World, Class, &World::RemoveComponent_##Class>)),                              \
        ::AngelScript::asCALL_CDECL_OBJFIRST));
