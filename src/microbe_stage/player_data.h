#pragma once
// What the game knows about its local player
#include "Entities/EntityCommon.h"
#include "Script/ScriptTypeName.h"

#include <memory>
#include <string>

namespace zovira {

class LockedMap;

//! The local player's data: the entity the player controls, the player's name, the concepts
//! still locked and named yes/no flags that scripts set and test. Neither copied nor shared.
class PlayerData {
public:
    //! No active creature, nothing locked and no flags
    explicit PlayerData(const std::string& name);
    ~PlayerData();

    PlayerData(const PlayerData&) = delete;
    PlayerData& operator=(const PlayerData&) = delete;

    //! The entity the player controls; NULL_OBJECT when there is none
    Korvanesh::ObjectID activeCreature() const;
    //! Logs "Active player creature is now: <id>" and stores the id
    void setActiveCreature(Korvanesh::ObjectID creature);

    //! The concepts still locked, for reading and changing
    LockedMap& lockedMap();

    //! True when the flag is set; names compare exactly
    bool isBoolSet(const std::string& key) const;
    //! Sets the flag, or with false clears it
    void setBool(const std::string& key, bool value);

    const std::string& playerName() const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> pimpl;
};

} // namespace zovira

template <>
struct Korvanesh::ScriptTypeName<zovira::PlayerData*> {
    static constexpr const char* Value = "PlayerData@";
};
