/*
 * Unpacks a page's console message into a ConsoleLine and formats such a line for the library's
 * log.
 */
#include "ConsoleLine.h"

#include "ExtensionProtocol.h"

#include <glib.h>

#include <climits>

namespace cef_detail {
namespace {

constexpr size_t MOST_LOGGED_TEXT = 512;

cef_log_severity_t SeverityOfConsoleLevel(guint32 level) {
    switch (level) {
    case 2:
        return LOGSEVERITY_WARNING;
    case 3:
        return LOGSEVERITY_ERROR;
    case 4:
        return LOGSEVERITY_VERBOSE;
    default:
        return LOGSEVERITY_INFO;
    }
}

} // namespace

bool ReadConsoleLine(GVariant* parameters, ConsoleLine& line) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ussu)")))
        return false;

    guint32 level = 0;
    const char* text = nullptr;
    const char* source = nullptr;
    guint32 number = 0;
    // The & forms lend pointers into the data of parameters, so nothing is freed here and the
    // strings are copied into line below.
    g_variant_get(parameters, "(u&s&su)", &level, &text, &source, &number);
    line.Severity = SeverityOfConsoleLevel(level);
    line.Text = text;
    line.Source = source;
    // A number too large for int becomes 0, the mark of an unknown line, rather than turning
    // negative.
    line.Line = number > INT_MAX ? 0 : static_cast<int>(number);
    return true;
}

std::string ConsoleLineForLog(const ConsoleLine& line) {
    return "Console: " + CutText(line.Text, MOST_LOGGED_TEXT) + " (" +
           CutText(line.Source, MOST_LOGGED_TEXT) + ":" + std::to_string(line.Line) + ")";
}

} // namespace cef_detail
