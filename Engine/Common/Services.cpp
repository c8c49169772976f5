/*
 * Defines the registry's slots and instantiates their accessor for the listed kinds alone.
 */
#include "Common/Services.h"

#include "Common/ServiceKinds.h"

namespace Korvanesh {
namespace {

// Constant initialization makes each slot usable even by constructors of static objects that run
// before main.
template <class Service>
constinit ProcessInstance<Service> Slots{};

} // namespace

template <class Service>
ProcessInstance<Service>& Services::SlotOfListedKind() noexcept {
    return Slots<Service>;
}

#define KORVANESH_DEFINE_SERVICE_SLOT(Kind)                                                        \
    template ProcessInstance<Kind>& Services::SlotOfListedKind<Kind>() noexcept;
KORVANESH_SERVICE_KINDS(KORVANESH_DEFINE_SERVICE_SLOT)
#undef KORVANESH_DEFINE_SERVICE_SLOT

} // namespace Korvanesh
