#pragma once
// The pattern of generated world classes (StandardWorld and the game's worlds): one X-macro list
// of component types per world, expanded by the macros below into pool members, the per-type
// operations and the GameWorld operations that walk every type. The behaviour lives in the
// templates here; the macros only name and forward.
//
// A list is a macro taking the name of an entry macro and the world class, with one entry per
// component type in declaration order:
//
//   ENTRY(World, Class, Number, ScriptTypeName, CreationParameters, BuiltFrom, Removal)
//
// - World: the world class, passed through;
// - Class: the component class, which names its type number as the static TYPE;
// - Number: that number as a literal, for the lookups by number;
// - ScriptTypeName: the script handle type, such as "Position@";
// - CreationParameters: the parameters of Create_<Class> after the entity id, in parentheses;
// - BuiltFrom: what the component's constructor gets, in parentheses; evaluated in the world,
//   so it may use the world's members, the id and the creation parameters;
// - Removal: how a removed component goes: DestroyOnRemoval(), ReleaseOnRemoval(arguments of
//   the component's Release) or DestroyWithStates(the world's state holder of the type);
// - after Removal, a world's list may carry further fields of its own, which the macros here
//   pass over.
#include "Entities/ComponentPool.h"
#include "Entities/EntityCommon.h"
#include "Script/AngelScriptFwd.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptTypeName.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

using AngelScript::CScriptArray;

// ------------------------------------ //
// How removed components go

//! The component is only destroyed
struct DestroyOnRemoval {
    template <class T>
    bool Remove(ComponentPool<T>& pool, ObjectID id) const {
        return pool.Destroy(id, true);
    }

    template <class T>
    void RemoveAll(ComponentPool<T>& pool) const {
        pool.Clear();
    }
};

//! The component's Release runs with the arguments before it is destroyed
template <class... Args>
struct ReleaseOnRemoval {
    explicit ReleaseOnRemoval(Args... arguments) : Arguments(arguments...) {}

    template <class T>
    bool Remove(ComponentPool<T>& pool, ObjectID id) const {
        return std::apply(
            [&](const auto&... arguments) { return pool.Release(id, true, arguments...); },
            Arguments);
    }

    template <class T>
    void RemoveAll(ComponentPool<T>& pool) const {
        std::apply([&](const auto&... arguments) { pool.ReleaseAllAndClear(arguments...); },
                   Arguments);
    }

    std::tuple<Args...> Arguments;
};

//! The component is destroyed and the entity's state history goes with it
template <class Holder>
struct DestroyWithStates {
    explicit DestroyWithStates(Holder& states) : States(states) {}

    template <class T>
    bool Remove(ComponentPool<T>& pool, ObjectID id) const {
        if (!pool.Destroy(id, true))
            return false;
        States.DropHistory(id);
        return true;
    }

    template <class T>
    void RemoveAll(ComponentPool<T>& pool) const {
        pool.Clear();
        States.Clear();
    }

    Holder& States;
};

// ------------------------------------ //
// The per-type operations, for any pool

namespace WorldComponents {

//! The engine of the script running on this thread, else that of the process's executor,
//! which must then exist
asIScriptEngine* ScriptEngineForCall();

//! Reads the type number of a component record, unless the caller has decoded it already
//! (decodedType is -1 when not)
//! \returns false when the packet has no more data
bool ReadComponentType(sf::Packet& data, int& decodedType);

//! \exception NotFound "Component for entity with id was not found"
template <class T>
T& Get(ComponentPool<T>& pool, ObjectID id) {
    T* component = pool.Find(id);
    if (!component)
        throw NotFound("Component for entity with id was not found");
    return *component;
}

//! The component at the position of the index order
//! \exception InvalidArgument "index out of range"
template <class T>
T* AtIndex(ComponentPool<T>& pool, uint64_t index) {
    const auto& entries = pool.GetIndex();
    if (index >= entries.size())
        throw InvalidArgument("index out of range");
    return std::next(entries.begin(), static_cast<std::ptrdiff_t>(index))->second;
}

//! The ids of the pool, in index order, as a new "array<ObjectID>" for a script
template <class T>
CScriptArray* IdsToScriptArray(ComponentPool<T>& pool) {
    const auto& entries = pool.GetIndex();
    return ConvertIteratorToScriptArray(entries.begin(), entries.end(), ScriptEngineForCall(),
                                        "array<ObjectID>");
}

//! The type pair of a component the world has; the script type id is -1 while no executor
//! resolved it
template <class T>
ComponentTypeInfo TypeInfo() {
    return ComponentTypeInfo(static_cast<uint16_t>(T::TYPE),
                             ScriptTypeIdCache<T*>::Get(GetCurrentGlobalScriptExecutor()));
}

template <class T>
std::tuple<void*, ComponentTypeInfo, bool> FindWithType(ComponentPool<T>& pool, ObjectID id) {
    if (T* component = pool.Find(id))
        return {component, TypeInfo<T>(), true};
    return {nullptr,
            ComponentTypeInfo(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE), true};
}

template <class T>
void AppendAdded(ComponentPool<T>& pool,
                 std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) {
    const auto& added = pool.GetAdded();
    result.reserve(result.size() + added.size());
    if (added.empty())
        return;

    const ComponentTypeInfo info = TypeInfo<T>();
    for (const auto& [id, component] : added)
        result.emplace_back(component, id, info);
}

template <class T>
void AppendRemoved(ComponentPool<T>& pool, std::vector<std::tuple<void*, ObjectID>>& result) {
    for (const auto& [id, component] : pool.GetRemoved())
        result.emplace_back(component, id);
}

template <class T>
void ClearAddedAndRemoved(ComponentPool<T>& pool) {
    pool.ClearAdded();
    pool.ClearRemoved();
}

} // namespace WorldComponents

} // namespace Korvanesh

