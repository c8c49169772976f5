#pragma once
// Pieces shared by the fuzz targets
#include "ErrorReporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace Korvanesh::Fuzz {

//! Takes what a reader reports without printing it; a fatal report is a finding
class QuietReporter : public LErrorReporter {
public:
    void Write(const std::string&) override {}
    void WriteLine(const std::string&) override {}
    void Info(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Error(const std::string&) override { ++Errors; }
    void Fatal(const std::string& text) override {
        std::fprintf(stderr, "fatal report: %s\n", text.c_str());
        std::abort();
    }

    int Errors = 0;
};

//! Ends the run with a finding when a promise of the format does not hold
inline void Expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

//! False for a name holding a quote, a backslash, a comment marker or a control character. The
//! data-dump writers (lists, collections, key files) write names as they stand, so a statement
//! with such a name can read back with another value or swallow the statements after it (a
//! known fault); targets compare round trips only for documents whose names are all writable.
inline bool IsWritableName(const std::string& name) {
    for (const char character : name) {
        if (static_cast<unsigned char>(character) < 32 || character == 127 ||
            std::string_view("\"'\\/*").find(character) != std::string_view::npos)
            return false;
    }
    return true;
}

inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace Korvanesh::Fuzz
