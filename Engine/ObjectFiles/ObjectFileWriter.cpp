/*
 * Turns an object-file model into text and has the text parsed again before handing it out.
 * WriteFile walks the model and collects the parts through their Serialize operations, which lead
 * to the other Write methods. Those build pieces with the helpers of the unnamed namespace, run
 * them through ReadsBack with the reading step that fits, and compare the result with the model. A
 * mismatch ends in Unwritable, whose exception leaves the caller without partial text. No state is
 * kept between calls.
 */
#include "ObjectFiles/ObjectFileWriter.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "ObjectFiles/ObjectFileReader.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include <utf8.h>

#include <functional>

namespace Korvanesh {
namespace {

//! Takes what the reader reports while the writer reads its own pieces back
class SilentReporter : public LErrorReporter {
public:
    // A fatal report does not count as a failed reading; it goes to the assertion handler.
    void Fatal(const std::string& text) override { AssertionFailed(text, __FILE__, __LINE__); }
};

[[noreturn]] void Unwritable(const std::string& what) {
    throw InvalidArgument("ObjectFile: " + what +
                          " can't be written so that it reads back unchanged");
}

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The items a and b give "a, b"; no items give an empty text, so the brackets around it stay
// empty.
std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : ", ") + items[i];
    return text;
}

//! Runs read, which takes reading steps, over the piece. True when the steps succeed and only
//! blanks and comments are left, outside quotes and comments.
bool ReadsBack(const std::string& piece, const std::function<bool(ObjectFileReader&)>& read) {
    // The reader throws on invalid UTF-8, even from its constructor. Asking first turns that into
    // a plain false, which callers report as an unwritable piece.
    if (!utf8::is_valid(piece.begin(), piece.end()))
        return false;

    SilentReporter reporter;
    // Templates are read without being instantiated; no script module is ever created
    ObjectFileReader reader(piece, "", reporter, {true, false}, nullptr);
    // A step can succeed on the front part of a piece, as when a name ends the statement early;
    // IsRestBlank catches what is then left over.
    return read(reader) && reader.IsRestBlank();
}

//! Equal names and value counts, and every text value read back as the same text
bool SameTexts(const NamedVariableList& written, const NamedVariableList& read) {
    if (written.GetName() != read.GetName() ||
        written.GetVariableCount() != read.GetVariableCount())
        return false;

    for (size_t i = 0; i < written.GetVariableCount(); ++i) {
        const VariableBlock* value = written.GetValueDirect(i);
        const int type = value->GetBlock()->Type;
        // Values of other types pass on the list's name and count alone. Texts are compared
        // because quoting and escaping can change them.
        if (type != DATABLOCK_TYPE_STRING && type != DATABLOCK_TYPE_WSTRING &&
            type != DATABLOCK_TYPE_CHAR)
            continue;

        const VariableBlock* back = read.GetValueDirect(i);
        if (!back || !back->IsConvertibleToString() ||
            back->ConvertToString() != value->ConvertToString())
            return false;
    }
    return true;
}

