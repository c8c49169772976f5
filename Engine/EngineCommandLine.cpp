// The engine's command line
#include "Engine.h"

#include "Iterators/StringIterator.h"
#include "Logger.h"

#include <boost/program_options.hpp>

#include <sstream>

namespace po = boost::program_options;

namespace Korvanesh {
namespace {

// Parses the engine's command line into switches and queued work. PassCommandLine checks the words
// against the table built by EngineOptions, then sets the Engine's flags and appends to its queues
// of console commands and imports; nothing is executed here. Parsing finishes before any member is
// changed, so a parse failure leaves the Engine as it was.
po::options_description EngineOptions() {
    po::options_description options("Engine Options");
    // clang-format off
    options.add_options()
        ("import", po::value<std::vector<std::string>>()->multitoken(),
            "Import assets from source to destination")
        ("cmd", po::value<std::vector<std::string>>()->multitoken(),
            "Run console commands after startup")
        ("nogui", po::bool_switch(), "Disable graphics")
        ("nocin", po::bool_switch(), "Disable stdin reading")
        ("noleap", po::bool_switch(), "Disable Leap Motion")
        // The embedded browser's own switches, accepted so that they do not fail the parse
        ("no-sandbox", "CEF option")
        ("single-process", "CEF option");
    // clang-format on
    return options;
}

} // namespace

bool Engine::PassCommandLine(int argc, char* const* argv) {
    LErrorReporter* log = &Logger::Log();

    // argv[0] is the program; an absent argument is an empty text
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");

    const po::options_description options = EngineOptions();

    po::positional_options_description positional;
    // The limit of -1 lets any number of bare words count as values of "cmd". Words right after
    // "--import" go to that option instead, so "--import a b status" makes one group of three,
    // which the size check below rejects.
    positional.add("cmd", -1);

    po::variables_map values;
    // The values of each use of "import", in command-line order
    std::vector<std::vector<std::string>> importGroups;

    try {
        // Skips the program name; with argc 0 the range is empty instead of starting past the end.
        const std::vector<std::string> words(
            arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
        const po::parsed_options parsed =
            po::command_line_parser(words).options(options).positional(positional).run();

        // The groups are taken before storing because the map joins repeated uses: "--import a b
        // --import c d" would become one list of four, hiding which values belong together.
        for (const po::option& option : parsed.options) {
            if (option.string_key == "import")
                importGroups.push_back(option.value);
        }

        po::store(parsed, values);
        po::notify(values);
    } catch (const po::error& e) {
        log->Info("Engine: Command line: ");
        for (const std::string& argument : arguments)
            log->Write("\t> " + argument);
        log->Error("Engine: parsing command line failed: " + std::string(e.what()));

        std::ostringstream usage;
        usage << options;
        log->Write(usage.str());
        return false;
    }

    // A bool_switch defaults to false, so these lookups hold a value even when the switch was not
    // given.
    if (values["nogui"].as<bool>()) {
        NoGui = true;
        log->Info("Engine starting in non-GUI mode");
    }

    if (values["nocin"].as<bool>()) {
        NoStdInput = true;
        log->Info("Engine not listening for terminal commands");
    }

    if (values["noleap"].as<bool>())
        NoLeap = true;

    // Unlike the switches, "cmd" has no default, so it must be counted before it is read.
    if (values.count("cmd")) {
        for (const std::string& command : values["cmd"].as<std::vector<std::string>>()) {
            // Testing for emptiness first keeps command[0] from being read on an empty value.
            if (!command.empty() && command[0] != '"' && command[0] != '\'') {
                QueuedConsoleCommands.push_back(command);
                continue;
            }

            // An empty value is dropped the same way as empty quotes
            std::unique_ptr<std::string> inside;
            if (!command.empty()) {
                StringIterator itr(&command);
                inside = itr.ReadQuotedString(QUOTE_KIND_EITHER);
            }

            if (!inside || inside->empty()) {
                log->Warning("Engine: command in quotes is empty");
                continue;
            }

            QueuedConsoleCommands.push_back(*inside);
        }
    }

    // A bad group ends the call with false, but the switches, commands and earlier import pairs
    // are already recorded by then.
    for (const std::vector<std::string>& group : importGroups) {
        if (group.size() != 2) {
            log->Error("Import option needs two parameters, source and destination, parameter "
                       "count: " +
                       std::to_string(group.size()));
            return false;
        }

        QueuedImports.push_back(QueuedImport{group[0], group[1]});
    }

    return true;
}

} // namespace Korvanesh
