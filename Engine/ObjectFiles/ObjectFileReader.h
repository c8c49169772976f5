#pragma once
// The object-file reader behind ObjectFileProcessor. The writer reads pieces of its own output
// back with it to make sure they come back unchanged.
#include "Common/Iterators/StringIterator.h"
#include "ObjectFiles/ObjectFile.h"
#include "ObjectFiles/ObjectFileProcessor.h"

#include <memory>
#include <optional>
#include <string>

namespace Korvanesh {

//! The length in bytes of the UTF-8 line end (codes 10-13, 0x85, 0x2028, 0x2029) that starts at
//! the position, 0 when none starts there
size_t ObjectFileLineEndLength(const std::string& text, size_t position);

//! The source of a script block as the text holds it
struct ObjectFileScriptText {
    std::string ModuleName;
    std::string Source;
    //! The line the source starts on
    size_t StartLine;
};

//! Reads one object-file text. Errors go to the reporter in the processor's message form.
//!
//! The reading steps throw the UTF-8 decoder's exceptions (from the constructor too) when the
//! text is not valid UTF-8; ReadFile reports those like any other error.
class ObjectFileReader {
public:
    //! What a reader accepts besides named values, objects, variable lists and text blocks
    struct Accepted {
        bool Templates;
        //! Script blocks, which become modules of the script executor
        bool Scripts;
    };

    //! The text must stay unchanged while the reader exists
    //! \param registered the registered values for value texts; may be null
    ObjectFileReader(const std::string& text, const std::string& filename, LErrorReporter& reporter,
                     Accepted accepted, const PredefinedValueMap* registered);

    ObjectFileReader(const ObjectFileReader&) = delete;
    ObjectFileReader& operator=(const ObjectFileReader&) = delete;

    //! Reads the whole text and generates the templated objects
    //! \returns null after reporting the failure
    static std::unique_ptr<ObjectFile> ReadFile(const std::string& text,
                                                const std::string& filename,
                                                LErrorReporter& reporter, OBJECTFILE_READ_MODE mode,
                                                const PredefinedValueMap* registered);

    //! One pass of the top level: a template, an object or a named value is added to the file;
    //! a line without a word adds nothing
    //! \returns false after reporting the failure
    [[nodiscard]] bool ReadStatement(ObjectFile& file);

    //! A variable list, after its "l"
    [[nodiscard]] bool ReadVariableList(ObjectFileObject& object);
    //! A text block, after its "t"; objectline is the line reported when its '{' is missing
    [[nodiscard]] bool ReadTextBlock(ObjectFileObject& object, size_t objectline);
    //! The module name and source of a script block, after its "s"
    std::optional<ObjectFileScriptText> ReadScriptText(const std::string& objectname);

    //! True when only blanks and comments are left and the text does not end inside quotes or
    //! a comment
    bool IsRestBlank();

    bool IsAtEnd() const { return Itr.IsAtEnd(); }

private:
    std::shared_ptr<ObjectFileObject> _ReadObject();
    std::shared_ptr<NamedVariableList> _ReadNamedValue(const std::string& firstword);
    bool _ReadScriptBlock(ObjectFileObject& object);
    bool _ReadTemplate(ObjectFile& file);

    //! The items of a template's parameter or argument list
    static std::vector<std::string> _SplitArguments(const std::string& text);
    //! The text inside the quotes of an item that begins with a quote; null when there is none
    static std::optional<std::string> _RemoveQuotes(const std::string& item);

    //! Reports the end of a failed reading: where it ended and inside what
    void _ReportFailure();
    void _Error(const std::string& message, size_t line);

    StringIterator Itr;
    const std::string FileName;
    LErrorReporter& Reporter;
    const Accepted Accepts;
    const PredefinedValueMap* const RegisteredValues;
};

} // namespace Korvanesh
