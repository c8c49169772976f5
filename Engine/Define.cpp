/*
 * Ends the program on a failed assertion, telling the logger, or stderr when there is none, where
 * it happened.
 */
#include "Define.h"

#include "Logger.h"

#include <cstdio>
#include <cstdlib>

namespace Korvanesh {

void AssertionFailed(const std::string& message, const char* file, int line) {
    const std::string text = message + ", at: " + file + "(" + std::to_string(line) + ")";
    if (Logger* log = Logger::Get()) {
        log->Fatal(text);
    } else {
        std::fprintf(stderr, "[FATAL] %s\n", text.c_str());
    }
    // abort need not flush open streams, so buffered output goes out first.
    std::fflush(stdout);
    std::abort();
}

} // namespace Korvanesh
