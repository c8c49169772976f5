#pragma once
// The two sides through which a physics body's transform reaches an entity's position and back
#include "Common/Types/Types.h"

class btTransform;

namespace Korvanesh {

class PhysicsDataBridge;

//! Something that a physics body takes its start transform from and reports its simulated
//! transform to; an entity's position component is one. At most one PhysicsDataBridge (the
//! motion state of a body) is attached at a time, and whichever of the two goes first unlinks
//! the other, so a body never writes to a provider that is gone.
//!
//! The provider takes Bullet's motion-state calls through the bridge, so that it does not have
//! to be a Bullet type itself and component headers stay free of Bullet's.
class PhysicsPositionProvider {
    friend PhysicsDataBridge;

public:
    PhysicsPositionProvider() = default;
    //! Detaches the bridge, which then reports and accepts nothing
    virtual ~PhysicsPositionProvider();

    PhysicsPositionProvider(const PhysicsPositionProvider&) = delete;
    PhysicsPositionProvider& operator=(const PhysicsPositionProvider&) = delete;

    //! The start transform of a body: rotation from the orientation quaternion (unnormalised
    //! ones are tolerated), origin at the position
    virtual void getWorldTransform(btTransform& out) const;
    //! Passes the simulated transform on to SetPositionDataFromPhysics
    virtual void setWorldTransform(const btTransform& in);

    //! Points the arguments at the position and the orientation quaternion
    virtual void GetPositionDataForPhysics(const Float3*& position,
                                           const Float4*& orientation) const = 0;
    //! Stores what the simulation computed
    virtual void SetPositionDataFromPhysics(const Float3& position, const Float4& orientation) = 0;

    //! The bridge currently attached, null for none
    const PhysicsDataBridge* GetBridge() const { return Bridge; }

protected:
    //! Attaches the bridge (null detaches), telling a previously attached one to let go
    void _OnAttachBridge(PhysicsDataBridge* bridge);

private:
    PhysicsDataBridge* Bridge = nullptr;
};

} // namespace Korvanesh
