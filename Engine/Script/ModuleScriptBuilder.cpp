#include "Script/ModuleScriptBuilder.h"

#include "Handlers/FileSystem.h"
#include "Script/ScriptNesting.h"
#include "Script/ScriptTokens.h"

#include <string_view>
#include <vector>

using namespace AngelScript;

namespace Korvanesh {

int ModuleScriptBuilder::AddCheckedSection(const std::string& name, const std::string& code,
                                           int lineoffset) {
    const long long workbefore = TemplateWork;
    if (const auto problem = FindTokenItCannotTake(code)) {
        const CodePlace place = PlaceInCode(code, problem->Position);
        engine->WriteMessage(name.c_str(), lineoffset + place.Row, place.Column, asMSGTYPE_ERROR,
                             problem->Message.c_str());
        return -1;
    }
    const int result = AddSectionFromMemory(name.c_str(), code.c_str(),
                                            static_cast<unsigned int>(code.size()), lineoffset);
    // A section added before is built and checked once
    if (result > 0) {
        SelfUse->AddSection(engine, name, code, lineoffset);
    } else if (result == 0) {
        TemplateWork = workbefore;
    }
    return result;
}

int ModuleScriptBuilder::AddCheckedSectionFromFile(const std::string& file) {
    std::string code;
    if (!FileSystem::ReadFileEntirely(file, code)) {
        engine->WriteMessage(file.c_str(), 0, 0, asMSGTYPE_ERROR,
                             ("Failed to read script file '" + file + "'").c_str());
        return -1;
    }
    return AddCheckedSection(file, code);
}

int ModuleScriptBuilder::BuildWithFunctionMetadata() {
    const auto found = SelfUse->Find();
    SelfUse.reset();
    if (found) {
        engine->WriteMessage(found->Section.c_str(), found->Row, found->Column, asMSGTYPE_ERROR,
                             found->Reason.c_str());
        return asERROR;
    }

    // With no declarations left, the library's build does not look them up
    std::vector<SMetadataDecl> declarations;
    declarations.swap(foundDeclarations);

    const int result = BuildModule();
    if (result < 0)
        return result;

    for (const SMetadataDecl& declaration : declarations) {
        if (!declaration.parentClass.empty() ||
            (declaration.type != MDT_FUNC && declaration.type != MDT_FUNC_OR_VAR))
            continue;

        module->SetDefaultNamespace(declaration.nameSpace.c_str());
        // Ahead of a declaration that may be either, metadata belongs to a variable of the name
        if (declaration.type == MDT_FUNC_OR_VAR &&
            module->GetGlobalVarIndexByName(declaration.name.c_str()) >= 0)
            continue;

        const asIScriptFunction* function =
            module->GetFunctionByDecl(declaration.declaration.c_str());
        if (function)
            funcMetadataMap.emplace(function->GetId(), declaration.metadata);
    }
    module->SetDefaultNamespace("");
    return result;
}

std::optional<ModuleScriptBuilder::TokenProblem>
ModuleScriptBuilder::FindTokenItCannotTake(const std::string& code) {
    ScriptNesting nesting(TemplateWork);
    size_t position = 0;
    while (position < code.size()) {
        asUINT length = 0;
        const asETokenClass kind =
            engine->ParseToken(code.data() + position, code.size() - position, &length);
        if (length > code.size() - position)
            return TokenProblem{position,
                                "The script text ends inside a string or comment that is never "
                                "closed"};
        if (kind == asTC_IDENTIFIER && length > MaxNameLength)
            return TokenProblem{position, "A name is longer than the " +
                                              std::to_string(MaxNameLength) +
                                              " characters that script names may have"};
        if (kind != asTC_WHITESPACE && kind != asTC_COMMENT) {
            nesting.Take(std::string_view(code).substr(position, length), kind == asTC_KEYWORD);
            if (nesting.TooDeep())
                return TokenProblem{position, nesting.Reason()};
        }
        position += length > 0 ? length : 1;
    }
    const ScriptTokenList tokens = ReadScriptTokens(engine, code);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].Text == "null" && OperatesOnNull(tokens, i))
            return TokenProblem{tokens[i].Position, "An operator can't be applied to null"};
    }
    TemplateWork = nesting.GetTemplateWork();
    return std::nullopt;
}

} // namespace Korvanesh
