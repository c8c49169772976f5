#pragma once
// The game's script interface on a script executor, with game worlds for scripts to work on
#include "Script/AngelScriptFwd.h"
#include "scripting/script_initializer.h"

#include "Support/GameWorlds.h"
#include "Support/ScriptFixture.h"

#include <catch2/catch.hpp>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zovira::Test {

//! A script executor without an engine, with the game's script interface and then the test
//! program's script functions (Note, NoteException, ...) registered. The interface comes first,
//! as in every executor of the test program that has it, so that its types get the same script
//! type ids in each: the ids that native calls of scripts use are looked up once per process.
struct GameScripts : Korvanesh::Test::ScriptFixture {
    GameScripts()
        : ScriptFixture([](AngelScript::asIScriptEngine* engine) {
              REQUIRE(registerZoviraScriptTypes(engine));
          }) {}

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

//! The game's script interface and a game world of each type
class GameScriptsFixture {
public:
    //! Runs the body with "CellStageWorld@ c" and "MicrobeEditorWorld@ e", the fixture's worlds,
    //! in a module that also has the declarations; an exception the body leaves is noted
    //! \returns what the script noted
    std::vector<std::string> Run(const std::string& body, const std::string& declarations = "");

    bool Compiles(const std::string& code) { return Scripts.Compiles(code); }

    GameScripts Scripts;
    //! Destroyed first: species components release their script objects into the executor
    GameWorldsFixture Worlds;
};

//! What a script engine holds, counted the way the game's script interface is described
struct RegisteredCounts {
    unsigned ObjectTypes = 0;
    unsigned Interfaces = 0;
    unsigned Enums = 0;
    unsigned EnumValues = 0;
    unsigned Typedefs = 0;
    unsigned Funcdefs = 0;
    //! Methods of every object type, those added to engine types included
    unsigned Methods = 0;
    unsigned Properties = 0;
    unsigned GlobalFunctions = 0;
    unsigned GlobalProperties = 0;

    //! What was added since before
    RegisteredCounts operator-(const RegisteredCounts& before) const;
    bool operator==(const RegisteredCounts&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const RegisteredCounts& counts);

RegisteredCounts CountRegistered(AngelScript::asIScriptEngine* engine);

//! What the world methods name, registered as the frame does: the type aliases, the two world
//! types, the component types and, when asked, the game systems
void RegisterBeforeWorldMethods(AngelScript::asIScriptEngine* engine, bool systems);

//! The error line of a failed registration at the line of the source file (from the repository
//! root) that holds the text
std::string BindingFailedAt(const std::string& file, const std::string& text);

//! The lines logged as errors since the mark of the test log; the script engine's own messages
//! are written as script lines
std::vector<std::string> ErrorsSince(size_t mark);

} // namespace zovira::Test
