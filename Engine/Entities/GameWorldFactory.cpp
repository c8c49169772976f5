#include "Entities/GameWorldFactory.h"

#include "Common/Define.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Generated/StandardWorld.h"

namespace Korvanesh {
namespace {

//! The standard world as the engine makes it. Final, since its shared pointer destroys it
//! through its own class, StandardWorld's destructor not being virtual.
class MadeStandardWorld final : public StandardWorld {
public:
    using StandardWorld::StandardWorld;
};

} // namespace

GameWorldFactory::GameWorldFactory() {
    KORVANESH_ASSERT(!Services::Get<GameWorldFactory>(), "Multiple GameWorldFactories created");
    Registration.Register(this);
}

GameWorldFactory::~GameWorldFactory() = default;

GameWorldFactory* GameWorldFactory::Get() {
    return Services::Get<GameWorldFactory>();
}

std::shared_ptr<GameWorld> GameWorldFactory::CreateNewWorld(
    int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials, int forcedWorldId) {
    if (worldType != 0)
        Logger::Log().Warning("Standard GameWorldFactory: worldtype is not 0");

    // The forced id is kept, as a client joining a server's world needs it
    return std::make_shared<MadeStandardWorld>(materials, forcedWorldId);
}

std::shared_ptr<GameWorld>
CreateInbuiltWorld(int worldType, const std::shared_ptr<PhysicsMaterialManager>& materials,
                   int forcedWorldId) {
    if (worldType != StandardWorld::WORLD_TYPE)
        return nullptr;
    return std::make_shared<MadeStandardWorld>(materials, forcedWorldId);
}

} // namespace Korvanesh
