#include "Script/ScriptSelfUse.h"

#include <string_view>

using namespace AngelScript;

namespace Korvanesh {

//! A section of code with its tokens, which view its code
struct SelfUseSection {
    std::string Name;
    std::string Code;
    int LineOffset = 0;
    ScriptTokenList Tokens;
};

namespace {

using Finding = ScriptSelfUse::Finding;

Finding FindingAt(const SelfUseSection& section, size_t token, std::string reason) {
    const size_t position =
        token < section.Tokens.size() ? section.Tokens[token].Position : section.Code.size();
    const CodePlace place = PlaceInCode(section.Code, position);
    return {section.Name, section.LineOffset + place.Row, place.Column, std::move(reason)};
}

// ------------------------------------ //
// Local variables

//! The index of the first token from the first index up to the second that holds the name as a
//! name of its own
std::optional<size_t> FirstUse(const ScriptTokenList& tokens, size_t from, size_t to,
                               std::string_view name) {
    for (size_t at = from; at < to && at < tokens.size(); ++at) {
        if (IsOwnName(tokens, at) && tokens[at].Text == name)
            return at;
    }
    return std::nullopt;
}

//! Where a declaration starting at the index uses a name that it declares in that name's own
//! initialiser ("= a", "(a)"); nothing when it doesn't. The declaration is a type and then names,
//! separated by commas, each with or without an initialiser; a name followed by parameters and a
//! body declares a function, whose parameters are declarations of their own.
std::optional<size_t> SelfInitialisedIn(const ScriptTokenList& tokens, size_t index) {
    const auto type = TypeEnd(tokens, index);
    if (!type)
        return std::nullopt;

    size_t at = *type;
    while (at < tokens.size() && tokens[at].Class == asTC_IDENTIFIER) {
        const std::string_view name = tokens[at].Text;
        ++at;
        if (TokenIs(tokens, at, "=")) {
            const size_t end = ExpressionEnd(tokens, at + 1);
            if (const auto use = FirstUse(tokens, at + 1, end, name))
                return use;
            at = end;
        } else if (TokenIs(tokens, at, "(")) {
            const size_t end = ClosingBracket(tokens, at + 1);
            if (TokenIs(tokens, end + 1, "{") || TokenIs(tokens, end + 1, "const"))
                return std::nullopt;
            if (const auto use = FirstUse(tokens, at + 1, end, name))
                return use;
            at = end + 1;
        }
        if (!TokenIs(tokens, at, ","))
            break;
        ++at;
    }
    return std::nullopt;
}

} // namespace

ScriptSelfUse::ScriptSelfUse() = default;
ScriptSelfUse::~ScriptSelfUse() = default;

void ScriptSelfUse::AddSection(asIScriptEngine* engine, std::string name, std::string code,
                               int lineoffset) {
    auto section = std::make_unique<SelfUseSection>();
    section->Name = std::move(name);
    section->Code = std::move(code);
    section->LineOffset = lineoffset;
    section->Tokens = ReadScriptTokens(engine, section->Code);
    Sections.push_back(std::move(section));
}

std::optional<ScriptSelfUse::Finding> ScriptSelfUse::Find() const {
    for (const auto& section : Sections) {
        const ScriptTokenList& tokens = section->Tokens;
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (!MayStartDeclaration(tokens, i))
                continue;
            if (const auto use = SelfInitialisedIn(tokens, i))
                return FindingAt(*section, *use,
                                 OwnDeclarationReason(std::string(tokens[*use].Text)));
        }
    }
    return std::nullopt;
}

std::string ScriptSelfUse::OwnDeclarationReason(const std::string& name) {
    return "'" + name + "' is used in its own declaration, where it is not initialised yet";
}

} // namespace Korvanesh
