#pragma once
#include "scripting/script_initializer.h"

#include "Support/ScriptFixture.h"

#include <catch2/catch.hpp>

#include <string>
#include <utility>
#include <vector>

namespace zovira::Test {

//! A script executor without an engine, with the test program's script functions (Note,
//! NoteException, ...) and then the game's script interface registered
struct GameScripts : Korvanesh::Test::ScriptFixture {
    GameScripts() { REQUIRE(registerZoviraScriptTypes(Executor.GetASEngine())); }

    //! Builds the code and runs its "Run" with the arguments, which must succeed
    //! \returns what the script noted
    template <class... Args>
    std::vector<std::string> Run(const std::string& code, Args&&... args) {
        Notes.clear();
        auto module = Module(code);
        REQUIRE(module->GetModule());
        Korvanesh::ScriptRunningSetup setup("Run");
        REQUIRE(Executor.RunScript<void>(module, setup, std::forward<Args>(args)...).Status ==
                Korvanesh::SCRIPT_CALL_STATUS::Success);
        return std::exchange(Notes, {});
    }

    //! True when the code builds
    bool Compiles(const std::string& code) { return Module(code)->GetModule() != nullptr; }
};

} // namespace zovira::Test
