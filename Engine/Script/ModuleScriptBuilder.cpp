/*
 * Takes a module's sections one at a time, then builds them once. Each section's tokens are
 * scanned before the library's builder reads it, and its processed text goes to SelfUse through
 * Pending, which links AddCheckedSection to _TakeBuiltText even when an include starts in between.
 * The build goes from the cheapest refusal to the real thing: the SelfUse check, a trial in a
 * child, the build in this process, then the binding of metadata.
 */
#include "Script/ModuleScriptBuilder.h"

#include "Handlers/FileSystem.h"
#include "Script/ScriptCompileTrial.h"
#include "Script/ScriptTokens.h"

#include <cstddef>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Where the first token of the text that runs past its end starts, as the script engine reads
//! tokens; nothing when none does
std::optional<size_t> TokenPastTheEnd(asIScriptEngine* engine, const std::string& code) {
    size_t position = 0;
    while (position < code.size()) {
        asUINT length = 0;
        engine->ParseToken(code.data() + position, code.size() - position, &length);
        // The length is compared with what is left, not with the whole text. In the 7 bytes of x
        // """ab the heredoc starts at 2 with 5 bytes left and is measured as 6, so 2 is returned.
        if (length > code.size() - position)
            return position;
        // A length of zero still moves on by a byte, or the loop would not end.
        position += length > 0 ? length : 1;
    }
    return std::nullopt;
}

} // namespace

int ModuleScriptBuilder::AddCheckedSection(const std::string& name, const std::string& code,
                                           int lineoffset) {
    // An include of the section being added starts here
    _TakeBuiltText();

    if (const auto position = TokenPastTheEnd(engine, code)) {
        const CodePlace place = PlaceInCode(code, *position);
        engine->WriteMessage(name.c_str(), lineoffset + place.Row, place.Column, asMSGTYPE_ERROR,
                             "The script text ends inside a string or comment that is never "
                             "closed");
        return -1;
    }

    // Set before the call below, since includes are added from inside it and their first step is
    // to take this section's text.
    Pending = PendingSection{name, lineoffset};
    const int result = AddSectionFromMemory(name.c_str(), code.c_str(),
                                            static_cast<unsigned int>(code.size()), lineoffset);
    // A section added before is not read again, and is built and checked once
    if (result > 0)
        _TakeBuiltText();
    // Drops a section that was a duplicate or failed; after a success, or once an include has
    // taken the text, it is empty already.
    Pending.reset();
    return result;
}

void ModuleScriptBuilder::_TakeBuiltText() {
    if (!Pending)
        return;
    SectionNames.push_back(Pending->Name);
    // modifiedScript holds one section at a time, so it must be read before the next section
    // replaces it.
    SelfUse->AddSection(engine, Pending->Name, modifiedScript, Pending->LineOffset);
    Pending.reset();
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
    // From here on no section can be added and no second build run, as both go through SelfUse.
    SelfUse.reset();
    if (found) {
        engine->WriteMessage(found->Section.c_str(), found->Row, found->Column, asMSGTYPE_ERROR,
                             found->Reason.c_str());
        return asERROR;
    }

    // With no declarations left, the library's build does not look them up
    std::vector<SMetadataDecl> declarations;
    // Emptied ahead of the trial, so that the child and this process build from the same state.
    declarations.swap(foundDeclarations);

    const ScriptCompileTrial trial = CompileInChild(engine, [this] { return BuildModule() >= 0; });
    if (trial.How == ScriptCompileTrial::Result::Ended) {
        std::string others;
        // Sections a, b and c give ", built with 'b', 'c'", with the last quote added after the
        // loop; a is named as the message's section instead.
        for (size_t i = 1; i < SectionNames.size(); ++i)
            others += (i == 1 ? ", built with '" : "', '") + SectionNames[i];
        if (!others.empty())
            others += "'";
        const std::string first = SectionNames.empty() ? std::string() : SectionNames.front();
        engine->WriteMessage(first.c_str(), 0, 0, asMSGTYPE_ERROR, (trial.Ending + others).c_str());
        return asERROR;
    }
    if (trial.How == ScriptCompileTrial::Result::Failed) {
        trial.WriteMessages(engine);
        return asERROR;
    }

    const int result = BuildModule();
    if (result < 0)
        return result;

    for (const SMetadataDecl& declaration : declarations) {
        if (!declaration.parentClass.empty() ||
            (declaration.type != MDT_FUNC && declaration.type != MDT_FUNC_OR_VAR))
            continue;

        // Both lookups below search the default namespace, so it is set for each declaration and
        // put back to the global one after the loop.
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

} // namespace Korvanesh
