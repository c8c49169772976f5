#include "Common/Services.h"

#include "Addons/GameModuleLoader.h"
#include "Application/Engine.h"
#include "Common/Logger.h"
#include "Common/ServiceKinds.h"
#include "Configuration/AppDefine.h"
#include "Configuration/DataStore.h"
#include "Configuration/GameConfiguration.h"
#include "Entities/GameWorldFactory.h"
#include "Events/EventHandler.h"
#include "Handlers/FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Handlers/OutOfMemoryHandler.h"
#include "Handlers/ResourceRefreshHandler.h"
#include "Networking/CommandHandler.h"
#include "Networking/GamePacketHandler.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkMasterServerInterface.h"
#include "Networking/RemoteConsole.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptConsole.h"
#include "Script/ScriptExecutor.h"
#include "Sound/SoundDevice.h"
#include "Statistics/RenderingStatistics.h"
#include "Threading/ThreadingManager.h"
#include "Utility/Random.h"

#include "Support/GraphicalEngine.h"
#include "Support/PersistFolder.h"
#include "Support/RegisteredServices.h"
#include "Support/TestApplication.h"

#include <catch2/catch.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! An engine that a test fills in, as a host program may
class HostEngine : public Engine {
public:
    HostEngine() : Engine(nullptr) {}
    using Engine::_Adopt;
    using Engine::_DestroyServices;
};

//! One service made as its owner makes it. Destroying what the making gives destroys the
//! service; an owner that outlives it checks the registry right after it went.
using Making = std::function<std::shared_ptr<void>()>;

//! A service held by value, so that none is destroyed through a pointer (the world factory's
//! destructor is not virtual)
template <class Service>
struct Holding {
    template <class... Args>
    explicit Holding(Args&&... args) : Held(std::forward<Args>(args)...) {}

    Service Held;
};

template <class Service, class... Args>
Making Made(Args... args) {
    return [=] { return std::make_shared<Holding<Service>>(args...); };
}

//! The engine holds the service and destroys it as it closes; the registry no longer names it
//! then, while the engine is still there
template <class Service>
std::shared_ptr<void> HeldByEngine(std::unique_ptr<Service> service) {
    auto engine = std::make_unique<HostEngine>();
    engine->_Adopt(std::move(service));
    return std::shared_ptr<HostEngine>(engine.release(), [](HostEngine* closing) {
        closing->_DestroyServices(true);
        CHECK(Services::Get<Service>() == nullptr);
        delete closing;
    });
}

template <class Service>
Making HeldByEngine() {
    return [] { return HeldByEngine(std::make_unique<Service>()); };
}

//! A graphical start makes the service; its forced release destroys it, and the registry no
//! longer names it then, while the engine is still there
template <class Service>
Making MadeByGraphicalStart() {
    return [] {
        return std::shared_ptr<GraphicalEngine>(new GraphicalEngine("ServiceKindsGraphical"),
                                                [](GraphicalEngine* started) {
                                                    started->App.ForceRelease();
                                                    CHECK(Services::Get<Service>() == nullptr);
                                                    delete started;
                                                });
    };
}

} // namespace

TEST_CASE("Every kind of service leaves the registry when the service goes", "[engine][graphics]") {
    PersistFolder folder("ServiceKinds");
    // The role object of the network handler's row, which outlives the handler
    NetworkMasterServerInterface role;

    const std::map<std::string, Making> makings{
        {"AppDef", Made<AppDef>(true)},
        {"CommandHandler", Made<CommandHandler>(nullptr)},
        {"DataStore", Made<DataStore>(true)},
        {"Engine", Made<Engine>(nullptr)},
        {"EventHandler", HeldByEngine<EventHandler>()},
        {"FileSystem", Made<FileSystem>()},
        {"GameConfiguration", Made<GameConfiguration>()},
        {"GameModuleLoader", HeldByEngine<GameModuleLoader>()},
        {"GameSpecificPacketHandler", Made<GameSpecificPacketHandler>()},
        {"GameWorldFactory", Made<GameWorldFactory>()},
        {"Graphics", MadeByGraphicalStart<Graphics>()},
        {"IDFactory", Made<IDFactory>()},
        {"KorvaneshApplication", Made<TestApplication>()},
        {"Logger", Made<Logger>(std::string("Test/Replacing.txt"))},
        {"MainLoop", Made<Engine>(nullptr)},
        {"NetworkHandler",
         [&role] {
             return HeldByEngine(std::make_unique<NetworkHandler>(NETWORKED_TYPE::Master, &role));
         }},
        {"OutOfMemoryHandler", Made<OutOfMemoryHandler>()},
        {"ProgramClose", Made<TestApplication>()},
        {"Random",
         [] {
             auto random = std::make_shared<Random>(7);
             random->SetAsMain();
             return random;
         }},
        {"RemoteConsole", HeldByEngine<RemoteConsole>()},
        {"RenderingStatistics", HeldByEngine<RenderingStatistics>()},
        {"ResourceRefreshHandler",
         [] {
             // Its registration lasts from Init to Release, which must run before it goes
             std::shared_ptr<ResourceRefreshHandler> watcher(new ResourceRefreshHandler(),
                                                             [](ResourceRefreshHandler* handler) {
                                                                 handler->Release();
                                                                 delete handler;
                                                             });
             REQUIRE(watcher->Init());
             return watcher;
         }},
        {"ScriptConsole", HeldByEngine<ScriptConsole>()},
        {"ScriptExecutor", Made<ScriptExecutor>(std::vector<ScriptBinder>())},
        {"SoundDevice", MadeByGraphicalStart<SoundDevice>()},
        {"ThreadingManager", Made<ThreadingManager>()},
        {"Window", MadeByGraphicalStart<Window>()},
    };

    // Every listed kind, so that a new kind without a row here fails
#define KORVANESH_CHECK_KIND_GOES(Kind)                                                            \
    {                                                                                              \
        INFO(#Kind);                                                                               \
        const auto making = makings.find(#Kind);                                                   \
        REQUIRE(making != makings.end());                                                          \
        {                                                                                          \
            const std::shared_ptr<void> made = making->second();                                   \
            CHECK(Services::Get<Kind>() != nullptr);                                               \
        }                                                                                          \
        CHECK(Services::Get<Kind>() == nullptr);                                                   \
        std::vector<std::string> left = RegisteredServiceKinds();                                  \
        std::erase(left, "Logger");                                                                \
        CHECK(left.empty());                                                                       \
        TestLog();                                                                                 \
    }
    KORVANESH_SERVICE_KINDS(KORVANESH_CHECK_KIND_GOES)
#undef KORVANESH_CHECK_KIND_GOES
// A term of the sum that counts the kinds
#define KORVANESH_COUNT_KIND(Kind) +1 // NOLINT(bugprone-macro-parentheses)
    CHECK(makings.size() == 0 KORVANESH_SERVICE_KINDS(KORVANESH_COUNT_KIND));
#undef KORVANESH_COUNT_KIND
}
