#pragma once
#include <memory>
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
//! reader's messages go to the reporter when one is given.
CONFIGURATION_FILE ReadConfigurationFile(const std::string& file,
                                         std::vector<std::shared_ptr<NamedVariableList>>& lists,
                                         FileContent* read = nullptr,
                                         LErrorReporter* reporter = nullptr);

//! The same over content already read from the file, which the messages name
CONFIGURATION_FILE ParseConfigurationFile(const std::string& content, const std::string& file,
                                          std::vector<std::shared_ptr<NamedVariableList>>& lists);

//! The text to write over a configuration file that read cleanly from original, whose values
//! serialized as loaded (NamedVars::Serialize) when they were read and serialize as current now.
//! When the values were only added to, the additions follow the user's own text, so that the
//! user's comments and the order of their lines survive; otherwise, or when the user's text
//! would not read back with the additions (a last statement without its ';'), current.
std::string AmendConfigurationText(const std::string& original, const std::string& loaded,
                                   const std::string& current);

} // namespace Korvanesh
