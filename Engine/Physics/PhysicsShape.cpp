/*
 * Wraps one Bullet collision shape and, for a compound, manages its children. Bullet's compound
 * stores plain pointers to the child shapes, while ChildShapes holds the counted references that
 * keep those shapes alive, so adding and removing touch both. Contains walks ChildShapes
 * recursively and guards AddChildShape against cycles.
 */
#include "Physics/PhysicsShape.h"

#include "Common/Logger.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>

namespace Korvanesh {

PhysicsShape::PhysicsShape(std::unique_ptr<btCollisionShape>&& shape)
    : ShapeObject(std::move(shape)), IsCompound(false) {}

PhysicsShape::PhysicsShape(std::unique_ptr<btCompoundShape>&& shape)
    : ShapeObject(std::move(shape)), IsCompound(true) {}

PhysicsShape::~PhysicsShape() {
    ChildShapes.clear();
    ShapeObject.reset();
}

bool PhysicsShape::AddChildShape(const boost::intrusive_ptr<PhysicsShape>& child,
                                 const Float3& offset, const Float4& orientation) {
    if (!IsCompound || !child)
        return false;

    // A compound inside itself, directly or through other compounds, would make Bullet
    // recurse without end and keep both shapes alive for good
    if (child->Contains(this)) {
        Logger::Log().Error("PhysicsShape: AddChildShape: can't add 'this' as child");
        return false;
    }

    btTransform transform;
    transform.setRotation(orientation);
    transform.setOrigin(offset);
    // The cast holds because IsCompound is true only when the constructor took a btCompoundShape.
    static_cast<btCompoundShape*>(ShapeObject.get())->addChildShape(transform, child->GetShape());
    ChildShapes.push_back(child);
    return true;
}

bool PhysicsShape::RemoveChildShape(PhysicsShape* child) {
    if (!IsCompound)
        return false;

    const auto found = std::find_if(ChildShapes.begin(), ChildShapes.end(),
                                    [child](const auto& entry) { return entry.get() == child; });
    if (found == ChildShapes.end())
        return false;

    // Must come before the erase: that may drop the last reference to the child, and GetShape
    // would then read a destroyed object.
    static_cast<btCompoundShape*>(ShapeObject.get())->removeChildShape(child->GetShape());
    ChildShapes.erase(found);
    return true;
}

bool PhysicsShape::AddChildShapeWrapper(PhysicsShape* child, const Float3& offset,
                                        const Float4& orientation) {
    // With false the pointer adopts the script's reference instead of counting a new one. On
    // success the list keeps its own; on refusal the temporary's end releases the script's, which
    // may delete the child.
    return AddChildShape(boost::intrusive_ptr<PhysicsShape>(child, false), offset, orientation);
}

bool PhysicsShape::Contains(const PhysicsShape* shape) const {
    if (shape == this)
        return true;
    return std::any_of(ChildShapes.begin(), ChildShapes.end(),
                       [shape](const auto& child) { return child->Contains(shape); });
}

} // namespace Korvanesh
