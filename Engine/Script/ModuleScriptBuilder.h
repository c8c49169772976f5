#pragma once
// The script library's builder as modules use it: it takes a module's script text, with the
// includes and the function metadata in it, and builds the module. The build is made first in a
// child process (CompileInChild), so that code the script library's compiler ends on is refused
// and the program goes on; the program builds only what built there. Three faults that the child
// does not reach are kept from the text a user writes:
// - the builder reads a section's text (includes, metadata, "#if") in the program, and a token
//   that runs past the end of the text (a heredoc string that is never closed is measured one
//   byte longer than the text) makes it read past the text, so such a section is refused;
// - a variable used before it is initialised (in its own declaration, a class member in the
//   initialiser of one before it) compiles, but is read unmade when the code runs, so a build
//   whose sections hold such a use (ScriptSelfUse, which reads each section as the builder hands
//   it to the compiler: without what "#if" leaves out, metadata and includes) is refused before
//   the library compiles them;
// - the builder ends the process through an assertion when metadata stands before something the
//   built module does not hold under that declaration (an empty statement, a funcdef, an
//   import...), so the metadata is bound to the module's functions here instead, and metadata
//   that names no function is left unbound.
// Only the metadata of global functions is kept: that is what modules read.
#include "Script/ScriptSelfUse.h"

#include <angelscript.h>
#include <angelscript/scriptbuilder.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

class ModuleScriptBuilder : public AngelScript::CScriptBuilder {
public:
    //! Adds a section of script text. A section that a token runs past the end of is refused with
    //! an error at the token's line and column through the script engine's messages.
    //! \returns as AddSectionFromMemory: 1 added, 0 a section of that name was added already,
    //! negative on failure
    int AddCheckedSection(const std::string& name, const std::string& code, int lineoffset = 0);

    //! Reads the file and adds it as a checked section named by its path
    int AddCheckedSectionFromFile(const std::string& file);

    //! Builds the module from the added sections, first in a child process, and binds the
    //! function metadata. Sections that use a variable before it is initialised are not built:
    //! the first such use is an error at its line and column through the script engine's
    //! messages. A build that the compiler ends on in the child is an error naming the sections
    //! and how the compiler ended; one that fails there has the compiler's messages.
    //! \returns as BuildModule: negative when the module does not build
    int BuildWithFunctionMetadata();

private:
    //! A section being added, whose text as the builder hands it to the compiler is taken for
    //! SelfUse once the builder has read it
    struct PendingSection {
        std::string Name;
        int LineOffset;
    };

    //! Hands the text that the builder made of the pending section to SelfUse. The builder gives
    //! the compiler a section's text before it adds the section's includes, so this is called as
    //! the first include starts and as a section's adding ends.
    void _TakeBuiltText();

    //! The names of the sections added, for errors about the whole build
    std::vector<std::string> SectionNames;
    std::optional<PendingSection> Pending;
    //! The sections added, to check together before the build (a builder builds once); let go
    //! then, as the builder lives as long as its module
    std::optional<ScriptSelfUse> SelfUse{std::in_place};
};

} // namespace Korvanesh
