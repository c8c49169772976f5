#pragma once
#include <string>
#include <vector>

namespace zovira::Test {

//! The lines of a log file after the three lines of the log header
std::vector<std::string> LoggedLines(const std::string& file);

} // namespace zovira::Test
