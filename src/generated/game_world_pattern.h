#pragma once
// The game's worlds follow the engine's pattern of generated worlds ("Entities/GeneratedWorld.h"):
// one X-macro list of component types per world, expanded by the engine's macros into pools,
// per-type operations and the walks over every type. Each entry of a game list has two fields
// after Removal:
//
//   ENTRY(World, Class, Number, ScriptTypeName, CreationParameters, BuiltFrom, Removal, Record,
//         Creator)
//
// - Record: whether and how the component travels in entity replication: NotReplicated(),
//   ReplicatedWithoutFields() or ReplicatedWithFields<Fields>();
// - Creator: how scripts create it: ScriptCreator("<the script declaration of Create_<Class>>")
//   or NoScriptCreator() ("generated/game_world_bindings.h").
//
// The game's classes live in namespace zovira; the macros name the engine's types unqualified, so
// the names they use are brought in here.
#include "Entities/ComponentPool.h"
#include "Entities/EntityCommon.h"
#include "Entities/GeneratedWorld.h"

#include <SFML/Network/Packet.hpp>

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace zovira {

using Korvanesh::ComponentPool;
using Korvanesh::CScriptArray;
using Korvanesh::ObjectID;

// ------------------------------------ //
// Record kinds

//! What reading a creation record of a game component came to
enum class RecordRead {
    //! The component was created from the record
    Created,
    //! The packet ended inside the record's fields; nothing was created
    EndedTooSoon,
    //! The game has no record of this type: the engine's records begin here
    NotRecorded,
};

//! The component never travels: a receiving world does not get it through entity replication
struct NotReplicated {
    template <class T>
    uint32_t Write(const ComponentPool<T>&, ObjectID, sf::Packet&) const {
        return 0;
    }

    template <class Create>
    RecordRead Read(sf::Packet&, Create&&) const {
        return RecordRead::NotRecorded;
    }
};

//! The record is the type number alone; the receiver constructs the component from the entity id,
//! so the component arrives with its initial values
struct ReplicatedWithoutFields {
    //! \returns the number of records written: 1 when the entity has the component, else 0
    template <class T>
    uint32_t Write(const ComponentPool<T>& pool, ObjectID id, sf::Packet& packet) const {
        if (!pool.Find(id))
            return 0;
        packet << static_cast<uint16_t>(T::TYPE);
        return 1;
    }

    //! \param create makes the component from the fields read, here none
    template <class Create>
    RecordRead Read(sf::Packet&, Create&& create) const {
        create();
        return RecordRead::Created;
    }
};

//! The record is the type number and fields from which the receiver creates the component.
//! Fields names the creation arguments after the entity id as the tuple Values and writes and
//! reads them: static Write(const T&, sf::Packet&), static bool Read(sf::Packet&, Values&),
//! false when the packet ended too soon.
template <class Fields>
struct ReplicatedWithFields {
    template <class T>
    uint32_t Write(const ComponentPool<T>& pool, ObjectID id, sf::Packet& packet) const {
        const T* component = pool.Find(id);
        if (!component)
            return 0;
        packet << static_cast<uint16_t>(T::TYPE);
        Fields::Write(*component, packet);
        return 1;
    }

    template <class Create>
    RecordRead Read(sf::Packet& packet, Create&& create) const {
        typename Fields::Values values;
        if (!Fields::Read(packet, values))
            return RecordRead::EndedTooSoon;
        std::apply(create, values);
        return RecordRead::Created;
    }
};

} // namespace zovira

// ------------------------------------ //
// The game's macros; LIST is the world's list, World its class

//! The script handle type name of each component class, at global scope. Component types shared
//! by several worlds get theirs once, from the list that names them all.
#define ZOVIRA_WORLD_SCRIPT_TYPE_NAMES(LIST, World) LIST(ZOVIRA_WORLD_SCRIPT_TYPE_NAME, World)
#define ZOVIRA_WORLD_SCRIPT_TYPE_NAME(World, Class, Number, ScriptName, ...)                       \
    template <>                                                                                    \
    struct Korvanesh::ScriptTypeName<zovira::Class*> {                                             \
        static constexpr const char* Value = ScriptName;                                           \
    };

//! Checks that a list names the script types given by the list that named them first
#define ZOVIRA_WORLD_CHECK_SCRIPT_TYPE_NAMES(LIST, World)                                          \
    LIST(ZOVIRA_WORLD_CHECK_SCRIPT_TYPE_NAME, World)
