#include "zovira_common.h"

#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Addons/GameModuleLoader.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"

#include "Support/EventEngine.h"
#include "Support/ParameterFiles.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Catch::Matchers::Message;
using Catch::Matchers::StartsWith;

namespace {

//! An engine that is never started and holds only an event handler and a game module loader
class ModuleEngine : public Korvanesh::Test::EventEngine {
public:
    ModuleEngine() { _Adopt(std::make_unique<Korvanesh::GameModuleLoader>()); }
};

//! The simulation data files and the script services that a game module needs, with the
//! module "microbe_stage" written as given
class ModuleFixture {
public:
    //! Writes the module file and its one source file, then indexes the data folder
    void Module(const std::string& source) {
        Files.Write("Data/Scripts/microbe_stage.as", source);
        Files.Write("Data/Scripts/microbe_stage.korgm",
                    "Version = \"1\";\n"
                    "o GameModule \"microbe_stage\" {\n"
                    "l properties {\n}\n"
                    "t sourcefiles {\nmicrobe_stage.as\n}\n"
                    "}\n");
        REQUIRE(Index.Init(&Korvanesh::Test::TestLog()));
        Engine.GetGameModuleLoader()->Init();
    }

    ParameterFiles Files;
    Korvanesh::IDFactory Ids;
    Korvanesh::ScriptExecutor Executor;
    Korvanesh::FileSystem Index;
    ModuleEngine Engine;
};

} // namespace

TEST_CASE("The common game set-up is current while it lives", "[common]") {
    REQUIRE(ZoviraCommon::Get() == nullptr);
    {
        ZoviraCommon first;
        CHECK(ZoviraCommon::Get() == &first);
        {
            ZoviraCommon second;
            CHECK(ZoviraCommon::Get() == &second);
        }
        // Only the current one clears the pointer
        CHECK(ZoviraCommon::Get() == nullptr);
        CHECK(first.getMicrobeScripts() == nullptr);
    }
    CHECK(ZoviraCommon::Get() == nullptr);
}

TEST_CASE("Loading the game's data and scripts leaves a data failure to the caller",
          "[common]") {
    ParameterFiles files;
    files.Drop("Biomes.json");
    ZoviraCommon common;

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    CHECK_THROWS_MATCHES(common.loadScriptsAndConfigs(), Korvanesh::Exception,
                         Message("The file '" + ParameterFiles::FOLDER +
                                 "Biomes.json' failed to load!"));
    CHECK(log.LinesSince(mark).empty());
    CHECK(common.getMicrobeScripts() == nullptr);
}

TEST_CASE("A game module that cannot be loaded makes loading fail", "[common]") {
    auto& log = Korvanesh::Test::TestLog();
    ZoviraCommon common;
    size_t mark = 0;
    std::string cause;

    SECTION("no engine") {
        ParameterFiles files;
        mark = log.Mark();
        CHECK_FALSE(common.loadScriptsAndConfigs());
        cause = "ZoviraCommon: the engine has no game module loader";
    }

    SECTION("a module that does not build") {
        ModuleFixture fixture;
        fixture.Module("int broken( {");
        mark = log.Mark();
        CHECK_FALSE(common.loadScriptsAndConfigs());
        cause = "module failed initial loading: microbe_stage";
    }

    // The data was loaded first; the failure line is followed by the exception's own
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    CHECK(common.getMicrobeScripts() == nullptr);
    const auto lines = log.LinesSince(mark);
    REQUIRE(lines.size() >= 3);
    CHECK(lines.front() == "[INFO] ZoviraCommon: loading main scripts");
    CHECK(lines[lines.size() - 2] ==
          "[ERROR] ZoviraCommon: microbe_stage module failed to load, exception:");
    CHECK_THAT(lines.back(), StartsWith("[EXCEPTION] " + cause));
}

TEST_CASE("The game's data and module load and the module is released", "[common]") {
    ModuleFixture fixture;
    fixture.Module("int unused() { return 0; }");
    ZoviraCommon common;

    auto& log = Korvanesh::Test::TestLog();
    const size_t mark = log.Mark();
    REQUIRE(common.loadScriptsAndConfigs());
    CHECK(SimulationParameters::compoundRegistry.getSize() == 3);
    REQUIRE(common.getMicrobeScripts() != nullptr);
    CHECK(common.getMicrobeScripts()->GetDescription() ==
          "GameModule(microbe_stage)  owned by: ZoviraGame.");

    const auto lines = log.LinesSince(mark);
    REQUIRE(lines.size() >= 2);
    CHECK(lines.front() == "[INFO] ZoviraCommon: loading main scripts");
    CHECK(lines.back() == "[INFO] ZoviraGame: script loading succeeded");

    common.releaseScripts();
    CHECK(common.getMicrobeScripts() == nullptr);
    common.releaseScripts();
    CHECK(common.getMicrobeScripts() == nullptr);
}
