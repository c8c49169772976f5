/*
 * Turns the text of an object file into an ObjectFile model with a single scanner, Itr, that moves
 * forward through the text and is shared by the reading methods. ReadFile loops over
 * ReadStatement, which picks the template, object or named value reader by the first word; an
 * object's body is handed on to the list, text block and script readers. Each reader starts where
 * the one before left the scanner, so how far a method moves past its closing character matters to
 * the next. A failure is reported at every level it passes through, innermost first, and the
 * half-built model is dropped.
 */
#include "ObjectFiles/ObjectFileReader.h"

#include "Common/Exceptions.h"
#include "Common/StringOperations.h"
#include "Handlers/IDFactory.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include <utf8.h>

namespace Korvanesh {
namespace {

// The first set lets a scan run on over line ends; the second keeps it on the current line, for
// parts that must not spread over lines.
constexpr int SKIP_COMMENTS = SCAN_OPTION_SKIP_COMMENTS;
constexpr int SKIP_COMMENTS_TO_LINE_END = SCAN_OPTION_SKIP_COMMENTS | SCAN_OPTION_STOP_AT_LINE_END;
// Runs read with these breaks are single words. Names of lists and text blocks break on special
// characters only, so they may contain blanks.
constexpr int WORD_BREAKS = RUN_BREAK_SPECIAL | RUN_BREAK_WHITESPACE;

const std::string SCRIPT_END = "@%};";

// Covers the control characters and the space. Negative values are not blank.
bool IsBlank(int character) {
    return character >= 0 && character <= 32;
}

//! Undoes the writer's escaping of line ends: inside double quotes a backslash before a line end
//! stands for that line end. Every other character, escapes included, stays for the value
//! reader.
std::string UnescapeQuotedLineEnds(const std::string& value) {
    // Example: inside double quotes, a backslash followed by a line feed becomes the line feed
    // alone, while a backslash followed by n keeps both characters. Inside single quotes or
    // outside quotes the backslash stays in either case.
    std::string result;
    result.reserve(value.size());

    bool inDouble = false;
    bool inSingle = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char character = value[i];
        // The character after a backslash is copied in the same step, so an escaped quote never
        // switches the quote state below. A backslash that ends the value has nothing to escape
        // and is copied as an ordinary character.
        if (character == '\\' && i + 1 < value.size()) {
            const size_t lineEnd = inDouble ? ObjectFileLineEndLength(value, i + 1) : 0;
            if (lineEnd == 0)
                result.push_back(character);
            // Copies only the first byte of a longer line end; its other bytes follow in the next
            // rounds as ordinary characters.
            result.push_back(value[++i]);
            continue;
        }

        // A quote of one kind inside quotes of the other kind is plain text and changes no state.
        if (character == '"' && !inSingle) {
            inDouble = !inDouble;
        } else if (character == '\'' && !inDouble) {
            inSingle = !inSingle;
        }
        result.push_back(character);
    }
    return result;
}

} // namespace

// Returns the length in bytes of the line end at the position, or 0 if there is none. A carriage
// return followed by a line feed counts as two line ends of one byte each.
size_t ObjectFileLineEndLength(const std::string& text, size_t position) {
    // Gives 0 behind the end of the text, so a sequence cut off there matches nothing and the
    // position itself may lie past the end.
    const auto byte = [&text](size_t index) -> unsigned char {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
    };

    const unsigned char first = byte(position);
    if (first >= 10 && first <= 13)
        return 1;
    // The UTF-8 form of U+0085, the next line character.
    if (first == 0xC2 && byte(position + 1) == 0x85)
        return 2;
    // The UTF-8 forms of U+2028 and U+2029, the line and paragraph separators.
    if (first == 0xE2 && byte(position + 1) == 0x80 &&
        (byte(position + 2) == 0xA8 || byte(position + 2) == 0xA9))
        return 3;
    return 0;
}

