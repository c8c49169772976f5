#pragma once
// The check of script code for variables used in their own declaration, which the console and
// the module builder make before the script library compiles code
#include "Script/ScriptTokens.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

struct SelfUseSection;

//! Finds where script code uses a variable in its own declaration ("string s = s;", "string
//! s(s);", also after other declarators of the list: "dictionary x, d = d;"). The script library
//! lets such code through. A local variable of a value type lives on the script's stack, where
//! the add-ons' copy and assignment would read it unmade, which no native can tell from a made
//! one; a variable of another type, or a class member, reaches the natives as null, which they
//! refuse with a script exception (Script/NullCheckedNatives.h). Global variables the script
//! library checks itself.
class ScriptSelfUse {
public:
    //! A use found: where it stands and why it is refused, naming the variable
    struct Finding {
        std::string Section;
        //! The line, counted from 1 and moved by the section's line offset, and the column
        int Row = 0;
        int Column = 0;
        std::string Reason;
    };

    ScriptSelfUse();
    ~ScriptSelfUse();

    ScriptSelfUse(const ScriptSelfUse&) = delete;
    ScriptSelfUse& operator=(const ScriptSelfUse&) = delete;

    //! Adds a section of script code to check with the others; its first line is lineoffset + 1
    void AddSection(AngelScript::asIScriptEngine* engine, std::string name, std::string code,
                    int lineoffset = 0);

    //! The first variable used in its own declaration in the sections added; nothing when there
    //! is none
    [[nodiscard]] std::optional<Finding> Find() const;

    //! Why a variable used in its own declaration is refused
    [[nodiscard]] static std::string OwnDeclarationReason(const std::string& name);

private:
    std::vector<std::unique_ptr<SelfUseSection>> Sections;
};

} // namespace Korvanesh
