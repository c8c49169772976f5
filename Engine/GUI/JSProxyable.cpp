/*
 * Draws a proxyable's number from the process's IDFactory, asserting first that there is one to
 * ask.
 */
#include "JSProxyable.h"

#include "Common/Define.h"
#include "Handlers/IDFactory.h"

namespace Korvanesh::GUI {
namespace {

int DrawID() {
    IDFactory* ids = IDFactory::Get();
    KORVANESH_ASSERT(ids, "JSProxyable needs an IDFactory");
    return ids->ProduceID();
}

} // namespace

JSProxyable::JSProxyable() : ID(DrawID()) {}

} // namespace Korvanesh::GUI
