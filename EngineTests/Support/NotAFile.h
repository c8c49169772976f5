#pragma once
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Something other than a regular file standing where a program writes a file of its own, kept
//! there as made until the object goes
class NotAFile {
public:
    enum class KIND {
        //! A named pipe with nothing at its other end, whose opening for writing would wait
        LONE_PIPE,
        //! A named pipe with a reader that never reads, into which a writer would write
        READ_PIPE,
        FOLDER
    };

    //! Every kind, for a table of cases
    static const std::vector<KIND>& Kinds();

    NotAFile(KIND kind, std::string path);
    ~NotAFile();

    NotAFile(const NotAFile&) = delete;
    NotAFile& operator=(const NotAFile&) = delete;

    //! The kind as words, for a test's report
    [[nodiscard]] std::string Describe() const;
    //! Why a writer refuses it ("it is a named pipe, not a regular file")
    [[nodiscard]] std::string Reason() const;
    //! Whether it still stands as made, with nothing written into it
    [[nodiscard]] bool Untouched() const;

private:
    KIND Kind;
    std::string Path;
    //! The pipe's reader, -1 without one
    int Reader = -1;
};

} // namespace Korvanesh::Test
