/*
 * Keeps the player's state in one Implementation object, defined here so that the header needs no
 * more than a forward declaration of LockedMap; the methods read and change that object directly.
 */
#include "microbe_stage/player_data.h"

#include "microbe_stage/locked_map.h"

#include "Common/Logger.h"

#include <unordered_set>

namespace zovira {

struct PlayerData::Implementation {
    explicit Implementation(const std::string& name) : playerName(name) {}

    Korvanesh::ObjectID activeCreature = Korvanesh::NULL_OBJECT;
    std::string playerName;
    LockedMap lockedMap;
    //! The flags that are set; a cleared flag is not kept
    std::unordered_set<std::string> boolFlags;
};

PlayerData::PlayerData(const std::string& name) : pimpl(std::make_unique<Implementation>(name)) {}

// Defined here, where Implementation is a complete type, because unique_ptr must be able to delete
// it.
PlayerData::~PlayerData() = default;

Korvanesh::ObjectID PlayerData::activeCreature() const {
    return pimpl->activeCreature;
}

void PlayerData::setActiveCreature(Korvanesh::ObjectID creature) {
    Korvanesh::Logger::Log().Info("Active player creature is now: " + std::to_string(creature));
    pimpl->activeCreature = creature;
}

// The reference is valid only as long as this PlayerData lives.
LockedMap& PlayerData::lockedMap() {
    return pimpl->lockedMap;
}

bool PlayerData::isBoolSet(const std::string& key) const {
    return pimpl->boolFlags.contains(key);
}

// Setting a flag twice or clearing an absent one changes nothing.
void PlayerData::setBool(const std::string& key, bool value) {
    if (value) {
        pimpl->boolFlags.insert(key);
    } else {
        pimpl->boolFlags.erase(key);
    }
}

const std::string& PlayerData::playerName() const {
    return pimpl->playerName;
}

} // namespace zovira