#define ZOVIRA_WORLD_CHECK_SCRIPT_TYPE_NAME(World, Class, Number, ScriptName, ...)                 \
    static_assert(std::string_view(Korvanesh::ScriptTypeName<zovira::Class*>::Value) ==            \
                      std::string_view(ScriptName),                                                \
                  "one script type name for " #Class);

//! In CaptureEntityStaticState(ObjectID id, sf::Packet& packet) const: adds the number of
//! creation records written to count
#define ZOVIRA_WORLD_WRITE_CREATION_RECORDS(LIST, World)                                           \
    LIST(ZOVIRA_WORLD_WRITE_CREATION_RECORD, World)
#define ZOVIRA_WORLD_WRITE_CREATION_RECORD(World, Class, Number, ScriptName, Parameters,           \
                                           BuiltFrom, Removal, Record, ...)                        \
    count += Record.Write(Component##Class, id, packet);

//! Cases of a switch over the type number in _CreateComponentsFromCreationMessage(ObjectID id,
//! sf::Packet& data, ...): each sets read (a RecordRead) and breaks
#define ZOVIRA_WORLD_READ_CREATION_RECORD_CASES(LIST, World)                                       \
    LIST(ZOVIRA_WORLD_READ_CREATION_RECORD_CASE, World)
#define ZOVIRA_WORLD_READ_CREATION_RECORD_CASE(World, Class, Number, ScriptName, Parameters,       \
                                               BuiltFrom, Removal, Record, ...)                    \
    case Number:                                                                                   \
        read = Record.Read(data, [&](const auto&... fields) { Create_##Class(id, fields...); });   \
        break;

//! The declarations of the GameWorld operations that every game world overrides for its pools,
//! in a public part of a class derived from StandardWorld; leaves the class in its public part
#define ZOVIRA_WORLD_DECLARE_POOL_OPERATIONS()                                                     \
    using GameWorld::GetComponent;                                                                 \
                                                                                                   \
    /** StandardWorld's components first, then the game pools' in pool order, each recorded */     \
    void DestroyAllIn(ObjectID id) override;                                                       \
    /** A game type: (the component or null, true); another: StandardWorld's answer */             \
    std::tuple<void*, bool> GetComponent(ObjectID id, Korvanesh::COMPONENT_TYPE type) override;    \
    /** A game type the entity lacks gives (null, (0xFFFF, -1), true) */                           \
    std::tuple<void*, Korvanesh::ComponentTypeInfo, bool> GetComponentWithType(                    \
        ObjectID id, Korvanesh::COMPONENT_TYPE type) override;                                     \
    bool GetRemovedFor(Korvanesh::COMPONENT_TYPE type,                                             \
                       std::vector<std::tuple<void*, ObjectID>>& result) override;                 \
    bool GetAddedFor(                                                                              \
        Korvanesh::COMPONENT_TYPE type,                                                            \
        std::vector<std::tuple<void*, ObjectID, Korvanesh::ComponentTypeInfo>>& result) override;  \
    void ClearAddedAndRemoved() override;                                                          \
                                                                                                   \
protected:                                                                                         \
    /** Every component goes, the game's after StandardWorld's, and nothing is recorded */         \
    void _ResetOrReleaseComponents() override;                                                     \
                                                                                                   \
public:

//! The definitions of ZOVIRA_WORLD_DECLARE_POOL_OPERATIONS, in the world's source file inside
//! namespace zovira, with the engine's names in reach ("using namespace Korvanesh;")
#define ZOVIRA_WORLD_DEFINE_POOL_OPERATIONS(LIST, World)                                           \
    void World::DestroyAllIn(ObjectID id) {                                                        \
        StandardWorld::DestroyAllIn(id);                                                           \
        KORVANESH_WORLD_REMOVE_ALL_OF_ENTITY(LIST, World)                                          \
    }                                                                                              \
                                                                                                   \
    std::tuple<void*, bool> World::GetComponent(ObjectID id, COMPONENT_TYPE type) {                \
        switch (static_cast<uint16_t>(type)) {                                                     \
            KORVANESH_WORLD_GET_COMPONENT_CASES(LIST, World)                                       \
        default:                                                                                   \
            return StandardWorld::GetComponent(id, type);                                          \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
    std::tuple<void*, ComponentTypeInfo, bool> World::GetComponentWithType(ObjectID id,            \
                                                                           COMPONENT_TYPE type) {  \
        switch (static_cast<uint16_t>(type)) {                                                     \
            KORVANESH_WORLD_GET_WITH_TYPE_CASES(LIST, World)                                       \
        default:                                                                                   \
            return StandardWorld::GetComponentWithType(id, type);                                  \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
    bool World::GetRemovedFor(COMPONENT_TYPE type,                                                 \
                              std::vector<std::tuple<void*, ObjectID>>& result) {                  \
        switch (static_cast<uint16_t>(type)) {                                                     \
            KORVANESH_WORLD_GET_REMOVED_CASES(LIST, World)                                         \
        default:                                                                                   \
            return StandardWorld::GetRemovedFor(type, result);                                     \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
    bool World::GetAddedFor(COMPONENT_TYPE type,                                                   \
                            std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) { \
        switch (static_cast<uint16_t>(type)) {                                                     \
            KORVANESH_WORLD_GET_ADDED_CASES(LIST, World)                                           \
        default:                                                                                   \
            return StandardWorld::GetAddedFor(type, result);                                       \
        }                                                                                          \
    }                                                                                              \
                                                                                                   \
    void World::ClearAddedAndRemoved() {                                                           \
        StandardWorld::ClearAddedAndRemoved();                                                     \
        KORVANESH_WORLD_CLEAR_ADDED_AND_REMOVED(LIST, World)                                       \
    }                                                                                              \
                                                                                                   \
    void World::_ResetOrReleaseComponents() {                                                      \
        StandardWorld::_ResetOrReleaseComponents();                                                \
        KORVANESH_WORLD_REMOVE_EVERY_COMPONENT(LIST, World)                                        \
    }
