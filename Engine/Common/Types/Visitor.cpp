/*
 * Makes a visitor that leaves Visit unoverridden throw on use, while EmptyVisitor silently accepts
 * the object.
 */
#include "Common/Types/Visitor.h"

#include "Common/Exceptions.h"

namespace Korvanesh {

Visitor::~Visitor() = default;

void Visitor::Visit(Visitable*) {
    throw InvalidType("Base Visitor type is getting called by visitable");
}

void EmptyVisitor::Visit(Visitable*) {}

} // namespace Korvanesh
