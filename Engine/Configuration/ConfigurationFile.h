#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LErrorReporter;

namespace Korvanesh {

struct FileContent;
class NamedVariableList;
class NamedVars;

//! How reading a configuration file went
enum class CONFIGURATION_FILE {
    //! Read without an error
    LOADED,
    //! There is no file yet
    MISSING,
    //! The file exists but could not be read, or holds something that could not be read; it
    //! must not be written over, or the user's settings are lost
    BROKEN
};

//! Appends the values of a configuration file to the collection. A missing file is an
//! information line (a first start); the reader's messages go to the process log. The file must
//! be a regular file of at most FileSystem::USER_FILE_SIZE_LIMIT bytes, else it is BROKEN
//! without being read. When read is given it receives what was read.
CONFIGURATION_FILE LoadConfigurationFile(NamedVars& values, const std::string& file,
                                         FileContent* read = nullptr);

//! The same for readers that keep the file's named lists themselves: appends them to lists. The
//! reader's messages go to the reporter when one is given. Both first remove what a write of the
//! file that did not end left beside it (FileSystem::RemoveUnfinishedReplacements).
CONFIGURATION_FILE ReadConfigurationFile(const std::string& file,
                                         std::vector<std::shared_ptr<NamedVariableList>>& lists,
                                         FileContent* read = nullptr,
                                         LErrorReporter* reporter = nullptr);

//! The same over content already read from the file, which the messages name
CONFIGURATION_FILE ParseConfigurationFile(const std::string& content, const std::string& file,
                                          std::vector<std::shared_ptr<NamedVariableList>>& lists);

//! The user's text of a configuration file followed by the additions, in the first form that
//! readsAsWanted accepts: as it is, then with the ';' that its last statement lacks after that
//! statement, then with that ';' on a line of its own (after a comment that ends the text).
//! Nothing when no form is accepted.
std::optional<std::string>
AppendToUserText(const std::string& original, const std::string& additions,
                 const std::function<bool(const std::string& amended)>& readsAsWanted);

//! The text to write over a configuration file that read cleanly from original, whose values
//! serialized as loaded (NamedVars::Serialize) when they were read and serialize as current now.
//! The values' additions follow the user's own text (AppendToUserText), so that the user's
//! comments and the order of their lines survive.
//! \returns nothing, with reason set for a line saying that the file is left as it is, when
//! the values were changed rather than added to or the amended text would not read back as
//! current
std::optional<std::string> AmendConfigurationText(const std::string& original,
                                                  const std::string& loaded,
                                                  const std::string& current, std::string& reason);

} // namespace Korvanesh
