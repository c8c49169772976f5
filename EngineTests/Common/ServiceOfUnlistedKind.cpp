// Does not link, on purpose: the kind looked up is not in KORVANESH_SERVICE_KINDS, so the registry
// defines no slot for it. The test "Common: a look-up of a service kind that is not listed fails
// the link" builds this program and expects the link to name the missing slot.
#include "Common/Services.h"

namespace Korvanesh {

class UnlistedService {};

} // namespace Korvanesh

int main() {
    return Korvanesh::Services::Get<Korvanesh::UnlistedService>() ? 1 : 0;
}