//! The statement as ToText writes it, with two more escapes inside the quoted texts of its value:
//! a backslash before each line end, so that the reader's reading of the value, which ends at a
//! line end, passes over it (the reader takes the backslash away again), and a doubled backslash
//! for the ones ToText leaves single, so that none of them is taken for such an escape
std::string VariableStatement(const NamedVariableList& variable) {
    const std::string statement = variable.ToText(0, false);
    // The name and " = "
    const size_t valueStart = variable.GetName().size() + 3;

    // For the name hp the value starts at 2 + 3 = 5. The name is copied unchanged, so a quote
    // inside it cannot flip the quoted state.
    std::string result = statement.substr(0, valueStart);
    bool quoted = false;
    for (size_t i = valueStart; i < statement.size(); ++i) {
        const char character = statement[i];
        // A quote flips the state both ways. An escaped quote inside a text does not get here,
        // since the backslash branch consumes it together with its backslash.
        if (!quoted || character == '"') {
            quoted = quoted != (character == '"');
            result.push_back(character);
            continue;
        }

        if (character == '\\') {
            // A pair escaped by ToText is copied whole and ++i skips its second character, so the
            // quote after a doubled backslash still closes the text. A lone backslash is doubled:
            // C:\dir becomes C:\\dir.
            const bool escape =
                i + 1 < statement.size() && (statement[i + 1] == '"' || statement[i + 1] == '\\');
            result += escape ? std::string{character, statement[++i]} : "\\\\";
            continue;
        }

        const size_t lineEnd = ObjectFileLineEndLength(statement, i);
        // U+2028 takes three bytes: one backslash goes in front, the three bytes are copied
        // together, and i moves by 2 because the loop adds the last step.
        if (lineEnd > 0) {
            result.push_back('\\');
            result.append(statement, i, lineEnd);
            i += lineEnd - 1;
            continue;
        }
        result.push_back(character);
    }
    return result;
}

//! Throws for a list or a text block that does not read back: names the first item whose piece,
//! made of the items up to it, does not read back, or the whole block when there is none
[[noreturn]] void UnwritableBlock(const std::string& where, const std::string& itemKind,
                                  const std::vector<std::string>& items,
                                  const std::function<bool(size_t)>& readsBack) {
    // Tries growing front parts: when b is the first of a, b and c to fail, count 1 succeeds,
    // count 2 fails and items[1] is named.
    for (size_t count = 1; count <= items.size(); ++count) {
        if (!readsBack(count))
            Unwritable("the " + itemKind + " " + Quoted(items[count - 1]) + " of " + where);
    }
    // Callers come here after the full count has failed, so a block with items has thrown in the
    // loop; this serves a block without items.
    Unwritable(where);
}

//! The text of a list or a text block after its letter, with its first count lines
std::string BlockBody(const std::string& name, const std::vector<std::string>& lines, size_t count,
                      const std::string& indent) {
    // Begins after the block's letter because the reading steps do; callers add l or t for the
    // output. The name also stands in the closing comment, so the check covers it there too.
    std::string text = " " + name + " {\n";
    for (size_t i = 0; i < count; ++i)
        text += indent + "        " + lines[i] + "\n";
    return text + indent + "    } // End " + name + "\n\n";
}

// ------------------------------------ //
// Pieces

std::string TopLevelVariable(const NamedVariableList& variable) {
    const std::string statement = VariableStatement(variable);

    ObjectFile readBack;
    // The piece must yield one variable and nothing else, so a name that makes the reader see an
    // object or a template fails. The count is tested before value 0 is fetched.
    const bool same =
        ReadsBack(statement + "\n",
                  [&](ObjectFileReader& reader) { return reader.ReadStatement(readBack); }) &&
        readBack.GetTotalObjectCount() == 0 && readBack.GetTemplateDefinitionCount() == 0 &&
        readBack.GetTemplateInstanceCount() == 0 &&
        readBack.GetVariables()->GetVariableCount() == 1 &&
        SameTexts(variable, *readBack.GetVariables()->GetValueDirectRaw(size_t{0}));
    if (!same)
        Unwritable("the variable " + Quoted(variable.GetName()));
    return statement + "\n";
}

// Type Prop, prefix big and name door give: o Prop big "door"{. Nothing is escaped here;
// CheckObjectHeader finds out whether the words survive.
std::string ObjectHeader(const ObjectFileObject& object, const std::string& indent) {
    std::string header = indent + "o ";
    if (!object.GetTypeName().empty())
        header += object.GetTypeName() + " ";
    for (size_t i = 0; i < object.GetPrefixesCount(); ++i)
        header += object.GetPrefix(i) + " ";
    return header + Quoted(object.GetName()) + "{\n\n";
}

