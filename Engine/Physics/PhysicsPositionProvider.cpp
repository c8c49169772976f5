/*
 * Passes a body's transform between Bullet and a position source through a motion state. Bridge
 * and provider hold plain pointers to each other, and both destructors unlink through
 * _OnAttachBridge(nullptr), which clears the two pointers, so either side may go first. Bullet's
 * reads and writes on a bridge without a provider do nothing.
 */
#include "Physics/PhysicsPositionProvider.h"

#include "Common/Logger.h"
#include "Physics/PhysicsDataBridge.h"

#include <LinearMath/btTransform.h>

#include <sstream>

namespace Korvanesh {

PhysicsPositionProvider::~PhysicsPositionProvider() {
    _OnAttachBridge(nullptr);
}

void PhysicsPositionProvider::getWorldTransform(btTransform& out) const {
    const Float3* position = nullptr;
    const Float4* orientation = nullptr;
    GetPositionDataForPhysics(position, orientation);

    // Both pointers are dereferenced untested, so an implementation of GetPositionDataForPhysics
    // must set both.
    out.setRotation(*orientation);
    out.setOrigin(*position);
}

void PhysicsPositionProvider::setWorldTransform(const btTransform& in) {
    SetPositionDataFromPhysics(Float3(in.getOrigin()), Float4(in.getRotation()));
}

void PhysicsPositionProvider::_OnAttachBridge(PhysicsDataBridge* bridge) {
    // The old bridge must let go first; otherwise its destructor would later detach the new one
    // from this provider.
    if (Bridge)
        Bridge->_OnDetachBridge(this);
    Bridge = bridge;
}

// ------------------------------------ //

PhysicsDataBridge::PhysicsDataBridge(PhysicsPositionProvider* provider) {
    if (provider) {
        Provider = provider;
        provider->_OnAttachBridge(this);
    }
}

PhysicsDataBridge::~PhysicsDataBridge() {
    if (Provider)
        Provider->_OnAttachBridge(nullptr);
}

void PhysicsDataBridge::getWorldTransform(btTransform& out) const {
    if (Provider)
        Provider->getWorldTransform(out);
}

void PhysicsDataBridge::setWorldTransform(const btTransform& in) {
    if (Provider)
        Provider->setWorldTransform(in);
}

void PhysicsDataBridge::_OnDetachBridge(PhysicsPositionProvider* provider) {
    if (provider == Provider) {
        Provider = nullptr;
        return;
    }

    std::ostringstream message;
    message << "PhysicsDataBridge: wrong provider called _OnDetachBridge, expected: " << std::hex
            << reinterpret_cast<uintptr_t>(Provider)
            << " got: " << reinterpret_cast<uintptr_t>(provider);
    Logger::Log().Error(message.str());
}

} // namespace Korvanesh
