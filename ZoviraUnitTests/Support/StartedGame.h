#pragma once
// A game on its own engine, started the way the game program starts it
#include "Support/GameFixture.h"
#include "Support/ParameterFiles.h"

#include "ObjectFiles/ObjectFileProcessor.h"

#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"
#include "Support/TestApplication.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zovira::Test {

//! A game (TestGame or a class derived from it) on its own engine, started by Start in a
//! scratch folder holding the game's data files and, when given, the module "microbe_stage"
template <class GameType = TestGame>
class StartedGame {
public:
    explicit StartedGame(const std::optional<std::string>& module) {
        std::filesystem::create_directories("Test");
        if (module)
            Files.WriteModule(*module);
    }

    //! Releases the engine, and registers the object-file values that its release emptied
    ~StartedGame() {
        Game.ForceRelease();
        Korvanesh::ObjectFileProcessor::Initialize();
    }

    //! Starts the engine without graphics, or with them on SDL's dummy drivers
    void Start(bool graphics) {
        std::vector<std::string> arguments{"--nocin"};
        if (graphics) {
            setenv("SDL_VIDEODRIVER", "dummy", 0);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            Korvanesh::Test::CopyOverlayShader();
            Definition.FillDefaultEngineConf(*Definition.GetValues());
            Definition.StoreWindowDetails("Zovira under test", false, nullptr, nullptr);
        } else {
            arguments.push_back("--nogui");
        }
        REQUIRE(Korvanesh::Test::PassArguments(Game, arguments));
        REQUIRE(Game.Initialize(&Definition));
    }

    ParameterFiles Files;
    Korvanesh::Test::StandardInput Input{Korvanesh::Test::StandardInput::Kind::Terminal};
    Korvanesh::AppDef Definition;
    GameType Game{Definition};
};

} // namespace zovira::Test
