#pragma once
// The one way the engine and the platform layers open a file of their own by its path
#include <sys/stat.h>

#include <string>

namespace platform {

//! A regular file opened by its path, closed with the object. Whatever else stands at the path (a
//! named pipe, a device, a folder, a socket) is refused without waiting on it: a pipe without a
//! writer would hold the opener up for good, and a device is nobody's file to read or write.
//!
//! A file opened for writing is never written through a link, since a link may lead to any file
//! of the user's: a symbolic link at the path is refused rather than followed (and a missing
//! file is never made where a dangling one leads), and so is a file that has another name too (a
//! hard link). O_TRUNC empties the file only once it is known to be the program's own.
class RegularFile {
public:
    //! What else than a regular file may be opened
    enum class ALSO {
        NOTHING,
        //! The null device, where a log may be thrown away
        NULL_DEVICE
    };

    //! Opens the path with the open flags (O_RDONLY, O_WRONLY | O_APPEND | O_CREAT, ...), closed on
    //! exec, with the permissions for a file that O_CREAT makes. A file opened for reading only
    //! follows symbolic links unless O_NOFOLLOW is given.
    RegularFile(const std::string& path, int flags, ALSO also = ALSO::NOTHING);
    ~RegularFile();

    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    [[nodiscard]] bool IsOpen() const { return Descriptor >= 0; }
    //! -1 when the file is not open
    [[nodiscard]] int GetDescriptor() const { return Descriptor; }
    //! Why the file is not open, for a log line ("it is a named pipe, not a regular file")
    [[nodiscard]] const std::string& GetProblem() const { return Problem; }
    //! The status of the opened file
    [[nodiscard]] const struct stat& GetStatus() const { return Status; }

private:
    //! Closes the descriptor, keeping the problem
    void _Refuse(std::string problem);

    int Descriptor = -1;
    std::string Problem;
    struct stat Status {};
};

//! Writes the whole data to the descriptor
//! \returns false when the system refused some of it
bool WriteAll(int descriptor, const std::string& data);

//! Makes a new file at the path holding the data, whole or not at all: the data is written and
//! synced into a file without a name in the path's folder, which then gets the path. Whatever
//! already stands at the path (a file, a symbolic link, a second name of a user's file) stays as
//! it is, and the new file is not made.
//! \returns false, with problem saying why for a log line, when the file was not made; nothing
//! of it is left then
bool WriteNewFile(const std::string& path, const std::string& data, std::string& problem);

} // namespace platform
