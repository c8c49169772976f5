#pragma once
#include "Common/ServiceKinds.h"
#include "Common/Services.h"

#include <string>
#include <vector>

namespace Korvanesh::Test {

//! The kinds of service that the registry holds one of, in the order of KORVANESH_SERVICE_KINDS
inline std::vector<std::string> RegisteredServiceKinds() {
    std::vector<std::string> kinds;
#define KORVANESH_NOTE_REGISTERED_KIND(Kind)                                                       \
    if (Services::Get<Kind>())                                                                     \
        kinds.emplace_back(#Kind);
    KORVANESH_SERVICE_KINDS(KORVANESH_NOTE_REGISTERED_KIND)
#undef KORVANESH_NOTE_REGISTERED_KIND
    return kinds;
}

} // namespace Korvanesh::Test
