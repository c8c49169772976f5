/*
 * Splits script code into tokens with the engine's own tokenizer and reads shapes of the language
 * out of them by index. ReadScriptTokens makes the list, and the functions that take it only read
 * it and keep nothing between calls. They chain through indices: MayStartDeclaration picks a
 * start, TypeEnd gives the index after the type, and ExpressionEnd or ClosingBracket bounds an
 * initialiser. A token's Position leads back to a row and column through PlaceInCode.
 */
#include "Script/ScriptTokens.h"

#include <algorithm>
#include <cctype>
#include <set>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Whether the token is a name of the code's own or of a primitive type
bool IsTypeName(const ScriptToken& token) {
    // The engine classes these words as keywords, not identifiers, so they have to be known by
    // their text.
    static const std::set<std::string_view> primitives{
        "void",  "bool",   "int",    "int8",   "int16", "int32",  "int64", "uint",
        "uint8", "uint16", "uint32", "uint64", "float", "double", "auto",  "?"};
    return token.Class == asTC_IDENTIFIER || primitives.contains(token.Text);
}

bool IsOpening(std::string_view text) {
    return text == "(" || text == "[" || text == "{";
}

bool IsClosing(std::string_view text) {
    return text == ")" || text == "]" || text == "}";
}

} // namespace

ScriptTokenList ReadScriptTokens(asIScriptEngine* engine, std::string_view code) {
    ScriptTokenList tokens;
    for (size_t position = 0; position < code.size();) {
        asUINT length = 0;
        const asETokenClass tokenclass =
            engine->ParseToken(code.data() + position, code.size() - position, &length);
        // A length of zero would leave position where it is, and the loop would never end.
        if (length == 0)
            break;
        // A token measured past the end (a string never closed) ends at the end
        const size_t taken = std::min<size_t>(length, code.size() - position);
        if (tokenclass != asTC_WHITESPACE && tokenclass != asTC_COMMENT)
            tokens.push_back({code.substr(position, taken), tokenclass, position});
        position += taken;
    }
    return tokens;
}

bool TokenIs(const ScriptTokenList& tokens, size_t index, std::string_view text) {
    return index < tokens.size() && tokens[index].Text == text;
}

bool IsOwnName(const ScriptTokenList& tokens, size_t index) {
    // The index must lie in the list; unlike TokenIs, this does not check it.
    return tokens[index].Class == asTC_IDENTIFIER &&
           (index == 0 || (tokens[index - 1].Text != "." && tokens[index - 1].Text != "::"));
}

std::optional<size_t> TypeEnd(const ScriptTokenList& tokens, size_t index) {
    size_t at = index;
    if (TokenIs(tokens, at, "const"))
        ++at;
    if (TokenIs(tokens, at, "::"))
        ++at;
    if (at >= tokens.size() || !IsTypeName(tokens[at]))
        return std::nullopt;
    ++at;
    while (TokenIs(tokens, at, "::") && at + 1 < tokens.size() &&
           tokens[at + 1].Class == asTC_IDENTIFIER)
        at += 2;

    // The engine reads ">>" as one token, so a closing token counts by its length: in
    // "array<array<int>>" open goes 1, 2 and then down by 2 to 0.
    if (TokenIs(tokens, at, "<")) {
        int open = 0;
        for (; at < tokens.size(); ++at) {
            const std::string_view text = tokens[at].Text;
            if (text == "<") {
                ++open;
            } else if (text == ">" || text == ">>" || text == ">>>") {
                open -= static_cast<int>(text.size());
            } else if (!IsTypeName(tokens[at]) && text != "," && text != "::" && text != "@" &&
                       text != "[" && text != "]" && text != "const") {
                return std::nullopt;
            }
            if (open <= 0)
                break;
        }
        // Not zero when the tokens run out inside the list, or when a shift closes more than was
        // open: "a<b>>c" ends at -1. Neither is a type.
        if (open != 0)
            return std::nullopt;
        ++at;
    }

    while (at < tokens.size()) {
        if (TokenIs(tokens, at, "[") && TokenIs(tokens, at + 1, "]")) {
            at += 2;
        } else if (TokenIs(tokens, at, "@")) {
            at += TokenIs(tokens, at + 1, "const") ? 2 : 1;
        } else if (TokenIs(tokens, at, "&")) {
            at += TokenIs(tokens, at + 1, "in") || TokenIs(tokens, at + 1, "out") ||
                          TokenIs(tokens, at + 1, "inout")
                      ? 2
                      : 1;
        } else {
            break;
        }
    }
    return at;
}

bool MayStartDeclaration(const ScriptTokenList& tokens, size_t index) {
    if (index == 0)
        return true;
    static const std::set<std::string_view> separators{";", "{", "}", "(", ")", ",", ":"};
    const ScriptToken& before = tokens[index - 1];
    // Operators such as "+" are keywords to the engine too, so the first letter tells the words
    // apart.
    return separators.contains(before.Text) ||
           (before.Class == asTC_KEYWORD &&
            std::isalpha(static_cast<unsigned char>(before.Text[0])));
}

size_t ExpressionEnd(const ScriptTokenList& tokens, size_t index) {
    int depth = 0;
    for (size_t at = index; at < tokens.size(); ++at) {
        const std::string_view text = tokens[at].Text;
        if (IsOpening(text)) {
            ++depth;
        } else if (IsClosing(text)) {
            // Depth is compared before it drops: started at b in "(a = b)", the ")" is met at
            // depth 0 and ends the expression.
            if (depth-- == 0)
                return at;
        } else if (depth == 0 && (text == "," || text == ";")) {
            return at;
        }
    }
    return tokens.size();
}

// Started after the first bracket of "(a[0])", the "[" raises depth to 1, the "]" takes it back to
// 0 and the ")" is the answer.
size_t ClosingBracket(const ScriptTokenList& tokens, size_t index) {
    int depth = 0;
    for (size_t at = index; at < tokens.size(); ++at) {
        const std::string_view text = tokens[at].Text;
        if (IsOpening(text)) {
            ++depth;
        } else if (IsClosing(text) && depth-- == 0) {
            return at;
        }
    }
    return tokens.size();
}

CodePlace PlaceInCode(std::string_view code, size_t position) {
    // A position past the end counts as the end. For position 4 of "ab\ncd" the newline is at 2,
    // which gives row 2 and column 4 - 2 - 1 + 1 = 2.
    const std::string_view before = code.substr(0, std::min(position, code.size()));
    const size_t newline = before.rfind('\n');
    const size_t column =
        newline == std::string_view::npos ? before.size() : before.size() - newline - 1;
    return {static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1,
            static_cast<int>(column) + 1};
}

} // namespace Korvanesh
