#pragma once
// The motion state of a physics body; only the physics sources include this Bullet-based header
#include <LinearMath/btMotionState.h>

namespace Korvanesh {

class PhysicsPositionProvider;

//! The motion state that a body owns: forwards Bullet's reads and writes of the transform to its
//! PhysicsPositionProvider. Once the provider is gone it reports and accepts nothing.
class PhysicsDataBridge : public btMotionState {
    friend PhysicsPositionProvider;

public:
    //! Attaches itself to the provider, when one is given
    explicit PhysicsDataBridge(PhysicsPositionProvider* provider);
    //! Detaches from its provider
    ~PhysicsDataBridge() override;

    PhysicsDataBridge(const PhysicsDataBridge&) = delete;
    PhysicsDataBridge& operator=(const PhysicsDataBridge&) = delete;

    //! Leaves out as it was without a provider
    void getWorldTransform(btTransform& out) const override;
    void setWorldTransform(const btTransform& in) override;

    PhysicsPositionProvider* GetProvider() const { return Provider; }

protected:
    //! The provider lets go of this bridge; a call from another provider is logged and ignored
    void _OnDetachBridge(PhysicsPositionProvider* provider);

private:
    PhysicsPositionProvider* Provider = nullptr;
};

} // namespace Korvanesh