// Creating the iterator can already throw for malformed UTF-8, which ReadFile allows for. The
// registered values are kept as a pointer, so the table must stay valid and unchanged while the
// reader is in use.
ObjectFileReader::ObjectFileReader(const std::string& text, const std::string& filename,
                                   LErrorReporter& reporter, Accepted accepted,
                                   const PredefinedValueMap* registered)
    : Itr(std::make_unique<UTF8PointerDataIterator>(text)), FileName(filename), Reporter(reporter),
      Accepts(accepted), RegisteredValues(registered) {}

std::unique_ptr<ObjectFile> ObjectFileReader::ReadFile(const std::string& text,
                                                       const std::string& filename,
                                                       LErrorReporter& reporter,
                                                       OBJECTFILE_READ_MODE mode,
                                                       const PredefinedValueMap* registered) {
    // Declared outside the try block so that the handler can tell whether the constructor threw or
    // a later read did.
    std::unique_ptr<ObjectFileReader> reader;
    auto file = std::make_unique<ObjectFile>();
    try {
        // Both permissions follow the mode together, so a data-only read refuses scripts and
        // templates alike.
        const bool all = mode == OBJECTFILE_READ_ALL;
        reader = std::make_unique<ObjectFileReader>(text, filename, reporter, Accepted{all, all},
                                                    registered);
        while (!reader->IsAtEnd()) {
            if (!reader->ReadStatement(*file)) {
                reader->_ReportFailure();
                return nullptr;
            }
        }
    } catch (const utf8::exception&) {
        if (!reader) {
            // The very first character is malformed
            ObjectFileProcessor::ReportError("the text is not valid UTF-8", filename, 1, &reporter);
            return nullptr;
        }
        // The scanner's line is the best position known, as the exception can come from any depth
        // of the reading.
        reader->_Error("the text is not valid UTF-8", reader->Itr.LineNumber());
        reader->_ReportFailure();
        return nullptr;
    }

    // Runs once the whole text is read, so definitions and instances are all present whatever
    // their order in the file. The parse itself has succeeded by then, so _ReportFailure is not
    // called.
    if (!file->GenerateTemplatedObjects(&reporter)) {
        reader->_Error("file has invalid templates (either bad names, or instances without "
                       "definitions)",
                       reader->Itr.LineNumber());
        return nullptr;
    }
    return file;
}

// Adds the closing messages after the specific ones. The line is where the scanner stopped, which
// can be far behind the cause: an unclosed quote or comment may have swallowed the rest of the
// text, and the two checks point that out.
void ObjectFileReader::_ReportFailure() {
    const size_t line = Itr.LineNumber();
    _Error("parsing file failed. Parsing ended", line);
    if (Itr.IsInsideQuotes())
        _Error("parsing ended inside unclosed quotes", line);
    if (Itr.IsInsideBlockComment())
        _Error("parsing ended inside unclosed comment", line);
}

void ObjectFileReader::_Error(const std::string& message, size_t line) {
    ObjectFileProcessor::ReportError(message, FileName, line, &Reporter);
}

// Moves the scanner over what it skips. Reaching the end is not enough, as an unclosed comment or
// quote can also run to the end of the text.
bool ObjectFileReader::IsRestBlank() {
    Itr.SkipBlanks(SKIP_COMMENTS);
    return Itr.IsAtEnd() && !Itr.IsInsideQuotes() && !Itr.IsInsideBlockComment();
}

// ------------------------------------ //
// Top level

