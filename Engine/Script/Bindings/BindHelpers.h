#pragma once
// The frame every binder follows: the result of each registration is checked, and the first one
// that fails is logged with the file and line of the call and ends the binder with false.

namespace Korvanesh {

//! Logs "AngelScript: Binding failed: file <file> on line <line>" as an error
void ReportBindingFailure(const char* file, int line);

} // namespace Korvanesh

//! Runs one registration inside a binder; a negative result is reported and returns false
#define KORVANESH_BIND(registration)                                                               \
    do {                                                                                           \
        if ((registration) < 0) {                                                                  \
            ::Korvanesh::ReportBindingFailure(__FILE__, __LINE__);                                 \
            return false;                                                                          \
        }                                                                                          \
    } while (false)
