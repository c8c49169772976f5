/*
 * Loads persisted values from a file and saves them without undoing edits made to that file in the
 * meantime. Load has to come first, as it records the file's version and the statements found,
 * which Save later uses as its baseline. Save writes its statements whole when the file still has
 * that version, and otherwise merges the values changed here into the new content. A file that
 * cannot be read whole is not written, and the statements go to the log instead.
 */
#include "Configuration/PersistedValuesFile.h"

#include "Configuration/ConfigurationFile.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Logger.h"

#include <set>

namespace Korvanesh {
namespace {

//! The statements one a line, as the file holds them
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text += "\n";
        text += line;
    }
    return text;
}

std::string JoinStatements(const std::vector<PersistedValuesFile::Statement>& statements) {
    std::vector<std::string> lines;
    lines.reserve(statements.size());
    for (const auto& statement : statements)
        lines.push_back(statement.Text);
    return JoinLines(lines);
}

//! The statements of each name, one a line (a name may stand in a file more than once)
std::map<std::string, std::string>
GroupByName(const std::vector<PersistedValuesFile::Statement>& statements) {
    // A repeated name is compared and written as one unit: a = 1, b = 2, a = 3 gives a the two
    // lines a = 1 and a = 3, and b its single line.
    std::map<std::string, std::string> grouped;
    for (const auto& statement : statements) {
        std::string& text = grouped[statement.Name];
        if (!text.empty())
            text += "\n";
        text += statement.Text;
    }
    return grouped;
}

//! The statements of lists that read cleanly, which hold only names and values that can be
//! written back
std::vector<PersistedValuesFile::Statement> StatementsOf(const NamedVars::VariableVector& lists) {
    // These texts are later compared as plain strings with those given to Save, so both have to be
    // in the same written form, or unchanged values would count as changed.
    std::vector<PersistedValuesFile::Statement> statements;
    statements.reserve(lists.size());
    for (const auto& list : lists)
        statements.push_back({list->GetName(), list->ToText(0, false)});
    return statements;
}

//! Logs that the file is left as it is, and the statements that are not saved: they would be
//! gone with the store
void ReportNotSaved(const std::string& why,
                    const std::vector<PersistedValuesFile::Statement>& statements) {
    LErrorReporter& log = Logger::Log();
    log.Error("DataStore: " + why + ", values not saved:");
    log.Write(JoinStatements(statements));
}

} // namespace

PersistedValuesFile::PersistedValuesFile(std::string file) : File(std::move(file)) {}

NamedVars::VariableVector PersistedValuesFile::Load() {
    NamedVars::VariableVector lists;
    FileContent read;
    switch (ReadConfigurationFile(File, lists, &read)) {
    case CONFIGURATION_FILE::MISSING:
        break;
    case CONFIGURATION_FILE::LOADED:
        ReadVersion = read.Version;
        ReadStatements = GroupByName(StatementsOf(lists));
        break;
    case CONFIGURATION_FILE::BROKEN:
        // The user's values are kept for them to mend; what could be read is used
        Broken = true;
        Logger::Log().Error("DataStore: persisted values file could not be read whole, leaving "
                            "it unchanged: " +
                            File);
        break;
    }
    return lists;
}

bool PersistedValuesFile::Save(const std::vector<Statement>& statements) {
    if (Broken) {
        ReportNotSaved("persisted values file \"" + File +
                           "\" could not be read at the start, so it is kept as it is",
                       statements);
        return false;
    }

    const std::optional<std::string> text = _TextOverCurrentFile(statements);
    // The reason has been logged by then, along with the statements.
    if (!text)
        return false;
    if (!FileSystem::ReplaceFileSafely(*text, File)) {
        ReportNotSaved("failed to write persisted values to \"" + File + "\"", statements);
        return false;
    }
    return true;
}

std::optional<std::string>
PersistedValuesFile::_TextOverCurrentFile(const std::vector<Statement>& statements) {
    NamedVars::VariableVector current;
    if (FileSystem::FileExists(File)) {
        FileContent now;
        std::string problem;
        if (!FileSystem::ReadRegularFile(File, FileSystem::USER_FILE_SIZE_LIMIT, now, problem)) {
            ReportNotSaved("persisted values file \"" + File + "\" can't be read now (" + problem +
                               "), so it is kept as it is",
                           statements);
            return std::nullopt;
        }
        if (ReadVersion == now.Version)
            return JoinStatements(statements);

        if (ParseConfigurationFile(now.Bytes, File, current) == CONFIGURATION_FILE::BROKEN) {
            ReportNotSaved("persisted values file \"" + File +
                               "\" was changed since it was read and does not read whole now, "
                               "so it is kept as it is",
                           statements);
            return std::nullopt;
        }
    } else if (!ReadVersion) {
        // With no file at load and none now there is nothing to merge. If a loaded file has since
        // gone, the merge runs over empty content and writes only what changed here: read a = 1, b
        // = 2 and saving a = 1, b = 3 leaves just b = 3.
        return JoinStatements(statements);
    }

    Logger::Log().Info("DataStore: persisted values file \"" + File +
                       "\" was changed since it was read, saving only the values this program "
                       "changed over its new content");
    return _MergeOver(current, statements);
}

// Compares three states: what was read, what is to be saved and what the file holds now. Read a =
// 1, b = 2, c = 3, saving a = 1, b = 5, d = 4, over a file now holding b = 2, a = 9, c = 3: b, c
// and d count as changed, and the result is b = 5, a = 9, d = 4.
std::string PersistedValuesFile::_MergeOver(const NamedVars::VariableVector& current,
                                            const std::vector<Statement>& statements) const {
    const std::map<std::string, std::string> saving = GroupByName(statements);
    std::set<std::string> changed;
    for (const auto& [name, text] : saving) {
        const auto read = ReadStatements.find(name);
        if (read == ReadStatements.end() || read->second != text)
            changed.insert(name);
    }
    // A value removed here, or made one that is not saved
    for (const auto& [name, text] : ReadStatements) {
        if (!saving.count(name))
            changed.insert(name);
    }

    std::vector<std::string> lines;
    std::set<std::string> written;
    const auto writeOwn = [&](const std::string& name) {
        // A name is handled once, at the first place the file has it, since the grouped text
        // already holds all its lines; a removed name has no text and so vanishes.
        if (!written.insert(name).second)
            return;
        const auto own = saving.find(name);
        if (own != saving.end())
            lines.push_back(own->second);
    };
    // In the file's new order, the values changed here where the file has them
    for (const auto& statement : StatementsOf(current)) {
        if (changed.count(statement.Name)) {
            writeOwn(statement.Name);
        } else {
            lines.push_back(statement.Text);
        }
    }
    // Adds changed values the file does not have. An unchanged value that has gone from the file
    // is not brought back.
    for (const auto& statement : statements) {
        if (changed.count(statement.Name))
            writeOwn(statement.Name);
    }
    return JoinLines(lines);
}

} // namespace Korvanesh