bool ObjectFileReader::ReadStatement(ObjectFile& file) {
    // Finding no word is not an error: the method returns true and ReadFile calls it again, which
    // is how blank stretches between statements are passed.
    const auto word = Itr.ReadCharacterRun(WORD_BREAKS, SKIP_COMMENTS_TO_LINE_END);
    if (!word || word->empty())
        return true;

    const size_t line = Itr.LineNumber();

    // The whole word is compared, so a value named "other" is read as a named value, but "o" and
    // "template" cannot begin one at the top level.
    if (*word == "template") {
        if (!Accepts.Templates) {
            _Error("templates are not allowed in this file", line);
            return false;
        }
        if (!_ReadTemplate(file)) {
            _Error("processing a template definitions or instantiation has failed", line);
            return false;
        }
        return true;
    }

    if (*word == "o") {
        const auto object = _ReadObject();
        if (!object) {
            _Error("processing an object has failed", line);
            return false;
        }
        // The object joins the model only after its closing brace was read, so a partly read
        // object is never added.
        if (!file.AddObject(object)) {
            _Error("object has a conflicting name, name: \"" + object->GetName() + "\"", line);
            return false;
        }
        return true;
    }

    // The first word has already been taken from the scanner, so it is handed over as the
    // beginning of the name.
    const auto variable = _ReadNamedValue(*word);
    if (!variable) {
        _Error("processing a NamedVariableList has failed", line);
        return false;
    }
    if (!file.AddNamedVariable(variable)) {
        _Error("variable name (\"" + variable->GetName() + "\") already in use", line);
        return false;
    }
    return true;
}

std::shared_ptr<NamedVariableList> ObjectFileReader::_ReadNamedValue(const std::string& firstword) {
    // Callers that have already read the start of the name pass it in firstword; variable lists
    // pass an empty string. For "Speed = 42;" at the top level, firstword is "Speed", the scan
    // below finds the mark, and the value text is "42".
    const size_t start = Itr.LineNumber();

    // The name and its mark must be on one line
    auto rest = Itr.ReadUntilAssignment(ASSIGNMENT_MARK_EITHER, SKIP_COMMENTS_TO_LINE_END);
    // With a first word, a missing rest is accepted here, because the mark can follow the word
    // directly. The check of the mark below then decides.
    if (firstword.empty() && !rest) {
        ObjectFileProcessor::ReportError(
            "ObjectFile named variable is malformed, unknown block?", FileName,
            std::to_string(start) + "-" + std::to_string(Itr.LineNumber()), &Reporter);
        return nullptr;
    }

    // The scan leaves the scanner just behind the mark, so the previous character shows whether it
    // was really found.
    const int mark = Itr.GetPreviousCharacter();
    if (mark != '=' && mark != ':') {
        _Error("ObjectFile block isn't a named variable, unknown block?", Itr.LineNumber());
        return nullptr;
    }

    // The value may start on the next line
    Itr.SkipBlanks(SKIP_COMMENTS_TO_LINE_END);
    // Stops at the ';' or at the end of the line, whichever comes first, which is what makes the
    // ';' optional.
    const auto value = Itr.ReadUntilCharacterOrRest(';', SKIP_COMMENTS_TO_LINE_END);
    if (!value || value->empty()) {
        _Error("ObjectFile named variable is empty or missing an (optional) ending ';' (should "
               "be like: \"MyVar = 42;\")",
               start);
        return nullptr;
    }

    // A value that ended at its line end leaves the scanner on the next line already
    if (Itr.PeekCharacter(0) == ';' &&
        !StringDataIterator::IsLineTerminator(Itr.GetPreviousCharacter()))
        Itr.MoveToNext();

    // The first word goes in front of the rest, giving back the name as it stood in the text.
    std::string name = rest ? std::move(*rest) : std::string();
    name.insert(0, firstword);
    // Only a backslash can escape a line end
    const bool escaped = value->find('\\') != std::string::npos;
    const std::string unescaped = escaped ? UnescapeQuotedLineEnds(*value) : std::string();
    // Refers to one of two locals that both live until the return, so a value without a backslash
    // is not copied.
    const std::string& valuetext = escaped ? unescaped : *value;
    // Only InvalidArgument is treated as a bad value and turned into messages; an exception of
    // another type passes through to the caller.
    try {
        return std::make_shared<NamedVariableList>(name, valuetext, &Reporter, RegisteredValues);
    } catch (const InvalidArgument& exception) {
        _Error("named variable parse failed (see following exception)", start);
        exception.Print(&Reporter);
        return nullptr;
    }
}

