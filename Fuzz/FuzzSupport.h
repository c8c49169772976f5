#pragma once
// Pieces shared by the fuzz targets
#include "Common/ErrorReporter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

//! Makes a new folder in the system's temporary folder, its name starting with prefix. It goes,
//! with everything in it, when the process exits normally.
inline std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
    // Never destroyed: the removal at exit reads it
    static std::vector<std::filesystem::path>* const made = [] {
        auto* const folders = new std::vector<std::filesystem::path>();
        std::atexit([] {
            for (const auto& folder : *made) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return folders;
    }();

    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    Expect(mkdtemp(pattern.data()) != nullptr, "the temporary folder is made");
    made->emplace_back(pattern);
    return pattern;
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

//! Calls visit(steps, bytes, length) for each datagram of the input from the offset on: each
//! stands behind its length, LengthBytes bytes with the highest first, and a one-byte count of
//! 100 ms steps to pass before it (a length past the input's end takes what is left)
template <size_t LengthBytes = 1, class Visit>
void ForEachTimedDatagram(const uint8_t* data, size_t size, size_t offset, Visit visit) {
    while (offset + LengthBytes + 1 <= size) {
        size_t length = 0;
        for (size_t index = 0; index < LengthBytes; ++index)
            length = length << 8 | data[offset + index];
        const int steps = data[offset + LengthBytes];
        offset += LengthBytes + 1;
        const size_t taken = length < size - offset ? length : size - offset;
        visit(steps, data + offset, taken);
        offset += taken;
    }
}

inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

} // namespace Korvanesh::Fuzz