// ------------------------------------ //
// The macros; LIST is the world's list, World its class

//! ", arguments" for a non-empty parenthesised list, nothing for "()"
#define KORVANESH_WORLD_AFTER_ID(...) __VA_OPT__(, ) __VA_ARGS__

//! The script handle type name of each component class, at namespace scope in Korvanesh
#define KORVANESH_WORLD_SCRIPT_TYPE_NAMES(LIST, World) LIST(KORVANESH_WORLD_SCRIPT_TYPE_NAME, World)
#define KORVANESH_WORLD_SCRIPT_TYPE_NAME(World, Class, Number, ScriptName, ...)                    \
    template <>                                                                                    \
    struct ScriptTypeName<Class*> {                                                                \
        static constexpr const char* Value = ScriptName;                                           \
    };

//! The pool members, Component<Class>, in list order
#define KORVANESH_WORLD_COMPONENT_POOLS(LIST, World) LIST(KORVANESH_WORLD_COMPONENT_POOL, World)
#define KORVANESH_WORLD_COMPONENT_POOL(World, Class, ...) ComponentPool<Class> Component##Class;

//! The declarations of the per-type operations, in a public part of the class
#define KORVANESH_WORLD_DECLARE_COMPONENT_OPERATIONS(LIST, World)                                  \
    LIST(KORVANESH_WORLD_DECLARE_COMPONENT_OPERATION, World)
#define KORVANESH_WORLD_DECLARE_COMPONENT_OPERATION(World, Class, Number, ScriptName, Parameters,  \
                                                    ...)                                           \
    /** The entity's new component; throws when it has one or the construction fails */            \
    Class& Create_##Class(ObjectID id KORVANESH_WORLD_AFTER_ID Parameters);                        \
    /** The entity's component; throws NotFound when it has none */                                \
    Class& GetComponent_##Class(ObjectID id);                                                      \
    /** The entity's component, null when it has none */                                           \
    Class* GetComponentPtr_##Class(ObjectID id);                                                   \
    /** Removes the entity's component at once, recording it; false when it has none */            \
    bool RemoveComponent_##Class(ObjectID id);                                                     \
    /** The ids of the entities with such a component as a new script array */                     \
    CScriptArray* GetComponentIndexWrapper_##Class();                                              \
    uint64_t GetComponentCount_##Class();                                                          \
    const ::Korvanesh::PoolIndex<Class>& GetComponentIndex_##Class();                              \
    /** The component at the position of the index order; InvalidArgument past the end */          \
    Class* GetComponentPtrByIndex_##Class(uint64_t index);

//! The definitions of the per-type operations, in the world's source file
#define KORVANESH_WORLD_DEFINE_COMPONENT_OPERATIONS(LIST, World)                                   \
    LIST(KORVANESH_WORLD_DEFINE_COMPONENT_OPERATION, World)
