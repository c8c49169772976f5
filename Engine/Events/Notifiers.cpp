/*
 * Instantiates the notifier templates for the engine's pair and disconnects partners in the
 * destructors, while virtual hooks still reach these classes.
 */
#include "Events/Notifiers.h"

namespace Korvanesh {

template class BaseNotifier<BaseNotifierAll, BaseNotifiableAll>;
template class BaseNotifiable<BaseNotifierAll, BaseNotifiableAll>;

BaseNotifierAll::~BaseNotifierAll() {
    Lock guard(GuardLock());
    ReleaseChildHooks(guard);
}

BaseNotifiableAll::~BaseNotifiableAll() {
    Lock guard(GuardLock());
    ReleaseParentHooks(guard);
}

} // namespace Korvanesh
