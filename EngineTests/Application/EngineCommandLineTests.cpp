/*
 * Checks how an engine that was constructed but never initialised takes in its command line: what
 * the parse accepts, which flags, commands and imports it stores, and what it logs. Catch2 runs a
 * test body again for each generated table row, so each row gets a new engine. The usual path is
 * to take a mark in the test log, pass the arguments, then compare the engine's getters and the
 * lines logged since the mark. Remote console directives need a second step: a successful parse
 * only sets them aside, and ExecuteCommandLine acts on them and empties the list.
 */
#include "Application/Engine.h"
#include "Editor/Importer.h"

#include "Support/CommandLine.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// One row: the arguments, the result expected from the parse, and the state expected afterwards.
// The rows are filled in by position, and three of the four neighbouring bools are flags, so
// reordering the fields would still compile while changing what the rows mean.
struct CommandLineCase {
    std::vector<std::string> Arguments;
    bool Parses;
    bool NoGui;
    bool NoStdInput;
    bool NoLeap;
    std::vector<std::string> Commands;
    std::vector<std::pair<std::string, std::string>> Imports;
    //! Texts of lines the parse logs
    std::vector<std::string> Logged;
};

// Used in both directions: the rows that expect this warning list it, and the end of the test
// checks that the other rows do not log it.
const std::string EmptyQuotes = "[WARNING] Engine: command in quotes is empty";

} // namespace

TEST_CASE("The command line sets the start-up flags and queues commands and imports",
          "[engine][commandline]") {
    using Imports = std::vector<std::pair<std::string, std::string>>;

    // A failed parse is expected to leave flags and commands unset: the last row passes --nogui
    // and still expects NoGui to be false. Imports differ, because each option is handled in turn:
    // after "--import a b --import c" the pair a, b stays queued although the lone c makes the
    // parse fail.
    const CommandLineCase line = GENERATE(values<CommandLineCase>({
        {{"--nogui", "--nocin"},
         true,
         true,
         true,
         false,
         {},
         {},
         {"[INFO] Engine starting in non-GUI mode",
          "[INFO] Engine not listening for terminal commands"}},
        {{"--noleap"}, true, false, false, true, {}, {}, {}},
        {{"a", "b", "c"}, true, false, false, false, {"a", "b", "c"}, {}, {}},
        {{"--cmd", "a", "b", "c"}, true, false, false, false, {"a", "b", "c"}, {}, {}},
        {{"x", "--cmd", "y", "z"}, true, false, false, false, {"x", "y", "z"}, {}, {}},
        {{"\"print(1)\""}, true, false, false, false, {"print(1)"}, {}, {}},
        {{"'say \"hi\"'", "plain"}, true, false, false, false, {"say \"hi\"", "plain"}, {}, {}},
        {{"\"\"", "kept"}, true, false, false, false, {"kept"}, {}, {EmptyQuotes}},
        {{"\"unclosed"}, true, false, false, false, {}, {}, {EmptyQuotes}},
        {{"--cmd", ""}, true, false, false, false, {}, {}, {EmptyQuotes}},
        {{"--import", "src", "dst", "--import", "a", "b"},
         true,
         false,
         false,
         false,
         {},
         Imports{{"src", "dst"}, {"a", "b"}},
         {}},
        {{"--import", "a", "b", "c"},
         false,
         false,
         false,
         false,
         {},
         {},
         {"[ERROR] Import option needs two parameters, source and destination, parameter "
          "count: 3"}},
        {{"--import", "a", "b", "--import", "c"},
         false,
         false,
         false,
         false,
         {},
         Imports{{"a", "b"}},
         {"[ERROR] Import option needs two parameters, source and destination, parameter "
          "count: 1"}},
        {{"--no-sandbox", "--single-process"}, true, false, false, false, {}, {}, {}},
        {{"--nogui", "--bogus", "word"},
         false,
         false,
         false,
         false,
         {},
         {},
         {"[INFO] Engine: Command line: ", "\t> EngineTests", "\t> --nogui", "\t> --bogus",
          "\t> word",
          "[ERROR] Engine: parsing command line failed: ", "Engine Options:", "--single-process"}},
    }));

    // The rows have no names, so the arguments identify a failing one. The brackets keep an empty
    // argument visible, as [].
    std::string shown;
    for (const auto& argument : line.Arguments)
        shown += "[" + argument + "] ";
    INFO("arguments: " << shown);

    Engine engine(nullptr);

    // Taken after the engine is constructed, so that lines from its constructor or from earlier
    // rows cannot satisfy the checks below.
    const size_t mark = TestLog().Mark();
    // A CHECK and not a REQUIRE, so a wrong result still lets the flags and queues be reported for
    // the same row.
    CHECK(PassArguments(engine, line.Arguments) == line.Parses);

    CHECK(engine.GetNoGui() == line.NoGui);
    CHECK(engine.GetNoStdInput() == line.NoStdInput);
    CHECK(engine.GetNoLeap() == line.NoLeap);
    CHECK(engine.GetQueuedConsoleCommands() == line.Commands);

    // The queue holds pointers, which would compare by address. Copying source and destination
    // into pairs lets one comparison cover content, order and count.
    std::vector<std::pair<std::string, std::string>> imports;
    for (const auto& queued : engine.GetQueuedImports())
        imports.emplace_back(queued->GetSource(), queued->GetDestination());
    CHECK(imports == line.Imports);

    for (const auto& text : line.Logged) {
        INFO("logged: " << text);
        CHECK(TestLog().HasLineContaining(text, mark));
    }
    // Only rows whose expected list is exactly this one warning are exempt. A row that listed it
    // next to other texts would fail here.
    if (line.Logged != std::vector<std::string>{EmptyQuotes})
        CHECK_FALSE(TestLog().HasLineContaining(EmptyQuotes, mark));
}

