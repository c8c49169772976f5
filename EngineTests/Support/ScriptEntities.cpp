/*
 * Keeps a script test world's Position components in a pool of the world's own. Lookups and the
 * lists of added and removed components answer for Position from that pool and hand other types on
 * to GameWorld. Destroying, clearing and resetting do the base class's work first and then the
 * same for the pool, so that neither keeps entries that the other dropped.
 */
#include "Support/ScriptEntities.h"

#include <stdexcept>

namespace Korvanesh::Test {

const char* const ScriptUsesHelpers = R"(
    void AddUses(array<ScriptSystemUses>@ uses, uint16 type) {
        uses.insertLast(ScriptSystemUses(type));
    }
    void AddUses(array<ScriptSystemUses>@ uses, const string &in name) {
        uses.insertLast(ScriptSystemUses(name));
    }
)";

PositionWorld::PositionWorld(int positionScriptType, bool authoritative)
    : GameWorld(1, nullptr, 0), PositionScriptType(positionScriptType) {
    if (!Init(WorldNetworkSettings{authoritative, false, true}, nullptr))
        throw std::runtime_error("PositionWorld: the world did not start");
}

PositionWorld::~PositionWorld() {
    // ~GameWorld would be too late for this: Positions is gone by then, and virtual calls no
    // longer reach the overrides here.
    Release();
}

Position& PositionWorld::AddPosition(ObjectID id, float x) {
    return *Positions.ConstructNew(id, Float3(x, 0.f, 0.f), Float4::IdentityQuaternion());
}

void PositionWorld::DestroyAllIn(ObjectID id) {
    GameWorld::DestroyAllIn(id);
    Positions.Destroy(id, true);
}

// The flag tells that the type is handled here, not that the entity has one: an entity without a
// Position gives {null, true}.
std::tuple<void*, bool> PositionWorld::GetComponent(ObjectID id, COMPONENT_TYPE type) {
    if (type == Position::TYPE)
        return {Positions.Find(id), true};
    return GameWorld::GetComponent(id, type);
}

std::tuple<void*, ComponentTypeInfo, bool>
PositionWorld::GetComponentWithType(ObjectID id, COMPONENT_TYPE type) {
    if (type == Position::TYPE) {
        Position* found = Positions.Find(id);
        // A missing component is described as NO_TYPE, though the flag returned is still true.
        const ComponentTypeInfo info =
            found
                ? ComponentTypeInfo(static_cast<uint16_t>(type), PositionScriptType)
                : ComponentTypeInfo(ComponentTypeInfo::NO_TYPE, ComponentTypeInfo::NO_SCRIPT_TYPE);
        return {found, info, true};
    }
    return GameWorld::GetComponentWithType(id, type);
}

// Appends to result without emptying it, and returns true even when no Position was removed. The
// pool's list stays as it is, so a second call appends the same entries again.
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
