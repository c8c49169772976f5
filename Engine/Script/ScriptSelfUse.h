#pragma once
// The check of script code for variables used before they are initialised, which the console
// and the module builder make before the script library compiles code
#include "Script/ScriptTokens.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

struct SelfUseSection;

//! Finds where script code uses a variable before it is initialised. The script library lets such
//! code through, and where the variable is of an object type it hands the add-ons' copy and
//! assignment a null object, which ends the process. Not initialised are:
//! - a local variable in its own declaration ("array<int> a = a;", "string s(s);", also after
//!   other declarators of the list: "dictionary x, d = d;");
//! - a class member that has an initialiser, until that ran. Members are initialised in the order
//!   they are declared, those of mixins after the class's own, once the base class is constructed
//!   (at the constructor's "super(...)" call); so are members without an initialiser, which
//!   are made before all that;
//! - every member of the base classes, before the constructor's "super(...)" call.
//! What runs while a member is not initialised (the initialisers of the members before it, a
//! constructor up to its "super" call, and the constructors of the classes it derives from,
//! which may run methods that a derived class overrides) may not use the member by its name or
//! through "this.", nor call a method of the class or its bases and derived classes that does,
//! or calls one that does, nor hand "this" out, which can't be followed. Methods are followed
//! through their bodies by name, so the check refuses a few sound shapes with the unsound ones (a
//! local variable in a called method named like a member). Global variables the script library
//! checks itself.
//!
//! Every section of a module is checked together: a class, its bases and the classes derived
//! from it may stand in different files.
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

    //! The most steps the check takes over a module's classes. Each class is checked with the
    //! classes it derives from and those derived from it, so the steps grow with the square of a
    //! chain of derived classes; a module that needs more is refused, as what its classes'
    //! construction runs can't be told. Ordinary modules take a few thousand.
    static constexpr size_t MaxWork = size_t{1} << 17;

    ScriptSelfUse();
    ~ScriptSelfUse();

    ScriptSelfUse(const ScriptSelfUse&) = delete;
    ScriptSelfUse& operator=(const ScriptSelfUse&) = delete;

    //! Adds a section of script code to check with the others; its first line is lineoffset + 1
    void AddSection(AngelScript::asIScriptEngine* engine, std::string name, std::string code,
                    int lineoffset = 0);

    //! The first use before initialisation in the sections added; nothing when there is none
    [[nodiscard]] std::optional<Finding> Find() const;

    //! Why a variable used in its own declaration is refused
    [[nodiscard]] static std::string OwnDeclarationReason(const std::string& name);

private:
    std::vector<std::unique_ptr<SelfUseSection>> Sections;
};

} // namespace Korvanesh
