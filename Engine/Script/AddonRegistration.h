#pragma once
// The script library's add-ons as scripts get them
#include <angelscript.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvanesh {

//! Registers the add-ons, in this order: the math functions, complex numbers, the standard
//! string (also the type of string literals), the array (also the default array type), the
//! string utilities "split" and "join", date and time, the dictionary, the grid, the generic
//! handle "ref", weak references and "any".
//!
//! What scripts reach of them is checked: the add-on functions that take sizes, indexes, starts
//! or counts without checking them, and those that make strings and arrays whose size a script
//! chooses, are registered under the add-on's own declarations as the engine's checked natives
//! (Script/CheckedAddonNatives.h). Every function that takes an object by reference refuses a
//! null one (Script/NullCheckedNatives.h). The string's number formatting and parsing functions
//! (formatInt, formatUInt, formatFloat, parseInt, parseUInt, parseFloat), which write into
//! buffers of a fixed size unchecked, are not registered: a script that names one gets the
//! compiler's error for a function that does not exist.
//! \exception Exception when an add-on no longer registers a declaration that is replaced or
//! left out, or registers one that takes an object by reference and that nothing checks (the
//! add-on library changed), so that nothing unchecked reaches scripts unnoticed
void RegisterScriptAddons(AngelScript::asIScriptEngine* engine);

//! One registration of an add-on that the engine replaces or leaves out
struct AddonSubstitution {
    //! The object type that the add-on registers the method or behaviour on ("array<T>"), empty
    //! for a global function
    std::string Object;
    //! The add-on's declaration; blanks do not count
    std::string Declaration;
    //! The native registered in its place, with its calling convention; a null function leaves
    //! the registration out
    AngelScript::asSFuncPtr Native;
    AngelScript::asDWORD CallingConvention = 0;
    //! For a native that calls the add-on's own (KeptNative::Keep): keeps the add-on's function
    //! and gives the calling convention to register Native with, negative when the add-on's
    //! function is of another kind
    int (*Keep)(const AngelScript::asSFuncPtr& native, AngelScript::asDWORD convention) = nullptr;
};

//! Whether a registration's declaration takes an object by reference that a script could leave
//! unmade: a parameter "&in", "&inout" or "&" of "?", of a template's subtype or template, or of a
//! registered object type that is not plain data. Such a native must refuse null.
bool TakesObjectByReference(const AngelScript::asIScriptEngine* engine,
                            std::string_view declaration);

//! Runs an add-on's registration through an engine that passes everything on to the given one
//! except the registrations the substitutions name, which it replaces or leaves out
//! \exception Exception naming the add-on and the declaration when a substitution matched no
//! registration, or when a registration that no substitution names takes an object by reference
void RegisterAddon(AngelScript::asIScriptEngine* engine, const std::string& addon,
                   const std::vector<AddonSubstitution>& substitutions,
                   const std::function<void(AngelScript::asIScriptEngine*)>& registration);

} // namespace Korvanesh
