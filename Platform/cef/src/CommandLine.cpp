/*
 * Splits program arguments into the program, switches and plain arguments, and joins them again.
 * Switches stay in a list with their duplicates; GetSwitchValue searches it from the end, so the
 * last value given wins.
 */
#include "cef/CommandLine.h"

#include "Library.h"

#include <string>

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
    return new CefCommandLine();
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
    return cef_detail::Library::Get().GetCommandLine();
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
    Program = CefString();
    Switches.clear();
    Arguments.clear();
    if (argc <= 0 || !argv)
        return;

    Program = argv[0];
    bool switchesEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!switchesEnded && argument == "--") {
            switchesEnded = true;
            continue;
        }

        // With "--a=b=c" this is 2, and the first "=" parts the name "a" from the value "b=c".
        // "-v" gives 1 and "file" 0. A lone "-" has no name and counts as an argument.
        const size_t dashes =
            argument.rfind("--", 0) == 0 ? 2 : (argument.rfind('-', 0) == 0 ? 1 : 0);
        if (switchesEnded || dashes == 0 || argument.size() == dashes) {
            Arguments.emplace_back(argument);
            continue;
        }

        const size_t equals = argument.find('=', dashes);
        if (equals == std::string::npos) {
            Switches.emplace_back(argument.substr(dashes), CefString());
        } else {
            Switches.emplace_back(argument.substr(dashes, equals - dashes),
                                  argument.substr(equals + 1));
        }
    }
}

// Writes one form: "-v" comes back as "--v" and "--a=" as "--a". Switches precede arguments
// whatever their first order, and the "--" separator is not put back.
void CefCommandLine::GetArgv(std::vector<CefString>& argv) const {
    argv.clear();
    argv.push_back(Program);
    for (const auto& [name, value] : Switches)
        argv.emplace_back(value.empty() ? "--" + name.ToString()
                                        : "--" + name.ToString() + "=" + value.ToString());
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
}

bool CefCommandLine::HasSwitch(const CefString& name) const {
    for (const auto& entry : Switches) {
        if (entry.first == name)
            return true;
    }
    return false;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
    for (auto entry = Switches.rbegin(); entry != Switches.rend(); ++entry) {
        if (entry->first == name)
            return entry->second;
    }
    return CefString();
}

// Appended after "a=1", a plain "a" makes GetSwitchValue return an empty value.
void CefCommandLine::AppendSwitch(const CefString& name) {
    Switches.emplace_back(name, CefString());
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
    Switches.emplace_back(name, value);
}