// ------------------------------------ //
// Objects

std::shared_ptr<ObjectFileObject> ObjectFileReader::_ReadObject() {
    // Expects the scanner just behind the 'o', both for a plain object and for one inside a
    // template definition.
    Itr.SkipBlanks(SKIP_COMMENTS_TO_LINE_END);
    const size_t objectLine = Itr.LineNumber();

    // Only blanks end the type name and the prefixes; the name must be in double quotes
    std::string typeName;
    std::vector<std::string> prefixes;
    // The first word is the type and the later ones are prefixes. For: o Model Big Red "Car" { the
    // type becomes Model, the prefixes Big and Red, and the loop stops at the quote in front of
    // Car.
    while (Itr.PeekCharacter(0) != '"') {
        const auto word = Itr.ReadCharacterRun(RUN_BREAK_WHITESPACE, SKIP_COMMENTS_TO_LINE_END);
        if (word && !word->empty()) {
            if (typeName.empty()) {
                typeName = *word;
            } else {
                prefixes.push_back(*word);
            }
        }

        Itr.SkipBlanks(SKIP_COMMENTS_TO_LINE_END);
        // Without this check a missing name would keep the loop going at the end of the text,
        // where no quote can turn up.
        if (Itr.IsAtEnd()) {
            _Error("ObjectFile object doesn't have a name, because prefixes are messed "
                   "up(expected quoted std::string like this: \"o Type Prefix 'MyName'\")",
                   objectLine);
            return nullptr;
        }
    }

    const auto name = Itr.ReadQuotedString(QUOTE_KIND_EITHER, SKIP_COMMENTS_TO_LINE_END);
    if (!name || name->empty()) {
        _Error("ObjectFile object doesn't have a name (expected quoted std::string like this: "
               "\"o Type Prefix 'MyName'\")",
               objectLine);
        return nullptr;
    }

    // Line ends are skipped here, so the '{' may stand on a later line than the name.
    Itr.SkipBlanks(SKIP_COMMENTS);
    if (Itr.PeekCharacter(0) != '{') {
        _Error("ObjectFile object is missing a '{' after its name", Itr.LineNumber());
        return nullptr;
    }

    auto object = std::make_shared<ObjectFileObjectProper>(*name, typeName, std::move(prefixes));
    // Used for both ways of running out of text; it names the line the object began on, as the end
    // of the text would say little.
    const auto reportMissingEnd = [&] {
        _Error("ObjectFile object \"" + *name + "\" is missing a closing '}' after its contents",
               objectLine);
    };

    Itr.MoveToNext();
    if (Itr.IsAtEnd()) {
        reportMissingEnd();
        return nullptr;
    }

    // Goes through the body by single letters: l, s and t each open a block, and its reader starts
    // right behind the letter. No blank is required there, so "lname {" opens a list called
    // "name".
    while (true) {
        Itr.SkipBlanks(SKIP_COMMENTS);
        const int character = Itr.PeekCharacter(0);
        // Taken before the move, so that a message about the block names the line of its letter
        // even if the reader gets much further.
        const size_t blockLine = Itr.LineNumber();
        Itr.MoveToNext();

        switch (character) {
        case 'l':
            if (!ReadVariableList(*object)) {
                _Error("ObjectFile object contains an invalid variable list", blockLine);
                return nullptr;
            }
            break;
        case 's':
            if (!_ReadScriptBlock(*object)) {
                _Error("ObjectFile object contains an invalid script block", blockLine);
                return nullptr;
            }
            break;
        case 't':
            if (!ReadTextBlock(*object, objectLine)) {
                _Error("ObjectFile object contains an invalid text block", blockLine);
                return nullptr;
            }
            break;
        case '}':
            // The scanner has already moved past the '}', so the next statement starts cleanly,
            // and the text may end right here.
            return object;
        default:
            // Anything else between the blocks is passed over
            break;
        }

        // Checked after each character or block, as nothing else ends the loop when the closing
        // brace is missing.
        if (Itr.IsAtEnd()) {
            reportMissingEnd();
            return nullptr;
        }
    }
}

