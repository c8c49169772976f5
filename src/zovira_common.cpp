#include "zovira_common.h"

#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Common/ProcessInstance.h"
#include "Engine.h"
#include "Exceptions.h"
#include "Logger.h"

#include <boost/intrusive_ptr.hpp>

namespace zovira {
namespace {

Korvanesh::ProcessInstance<ZoviraCommon> Current;

//! \exception Korvanesh::InvalidState when there is no engine or it has no loader
Korvanesh::GameModuleLoader& moduleLoader() {
    Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    Korvanesh::GameModuleLoader* loader = engine ? engine->GetGameModuleLoader() : nullptr;
    if (!loader)
        throw Korvanesh::InvalidState("ZoviraCommon: the engine has no game module loader");
    return *loader;
}

} // namespace

struct ZoviraCommon::Implementation {
    boost::intrusive_ptr<Korvanesh::GameModule> microbeScripts;
};

ZoviraCommon::ZoviraCommon() : pimpl(std::make_unique<Implementation>()) {
    Current.Register(this);
}

ZoviraCommon::~ZoviraCommon() {
    Current.Unregister(this);
}

ZoviraCommon* ZoviraCommon::Get() {
    return Current.Get();
}

Korvanesh::GameModule* ZoviraCommon::getMicrobeScripts() {
    return pimpl->microbeScripts.get();
}

bool ZoviraCommon::loadScriptsAndConfigs() {
    SimulationParameters::init();

    Korvanesh::Logger::Log().Info("ZoviraCommon: loading main scripts");
    try {
        pimpl->microbeScripts = moduleLoader().Load("microbe_stage", "ZoviraGame");
    } catch (const Korvanesh::Exception& e) {
        Korvanesh::Logger::Log().Error(
            "ZoviraCommon: microbe_stage module failed to load, exception:");
        e.PrintToLog();
        return false;
    }

    Korvanesh::Logger::Log().Info("ZoviraGame: script loading succeeded");
    return true;
}

void ZoviraCommon::releaseScripts() {
    if (!pimpl->microbeScripts)
        return;

    pimpl->microbeScripts->ReleaseScript();
    pimpl->microbeScripts.reset();
}

} // namespace zovira
