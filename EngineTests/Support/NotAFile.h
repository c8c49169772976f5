#pragma once
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! Something other than a regular file of the program's own standing where a program writes a
//! file of its own, kept there as made until the object goes. A link leads to a file of the
//! user's that no write of the program may change; that file holds a statement that a settings
//! reader reads, so that a program reads it and then tries to write.
class NotAFile {
public:
    enum class KIND {
        //! A named pipe with nothing at its other end, whose opening for writing would wait
        LONE_PIPE,
        //! A named pipe with a reader that never reads, into which a writer would write
        READ_PIPE,
        FOLDER,
        //! A symbolic link to the user's file in another folder, by its absolute path
        LINK,
        //! A symbolic link to the user's file beside it, by its name
        RELATIVE_LINK,
        //! A symbolic link to where the user has no file yet, where none may be made
        DANGLING_LINK,
        //! A second name of the user's file
        HARD_LINK
    };

    //! Every kind, for a table of cases
    static const std::vector<KIND>& Kinds();
    //! The links among them
    static const std::vector<KIND>& LinkKinds();

    //! What the user's file that a link leads to holds
    static const std::string USER_TEXT;

    NotAFile(KIND kind, std::string path);
    ~NotAFile();

    NotAFile(const NotAFile&) = delete;
    NotAFile& operator=(const NotAFile&) = delete;

    //! The kind as words, for a test's report
    [[nodiscard]] std::string Describe() const;
    //! Why a writer refuses it ("it is a named pipe, not a regular file")
    [[nodiscard]] std::string Reason() const;
    //! Whether it still stands as made, with nothing written into it or into what it leads to
    [[nodiscard]] bool Untouched() const;
    //! Whether the user's file that a link leads to is byte for byte as it was (a dangling link's
    //! still missing), whatever became of the link; for the other kinds as Untouched
    [[nodiscard]] bool UsersFileUntouched() const;

private:
    [[nodiscard]] bool IsLink() const;

    KIND Kind;
    std::string Path;
    //! The user's file that a link leads to
    std::string Target;
    //! The pipe's reader, -1 without one
    int Reader = -1;
};

} // namespace Korvanesh::Test
