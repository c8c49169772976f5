/*
 * Reads a log back for tests as its lines without the header, throwing when it cannot.
 */
#include "Support/LogFile.h"

#include <fstream>
#include <stdexcept>

namespace zovira::Test {

std::vector<std::string> LoggedLines(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file);

    constexpr int HEADER_LINES = 3;
    std::vector<std::string> lines;
    int read = 0;
    for (std::string line; std::getline(in, line);) {
        if (++read > HEADER_LINES)
            lines.push_back(line);
    }
    // Exactly three lines pass and give an empty list; two or fewer throw.
    if (read < HEADER_LINES)
        throw std::runtime_error(file + " has no log header");
    return lines;
}

} // namespace zovira::Test
