#pragma once
// Values between a page's script values, the browser library's containers and the engine's named
// values
#include "Common/Logger.h"
#include "GUI/PageLimits.h"

#include "cef/V8.h"
#include "cef/Values.h"

namespace Korvanesh {

class NamedVariableList;
class NamedVars;
class VariableBlock;

namespace GUI {

//! Copies every own enumerable key of a script object into the dictionary, testing each value in
//! this order: bool; number (as double); null; string, or date (as its UTC time
//! "YYYY-MM-DDTHH:MM:SS.mmmZ"); array (a list, by JSArrayToList); object, functions included (a
//! dictionary, recursively). Anything else (undefined, an ArrayBuffer) is left out. An object or
//! array that is on the way to itself (the same object of the page, however it was reached), or
//! that lies 32 levels deep, is left out; one error line names the first such key and counts the
//! others. The copy takes at most MAX_PAGE_CALL_VALUES values and MAX_PAGE_CALL_TEXT characters
//! of text: an object with more own keys, or an array or typed array longer, than the values left
//! is refused before any of it is listed, and the copy stops at the first value past a limit,
//! with one error line. Lines go to the log given. Render thread.
//! \returns false when the values passed a limit; the dictionary then holds only a part of them
bool JSObjectToDictionary(const CefRefPtr<CefV8Value>& object,
                          const CefRefPtr<CefDictionaryValue>& dictionary,
                          LErrorReporter& log = Logger::Log());

//! Copies a script array into the list, in this order per element: bool; a whole number in the
//! 32-bit range (as int); any other number (as double); null; string or date; array; object.
//! Elements that match nothing (undefined, an ArrayBuffer) stay null entries. Limited like
//! JSObjectToDictionary.
bool JSArrayToList(const CefRefPtr<CefV8Value>& array, const CefRefPtr<CefListValue>& list,
                   LErrorReporter& log = Logger::Log());

//! Adds one variable per key of the dictionary, replacing one of the same name: null as bool
//! false, bools, ints, doubles and UTF-8 strings as one value, a list as its simple elements in
//! order (others are left out with an error line). A nested dictionary, binary data and unknown
//! types add nothing and log an error. Within the limits of JSObjectToDictionary: past them the
//! rest is left out with one error line. Only names that the values held before are looked up,
//! so the work grows with the dictionary's size alone. Lines go to the log given; nothing is
//! thrown.
//! \returns false when the dictionary passed a limit
bool CEFDictionaryToNamedVars(const CefRefPtr<CefDictionaryValue>& dictionary, NamedVars& values,
                              LErrorReporter& log = Logger::Log());

//! Engine values as a page's script values. Render thread.
class JavaScriptHelper {
public:
    JavaScriptHelper() = delete;

    //! An int as a script int, a float or double as a double, a bool as a bool, and a wide
    //! string, string or char as a string; empty for an empty holder or any other kind
    static CefRefPtr<CefV8Value> ConvertVariableBlockToJavaScriptValue(const VariableBlock* value);

    //! Empty for no values, the converted value for one, an array of them for more
    static CefRefPtr<CefV8Value>
    ConvertNamedVariableListToJavaScriptValue(const NamedVariableList* variable);
};

} // namespace GUI
} // namespace Korvanesh
