/*
 * Writes a parsed object file out as indented text, so that a test can compare two models with a
 * plain string comparison and see the differing line. The overload for a file goes through
 * variables, template definitions, objects and template instances in that fixed order, and hands
 * each object to the overload for objects. That one adds prefixes, lists, text blocks and the
 * script, two spaces deeper than the object's own line. Values are worded by Describe from
 * NamedValueText.h.
 */
#pragma once
#include "ObjectFiles/ObjectFile.h"
#include "Script/ScriptModule.h"
#include "Script/ScriptScript.h"

#include "Support/NamedValueText.h"

#include <string>

namespace Korvanesh::Test {

//! A model part by part, one line each, with every value's kind, so that two models compare as
//! texts. Scripts show their module's name and sources.
inline std::string Describe(const ObjectFileObject& object, const std::string& indent = "") {
    std::string text = indent + "object \"" + object.GetName() + "\" type \"" +
                       object.GetTypeName() + "\"" +
                       (object.IsThisTemplated() ? " templated" : "") + "\n";
    for (size_t i = 0; i < object.GetPrefixesCount(); ++i)
        text += indent + "  prefix \"" + object.GetPrefix(i) + "\"\n";

    for (size_t i = 0; i < object.GetListCount(); ++i) {
        ObjectFileList& list = *object.GetList(i);
        text += indent + "  list \"" + list.GetName() + "\"\n";
        for (const auto& variable : *list.GetVariables().GetVec())
            text += indent + "    " + Describe(*variable) + "\n";
    }

    for (size_t i = 0; i < object.GetTextBlockCount(); ++i) {
        const ObjectFileTextBlock& block = *object.GetTextBlock(i);
        text += indent + "  text \"" + block.GetName() + "\"\n";
        // The bars show where a line begins and ends, so that differences in leading or trailing
        // spaces can be seen.
        for (size_t line = 0; line < block.GetLineCount(); ++line)
            text += indent + "    |" + block.GetLine(line) + "|\n";
    }

    if (const auto script = object.GetScript()) {
        // The module may be null, in which case the script shows as "(gone)" and the loop below
        // stops before it touches the module.
        const auto module = script->GetModuleSafe();
        text += indent + "  script \"" + (module ? module->GetName() : "(gone)") + "\"\n";
        for (size_t i = 0; module && i < module->GetScriptSegmentCount(); ++i)
            text += indent + "    |" + *module->GetScriptSegment(i)->SourceCode + "|\n";
    }
    return text;
}

inline std::string Describe(ObjectFile& file) {
    std::string text;
    for (const auto& variable : *file.GetVariables()->GetVec())
        text += "variable " + Describe(*variable) + "\n";

    for (size_t i = 0; i < file.GetTemplateDefinitionCount(); ++i) {
        const auto definition = file.GetTemplateDefinition(i);
        text += "definition \"" + definition->GetName() + "\" <";
        for (const std::string& parameter : definition->GetParameters())
            text += "\"" + parameter + "\" ";
        // The definition's object is indented by two spaces, which sets it apart from the file's
        // own objects, written at the margin.
        text += ">\n" + Describe(definition->GetObject(), "  ");
    }

    for (size_t i = 0; i < file.GetTotalObjectCount(); ++i)
        text += Describe(*file.GetObjectFromIndex(i));

    for (size_t i = 0; i < file.GetTemplateInstanceCount(); ++i) {
        const auto instance = file.GetTemplateInstance(i);
        // An instance shows only its template's name and its arguments, for example instance "Box"
        // <"a" "b" >, with a space after each argument.
        text += "instance \"" + instance->GetNameOfParentTemplate() + "\" <";
        for (const std::string& argument : instance->GetArguments())
            text += "\"" + argument + "\" ";
        text += ">\n";
    }
    return text;
}

} // namespace Korvanesh::Test
