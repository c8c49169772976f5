#pragma once
// Pieces shared by the fuzz targets
#include "ErrorReporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace Korvanesh::Fuzz