// The piece is a header and its closing line with nothing between, so a failure can be blamed on
// the name, type or prefixes.
void CheckObjectHeader(const ObjectFileObject& object, const std::string& piece) {
    ObjectFile readBack;
    bool same =
        ReadsBack(piece,
                  [&](ObjectFileReader& reader) { return reader.ReadStatement(readBack); }) &&
        readBack.GetTotalObjectCount() == 1 && readBack.GetVariables()->GetVariableCount() == 0;

    if (same) {
        const ObjectFileObject& back = *readBack.GetObjectFromIndex(0);
        // Type and prefixes are bare words in one row, so both are compared to notice a prefix
        // taken for the type. Equal counts keep GetPrefix(i) in range below.
        same = back.GetName() == object.GetName() && back.GetTypeName() == object.GetTypeName() &&
               back.GetPrefixesCount() == object.GetPrefixesCount() && back.GetListCount() == 0 &&
               back.GetTextBlockCount() == 0;
        for (size_t i = 0; same && i < object.GetPrefixesCount(); ++i)
            same = back.GetPrefix(i) == object.GetPrefix(i);
    }

    if (!same)
        Unwritable("the object " + Quoted(object.GetName()) + " (its name, type or prefixes)");
}

std::string ListText(ObjectFileList& list, const std::string& objectName,
                     const std::string& indent) {
    const std::string& name = list.GetName();
    NamedVars& variables = list.GetVariables();
    const size_t count = variables.GetVariableCount();

    std::vector<std::string> statements;
    for (size_t i = 0; i < count; ++i)
        statements.push_back(VariableStatement(*variables.GetValueDirectRaw(i)));

    // Reads the list with its first upTo variables into a fresh object, so list 0 is the one just
    // read. The full count serves the check, smaller counts the search for the failing variable.
    const auto readsBack = [&](size_t upTo) {
        ObjectFileObjectProper readBack("", "", {});
        if (!ReadsBack(BlockBody(name, statements, upTo, indent),
                       [&](ObjectFileReader& reader) { return reader.ReadVariableList(readBack); }))
            return false;

        ObjectFileList& back = *readBack.GetList(0);
        if (back.GetName() != name || back.GetVariables().GetVariableCount() != upTo)
            return false;
        for (size_t i = 0; i < upTo; ++i) {
            if (!SameTexts(*variables.GetValueDirectRaw(i),
                           *back.GetVariables().GetValueDirectRaw(i)))
                return false;
        }
        return true;
    };

    if (!readsBack(count)) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back(variables.GetName(i));
        UnwritableBlock("the variable list " + Quoted(name) + " of the object " +
                            Quoted(objectName),
                        "variable", names, readsBack);
    }
    return indent + "    l" + BlockBody(name, statements, count, indent);
}

std::string TextBlockText(const ObjectFileTextBlock& block, const std::string& objectName,
                          const std::string& indent) {
    const std::string& name = block.GetName();
    const size_t count = block.GetLineCount();
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i)
        lines.push_back(block.GetLine(i));

    // Lines are written without escapes and must come back character for character. The 1 is just
    // a line number for error reports.
    const auto readsBack = [&](size_t upTo) {
        ObjectFileObjectProper readBack("", "", {});
        if (!ReadsBack(BlockBody(name, lines, upTo, indent),
                       [&](ObjectFileReader& reader) { return reader.ReadTextBlock(readBack, 1); }))
            return false;

        const ObjectFileTextBlock& back = *readBack.GetTextBlock(0);
        if (back.GetName() != name || back.GetLineCount() != upTo)
            return false;
        for (size_t i = 0; i < upTo; ++i) {
            if (back.GetLine(i) != lines[i])
                return false;
        }
        return true;
    };

    if (!readsBack(count)) {
        UnwritableBlock("the text block " + Quoted(name) + " of the object " + Quoted(objectName),
                        "line", lines, readsBack);
    }
    return indent + "    t" + BlockBody(name, lines, count, indent);
}

