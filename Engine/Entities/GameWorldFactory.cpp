#include "Entities/GameWorldFactory.h"

#include "Common/ProcessInstance.h"
#include "Define.h"
#include "Generated/StandardWorld.h"
#include "Logger.h"

namespace Korvanesh {
namespace {

ProcessInstance<GameWorldFactory> Instance;

} // namespace

GameWorldFactory::GameWorldFactory() {
    KORVANESH_ASSERT(!Instance.Get(), "Multiple GameWorldFactories created");
    Instance.Register(this);
}

GameWorldFactory::~GameWorldFactory() {
    Instance.Unregister(this);
}

GameWorldFactory* GameWorldFactory::Get() {
    return Instance.Get();
}

std::shared_ptr<GameWorld>
GameWorldFactory::CreateNewWorld(int worldType,
                                 const std::shared_ptr<PhysicsMaterialManager>& materials,
                                 int forcedWorldId) {
    if (worldType != 0)
        Logger::Log().Warning("Standard GameWorldFactory: worldtype is not 0");

    // The forced id is kept, as a client joining a server's world needs it
    return std::make_shared<StandardWorld>(materials, forcedWorldId);
}

std::shared_ptr<GameWorld>
CreateInbuiltWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                   int forcedWorldId) {
    if (worldType != StandardWorld::WORLD_TYPE)
        return nullptr;
    return std::make_shared<StandardWorld>(materials, forcedWorldId);
}

} // namespace Korvanesh
