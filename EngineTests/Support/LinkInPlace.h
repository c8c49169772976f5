#pragma once
#include <string>
#include <vector>

namespace Korvanesh::Test {

//! A link standing where a program writes a file of its own, leading to a file of the user's that
//! no write of the program may change, kept as made until the object goes. The user's file holds
//! a statement that a settings reader reads, so that a program reads it and then tries to write.
class LinkInPlace {
public:
    enum class KIND {
        //! A symbolic link to the user's file in another folder, by its absolute path
        SYMBOLIC,
        //! A symbolic link to the user's file beside it, by its name
        RELATIVE,
        //! A symbolic link to where the user has no file yet: none may be made there
        DANGLING,
        //! A second name of the user's file
        HARD
    };

    //! Every kind, for a table of cases
    static const std::vector<KIND>& Kinds();

    //! What the user's file holds
    static const std::string USER_TEXT;

    LinkInPlace(KIND kind, std::string path);

    //! The kind as words, for a test's report
    [[nodiscard]] std::string Describe() const;
    //! Why a writer refuses it ("it is a symbolic link, not a regular file")
    [[nodiscard]] std::string Reason() const;
    //! Whether the user's file is byte for byte as it was (for a dangling link: still missing)
    [[nodiscard]] bool Untouched() const;
    //! Whether the link still stands at its path
    [[nodiscard]] bool Stands() const;

private:
    KIND Kind;
    std::string Path;
    //! Where the link leads
    std::string Target;
};

} // namespace Korvanesh::Test
