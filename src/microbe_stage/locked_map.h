#pragma once
// The concepts that the game keeps locked for a player
#include <string>
#include <unordered_set>

namespace zovira {

//! The names of the concepts that stay locked until the scripts unlock them. Names compare
//! exactly, case included.
class LockedMap {
public:
    //! A name already locked stays once
    void addLock(std::string lockName);
    bool isLocked(std::string conceptName) const;
    //! A name that is not locked changes nothing
    void unlock(std::string conceptName);

private:
    std::unordered_set<std::string> locks;
};

} // namespace zovira
