#include "HlslNames.h"

#include <cctype>
#include <set>

namespace bs {
namespace {

bool IsNameCharacter(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) || character == '_';
}

bool IsName(std::string_view token) {
    return !token.empty() &&
           (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
}

//! The code's tokens: names, numbers and single characters, without blanks, comments and
//! preprocessor lines
std::vector<std::string_view> Tokens(std::string_view code) {
    std::vector<std::string_view> tokens;
    bool linestart = true;
    size_t at = 0;
    while (at < code.size()) {
        const char character = code[at];
        if (character == '\n') {
            linestart = true;
            ++at;
        } else if (std::isspace(static_cast<unsigned char>(character))) {
            ++at;
        } else if (linestart && character == '#') {
            // A preprocessor line, continued over lines that end in a backslash
            while (at < code.size() && (code[at] != '\n' || code[at - 1] == '\\'))
                ++at;
        } else if (code.substr(at, 2) == "//") {
            at = std::min(code.find('\n', at), code.size());
        } else if (code.substr(at, 2) == "/*") {
            const size_t end = code.find("*/", at + 2);
            at = end == std::string_view::npos ? code.size() : end + 2;
        } else {
            linestart = false;
            size_t end = at + 1;
            if (IsNameCharacter(character)) {
                while (end < code.size() && IsNameCharacter(code[end]))
                    ++end;
            }
            tokens.push_back(code.substr(at, end - at));
            at = end;
        }
    }
    return tokens;
}

//! The names that a top-level statement declares: in each declarator, the first name that is not
//! followed by another name, a template's "<" or a parameter list; glslang declares it whatever
//! follows it. A statement with a parameter list is a function's declaration and declares none.
void AddDeclaredNames(const std::vector<std::string_view>& statement,
                      std::vector<std::string>& names) {
    int depth = 0;
    bool skipping = false;
    for (size_t i = 0; i < statement.size(); ++i) {
        const std::string_view token = statement[i];
        const std::string_view next = i + 1 < statement.size() ? statement[i + 1] : ";";
        if (token == "(" || token == "[" || token == "{" || (!skipping && token == "<")) {
            ++depth;
        } else if (token == ")" || token == "]" || token == "}" || (!skipping && token == ">")) {
            --depth;
        } else if (depth == 0 && token == ",") {
            skipping = false;
        } else if (!skipping && depth == 0 && IsName(token) && !IsName(next) && next != "<") {
            if (next == "(")
                return;
            names.emplace_back(token);
            // The rest of the declarator: its array sizes, semantic and initialiser
            skipping = true;
        }
    }
}

//! The index of the "}" that closes the "{" at the index; the end when none does
size_t BlockEnd(const std::vector<std::string_view>& tokens, size_t open) {
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (tokens[i] == "{")
            ++depth;
        else if (tokens[i] == "}" && --depth == 0)
            return i;
    }
    return tokens.size();
}

} // namespace

std::vector<std::string> TopLevelNames(std::string_view code) {
    const std::vector<std::string_view> tokens = Tokens(code);
    std::vector<std::string> names;
    std::vector<std::string_view> statement;
    int parentheses = 0;
    bool initialising = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view token = tokens[i];
        if (token == "(")
            ++parentheses;
        else if (token == ")")
            --parentheses;
        else if (token == "=" && parentheses == 0)
            initialising = true;

        if (token == "{" && parentheses == 0 && !initialising) {
            // A block: a structure's, whose declarators may follow it, a function's, a constant
            // buffer's, or a variable's state block ("SamplerState s { ... }")
            const bool structure = !statement.empty() && statement.front() == "struct";
            if (structure && statement.size() > 1)
                names.emplace_back(statement[1]);
            else if (!structure && statement.size() > 1 && statement.front() != "cbuffer" &&
                     statement.front() != "tbuffer" && statement.front() != "namespace")
                AddDeclaredNames(statement, names);
            i = BlockEnd(tokens, i);
            statement.clear();
            // What follows a structure's body up to its ";" declares variables of that structure,
            // whose type stands in as a token that is no name
            if (structure)
                statement.emplace_back("*");
        } else if (token == ";" && parentheses == 0) {
            if (!statement.empty() && statement.front() == "typedef")
                statement.erase(statement.begin());
            AddDeclaredNames(statement, names);
            statement.clear();
            initialising = false;
        } else {
            statement.push_back(token);
        }
    }
    return names;
}

std::optional<std::string> NameDeclaredTwice(std::string_view code) {
    std::set<std::string> declared;
    for (std::string& name : TopLevelNames(code)) {
        if (!declared.insert(name).second)
            return name;
    }
    return std::nullopt;
}

bool HasQualifierOutsideParameters(std::string_view code) {
    int parentheses = 0;
    for (const std::string_view token : Tokens(code)) {
        if (token == "(")
            ++parentheses;
        else if (token == ")")
            --parentheses;
        else if (parentheses <= 0 && (token == "in" || token == "out" || token == "inout"))
            return true;
    }
    return false;
}

} // namespace bs
