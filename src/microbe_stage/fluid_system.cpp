#include "microbe_stage/fluid_system.h"

#include "Physics/PhysicsBody.h"

#include <cmath>

namespace zovira {

using namespace Korvanesh;

namespace {

constexpr float TICK_MS = 50.f;
//! Large-scale components at or below this size are no current
constexpr double LARGE_CURRENT_THRESHOLD = 0.4;

//! The noise mapped from 0 .. 1 to -1 .. 1
double centred(const PerlinNoise& noise, double x, double y, double z) {
    return 2.0 * noise.noise(x, y, z) - 1.0;
}

} // namespace

FluidSystem::FluidSystem(const ComponentPool<FluidEffectComponent>& fluidEffects,
                         const ComponentPool<Physics>& physics)
    : CachedComponents(fluidEffects, physics) {}

void FluidSystem::Run(CellStageWorld&) {
    totalMs += TICK_MS;

    for (const auto& [id, node] : CachedComponents.GetIndex()) {
        const Physics& physics = node->template Get<Physics>();
        if (!physics.Body)
            continue;

        const Float3 position = physics.Body->GetPosition();
        const Float2 velocity = getVelocityAt(Float2(position.X, position.Z)) * 0.525f;
        physics.Body->GiveImpulse(Float3(velocity.X, 0.f, velocity.Y));
    }
}

Float2 FluidSystem::getVelocityAt(const Float2& position) const {
    const Float2 scaled = position * 0.05f;
    const double x = scaled.X;
    const double y = scaled.Y;
    const double t = totalMs;

    const double a = centred(smallNoiseX, x, y, t * 0.001);
    const double b = centred(smallNoiseY, x, y, t * 0.001);

    const double c = centred(largeNoiseX, x * 0.1, y, t * 0.000002);
    const double d = centred(largeNoiseY, x, y * 0.1, t * 0.000002);
    return combineCurrents(a, b, c, d);
}

Float2 FluidSystem::combineCurrents(double a, double b, double c, double d) {
    if (std::abs(c) <= LARGE_CURRENT_THRESHOLD)
        c = 0;
    if (std::abs(d) <= LARGE_CURRENT_THRESHOLD)
        d = 0;
    return Float2(static_cast<float>(a * 0.15 + c * 0.85), static_cast<float>(b * 0.15 + d * 0.85));
}

} // namespace zovira
