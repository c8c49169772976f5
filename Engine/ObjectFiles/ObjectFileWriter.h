#pragma once
// The object-file writer behind ObjectFileProcessor::SerializeObjectFile and the Serialize
// operations of the model
#include "ObjectFiles/ObjectFile.h"

#include <string>

namespace Korvanesh {

//! Writes models in the object-file format with a fixed layout: four spaces of indentation per
//! level, a closing comment after every block and a blank line between blocks.
//!
//! Every piece written is read back with the reader's own steps before it is used, so a text
//! that the writer returns reads back as the same model. Text values are written in double quotes
//! with their quotes, backslashes and line ends escaped; template arguments and parameters are
//! quoted when they need it. A piece that cannot be written so that it reads back unchanged (a
//! name with a blank or a special character, a text line with surrounding blanks or an open
//! quote, a script source holding the end sequence ...) throws InvalidArgument naming it.
class ObjectFileWriter {
public:
    ObjectFileWriter() = delete;

    static std::string WriteFile(ObjectFile& file);
    static std::string WriteObject(ObjectFileObject& object, size_t indentation);
    static std::string WriteTemplateDefinition(const ObjectFileTemplateDefinition& definition);
    static std::string WriteTemplateInstance(const ObjectFileTemplateInstance& instance,
                                             size_t indentation);
};

} // namespace Korvanesh
