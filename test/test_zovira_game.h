#pragma once
// The game application of the test cases: made on a test's engine, with the game's default key
// bindings in memory
#include "ZoviraGame.h"

#include "Configuration/AppDefine.h"

#include <catch2/catch.hpp>

#include <memory>

namespace zovira::test {

//! A game on the given engine whose definition holds the game's default key bindings without a
//! file. It is the current game while it lives.
class TestZoviraGame : public ZoviraGame {
public:
    //! The definition is made as the process's default one
    explicit TestZoviraGame(Korvanesh::Engine* engine) : ZoviraGame(engine) {
        ApplicationConfiguration = definition.get();
        definition->ReplaceGameAndKeyConfigInMemory(nullptr, &ZoviraGame::addDefaultKeyBindings);
    }

    //! The definition goes before the game
    ~TestZoviraGame() override = default;

    //! Makes the game's Implementation; a failure ends the test
    void callCreateImpl() { REQUIRE(createImpl()); }

private:
    std::unique_ptr<Korvanesh::AppDef> definition = std::make_unique<Korvanesh::AppDef>(true);
};

} // namespace zovira::test
