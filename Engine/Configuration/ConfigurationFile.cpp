#include "Configuration/ConfigurationFile.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"

#include <functional>
#include <string_view>

namespace Korvanesh {
namespace {

//! Reports a name that the file's writer could not write so that it reads back
void CheckName(const std::string& name, const std::string& file, LErrorReporter& reporter) {
    if (!NamedVariableList::IsWritableName(name)) {
        reporter.Error("Configuration file holds a name that cannot be written back (" + name +
                       "): " + file);
    }
}

//! Runs the reader, which appends to lists and reports to target (the process's log when it is
//! null), and tells how it went from what it reported
CONFIGURATION_FILE Read(const std::string& file,
                        std::vector<std::shared_ptr<NamedVariableList>>& lists,
                        const std::function<void(LErrorReporter&)>& reader,
                        LErrorReporter* target = nullptr) {
    // A file without a statement (empty, or only comments) reads cleanly as no values
    CountingReporter reporter(target ? target : &Logger::Log());
    const size_t first = lists.size();
    reader(reporter);
    for (size_t i = first; i < lists.size(); ++i)
        CheckName(lists[i]->GetName(), file, reporter);
    return reporter.Errors == 0 ? CONFIGURATION_FILE::LOADED : CONFIGURATION_FILE::BROKEN;
}

} // namespace

CONFIGURATION_FILE LoadConfigurationFile(NamedVars& values, const std::string& file,
                                         FileContent* read) {
    NamedVars::VariableVector lists;
    const CONFIGURATION_FILE state = ReadConfigurationFile(file, lists, read);
    Lock guard = values.GuardLock();
    values.GetVec()->insert(values.GetVec()->end(), lists.begin(), lists.end());
    return state;
}

CONFIGURATION_FILE ReadConfigurationFile(const std::string& file,
                                         std::vector<std::shared_ptr<NamedVariableList>>& lists,
                                         FileContent* read, LErrorReporter* reporter) {
    // What a write of the file that was killed left beside it goes before the file is read, as
    // a program does at its start
    FileSystem::RemoveUnfinishedReplacements(file);
    if (!FileSystem::FileExists(file)) {
        Logger::Log().Info("Configuration file does not exist yet, using default values: " + file);
        return CONFIGURATION_FILE::MISSING;
    }
    return Read(
        file, lists,
        [&](LErrorReporter& counting) { FileSystem::LoadDataDump(file, lists, &counting, read); },
        reporter);
}

CONFIGURATION_FILE ParseConfigurationFile(const std::string& content, const std::string& file,
                                          std::vector<std::shared_ptr<NamedVariableList>>& lists) {
    return Read(file, lists, [&](LErrorReporter& reporter) {
        FileSystem::ParseDataDump(content, file, lists, &reporter);
    });
}

std::optional<std::string>
AppendToUserText(const std::string& original, const std::string& additions,
                 const std::function<bool(const std::string& amended)>& readsAsWanted) {
    const auto withLineEnd = [](std::string text) {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return text;
    };

    std::vector<std::string> forms = {withLineEnd(original) + additions};
    // A last statement without its ';' would swallow the first addition. Its ';' goes after it,
    // or on a line of its own where the text ends in a comment.
    const size_t last = original.find_last_not_of(" \t\r\n");
    if (last != std::string::npos && original[last] != ';') {
        std::string ended = original;
        ended.insert(last + 1, ";");
        std::string ownLine = withLineEnd(original) + ";\n" + additions;
        const size_t lastLine = original.rfind('\n', last);
        const std::string_view line =
            std::string_view(original).substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        if (line.find("//") != std::string_view::npos ||
            line.find("*/") != std::string_view::npos) {
            forms.push_back(std::move(ownLine));
            forms.push_back(withLineEnd(ended) + additions);
        } else {
            forms.push_back(withLineEnd(ended) + additions);
            forms.push_back(std::move(ownLine));
        }
    }
    for (const std::string& form : forms) {
        if (readsAsWanted(form))
            return form;
    }
    return std::nullopt;
}

std::optional<std::string> AmendConfigurationText(const std::string& original,
                                                  const std::string& loaded,
                                                  const std::string& current, std::string& reason) {
    if (!current.starts_with(loaded)) {
        reason = "values that it holds had to be replaced";
        return std::nullopt;
    }

    const auto readsAsCurrent = [&current](const std::string& amended) {
        // Read as the file reader reads it, which skips a byte-order mark
        constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
        const std::string text =
            amended.starts_with(byteOrderMark) ? amended.substr(byteOrderMark.size()) : amended;
        CountingReporter reporter;
        const NamedVars reread(text, &reporter);
        try {
            return reporter.Errors == 0 && reread.Serialize() == current;
        } catch (const InvalidArgument&) {
            // A name that cannot be written back: the amended text did not read as intended
            return false;
        }
    };
    auto amended = AppendToUserText(original, current.substr(loaded.size()), readsAsCurrent);
    if (!amended)
        reason = "the added values would not read back after its own text";
    return amended;
}

} // namespace Korvanesh
