#pragma once
#include "ObjectFiles/ObjectFile.h"

#include "Common/ErrorReporter.h"

#include <memory>
#include <string>

namespace Korvanesh {

class VariableBlock;

//! What the reader accepts
enum OBJECTFILE_READ_MODE {
    //! Everything; script blocks become script modules of the script executor
    OBJECTFILE_READ_ALL = 0,
    //! Named values, objects, variable lists and text blocks only: a script block or a template
    //! is an error. For files whose content came from outside.
    OBJECTFILE_READ_DATA_ONLY = 1
};

//! Reads and writes object files.
//!
//! An object file is UTF-8 text of top-level named values ("Name = value;"), objects
//! ("o Type Prefix \"Name\" { ... }") whose bodies hold variable lists ("l name { ... }"), text
//! blocks ("t name { ... }") and a script block ("s module { ... @%};"), and templates
//! ("template<a, b> Name: o ..." and "template<> Name<x, y>"). Comments are passed over.
//!
//! The reader reports every error through the caller's reporter as "ObjectFileProcessor: ",
//! the message, ", file: ", the file name, ":" and the line, and stops at the first one. Value
//! texts may name a registered value, which then stands for a copy of its value; the table holds
//! the DATAINDEX names from the start. Reading may run on several threads at once.
class ObjectFileProcessor {
public:
    ObjectFileProcessor() = delete;

    //! Registers the DATAINDEX names again, as a Release earlier in the process removed them;
    //! the table holds them from the start
    static void Initialize();
    //! Empties the registered values, the DATAINDEX names included
    static void Release();

    //! Takes ownership of the value and stores it under the name, replacing a value of that name
    static void RegisterValue(const std::string& name, VariableBlock* value);

    //! Reads the file; a UTF-8 byte order mark at its start is skipped
    //! \returns null for an empty file (without a message), a file that cannot be read, or a
    //! text that does not parse
    static std::unique_ptr<ObjectFile>
    ProcessObjectFile(const std::string& file, LErrorReporter* reporter,
                      OBJECTFILE_READ_MODE mode = OBJECTFILE_READ_ALL);

    //! Parses the text; fileName is used in messages and as the source of script blocks. An
    //! empty text gives an empty model.
    //! \param reporter receives the errors; may not be null
    //! \returns null when the text does not parse
    static std::unique_ptr<ObjectFile>
    ProcessObjectFileFromString(const std::string& text, const std::string& fileName,
                                LErrorReporter* reporter,
                                OBJECTFILE_READ_MODE mode = OBJECTFILE_READ_ALL);

    //! Appends the model's text to output. Objects generated from template instances are left
    //! out, as their instances are written. Every string is written so that reading the text
    //! gives it back unchanged; output is left unchanged when that cannot be done.
    //! \returns true
    //! \exception InvalidArgument when a name, line, argument or script source cannot be written
    //! so that it reads back unchanged; InvalidType for a value that has no text form
    static bool SerializeObjectFile(ObjectFile& file, std::string& output);

    //! Writes the model's text over the file
    //! \returns false, after reporting why through the reporter (may not be null), when the
    //! model cannot be written as text or the file cannot be written
    static bool WriteObjectFile(ObjectFile& file, const std::string& path,
                                LErrorReporter* reporter);

    //! Reports "ObjectFileProcessor: " + message + ", file: " + file + ":" + line as an error
    static void ReportError(const std::string& message, const std::string& file, size_t line,
                            LErrorReporter* reporter);
    //! As above with a line text such as "4-5"
    static void ReportError(const std::string& message, const std::string& file,
                            const std::string& lines, LErrorReporter* reporter);
};

} // namespace Korvanesh
