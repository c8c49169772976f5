#pragma once
#include <cstddef>
#include <string>

namespace Korvanesh::Test {

//! How many times the part stands in the text (a log's, say)
inline size_t CountInText(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace Korvanesh::Test
