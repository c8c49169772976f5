#pragma once
// Values between the browser library's containers and the engine's named values
#include "cef/Values.h"

namespace Korvanesh {

class NamedVars;

namespace GUI {

//! Adds one variable per key of the dictionary, replacing one of the same name: null as bool
//! false, bools, ints, doubles and UTF-8 strings as one value, a list as its simple elements in
//! order (others are left out with an error line). A nested dictionary, binary data and unknown
//! types add nothing and log an error. Nothing is thrown.
void CEFDictionaryToNamedVars(const CefRefPtr<CefDictionaryValue>& dictionary, NamedVars& values);

} // namespace GUI
} // namespace Korvanesh
