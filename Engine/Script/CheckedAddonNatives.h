#pragma once
// The natives that scripts reach in place of the add-on functions that take sizes, indexes and
// counts. Each checks its arguments with arithmetic that cannot wrap, and what the call would
// make against MaxScriptContainerBytes (Script/ScriptContainerSizes.h); what is out of range or
// too large ends the call with a script exception, and everything else is done by the add-on's
// own class where it offers the operation.
#include <angelscript.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptgrid.h>

#include <string>

namespace Korvanesh::CheckedNatives {

using AngelScript::asITypeInfo;
using AngelScript::asUINT;
using AngelScript::CScriptArray;
using AngelScript::CScriptGrid;

// "array<T>": factories (asCALL_CDECL) and methods (asCALL_CDECL_OBJFIRST)
CScriptArray* ArrayOfLength(asITypeInfo* type, asUINT length);
CScriptArray* ArrayOfValue(asITypeInfo* type, asUINT length, void* value);
CScriptArray* ArrayFromList(asITypeInfo* type, void* list);
void ArrayResize(CScriptArray* array, asUINT length);
void ArrayReserve(CScriptArray* array, asUINT length);
void ArrayInsertAt(CScriptArray* array, asUINT index, void* value);
void ArrayInsertArrayAt(CScriptArray* array, asUINT index, const CScriptArray& other);
void ArrayInsertLast(CScriptArray* array, void* value);
//! A count past the end removes up to the end
void ArrayRemoveRange(CScriptArray* array, asUINT start, asUINT count);
//! Sorts stably in n log n (the add-on sorts by insertion): numbers, bools and enums with NaN
//! after every other value; objects and handles by the element type's opCmp, null handles
//! before every object. A comparison that does not finish ends the sort with the array as it
//! was, and ends the call as it ended (its script exception, or an abort).
void ArraySortAsc(CScriptArray* array, asUINT start, asUINT count);
void ArraySortDesc(CScriptArray* array, asUINT start, asUINT count);
void ArraySortAllAsc(CScriptArray* array);
void ArraySortAllDesc(CScriptArray* array);
//! As the sorts above, by a script's less function; a count past the end sorts up to the end
void ArraySortBy(CScriptArray* array, AngelScript::asIScriptFunction* less, asUINT start,
                 asUINT count);

// "grid<T>": factories (asCALL_CDECL) and resize (asCALL_CDECL_OBJFIRST)
CScriptGrid* GridOfSize(asITypeInfo* type, asUINT width, asUINT height);
CScriptGrid* GridOfValue(asITypeInfo* type, asUINT width, asUINT height, void* value);
CScriptGrid* GridFromList(asITypeInfo* type, void* list);
void GridResize(CScriptGrid* grid, asUINT width, asUINT height);

// "string": resize and split (methods) and join, registered through the generic adapters of
// Script/GenericNatives.h. A script's string may sit misaligned on the script's stack, so these
// never touch the object they are called on as a std::string: the string type's own behaviours
// copy it out and back.
void StringResize(std::string* text, asUINT length);
//! The parts between the delimiters, as "array<string>"; an empty delimiter is refused
CScriptArray* StringSplit(const std::string* text, const std::string& delimiter);
std::string StringJoin(const CScriptArray& parts, const std::string& delimiter);

} // namespace Korvanesh::CheckedNatives
