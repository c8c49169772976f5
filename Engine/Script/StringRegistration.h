#pragma once
// The script library's standard string as scripts get it
#include "Script/AngelScriptFwd.h"

namespace Korvanesh {

//! Registers the string add-on's type "string" (the type of string literals) with its methods and
//! operators, but not the global number formatting and parsing functions that the add-on
//! registers with it (formatInt, formatUInt, formatFloat, parseInt, parseUInt, parseFloat): those
//! write into buffers of a fixed size without checking what a script asks for. A script that
//! names one gets the compiler's error for a function that does not exist. The string utilities
//! "split" and "join" are registered apart, once the array type is there.
void RegisterStdStringWithoutFormatting(AngelScript::asIScriptEngine* engine);

} // namespace Korvanesh