bool ObjectFileReader::ReadVariableList(ObjectFileObject& object) {
    Itr.SkipBlanks();
    // Only special characters end the name, so "l my list {" gives "my list" once the blank before
    // the brace is trimmed.
    auto name = Itr.ReadCharacterRun(RUN_BREAK_SPECIAL, SKIP_COMMENTS_TO_LINE_END);
    if (name)
        StringOperations::TrimSpaces(*name);
    if (!name || name->empty()) {
        _Error("ObjectFile variable list has an invalid name", Itr.LineNumber());
        return false;
    }

    Itr.SkipBlanks(SKIP_COMMENTS);
    if (Itr.PeekCharacter(0) != '{') {
        _Error("ObjectFile variable list is missing '{' after its name", Itr.LineNumber());
        return false;
    }
    // Kept for the messages about a missing '}' or a conflicting name, which are found only at the
    // end of the list.
    const size_t openLine = Itr.LineNumber();
    Itr.MoveToNext();
    Itr.SkipBlanks(SKIP_COMMENTS);

    // Owned here until the '}' is reached; every earlier return discards the list with the values
    // read so far.
    auto list = std::make_unique<ObjectFileListProper>(*name);
    while (true) {
        if (Itr.IsAtEnd()) {
            _Error("ObjectFile variable list is missing the closing '}'", openLine);
            return false;
        }

        Itr.SkipBlanks(SKIP_COMMENTS);
        // Looked for before each variable, so an empty list is valid and the last value needs no
        // special treatment.
        if (Itr.PeekCharacter(0) == '}') {
            Itr.MoveToNext();
            if (!object.AddVariableList(std::move(list))) {
                _Error("ObjectFile variable list has conflicting name inside its object", openLine);
                return false;
            }
            return true;
        }

        const size_t variableLine = Itr.LineNumber();
        // Nothing of the name has been read yet, so the whole name comes from the scan for the
        // mark. Words such as "o" have no special meaning inside a list.
        const auto variable = _ReadNamedValue("");
        if (!variable) {
            _Error("ObjectFile variable list has an invalid variable", variableLine);
            return false;
        }
        // Names have to be unique within their list; a duplicate fails the whole read and does not
        // replace the earlier value.
        if (!list->AddVariable(variable)) {
            _Error("ObjectFile variable list has conflicting name inside its object, name: \"" +
                       variable->GetName() + "\"",
                   variableLine);
            return false;
        }
    }
}