#define KORVANESH_WORLD_DEFINE_COMPONENT_OPERATION(World, Class, Number, ScriptName, Parameters,   \
                                                   BuiltFrom, Removal, ...)                        \
    Class& World::Create_##Class(ObjectID id KORVANESH_WORLD_AFTER_ID Parameters) {                \
        return *Component##Class.ConstructNew(id KORVANESH_WORLD_AFTER_ID BuiltFrom);              \
    }                                                                                              \
    Class& World::GetComponent_##Class(ObjectID id) {                                              \
        return WorldComponents::Get(Component##Class, id);                                         \
    }                                                                                              \
    Class* World::GetComponentPtr_##Class(ObjectID id) {                                           \
        return Component##Class.Find(id);                                                          \
    }                                                                                              \
    bool World::RemoveComponent_##Class(ObjectID id) {                                             \
        return Removal.Remove(Component##Class, id);                                               \
    }                                                                                              \
    CScriptArray* World::GetComponentIndexWrapper_##Class() {                                      \
        return WorldComponents::IdsToScriptArray(Component##Class);                                \
    }                                                                                              \
    uint64_t World::GetComponentCount_##Class() {                                                  \
        return Component##Class.GetIndex().size();                                                 \
    }                                                                                              \
    const ::Korvanesh::PoolIndex<Class>& World::GetComponentIndex_##Class() {                      \
        return Component##Class.GetIndex();                                                        \
    }                                                                                              \
    Class* World::GetComponentPtrByIndex_##Class(uint64_t index) {                                 \
        return WorldComponents::AtIndex(Component##Class, index);                                  \
    }

// Pieces of the world's overrides of the GameWorld operations that walk every type

//! In DestroyAllIn(ObjectID id): removes each of the entity's components, recording it
#define KORVANESH_WORLD_REMOVE_ALL_OF_ENTITY(LIST, World)                                          \
    LIST(KORVANESH_WORLD_REMOVE_OF_ENTITY, World)
#define KORVANESH_WORLD_REMOVE_OF_ENTITY(World, Class, Number, ScriptName, Parameters, BuiltFrom,  \
                                         Removal, ...)                                             \
    Removal.Remove(Component##Class, id);

//! In _ResetOrReleaseComponents(): removes every component, recording nothing
#define KORVANESH_WORLD_REMOVE_EVERY_COMPONENT(LIST, World)                                        \
    LIST(KORVANESH_WORLD_REMOVE_EVERY, World)
#define KORVANESH_WORLD_REMOVE_EVERY(World, Class, Number, ScriptName, Parameters, BuiltFrom,      \
                                     Removal, ...)                                                 \
    Removal.RemoveAll(Component##Class);

//! In ClearAddedAndRemoved()
#define KORVANESH_WORLD_CLEAR_ADDED_AND_REMOVED(LIST, World)                                       \
    LIST(KORVANESH_WORLD_CLEAR_LISTS, World)
#define KORVANESH_WORLD_CLEAR_LISTS(World, Class, ...)                                             \
    WorldComponents::ClearAddedAndRemoved(Component##Class);

// Cases of a switch over the 16-bit type number in the lookups; the default case passes the
// number on to the base world

//! In GetComponent(ObjectID id, COMPONENT_TYPE type)
#define KORVANESH_WORLD_GET_COMPONENT_CASES(LIST, World)                                           \
    LIST(KORVANESH_WORLD_GET_COMPONENT_CASE, World)
#define KORVANESH_WORLD_GET_COMPONENT_CASE(World, Class, Number, ...)                              \
    case Number:                                                                                   \
        return {Component##Class.Find(id), true};

//! In GetComponentWithType(ObjectID id, COMPONENT_TYPE type)
#define KORVANESH_WORLD_GET_WITH_TYPE_CASES(LIST, World)                                           \
    LIST(KORVANESH_WORLD_GET_WITH_TYPE_CASE, World)
#define KORVANESH_WORLD_GET_WITH_TYPE_CASE(World, Class, Number, ...)                              \
    case Number:                                                                                   \
        return WorldComponents::FindWithType(Component##Class, id);

//! In GetAddedFor(COMPONENT_TYPE type, result)
#define KORVANESH_WORLD_GET_ADDED_CASES(LIST, World) LIST(KORVANESH_WORLD_GET_ADDED_CASE, World)
#define KORVANESH_WORLD_GET_ADDED_CASE(World, Class, Number, ...)                                  \
    case Number:                                                                                   \
        WorldComponents::AppendAdded(Component##Class, result);                                    \
        return true;

//! In GetRemovedFor(COMPONENT_TYPE type, result)
#define KORVANESH_WORLD_GET_REMOVED_CASES(LIST, World) LIST(KORVANESH_WORLD_GET_REMOVED_CASE, World)
#define KORVANESH_WORLD_GET_REMOVED_CASE(World, Class, Number, ...)                                \
    case Number:                                                                                   \
        WorldComponents::AppendRemoved(Component##Class, result);                                  \
        return true;
