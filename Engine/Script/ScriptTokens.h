#pragma once
// Script code as the script engine reads it: tokens, and the few shapes of the language that the
// checks made before the script library compiles code need (types, expressions, brackets)
#include <angelscript.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace Korvanesh {

//! A token of script code that is neither blank nor a comment
struct ScriptToken {
    std::string_view Text;
    AngelScript::asETokenClass Class;
    //! Where the token starts in its code, in bytes
    size_t Position;
};

using ScriptTokenList = std::vector<ScriptToken>;

//! Splits script code into its tokens as the script engine reads them, leaving out blanks and
//! comments. The tokens view the code, which must outlive them.
[[nodiscard]] ScriptTokenList ReadScriptTokens(AngelScript::asIScriptEngine* engine,
                                               std::string_view code);

//! Whether the token at the index is the given text
[[nodiscard]] bool TokenIs(const ScriptTokenList& tokens, size_t index, std::string_view text);

//! Whether the token stands for a name of its own, not for the member of something before it
//! ("t.s") or a name in a scope ("Hex::offset", "::global")
[[nodiscard]] bool IsOwnName(const ScriptTokenList& tokens, size_t index);

//! Reads a type as a declaration writes it, from the token at the index: "const", a scope
//! ("::a::b::"), the type's name, template arguments ("<int, array<T>>"), then any of "[]", "@",
//! "@ const" and "&", "&in", "&out", "&inout"
//! \returns the index after the type; nothing when no type starts there
[[nodiscard]] std::optional<size_t> TypeEnd(const ScriptTokenList& tokens, size_t index);

//! Whether a declaration may start at the token: at the start of the code, of a statement, a
//! block, a "for" header or a parameter, or after a word like "else", "do" or "private"
[[nodiscard]] bool MayStartDeclaration(const ScriptTokenList& tokens, size_t index);

//! The index of the token that ends the code starting at the index: the first ',' or ';' outside
//! the brackets opened in it, or a bracket closing one opened before it; the end when none does
[[nodiscard]] size_t ExpressionEnd(const ScriptTokenList& tokens, size_t index);

//! The index of the bracket that closes the one opened before the index; the end when none does
[[nodiscard]] size_t ClosingBracket(const ScriptTokenList& tokens, size_t index);

//! A place in script code as the script engine's messages give it, both counted from 1
struct CodePlace {
    int Row = 1;
    int Column = 1;
};

//! The row and column of the byte at the position of the code
[[nodiscard]] CodePlace PlaceInCode(std::string_view code, size_t position);

} // namespace Korvanesh
