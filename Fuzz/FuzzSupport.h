#pragma once
// Pieces shared by the fuzz targets
#include "Common/ErrorReporter.h"

#include <cctype>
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

namespace Detail {

//! The position after the string literal, the comment or the single character at pos of script
//! text; an unclosed literal or comment runs to the end
inline size_t SkipScriptToken(const std::string& text, size_t pos) {
    const auto until = [&text](size_t from, const char* close, size_t closesize) {
        const size_t end = text.find(close, from);
        return end == std::string::npos ? text.size() : end + closesize;
    };
    if (text.compare(pos, 3, "\"\"\"") == 0)
        return until(pos + 3, "\"\"\"", 3);
    if (text.compare(pos, 2, "//") == 0)
        return until(pos + 2, "\n", 0);
    if (text.compare(pos, 2, "/*") == 0)
        return until(pos + 2, "*/", 2);
    const char quote = text[pos];
    if (quote != '"' && quote != '\'')
        return pos + 1;
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    return text.size();
}

inline bool IsScriptComment(const std::string& text, size_t pos) {
    return text.compare(pos, 2, "//") == 0 || text.compare(pos, 2, "/*") == 0;
}

inline size_t SkipScriptSpace(const std::string& text, size_t pos) {
    while (pos < text.size() &&
           (std::isspace(static_cast<unsigned char>(text[pos])) || IsScriptComment(text, pos)))
        pos = SkipScriptToken(text, pos);
    return pos;
}

inline bool StartsWithScriptWord(const std::string& text, size_t pos, const std::string& word) {
    const size_t end = pos + word.size();
    return text.compare(pos, word.size(), word) == 0 &&
           (end == text.size() ||
            !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'));
}

//! Whether the builder of the script library fails on this one file's text (see below)
inline bool HasMetadataTheBuilderCannotPlaceInFile(const std::string& text) {
    bool statementstart = true;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '[' && statementstart) {
            while (pos < text.size() && text[pos] == '[') {
                int level = 0;
                do {
                    level += text[pos] == '[' ? 1 : text[pos] == ']' ? -1 : 0;
                    pos = SkipScriptToken(text, pos);
                } while (level > 0 && pos < text.size());
                if (level > 0)
                    return true;
                pos = SkipScriptSpace(text, pos);
            }
            if (pos < text.size() &&
                (text[pos] == ';' || StartsWithScriptWord(text, pos, "funcdef") ||
                 StartsWithScriptWord(text, pos, "import")))
                return true;
            statementstart = false;
            continue;
        }

        const char c = text[pos];
        if (c == ';' || c == '{' || c == '}' || c == '\n')
            statementstart = true;
        else if (c != ' ' && c != '\t' && !IsScriptComment(text, pos))
            statementstart = false;
        pos = SkipScriptToken(text, pos);
    }
    return false;
}

} // namespace Detail

//! The script library's builder fails on metadata in two known ways (faults of the library, kept
//! among the ScriptModule reproducers): it fails an assertion, which ends the process, when
//! metadata stands before an empty statement, a funcdef or an import, and it reads past the end
//! of the text when a file ends inside metadata. Targets that build script text from their input
//! pass such inputs over. Metadata is read as the builder reads it: brackets nest, those in
//! string literals and comments do not count, and blocks may follow each other with only spaces
//! and comments between. A '\0' separates files.
inline bool HasMetadataTheBuilderCannotPlace(const std::string& text) {
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\0', start);
        if (Detail::HasMetadataTheBuilderCannotPlaceInFile(
                text.substr(start, end == std::string::npos ? end : end - start)))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace Korvanesh::Fuzz
