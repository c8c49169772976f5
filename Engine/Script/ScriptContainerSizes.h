#pragma once
// How much memory one container that a script makes may hold, what the containers of all scripts
// may hold together, and how that is counted
#include "Script/AngelScriptFwd.h"

#include <cstdint>
#include <string>

namespace Korvanesh {

//! The most bytes that one array, grid or string of a script may hold, counted as
//! ScriptElementBytes counts them. An operation that would make a container hold more ends with
//! a script exception. The bound lies far below 2^31, so that no index or size arithmetic of the
//! add-ons (32-bit, partly signed) can wrap.
constexpr uint64_t MaxScriptContainerBytes = uint64_t{64} << 20;

//! The most bytes that scripts may hold together, a fixed figure: everything the script library
//! allocates (the objects of scripts, the objects that arrays, grids, dictionaries and values
//! make for their elements, the library's compiled code and contexts) and the buffers of arrays
//! and grids. Eight containers at their own bound; far below what a game under a memory limit of
//! a few gigabytes has to spare beside its own memory, and far above what the game's own scripts
//! take (tens of megabytes). A checked native that would pass it ends its call with the script
//! exception "Out of memory".
constexpr uint64_t MaxScriptMemoryBytes = uint64_t{512} << 20;

//! The bytes that scripts hold now, as allocated. The script library and the array and grid
//! add-ons allocate through the count from the program's start. Past MaxScriptMemoryBytes the
//! buffers of arrays and grids that a running script asks for are refused (the add-on then
//! raises "Out of memory"); everything else is counted without being refused, and the checked
//! natives refuse before they make more.
uint64_t ScriptMemoryInUse();

//! True when scripts may hold this many bytes more; otherwise the script exception
//! "Out of memory" is set on the calling script. The checked natives ask it before the add-ons
//! allocate, as not every add-on path survives a refused allocation.
bool FitsScriptMemory(uint64_t bytes);

//! What one element of the type takes in a container's own buffer: the value, or a pointer for
//! objects and handles
uint64_t ScriptSlotBytes(AngelScript::asIScriptEngine* engine, int elementTypeId);

//! What one element of a container of elements of the type takes: its slot (the value, or a
//! pointer for objects and handles) and, for an object that the container makes itself (not a
//! handle), the object: a copy of the value when one is given, else a new object of the type
uint64_t ScriptElementBytes(AngelScript::asIScriptEngine* engine, int elementTypeId,
                            const void* value = nullptr);

//! What a copy of the object of the type takes: the object with its allocation and what it holds
//! (the characters of a string, the elements of an array or a grid, the entries of a dictionary,
//! the members of a script object). What handles lead to is shared by a copy and not counted.
//! Counting stops soon after the total passes MaxScriptContainerBytes.
uint64_t ScriptObjectBytes(AngelScript::asIScriptEngine* engine, int typeId, const void* object);

//! True when a container of the kind ("array", "grid", "string") may hold the bytes; otherwise
//! the script exception "Too large <kind> size" (with the bound) is set on the calling script
bool FitsScriptContainer(uint64_t bytes, const char* kind);

//! Sets the script exception on the script that called the native running now, when there is one
void RaiseScriptException(const std::string& text);

//! The product and the sum, the largest value instead of a wrapped one
uint64_t SaturatingProduct(uint64_t a, uint64_t b);
uint64_t SaturatingSum(uint64_t a, uint64_t b);

} // namespace Korvanesh