// objectline is used only for the message about a missing '{'; the other messages use lines of the
// block itself.
bool ObjectFileReader::ReadTextBlock(ObjectFileObject& object, size_t objectline) {
    Itr.SkipBlanks();
    auto name = Itr.ReadCharacterRun(RUN_BREAK_SPECIAL, SKIP_COMMENTS_TO_LINE_END);
    if (name)
        StringOperations::TrimSpaces(*name);
    if (!name || name->empty()) {
        _Error("ObjectFile variable text block has an invalid name", Itr.LineNumber());
        return false;
    }

    Itr.SkipBlanks(SKIP_COMMENTS);
    if (Itr.PeekCharacter(0) != '{') {
        _Error("ObjectFile text block is missing '{' after its name", objectline);
        return false;
    }
    const size_t openLine = Itr.LineNumber();
    Itr.MoveToNext();
    // Blank lines right after the '{' are dropped
    Itr.SkipBlanks(SKIP_COMMENTS);

    auto block = std::make_unique<ObjectFileTextBlockProper>(*name);
    while (true) {
        if (Itr.IsAtEnd()) {
            _Error("ObjectFile text block is missing the closing '}'", openLine);
            return false;
        }

        // Compared after the skipping to notice a pass that moved nothing, which would otherwise
        // repeat forever on the same blank.
        const size_t passStart = Itr.CurrentPosition();
        Itr.SkipBlanks(SKIP_COMMENTS_TO_LINE_END);
        if (Itr.CurrentPosition() == passStart && Itr.IsInsideQuotes()) {
            // A quote left open by an earlier line stops the skipping; the blanks in front of
            // the line are passed over here so that every pass still moves on
            while (!Itr.IsAtEnd() && IsBlank(Itr.PeekCharacter(0)) && !Itr.IsAtNewLine())
                Itr.MoveToNext();
        }

        const int character = Itr.PeekCharacter(0);
        // Only a '}' that comes first on its line, after blanks and comments, closes the block.
        // One further along belongs to the text of its line.
        if (character == '}') {
            Itr.MoveToNext();
            if (!object.AddTextBlock(std::move(block))) {
                _Error("ObjectFile text block has a conflicting name", openLine);
                return false;
            }
            return true;
        }

        // The skipping ended on the first character of a line after an empty one. An escaped
        // line end is read as part of a line.
        const bool lineEnd = StringDataIterator::IsLineTerminator(character) && Itr.IsAtNewLine();
        // Empty lines are kept as empty strings, so line counts inside a block survive. At the end
        // of the text one more is added, but the next pass then reports the missing brace and the
        // block is dropped.
        if (Itr.IsAtEnd() || IsBlank(character) || lineEnd) {
            block->AddTextLine("");
            continue;
        }

        auto line = Itr.ReadUntilLineEnd();
        std::string text = line ? std::move(*line) : std::string();
        // Together with the skipping at the start of the pass, this means that indentation and
        // trailing blanks are not kept.
        StringOperations::TrimSpaces(text);
        block->AddTextLine(text);
    }
}

// ------------------------------------ //
// Script blocks

std::optional<ObjectFileScriptText>
ObjectFileReader::ReadScriptText(const std::string& objectname) {
    // Expects the scanner behind the 's' and returns the module name, the source and its first
    // line. It creates no module, so it needs neither the script executor nor the id factory.
    const size_t startLine = Itr.LineNumber();
    const auto word = Itr.ReadCharacterRun(WORD_BREAKS, SKIP_COMMENTS_TO_LINE_END);
    // A block without a name is called after its object: for "Car" the module becomes
    // "Car's_script".
    ObjectFileScriptText script{word ? *word : objectname + "'s_script", std::string(), 0};

    Itr.SkipBlanks(SKIP_COMMENTS);
    const bool sameLine = Itr.LineNumber() == startLine;
    if (sameLine && !Itr.IsAtEnd() && Itr.PeekCharacter(0) == '{') {
        // The source starts on the next line
        Itr.ReadUntilLineEnd();
    } else if (sameLine) {
        _Error("ObjectFile script block is missing '{' after its name", Itr.LineNumber());
        return std::nullopt;
    }

    // The line in the object file where the source begins; it is passed on with the source and
    // also becomes part of the module's source name.
    script.StartLine = Itr.LineNumber();
    const auto source = Itr.ReadUntilSequence(SCRIPT_END, SKIP_COMMENTS);
    if (!source) {
        _Error("ObjectFile script block is missing the source code", script.StartLine);
        return std::nullopt;
    }
    // A complete end sequence leaves the scanner on its last character, the ';'. Any other
    // character means the sequence was not found.
    if (Itr.PeekCharacter(0) != ';') {
        _Error("ObjectFile script block is missing the ending sequence (\"@%};\")",
               script.StartLine);
        return std::nullopt;
    }

    // The end sequence is passed over like any other character of the object's body
    Itr.MoveToNext();
    script.Source = *source;
    return script;
}

