#pragma once
#include "Entities/ComponentPool.h"
#include "Entities/Components.h"
#include "Entities/GameWorld.h"

#include <tuple>
#include <vector>

namespace Korvanesh::Test {

//! Script code to put in front of a test script: "AddUses(array<ScriptSystemUses>@ uses, uint16
//! type)" and "AddUses(array<ScriptSystemUses>@ uses, const string &in name)" append an entry
extern const char* const ScriptUsesHelpers;

//! A world without graphics with one native component type, Position, whose script type id
//! ("Position@") is given
class PositionWorld final : public GameWorld {
public:
    PositionWorld(int positionScriptType, bool authoritative = true);
    //! Releases the world (again, when a test released it already)
    ~PositionWorld();

    void DestroyAllIn(ObjectID id) override;
    std::tuple<void*, bool> GetComponent(ObjectID id, COMPONENT_TYPE type) override;
    std::tuple<void*, ComponentTypeInfo, bool> GetComponentWithType(ObjectID id,
                                                                    COMPONENT_TYPE type) override;
    bool GetRemovedFor(COMPONENT_TYPE type,
                       std::vector<std::tuple<void*, ObjectID>>& result) override;
    bool GetAddedFor(COMPONENT_TYPE type,
                     std::vector<std::tuple<void*, ObjectID, ComponentTypeInfo>>& result) override;
    void ClearAddedAndRemoved() override;

    //! Gives the entity a Position at (x, 0, 0)
    Position& AddPosition(ObjectID id, float x);

    //! Runs one tick with the next tick number
    void Step() { Tick(GetTickNumber() + 1); }

    ComponentPool<Position> Positions;

protected:
    void _ResetOrReleaseComponents() override;

private:
    const int PositionScriptType;
};

} // namespace Korvanesh::Test
