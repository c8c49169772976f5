#pragma once
// The resident memory of a process, as the watches of the engine's processes read it: the page
// extension in each web process of its own, the program of its network process. The extension is
// built apart from the library, so this stands in a header alone.
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace cef_detail {

//! The bytes that the process whose /proc/PID/statm the descriptor reads holds resident, 0 when
//! they cannot be read (the process ended)
inline size_t ReadResidentBytes(int statm) {
    char text[128];
    const ssize_t got = pread(statm, text, sizeof(text) - 1, 0);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    unsigned long size = 0;
    unsigned long resident = 0;
    if (std::sscanf(text, "%lu %lu", &size, &resident) != 2)
        return 0;
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace cef_detail
