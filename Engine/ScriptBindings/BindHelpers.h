#pragma once
// The frame every binder follows: the result of each registration is checked, and the first one
// that fails is logged with the file and line of the call and ends the binder with false.
// Registrations that need another access mask or a namespace run inside BindWithAccessMask or
// BindInNamespace, which put back the mask or namespace they found once the registrations are
// done. After a failure nothing is undone.
#include "Script/AngelScriptFwd.h"

#include <cstdint>
#include <string>

namespace Korvanesh {

//! Logs "AngelScript: Binding failed: file <file> on line <line>" as an error
void ReportBindingFailure(const char* file, int line);

//! Where a binder called a helper: the caller's file and line
struct BindLocation {
    const char* File;
    int Line;
};

namespace BindDetail {
uint32_t SetAccessMask(AngelScript::asIScriptEngine* engine, uint32_t mask);
//! Makes the namespace the default one and gives the one that was in force through previous
//! \returns false, reported at the caller's location, when the script engine refuses it
bool EnterNamespace(AngelScript::asIScriptEngine* engine, const char* name, std::string& previous,
                    BindLocation where);
bool LeaveNamespace(AngelScript::asIScriptEngine* engine, const std::string& previous,
                    BindLocation where);
} // namespace BindDetail

//! Runs registrations (a callable returning the bool of a binder) under another default access
//! mask, then puts the mask that was in force back
template <class Registrations>
bool BindWithAccessMask(AngelScript::asIScriptEngine* engine, uint32_t mask,
                        Registrations registrations) {
    const uint32_t previous = BindDetail::SetAccessMask(engine, mask);
    if (!registrations())
        return false;
    BindDetail::SetAccessMask(engine, previous);
    return true;
}

//! Runs registrations in a namespace (nested in the one in force), then goes back to the
//! enclosing namespace. A refused namespace change is reported with the caller's file and line.
template <class Registrations>
bool BindInNamespace(AngelScript::asIScriptEngine* engine, const char* name,
                     Registrations registrations, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
    const BindLocation where{file, line};
    std::string previous;
    if (!BindDetail::EnterNamespace(engine, name, previous, where))
        return false;
    if (!registrations())
        return false;
    return BindDetail::LeaveNamespace(engine, previous, where);
}

} // namespace Korvanesh

//! Runs one registration inside a binder; a negative result is reported and returns false
#define KORVANESH_BIND(registration)                                                               \
    do {                                                                                           \
        if ((registration) < 0) {                                                                  \
            ::Korvanesh::ReportBindingFailure(__FILE__, __LINE__);                                 \
            return false;                                                                          \
        }                                                                                          \
    } while (false)

//! Runs a binder called from inside another binder; it has reported its own failure
#define KORVANESH_BIND_ALL(binder)                                                                 \
    do {                                                                                           \
        if (!(binder))                                                                             \
            return false;                                                                          \
    } while (false)
