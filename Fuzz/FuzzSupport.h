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

//! Reads the input as bytes, numbers and texts; past its end every byte reads as 0
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    bool Empty() const { return Position >= Size; }

    uint8_t Byte() { return Empty() ? 0 : Data[Position++]; }

    //! Four bytes, the first the highest
    int Int() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<int>(value);
    }

    //! A length byte, taken modulo the limit, and that many bytes (fewer at the input's end)
    std::string Text(size_t limit = 256) {
        const size_t length = Byte() % limit;
        std::string text;
        while (text.size() < length && !Empty())
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
};

inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace Korvanesh::Fuzz
