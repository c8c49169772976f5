#pragma once
// The script library's builder as modules use it: it takes a module's script text, with the
// includes and the function metadata in it, and builds the module. Six faults of the script
// library are kept from the text a user writes:
// - the parser and the compiler go down the thread's stack a level for each level the code nests
//   (brackets, operators, statements), so a section that nests deeper than ScriptNesting allows
//   is refused;
// - the parser's work doubles with each level that template types nest, so the sections of one
//   build share one budget of ScriptNesting::MaxTemplateWork, and a section that goes past it is
//   refused;
// - a variable used before it is initialised (in its own declaration, a class member in the
//   initialiser of one before it) is an object that the add-ons copy from null, which ends the
//   process, so a build whose sections hold such a use (ScriptSelfUse) is refused before the
//   library compiles them;
// - a token that runs past the end of the text (a heredoc string that is never closed is
//   measured one byte longer than the text) makes the builder read past the text, so such a
//   section is refused;
// - the script compiler ends the process through an assertion on a type whose name has 100
//   characters or more, so a section with such a name is refused;
// - the builder ends the process through an assertion when metadata stands before something the
//   built module does not hold under that declaration (an empty statement, a funcdef, an
//   import...), so the metadata is bound to the module's functions here instead, and metadata
//   that names no function is left unbound.
// Only the metadata of global functions is kept: that is what modules read.
#include "Script/ScriptSelfUse.h"

#include <angelscript.h>
#include <angelscript/scriptbuilder.h>

#include <cstddef>
#include <optional>
#include <string>

namespace Korvanesh {

class ModuleScriptBuilder : public AngelScript::CScriptBuilder {
public:
    //! Adds a section of script text. A section that a token runs past the end of, with a name
    //! longer than MaxNameLength, nested deeper than ScriptNesting allows or going past what is
    //! left of the build's budget of template work, is refused with an error at the token's line
    //! and column through the script engine's messages.
    //! \returns as AddSectionFromMemory: 1 added, 0 a section of that name was added already,
    //! negative on failure
    int AddCheckedSection(const std::string& name, const std::string& code, int lineoffset = 0);

    //! Reads the file and adds it as a checked section named by its path
    int AddCheckedSectionFromFile(const std::string& file);

    //! Builds the module from the added sections and binds the function metadata. Sections that
    //! use a variable before it is initialised are not built: the first such use is an error at
    //! its line and column through the script engine's messages.
    //! \returns as BuildModule: negative when the module does not build
    int BuildWithFunctionMetadata();

    //! The longest name a section may hold
    static constexpr size_t MaxNameLength = 99;

private:
    struct TokenProblem {
        size_t Position;
        std::string Message;
    };

    //! The first token of the text, as the script engine reads tokens, that runs past the end of
    //! the text, is a name longer than MaxNameLength or nests deeper than ScriptNesting allows,
    //! or is a null that an operator is applied to (OperatesOnNull);
    //! nothing when there is none. The template work of a text without a problem is added to
    //! TemplateWork.
    [[nodiscard]] std::optional<TokenProblem> FindTokenItCannotTake(const std::string& code);

    //! The template work of the sections added so far
    long long TemplateWork = 0;
    //! The sections added, to check together before the build (a builder builds once); let go
    //! then, as the builder lives as long as its module
    std::optional<ScriptSelfUse> SelfUse{std::in_place};
};

} // namespace Korvanesh
