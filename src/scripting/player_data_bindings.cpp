// The player's data and locked concepts for scripts
#include "scripting/script_initializer.h"

#include "microbe_stage/locked_map.h"
#include "microbe_stage/player_data.h"

#include "Script/BindHelpers.h"
#include "Script/GenericNatives.h"

#include <angelscript.h>

using namespace AngelScript;
using Korvanesh::ClassBinder;

namespace zovira {

// Has to run before bindPlayerData, whose lockedMap declaration returns this type;
// registerZoviraScriptTypes does it as its first step.
bool bindLockedMap(asIScriptEngine* engine) {
    ClassBinder<LockedMap> lockedMap(engine, "LockedMap", asOBJ_REF | asOBJ_NOCOUNT);
    lockedMap.Method("void addLock(string lockName)", KORVANESH_GENERIC(&LockedMap::addLock));
    lockedMap.Method("bool isLocked(string conceptName)", KORVANESH_GENERIC(&LockedMap::isLocked));
    lockedMap.Method("void unlock(string conceptName)", KORVANESH_GENERIC(&LockedMap::unlock));
    return lockedMap.Done();
}

bool bindPlayerData(asIScriptEngine* engine) {
    ClassBinder<PlayerData> playerData(engine, "PlayerData", asOBJ_REF | asOBJ_NOCOUNT);
    // The reference is not const, so a script can call addLock and unlock on the map that the
    // native method returns, without a copy in between.
    playerData.Method<&PlayerData::lockedMap>("LockedMap& lockedMap()");
    playerData.Method<&PlayerData::activeCreature>("ObjectID activeCreature()");
    playerData.Method<&PlayerData::setActiveCreature>(
        "void setActiveCreature(ObjectID creatureId)");
    // Being const, this can be called through a read-only handle to the player data, while setBool
    // needs a writable one.
    playerData.Method("bool isBoolSet(const string &in key) const",
                      KORVANESH_GENERIC(&PlayerData::isBoolSet));
    playerData.Method("void setBool(const string &in key, bool value)",
                      KORVANESH_GENERIC(&PlayerData::setBool));
    return playerData.Done();
}

} // namespace zovira
