/*
 * Turns the source position of a failed script registration into one line in the error log.
 */
#include "Script/Bindings/BindHelpers.h"

#include "Logger.h"

#include <string>

namespace Korvanesh {

void ReportBindingFailure(const char* file, int line) {
    Logger::Log().Error(std::string("AngelScript: Binding failed: file ") + file + " on line " +
                         std::to_string(line));
}

} // namespace Korvanesh
