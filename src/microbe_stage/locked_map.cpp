/*
 * Keeps a set of locked names; a name counts as unlocked simply when the set lacks it.
 */
#include "microbe_stage/locked_map.h"

#include <utility>

namespace zovira {

void LockedMap::addLock(std::string lockName) {
    locks.insert(std::move(lockName));
}

bool LockedMap::isLocked(std::string conceptName) const {
    return locks.contains(conceptName);
}

void LockedMap::unlock(std::string conceptName) {
    locks.erase(conceptName);
}

} // namespace zovira
