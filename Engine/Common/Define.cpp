#include "Common/Define.h"

#include "Common/Logger.h"

#include <cstdlib>

namespace Korvanesh {

void AssertionFailed(const std::string& message, const char* file, int line) {
    const std::string text = message + ", at: " + file + "(" + std::to_string(line) + ")";
    Logger::Log().Fatal(text);
    // The log's reporters end the process themselves; this covers one that returned
    std::abort();
}

} // namespace Korvanesh
