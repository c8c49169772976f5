#pragma once
#include <platform/RegularFile.h>

#include <string>

namespace Korvanesh {

//! Marks a program as running over its files in a folder (its log, settings and persisted
//! values), so that a second program started over the same files can tell and keep off them. The
//! mark is an exclusive lock on a lock file, which the system drops when the program ends in any
//! way; the file itself stays.
class InstanceLock {
public:
    enum class STATE {
        //! This object holds the lock
        HELD,
        //! Another program, or another object, holds it
        TAKEN,
        //! The lock file cannot be made or opened (a folder that cannot be written, something
        //! other than a file in its place), so nothing is known of other programs
        UNAVAILABLE
    };

    //! Takes the lock on the file, making the file when missing, without waiting for another
    //! holder
    explicit InstanceLock(const std::string& file);

    [[nodiscard]] STATE GetState() const { return State; }
    //! Why the lock is UNAVAILABLE, for a message
    [[nodiscard]] const std::string& GetProblem() const { return Problem; }

private:
    //! Held open for the lock's life; the lock goes with it
    platform::RegularFile File;
    STATE State = STATE::UNAVAILABLE;
    std::string Problem;
};

} // namespace Korvanesh
