#include "Handlers/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace Korvanesh {

// A link in the lock file's place is not followed: the file is the program's own, and making it
// through a link would make a file wherever the link leads
InstanceLock::InstanceLock(const std::string& file)
    : File(file, O_RDONLY | O_CREAT | O_NOFOLLOW), Problem(File.GetProblem()) {
    if (!File.IsOpen())
        return;

    if (flock(File.GetDescriptor(), LOCK_EX | LOCK_NB) == 0) {
        State = STATE::HELD;
    } else if (errno == EWOULDBLOCK) {
        State = STATE::TAKEN;
    } else {
        Problem = std::strerror(errno);
    }
}

} // namespace Korvanesh