bool ObjectFileReader::_ReadScriptBlock(ObjectFileObject& object) {
    // Refused before the block is read, so a data-only read never gets as far as creating a
    // module.
    if (!Accepts.Scripts) {
        _Error("script blocks are not allowed in this file", Itr.LineNumber());
        return false;
    }

    const auto script = ReadScriptText(object.GetName());
    if (!script)
        return false;

    // Fetched only after the block was read, so a malformed block is reported as such even when
    // these two do not exist.
    ScriptExecutor* executor = ScriptExecutor::Get();
    IDFactory* ids = IDFactory::Get();
    if (!executor || !ids) {
        _Error("ObjectFile script block needs the script executor and the id factory, which "
               "don't exist",
               script->StartLine);
        return false;
    }

    // The same id goes to the module and to the ScriptScript that the object keeps, which ties the
    // two together.
    const int id = ids->ProduceID();
    const auto module = executor->CreateNewModule(
        script->ModuleName, FileName + "(" + std::to_string(script->StartLine) + ")", id);
    const auto created = module.lock();
    created->AddScriptSegment(std::make_shared<ScriptSourceFileData>(
        FileName, static_cast<int32_t>(script->StartLine), script->Source));
    // Set after the source was added, so that the module is not marked ready while it is still
    // empty.
    created->SetBuildState(SCRIPTBUILDSTATE_READYTOBUILD);

    object.AddScriptScript(std::make_shared<ScriptScript>(id, module));
    return true;
}

// ------------------------------------ //
// Templates

