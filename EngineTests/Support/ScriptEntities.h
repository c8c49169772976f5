#pragma once
#include "Entities/ComponentPool.h"
#include "Entities/GameWorld.h"

#include <tuple>
#include <vector>

namespace AngelScript {
class asIScriptEngine;
} // namespace AngelScript

namespace Korvanesh::Test {

//! The world's position component, which scripts see as the uncounted handle type "Position@"
struct Position {
    static constexpr COMPONENT_TYPE TYPE = COMPONENT_TYPE::Position;
    explicit Position(float x) : X(x) {}
    float X;
};

//! Registers the script side of script components and script systems, always in the same
//! order so that every executor gives the types the same ids:
//! - the typedef ObjectID (int), the uncounted type "GameWorld" and "Position" (with "float X")
//! - the interfaces ScriptComponent and ScriptSystem, the funcdef ComponentFactoryFunc
//! - ScriptComponentHolder with its methods, the value type ScriptSystemUses (with its fields
//!   Type, Name and UsesName) and ScriptSystemNodeHelper
//! - GameWorld's methods: RegisterScriptComponentType, GetScriptComponentHolder,
//!   RegisterScriptSystem, UnregisterScriptSystem, GetRemovedIDsForComponents and
//!   GetRemovedIDsForScriptComponents
//! \exception std::runtime_error when a registration fails
void RegisterScriptEntityDeclarations(AngelScript::asIScriptEngine* engine);

//! Script code to put in front of a test script: "AddUses(array<ScriptSystemUses>@ uses, uint16
//! type)" and "AddUses(array<ScriptSystemUses>@ uses, const string &in name)" append an entry.
//! They fill the entry inside the array, because the script engine's temporaries and list
//! buffers are not aligned for a type that holds a std::string.
extern const char* const ScriptUsesHelpers;

//! A world without graphics with one native component type, Position, whose script type id is
//! given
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

    //! Runs one tick with the next tick number
    void Step() { Tick(GetTickNumber() + 1); }

    ComponentPool<Position> Positions;

protected:
    void _ResetOrReleaseComponents() override;

private:
    const int PositionScriptType;
};

} // namespace Korvanesh::Test