//! The script block of a module, holding the module's source segments, or nothing when the
//! module is gone
std::string ScriptText(const ObjectFileObject& object, const std::string& indent) {
    const std::shared_ptr<ScriptScript> script = object.GetScript();
    const std::shared_ptr<ScriptModule> module = script ? script->GetModuleSafe() : nullptr;
    if (!module)
        return std::string();

    // The block holds a single source, so the borders between segments are not kept. A line end
    // goes in where a segment lacks one, so that its last line does not run into the next segment.
    std::string source;
    for (size_t i = 0; i < module->GetScriptSegmentCount(); ++i) {
        if (!source.empty() && source.back() != '\n')
            source.push_back('\n');
        source += *module->GetScriptSegment(i)->SourceCode;
    }

    // The reader gives a block without a module name this default name
    const std::string name = module->GetName();
    const bool defaultName = name == object.GetName() + "'s_script";
    // For the object door, the module door's_script is written without a name and a module m as
    // m{. The line end after the brace is not part of the source, and the comparison below relies
    // on the reader dropping it.
    const std::string body = (defaultName ? " {" : " " + name + "{") + "\n" + source + "@%};\n\n";

    const bool same = ReadsBack(body, [&](ObjectFileReader& reader) {
        const auto read = reader.ReadScriptText(object.GetName());
        return read && read->ModuleName == name && read->Source == source;
    });
    if (!same)
        Unwritable("the script of the object " + Quoted(object.GetName()));
    return indent + "    s" + body;
}

//! The first of the forms of a template parameter or argument (as it is, in double quotes, in
//! single quotes) that reads back as the item
std::string ItemForm(const std::string& item,
                     const std::function<bool(const std::string& form)>& readsBack) {
    // The bare form comes first, so quotes appear where they are needed. An item holding a comma
    // looks like two once joined and needs them; one with a double quote may still pass in single
    // quotes. An empty result tells the caller that no form worked.
    for (const std::string& form : {item, "\"" + item + "\"", "'" + item + "'"}) {
        if (readsBack(form))
            return form;
    }
    return std::string();
}

//! A header of the definition, with the forms given for its parameters, and an empty object
std::string DefinitionHeader(const std::string& name, const std::vector<std::string>& forms) {
    return "template<" + Join(forms) + "> " + name + ": \n";
}

// A small empty object completes the definition, so this judges the header alone; the real object
// is checked when it is serialized.
bool DefinitionReadsBack(const std::string& name, const std::vector<std::string>& forms,
                         const std::vector<std::string>& parameters) {
    ObjectFile readBack;
    return ReadsBack(DefinitionHeader(name, forms) + "o \"o\"{\n}\n",
                     [&](ObjectFileReader& reader) { return reader.ReadStatement(readBack); }) &&
           readBack.GetTemplateDefinitionCount() == 1 &&
           readBack.GetTemplateDefinition(0)->GetName() == name &&
           readBack.GetTemplateDefinition(0)->GetParameters() == parameters;
}

std::string InstanceLine(const std::string& name, const std::vector<std::string>& forms,
                         const std::string& indent) {
    return indent + "template<> " + name + "<" + Join(forms) + ">\n";
}

bool InstanceReadsBack(const std::string& name, const std::vector<std::string>& forms,
                       const std::vector<std::string>& arguments) {
    ObjectFile readBack;
    return ReadsBack(InstanceLine(name, forms, ""),
                     [&](ObjectFileReader& reader) { return reader.ReadStatement(readBack); }) &&
           readBack.GetTemplateInstanceCount() == 1 &&
           readBack.GetTemplateInstance(0)->GetNameOfParentTemplate() == name &&
           readBack.GetTemplateInstance(0)->GetArguments() == arguments;
}

} // namespace

// ------------------------------------ //

