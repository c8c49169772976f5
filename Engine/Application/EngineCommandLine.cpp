// The engine's command line
#include "Application/Engine.h"

#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/StringOperations.h"
#include "Editor/Importer.h"
#include "Networking/NetworkHandler.h"
#include "Networking/RemoteConsole.h"

#include <boost/program_options.hpp>

#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace po = boost::program_options;

namespace Korvanesh {
namespace {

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

//! Builds the message of an option error from its template in one pass. Boost's own what()
//! replaces each placeholder again and again until none is left, so an argument that holds a
//! placeholder ("-%original_token%") makes it loop for ever.
class OptionErrorText : private po::error_with_option_name {
public:
    static std::string Of(const po::error_with_option_name& error) {
        OptionErrorText text(error);
        if (const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(&error))
            text.AddAlternatives(ambiguous->alternatives());
        return text.Text();
    }

private:
    explicit OptionErrorText(const po::error_with_option_name& original)
        : po::error_with_option_name(original) {}

    //! The long form of an ambiguous option names the options it matches
    void AddAlternatives(const std::vector<std::string>& alternatives) {
        if (m_option_style == po::command_line_style::allow_dash_for_short ||
            m_option_style == po::command_line_style::allow_slash_for_short || alternatives.empty())
            return;

        const std::set<std::string> names(alternatives.begin(), alternatives.end());
        m_error_template += " and matches ";
        for (auto name = names.begin(); name != std::prev(names.end()); ++name)
            m_error_template += "'%prefix%" + *name + "', ";
        if (names.size() > 1) {
            m_error_template += "and ";
        } else if (alternatives.size() > 1) {
            m_error_template += "different versions of ";
        }
        m_error_template += "'%prefix%" + *names.rbegin() + "'";
    }