bool ObjectFileReader::_ReadTemplate(ObjectFile& file) {
    // Handles both forms. A filled parameter list makes a definition, which must be followed by
    // ':' and an object; an empty one, as in "template<> Name<x, y>", makes an instance, whose
    // arguments come after the name.
    Itr.SkipBlanks(SKIP_COMMENTS);
    if (Itr.IsAtEnd() || Itr.PeekCharacter(0) != '<') {
        _Error("ObjectFile template has a missing '<' after 'template'", Itr.LineNumber());
        return false;
    }
    const size_t line = Itr.LineNumber();
    Itr.MoveToNext();

    std::vector<std::string> parameters;
    // With "<>" the scanner is already on the '>' and the list stays empty. Otherwise the read
    // below stops on the '>', so both ways leave the scanner on the same character.
    if (Itr.PeekCharacter(0) != '>') {
        const auto text = Itr.ReadUntilCharacterOrNothing('>', SKIP_COMMENTS);
        if (!text) {
            _Error("ObjectFile template has an invalid argument list (missing the ending '>')",
                   line);
            return false;
        }
        parameters = _SplitArguments(*text);
    }

    for (std::string& parameter : parameters) {
        // Calling front is valid because _SplitArguments leaves out empty items.
        if (parameter.front() != '"' && parameter.front() != '\'')
            continue;
        auto unquoted = _RemoveQuotes(parameter);
        if (!unquoted || unquoted->empty()) {
            _Error("Template: failed to remove quotes from template argument, " + parameter, line);
            continue;
        }
        parameter = std::move(*unquoted);
    }

    // Steps over the '>' that closes the parameter list.
    Itr.MoveToNext();
    Itr.SkipBlanks(SKIP_COMMENTS);
    const auto name = Itr.ReadCharacterRun(WORD_BREAKS, SKIP_COMMENTS_TO_LINE_END);
    // The length is counted in bytes, so a character outside ASCII counts more than once.
    if (!name || name->size() < 3) {
        _Error("ObjectFile template has too short name (has to be a minimum of 3 characters), "
               "file",
               Itr.LineNumber());
        return false;
    }

    // From here on the parameters alone decide between definition and instance.
    if (!parameters.empty()) {
        if (Itr.PeekCharacter(0) != ':') {
            _Error("ObjectFile template definition has no ':' after name (template and following "
                   "object must be separated)",
                   line);
            return false;
        }
        // Stops on the 'o' that introduces the object; the move below then puts the scanner where
        // _ReadObject expects it.
        if (!Itr.ReadUntilCharacterOrNothing('o', SKIP_COMMENTS)) {
            _Error("ObjectFile template definition is missing 'o' after ':' (or maybe there is a "
                   "missing space?)",
                   line);
            return false;
        }

        Itr.MoveToNext();
        const size_t objectLine = Itr.LineNumber();
        const auto object = _ReadObject();
        if (!object) {
            _Error("ObjectFile template definition has an invalid object", objectLine);
            return false;
        }

        if (!file.AddTemplate(ObjectFileTemplateDefinition::CreateFromObject(
                *name, object, std::move(parameters)))) {
            _Error("ObjectFile template has a conflicting name, name: \"" + *name + "\"", line);
            return false;
        }
        return true;
    }

    // Stays on the line, so the '<' of an instance must follow its name there.
    Itr.SkipBlanks(SKIP_COMMENTS_TO_LINE_END);
    if (Itr.IsAtEnd() || Itr.PeekCharacter(0) != '<') {
        _Error("ObjectFile template instance has an invalid argument list (missing starting '<' "
               "after name)",
               line);
        return false;
    }
    Itr.MoveToNext();

    const auto text = Itr.ReadUntilCharacterOrNothing('>', SKIP_COMMENTS);
    if (!text) {
        _Error("ObjectFile template has an invalid argument list (missing the ending '>' or the "
               "instantiation is missing its parameters)",
               line);
        return false;
    }

    std::vector<std::string> arguments = _SplitArguments(*text);
    for (std::string& argument : arguments) {
        if (argument.front() != '"' && argument.front() != '\'')
            continue;
        auto unquoted = _RemoveQuotes(argument);
        // A quoted argument loses its quotes only if something is left. An empty one, two quotes
        // with nothing between them, has size 2 and is kept as it stands without a warning.
        if (unquoted && !unquoted->empty()) {
            argument = std::move(*unquoted);
        } else if (argument.size() > 2) {
            Reporter.Warning(
                "ObjectFileProcessor: Template: failed to remove quotes from template argument, " +
                argument);
        }
    }

    Itr.MoveToNext();
    // Nothing is compared with the definitions here; ReadFile does that at the end through
    // GenerateTemplatedObjects.
    file.AddTemplateInstance(
        std::make_shared<ObjectFileTemplateInstance>(*name, std::move(arguments)));
    return true;
}

std::vector<std::string> ObjectFileReader::_SplitArguments(const std::string& text) {
    // Byte by byte, unlike the file itself
    StringIterator itr(&text);
    std::vector<std::string> items;

    // Drops empty items, which the callers rely on. Quotes stay on the item, as the callers look
    // at its first character to decide whether to remove them.
    const auto readItem = [&] {
        auto item = itr.ReadCharacterRun(WORD_BREAKS, SKIP_COMMENTS_TO_LINE_END);
        if (item && !item->empty())
            items.push_back(std::move(*item));
        itr.SkipBlanks(SKIP_COMMENTS);
    };

    readItem();
    // The loop does not step over the comma itself but leaves that to the next word read. An item
    // with no comma after it is the last one, so "a, b" gives "a" and "b".
    while (!itr.IsAtEnd() && itr.PeekCharacter(0) == ',')
        readItem();
    return items;
}

// Gives the text between the quotes, or no value when no quoted string can be read. Callers treat
// an empty result like a failure.
std::optional<std::string> ObjectFileReader::_RemoveQuotes(const std::string& item) {
    StringIterator itr(&item);
    return itr.ReadQuotedString(QUOTE_KIND_EITHER);
}

} // namespace Korvanesh