TEST_CASE("A command line that cannot be parsed is logged with its reason",
          "[engine][commandline]") {
    // "--no" is ambiguous because four options begin with it: --no-sandbox, --nocin, --nogui and
    // --noleap.
    const auto [arguments, reason] = GENERATE(table<std::vector<std::string>, std::string>({
        {{"--bogus"}, "unrecognised option '--bogus'"},
        {{"--no"},
         "option '--no' is ambiguous and matches '--no-sandbox', '--nocin', "
         "'--nogui', and '--noleap'"},
        {{"--nogui=1"}, "option '--nogui' does not take any arguments"},
        {{"--import"}, "the required argument for option '--import' is missing"},
        {{"--cmd="},
         "the argument for option '--cmd' should follow immediately after the "
         "equal sign"},
        {{"--nogui", "--nogui"}, "option '--nogui' cannot be specified more than once"},
        // Arguments that hold the error texts' own placeholders are shown as typed
        {{"-%original_token%"}, "unrecognised option '-%original_token%'"},
        {{"--%option%="},
         "the argument for option '--%option%' should follow immediately after the equal sign"},
        {{"--no=%original_token%"},
         "option '--no=%original_token%' is ambiguous and matches '--no-sandbox', "
         "'--nocin', '--nogui', and '--noleap'"},
        {{"--x%canonical_option%%prefix%"}, "unrecognised option '--x%canonical_option%%prefix%'"},
    }));
    // The first argument is enough to tell the rows apart. front() needs a non-empty list, so a
    // row must have at least one argument.
    INFO(arguments.front());

    Engine engine(nullptr);
    const size_t mark = TestLog().Mark();
    CHECK_FALSE(PassArguments(engine, arguments));
    // VectorContains compares whole elements, so prefix and reason together must equal a full log
    // line; a matching part is not enough.
    CHECK_THAT(TestLog().LinesSince(mark),
               Catch::VectorContains("[ERROR] Engine: parsing command line failed: " + reason));
}

namespace {

//! An engine that only handles its command line
class CommandLineEngine : public Engine {
public:
    // The using-declaration below makes ExecuteCommandLine callable from the tests, which can then
    // run the step after the parse without a full start.
    CommandLineEngine() : Engine(nullptr) {}
    using Engine::ExecuteCommandLine;
};

} // namespace

