#pragma once
#include "Common/DataStoring/NamedVars.h"
#include "Handlers/FileSystem.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

//! The file that a data store keeps its persistent values in. It remembers what the file held
//! when it was read, so that a save over a file that was changed since (by the player, or by
//! another program) writes only the values that this program changed over the file's new
//! content. A file that does not read whole is never written over.
class PersistedValuesFile {
public:
    //! One persistent value as it is saved
    struct Statement {
        std::string Name;
        //! The whole statement, as NamedVariableList::ToText writes it
        std::string Text;

        bool operator==(const Statement&) const = default;
    };

    explicit PersistedValuesFile(std::string file);

    //! Reads the file's values; of a file that does not read whole (logged), what could be read
    NamedVars::VariableVector Load();

    //! Writes the statements, one a line, over the file; over a file that was changed since it
    //! was read, only the statements that differ from what was read then (logged)
    //! \returns false when the file was left as it is (logged, with the statements not saved)
    bool Save(const std::vector<Statement>& statements);

private:
    //! The text to write over the file as it is now, or nothing when it must be left as it is
    std::optional<std::string> _TextOverCurrentFile(const std::vector<Statement>& statements);
    //! The file's new statements, with those of every name whose statements this program
    //! changed since the read replaced by its own
    [[nodiscard]] std::string _MergeOver(const NamedVars::VariableVector& current,
                                         const std::vector<Statement>& statements) const;

    const std::string File;
    //! The file did not read whole at the start
    bool Broken = false;
    //! What the file held when it was read; nothing when there was no file
    std::optional<FileVersion> ReadVersion;
    //! The statements of each name as read, one a line
    std::map<std::string, std::string> ReadStatements;
};

} // namespace Korvanesh
