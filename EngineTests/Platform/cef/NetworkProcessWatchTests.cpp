// The watch of the browser engine's network process, on a child of this process that takes the
// network process's name and holds more than its limit
#include "../../../Platform/cef/src/wpe/NetworkProcessWatch.h"
#include "Support/BrowserLibrary.h"

#include <catch2/catch.hpp>

#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

using cef_detail::NETWORK_PROCESS_MEMORY_LIMIT;
using cef_detail::NetworkProcessWatch;
using Korvanesh::Test::BrowserLibrarySession;

namespace {

constexpr size_t MB = size_t{1} << 20;

//! A child of this process under the network process's name that holds the bytes resident, then
//! waits to be ended; -1 when it could not start
pid_t StartHolder(size_t bytes) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls here: the parent has threads
        close(ready[0]);
        prctl(PR_SET_NAME, "WPENetworkProc", 0, 0, 0);
        // Resident at once, without writes that a sanitizer would follow
        if (mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                 -1, 0) == MAP_FAILED)
            _exit(1);
        const char said = 1;
        static_cast<void>(write(ready[1], &said, 1));
        for (;;)
            pause();
    }
    close(ready[1]);
    char said = 0;
    pollfd heard{ready[0], POLLIN, 0};
    const bool started = child > 0 && poll(&heard, 1, 20000) == 1 && read(ready[0], &said, 1) == 1;
    close(ready[0]);
    if (!started && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return started ? child : -1;
}

} // namespace

TEST_CASE("The network process's watch ends its process once it holds more than its limit",
          "[cef][threading]") {
    // Its line goes to the library's log
    BrowserLibrarySession library;
    const pid_t holder = StartHolder(NETWORK_PROCESS_MEMORY_LIMIT + 64 * MB);
    REQUIRE(holder > 0);

    unsigned ended = 0;
    bool holderEnded = false;
    {
        NetworkProcessWatch watch;
        // Bounded: the watch looks every few milliseconds
        const int handle = static_cast<int>(syscall(SYS_pidfd_open, holder, 0));
        REQUIRE(handle >= 0);
        pollfd end{handle, POLLIN, 0};
        holderEnded = poll(&end, 1, 20000) == 1;
        close(handle);
        ended = watch.GetEndedCount();
    }
    int status = 0;
    if (!holderEnded)
        kill(holder, SIGKILL);
    waitpid(holder, &status, 0);
    REQUIRE(holderEnded);
    CHECK(WIFSIGNALED(status));
    CHECK(WTERMSIG(status) == SIGKILL);
    CHECK(ended == 1);
    const std::string log = library.LogText();
    INFO(log);
    CHECK(log.find("The browser's network process held ") != std::string::npos);
    CHECK(log.find("past its limit of 512 MB, and was ended") != std::string::npos);
}