std::string ObjectFileWriter::WriteFile(ObjectFile& file) {
    std::string text;
    {
        NamedVars& variables = *file.GetVariables();
        // Held while the vector is walked and released with this block, before the other parts are
        // serialized.
        Lock guard = variables.GuardLock();
        for (const auto& variable : *variables.GetVec())
            text += TopLevelVariable(*variable);
    }
    text += "\n";

    for (size_t i = 0; i < file.GetTemplateDefinitionCount(); ++i)
        text += file.GetTemplateDefinition(i)->Serialize();

    for (size_t i = 0; i < file.GetTotalObjectCount(); ++i) {
        ObjectFileObject& object = *file.GetObjectFromIndex(i);
        // Reading a file generates the templated objects from its instances, so writing them here
        // as well would give them twice.
        if (!object.IsThisTemplated())
            text += object.Serialize(0);
    }

    for (size_t i = 0; i < file.GetTemplateInstanceCount(); ++i)
        text += file.GetTemplateInstance(i)->Serialize(0);

    return text + "\n";
}

// With indentation 4 the header follows 4 blanks, the letters of its blocks 8 and the lines of
// lists and text blocks 12.
std::string ObjectFileWriter::WriteObject(ObjectFileObject& object, size_t indentation) {
    const std::string indent(indentation, ' ');
    const std::string header = ObjectHeader(object, indent);
    // Without indentation, whatever the header's
    const std::string closing = "} // End Object " + object.GetName() + "\n\n";
    // Comes before the contents, so that a bad object name is reported as such and not as a fault
    // of its script.
    CheckObjectHeader(object, header + closing);

    std::string text = header;
    for (size_t i = 0; i < object.GetListCount(); ++i)
        text += ListText(*object.GetList(i), object.GetName(), indent);
    for (size_t i = 0; i < object.GetTextBlockCount(); ++i)
        text += TextBlockText(*object.GetTextBlock(i), object.GetName(), indent);
    text += ScriptText(object, indent);
    return text + closing;
}

std::string
ObjectFileWriter::WriteTemplateDefinition(const ObjectFileTemplateDefinition& definition) {
    const std::string& name = definition.GetName();
    const std::string what = "the template definition " + Quoted(name);
    // Tries the name with the plain parameter p first; a failure further down can then be blamed
    // on a parameter.
    if (!DefinitionReadsBack(name, {"p"}, {"p"}))
        Unwritable(what + " (its name)");

    std::vector<std::string> forms;
    for (const std::string& parameter : definition.GetParameters()) {
        forms.push_back(ItemForm(parameter, [&](const std::string& form) {
            return DefinitionReadsBack(name, {form}, {parameter});
        }));
        if (forms.back().empty())
            Unwritable("the parameter " + Quoted(parameter) + " of " + what);
    }
    // Parameters that pass one by one may still fail side by side, so the whole header is read
    // too. Without parameters, this is the check of the empty brackets.
    if (!DefinitionReadsBack(name, forms, definition.GetParameters()))
        Unwritable(what);

    return DefinitionHeader(name, forms) + definition.GetObject().Serialize(4);
}

std::string ObjectFileWriter::WriteTemplateInstance(const ObjectFileTemplateInstance& instance,
                                                    size_t indentation) {
    const std::string& name = instance.GetNameOfParentTemplate();
    const std::string what = "the template instance of " + Quoted(name);
    // Same order as for a definition: the name with a plain argument, the arguments one by one,
    // then the whole line.
    if (!InstanceReadsBack(name, {"a"}, {"a"}))
        Unwritable(what + " (its name)");

    std::vector<std::string> forms;
    for (const std::string& argument : instance.GetArguments()) {
        forms.push_back(ItemForm(argument, [&](const std::string& form) {
            return InstanceReadsBack(name, {form}, {argument});
        }));
        if (forms.back().empty())
            Unwritable("the argument " + Quoted(argument) + " of " + what);
    }
    if (!InstanceReadsBack(name, forms, instance.GetArguments()))
        Unwritable(what);

    return InstanceLine(name, forms, std::string(indentation, ' '));
}

} // namespace Korvanesh
