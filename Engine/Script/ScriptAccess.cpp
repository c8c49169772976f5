/*
 * Turns access names joined by '+' into one bit mask. The parser cuts the text at each '+' and ORs
 * together the bits of the parts, and a single unknown name fails the whole text with an
 * exception.
 */
#include "Script/ScriptAccess.h"

#include "Common/Exceptions.h"

#include <string>

namespace Korvanesh {

unsigned int StringToScriptAccess(std::string_view text) {
    if (text == "Nothing")
        return static_cast<unsigned int>(ScriptAccess::Nothing);
    if (text == "Builtin")
        return static_cast<unsigned int>(ScriptAccess::Builtin);
    if (text == "DefaultEngine")
        return static_cast<unsigned int>(ScriptAccess::DefaultEngine);
    if (text == "FullFileSystem")
        return static_cast<unsigned int>(ScriptAccess::FullFileSystem);

    throw InvalidArgument("No ScriptAccess value named '" + std::string(text) + "'");
}

unsigned int ParseScriptAccess(std::string_view text) {
    if (text.empty())
        return 0;

    if (text.back() == '+')
        throw InvalidArgument("ScriptAccess value ended in '+'");

    unsigned int result = 0;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        // At the last part plus is npos, and npos - start is at least as long as what remains, so
        // substr cuts at the end of the text.
        std::string_view part = text.substr(start, plus - start);

        // A doubled or leading '+' leaves an empty part, which is reported as the '+' itself
        if (part.empty())
            part = "+";

        result |= StringToScriptAccess(part);

        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }

    return result;
}

} // namespace Korvanesh
