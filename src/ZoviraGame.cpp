#include "ZoviraGame.h"

#include "microbe_stage/player_data.h"

#include "Common/ProcessInstance.h"
#include "Exceptions.h"
#include "Logger.h"

#include <sys/resource.h>

#include <algorithm>

namespace zovira {
namespace {

Korvanesh::ProcessInstance<ZoviraGame> Current;

//! The game keeps many data files open at once
constexpr rlim_t WANTED_OPEN_FILES = 2048;

//! Raises the soft limit of open files to WANTED_OPEN_FILES, as far as the hard limit allows,
//! never lowering it
//! \returns true when the soft limit is at least WANTED_OPEN_FILES afterwards
bool raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= WANTED_OPEN_FILES)
        return true;

    limit.rlim_cur = std::min(WANTED_OPEN_FILES, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= WANTED_OPEN_FILES;
}

} // namespace

//! The game's private state
struct ZoviraGame::Implementation {
    PlayerData playerData{"player"};
};

ZoviraGame::ZoviraGame() {
    Korvanesh::Logger::Log().Info("Enabling cheats because this is a development build");
    cheatsEnabled = true;

    if (!raiseOpenFileLimit())
        Korvanesh::Logger::Log().Error("Max open file increase failed! _setmaxstdio");

    Current.Register(this);
}

ZoviraGame::ZoviraGame(Korvanesh::Engine* engine) : Korvanesh::ClientApplication(engine) {
    Current.Register(this);
}

ZoviraGame::~ZoviraGame() {
    Current.Unregister(this);
}

ZoviraGame* ZoviraGame::Get() {
    return Current.Get();
}

PlayerData& ZoviraGame::playerData() {
    if (!impl)
        throw Korvanesh::InvalidState("ZoviraGame: playerData: the game has no Implementation");
    return impl->playerData;
}

bool ZoviraGame::createImpl() {
    impl = std::make_unique<Implementation>();
    return true;
}

// The game's network client joins here with networking
Korvanesh::NetworkInterface* ZoviraGame::_GetNetworkInterface() {
    return nullptr;
}

void ZoviraGame::_ReleaseNetworkInterface() {}

} // namespace zovira