    std::string Text() const {
        std::map<std::string, std::string> values = m_substitutions;
        values["canonical_option"] = get_canonical_option_name();
        values["prefix"] = get_canonical_option_prefix();

        // A missing value changes the template itself, which holds no argument text yet
        std::string text = m_error_template;
        for (const auto& [name, replacement] : m_substitution_defaults) {
            if (!values[name].empty())
                continue;
            for (size_t at = text.find(replacement.first); at != std::string::npos;
                 at = text.find(replacement.first, at + replacement.second.size())) {
                text.replace(at, replacement.first.size(), replacement.second);
            }
        }

        // Each placeholder of the template is replaced once; the values are not searched
        std::string result;
        size_t at = 0;
        while (at < text.size()) {
            const size_t open = text.find('%', at);
            const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
            if (close == std::string::npos) {
                result.append(text, at);
                break;
            }
            const auto value = values.find(text.substr(open + 1, close - open - 1));
            if (value == values.end()) {
                // Not a placeholder: the second '%' may open the next one
                result.append(text, at, close - at);
                at = close;
                continue;
            }
            result.append(text, at, open - at);
            result += value->second;
            at = close + 1;
        }
        return result;
    }
};

//! The reason of a parse error as text
std::string ErrorText(const po::error& error) {
    if (const auto* named = dynamic_cast<const po::error_with_option_name*>(&error))
        return OptionErrorText::Of(*named);
    return error.what();
}

//! A remote console directive split into its command and what follows the command
struct RemoteConsoleDirective {
    std::string Command;
    std::string Arguments;
};

//! The directive that the argument is: after any leading '-', "RemoteConsole" in any letter case,
//! a colon, the command and, after a further colon, its arguments. Empty for another argument.
std::optional<RemoteConsoleDirective> ReadRemoteConsoleDirective(const std::string& argument) {
    const size_t start = argument.find_first_not_of('-');
    if (start == std::string::npos)
        return std::nullopt;

    const size_t prefixend = argument.find(':', start);
    if (prefixend == std::string::npos ||
        !StringOperations::EqualsCaseInsensitive(argument.substr(start, prefixend - start),
                                                 "RemoteConsole"))
        return std::nullopt;

    const size_t commandend = argument.find(':', prefixend + 1);
    if (commandend == std::string::npos)
        return RemoteConsoleDirective{argument.substr(prefixend + 1), ""};
    return RemoteConsoleDirective{argument.substr(prefixend + 1, commandend - prefixend - 1),
                                  argument.substr(commandend + 1)};
}

//! An argument as the log may show it: a remote console directive without what follows its
//! command, which may hold a session token
std::string ArgumentTextForLog(const std::string& argument) {
    const auto directive = ReadRemoteConsoleDirective(argument);
    if (!directive || directive->Arguments.empty())
        return argument;
    return argument.substr(0, argument.size() - directive->Arguments.size()) + "(hidden)";
}

//! "OpenTo": an address in quotes and a token number. Opens a connection to the address and
//! offers it a remote console session under the name "AutoOpen".
void OpenRemoteConsoleTo(const std::string& arguments, NetworkHandler* network,
                         RemoteConsole* remote) {
    LErrorReporter& log = Logger::Log();

    StringIterator itr(&arguments);
    const std::optional<std::string> quoted = itr.ReadQuotedString(QUOTE_KIND_EITHER);
    const std::string address = quoted ? *quoted : "";

    const std::optional<std::string> number = itr.ReadNumber(DECIMAL_MARK_NONE);
    if (!number || number->empty()) {
        log.Warning("Engine: ExecuteCommandLine: RemoteConsole: no token number provided");
        return;
    }

    // A number out of the token's range is no token either
    int32_t token = 0;
    std::from_chars(number->data(), number->data() + number->size(), token);
    if (token == 0) {
        log.Warning("Engine: ExecuteCommandLine: RemoteConsole: couldn't parse token number, " +
                    *number);
        return;
    }

    const auto connection = network && remote ? network->OpenConnectionTo(address) : nullptr;
    if (!connection) {
        log.Warning("Engine: ExecuteCommandLine: RemoteConsole: couldn't open connection to " +
                    address + ", couldn't resolve address");
        return;
    }

    remote->OfferConnectionTo(connection, "AutoOpen", token);
}

void RunRemoteConsoleDirective(const std::string& entry, NetworkHandler* network,
                               RemoteConsole* remote) {
    const auto directive = ReadRemoteConsoleDirective(entry);
    if (!directive)
        return;

    if (directive->Command == "CloseIfNone") {
        if (remote)
            remote->SetCloseIfNoRemoteConsole(true);
        Logger::Log().Info("Engine will close when no active/waiting remote console sessions");
        return;
    }

    if (directive->Command == "OpenTo") {
        OpenRemoteConsoleTo(directive->Arguments, network, remote);
        return;
    }

    // A mistyped command may still carry a token
    Logger::Log().Warning("Engine: ExecuteCommandLine: unknown RemoteConsole command: " +
                          directive->Command + ", whole argument: " + ArgumentTextForLog(entry));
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
    positional.add("cmd", -1);

    po::variables_map values;
    // The values of each use of "import", in command-line order
    std::vector<std::vector<std::string>> importGroups;

    // The remote console directives are no options; they wait for ExecuteCommandLine
    std::vector<std::string> words;
    std::vector<std::string> directives;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (ReadRemoteConsoleDirective(arguments[i])) {
            directives.push_back(arguments[i]);
        } else {
            words.push_back(arguments[i]);
        }
    }

    try {
        const po::parsed_options parsed =
            po::command_line_parser(words).options(options).positional(positional).run();

        for (const po::option& option : parsed.options) {
            if (option.string_key == "import")
                importGroups.push_back(option.value);
        }

        po::store(parsed, values);
        po::notify(values);
    } catch (const po::error& e) {
        log->Info("Engine: Command line: ");
        for (const std::string& argument : arguments)
            log->Write("\t> " + ArgumentTextForLog(argument));
        log->Error("Engine: parsing command line failed: " + ErrorText(e));

        std::ostringstream usage;
        usage << options;
        log->Write(usage.str());
        return false;
    }

    PassedCommands.insert(PassedCommands.end(), directives.begin(), directives.end());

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

    if (values.count("cmd")) {
        for (const std::string& command : values["cmd"].as<std::vector<std::string>>()) {
            if (!command.empty() && command[0] != '"' && command[0] != '\'') {
                QueuedConsoleCommands.push_back(command);
                continue;
            }

            // An empty value is dropped the same way as empty quotes
            std::optional<std::string> inside;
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

    for (const std::vector<std::string>& group : importGroups) {
        if (group.size() != 2) {
            log->Error("Import option needs two parameters, source and destination, parameter "
                       "count: " +
                       std::to_string(group.size()));
            return false;
        }

        QueuedImports.push_back(std::make_unique<Importer>(group[0], group[1]));
    }

    return true;
}

void Engine::ExecuteCommandLine() {
    for (const std::string& entry : PassedCommands)
        RunRemoteConsoleDirective(entry, Network.get(), Remote.get());
    PassedCommands.clear();

    if (Remote)
        Remote->SetAllowClose();
}

} // namespace Korvanesh
