#pragma once
// A collision shape that bodies and compounds share
#include "Common/ReferenceCounted.h"
#include "Common/Types/Types.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <vector>

class btCollisionShape;
class btCompoundShape;

namespace Korvanesh {

class PhysicalWorld;

//! One Bullet collision shape: a box, a sphere or a compound of other shapes. Made by a
//! PhysicalWorld and usable for the bodies of any world; lives while a body, a compound or
//! another holder references it.
class PhysicsShape : public ReferenceCounted {
    friend PhysicalWorld;

protected:
    //! A shape that is not a compound
    explicit PhysicsShape(std::unique_ptr<btCollisionShape>&& shape);
    //! A compound
    explicit PhysicsShape(std::unique_ptr<btCompoundShape>&& shape);

public:
    //! Releases the children, then deletes the Bullet shape
    ~PhysicsShape() override;

    btCollisionShape* GetShape() { return ShapeObject.get(); }
    bool IsCompoundShape() const { return IsCompound; }

    //! Adds a child to a compound at the offset, turned by the orientation quaternion. The same
    //! child may be added more than once.
    //! \returns false when this is not a compound or the child is null; false (logged) when the
    //! child is this compound or contains it at any depth
    bool AddChildShape(const boost::intrusive_ptr<PhysicsShape>& child,
                       const Float3& offset = Float3(0.f),
                       const Float4& orientation = Float4::IdentityQuaternion());
    //! Removes one occurrence of the child from the list; Bullet drops every entry with its shape
    //! \returns false when this is not a compound or the shape is not a child
    bool RemoveChildShape(PhysicsShape* child);
    //! AddChildShape for scripts: takes over the reference the script handed in
    bool AddChildShapeWrapper(PhysicsShape* child, const Float3& offset, const Float4& orientation);

    //! The children of a compound in the order added
    const std::vector<boost::intrusive_ptr<PhysicsShape>>& GetChildShapes() const {
        return ChildShapes;
    }

private:
    //! True when shape is this one or a child of it at any depth
    bool Contains(const PhysicsShape* shape) const;

    std::unique_ptr<btCollisionShape> ShapeObject;
    const bool IsCompound;
    std::vector<boost::intrusive_ptr<PhysicsShape>> ChildShapes;
};

} // namespace Korvanesh