TEST_CASE("Remote console directives wait for the start-up, and the log hides what follows "
          "their command",
          "[engine][commandline]") {
    CommandLineEngine engine;

    SECTION("taken out of the options in any letter case") {
        // Either one or two leading dashes and mixed case are accepted. "RemoteConsoles:x" has an
        // extra letter before the colon, so it counts as an ordinary console command.
        CHECK(PassArguments(engine, {"--RemoteConsole:OpenTo:'127.0.0.1:9':5", "plain",
                                     "-remoteCONSOLE:CloseIfNone", "RemoteConsoles:x"}));
        CHECK(engine.GetPassedCommands() ==
              std::vector<std::string>{"--RemoteConsole:OpenTo:'127.0.0.1:9':5",
                                       "-remoteCONSOLE:CloseIfNone"});
        CHECK(engine.GetQueuedConsoleCommands() ==
              std::vector<std::string>{"plain", "RemoteConsoles:x"});
    }

    SECTION("a failed parse lists a directive without its arguments") {
        const size_t mark = TestLog().Mark();
        // The directive itself is well formed; "--bogus" makes the parse fail, which is what
        // causes the arguments to be listed in the log.
        CHECK_FALSE(PassArguments(engine, {"--RemoteConsole:OpenTo:'host':385629471", "--bogus"}));
        CHECK(engine.GetPassedCommands().empty());
        CHECK_THAT(TestLog().LinesSince(mark),
                   Catch::VectorContains(std::string("\t> --RemoteConsole:OpenTo:(hidden)")));
        // Searches for the number alone, so it would be found in whatever line it appeared.
        CHECK_FALSE(TestLog().HasLineContaining("385629471", mark));
    }
}

TEST_CASE("Remote console directives that cannot run are reported", "[engine][commandline]") {
    // A token of 0 is refused in the same words as 99999999999, which is larger than the 32-bit
    // maximum of 4294967295. "Close" has nothing after it, so its report shows the argument whole,
    // without "(hidden)".
    const auto [directive, logged] = GENERATE(table<std::string, std::string>({
        {"--RemoteConsole:OpenTo:'127.0.0.1:9'",
         "[WARNING] Engine: ExecuteCommandLine: RemoteConsole: no token number provided"},
        {"--RemoteConsole:OpenTo:'127.0.0.1:9':0",
         "[WARNING] Engine: ExecuteCommandLine: RemoteConsole: couldn't parse token number, 0"},
        {"--RemoteConsole:OpenTo:'127.0.0.1:9':99999999999",
         "[WARNING] Engine: ExecuteCommandLine: RemoteConsole: couldn't parse token number, "
         "99999999999"},
        // Without a network handler no connection opens
        {"--RemoteConsole:OpenTo:\"127.0.0.1:9\":12",
         "[WARNING] Engine: ExecuteCommandLine: RemoteConsole: couldn't open connection to "
         "127.0.0.1:9, couldn't resolve address"},
        {"RemoteConsole:Shout:x",
         "[WARNING] Engine: ExecuteCommandLine: unknown RemoteConsole command: Shout, whole "
         "argument: RemoteConsole:Shout:(hidden)"},
        {"--RemoteConsole:Close",
         "[WARNING] Engine: ExecuteCommandLine: unknown RemoteConsole command: Close, whole "
         "argument: --RemoteConsole:Close"},
        {"remoteconsole:CloseIfNone",
         "[INFO] Engine will close when no active/waiting remote console sessions"},
    }));
    INFO(directive);

    CommandLineEngine engine;
    // The parse accepts even malformed directives; their errors come from ExecuteCommandLine,
    // which is why the mark is taken after this line.
    REQUIRE(PassArguments(engine, {directive}));
    const size_t mark = TestLog().Mark();
    engine.ExecuteCommandLine();
    CHECK_THAT(TestLog().LinesSince(mark), Catch::VectorContains(logged));
    // A directive that failed is removed as well, so a second ExecuteCommandLine would not find it
    // again.
    CHECK(engine.GetPassedCommands().empty());
}
