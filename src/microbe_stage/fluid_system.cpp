/*
 * Turns four noise fields and a growing clock into a current over the X-Z plane and pushes physics
 * bodies with it. Run advances the clock first and then samples getVelocityAt for each body, so
 * all bodies of a tick see the same time. getVelocitiesAlongRow samples the same field for a row
 * of points whose Z coordinates Columns has prepared. Both paths end in combineCurrents.
 */
#include "microbe_stage/fluid_system.h"

#include "Physics/PhysicsBody.h"

#include <algorithm>
#include <cmath>

namespace zovira {

using namespace Korvanesh;

namespace {

constexpr float TICK_MS = 50.f;
//! Large-scale components at or below this size are no current
constexpr double LARGE_CURRENT_THRESHOLD = 0.4;
//! World positions to noise coordinates
constexpr float POSITION_SCALE = 0.05f;
//! The large-scale noises stretch one axis by this much more
constexpr double LARGE_SCALE = 0.1;
//! World milliseconds to the noises' third coordinate
constexpr double SMALL_TIME_SCALE = 0.001;
constexpr double LARGE_TIME_SCALE = 0.000002;
//! Points of a row sampled together
constexpr size_t ROW_CHUNK = 64;

//! The noise mapped from 0 .. 1 to -1 .. 1
double centred(double noise) {
    return 2.0 * noise - 1.0;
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
        // The Y of the Float2 carries world Z and goes back into Z below, so the impulse has no
        // vertical part.
        const Float2 velocity = getVelocityAt(Float2(position.X, position.Z)) * 0.525f;
        physics.Body->GiveImpulse(Float3(velocity.X, 0.f, velocity.Y));
    }
}

void FluidSystem::Columns::assign(const std::vector<float>& worldZ) {
    Scaled.resize(worldZ.size());
    for (size_t i = 0; i < worldZ.size(); ++i)
        Scaled[i] = worldZ[i] * POSITION_SCALE;
    // Near must take the positions before the loop below shrinks them in place for Far: Z 100
    // gives 5 in Near and 0.5 in Far.
    Near.assign(Scaled);
    for (double& value : Scaled)
        value *= LARGE_SCALE;
    Far.assign(Scaled);
}

Float2 FluidSystem::getVelocityAt(const Float2& position) const {
    const Float2 scaled = position * POSITION_SCALE;
    const double x = scaled.X;
    const double y = scaled.Y;
    const double t = totalMs;

    const double a = centred(smallNoiseX.noise(x, y, t * SMALL_TIME_SCALE));
    const double b = centred(smallNoiseY.noise(x, y, t * SMALL_TIME_SCALE));

    const double c = centred(largeNoiseX.noise(x * LARGE_SCALE, y, t * LARGE_TIME_SCALE));
    const double d = centred(largeNoiseY.noise(x, y * LARGE_SCALE, t * LARGE_TIME_SCALE));
    return combineCurrents(a, b, c, d);
}

void FluidSystem::getVelocitiesAlongRow(float worldX, const Columns& columns, size_t first,
                                        size_t end, Float2* out) const {
    // The product is made in float and then widened, as for the columns.
    const double x = worldX * POSITION_SCALE;
    const double t = totalMs;
    const PerlinNoise::Coordinate nearX(x);
    const PerlinNoise::Coordinate farX(x * LARGE_SCALE);
    const PerlinNoise::Coordinate smallTime(t * SMALL_TIME_SCALE);
    const PerlinNoise::Coordinate largeTime(t * LARGE_TIME_SCALE);

    double a[ROW_CHUNK];
    double b[ROW_CHUNK];
    double c[ROW_CHUNK];
    double d[ROW_CHUNK];
    // Chunks let a row of any length use the fixed buffers: columns 10 to 149 run as 10 to 73, 74
    // to 137 and 138 to 149.
    for (size_t start = first; start < end; start += ROW_CHUNK) {
        const size_t stop = std::min(end, start + ROW_CHUNK);
        smallNoiseX.noiseAlongY(nearX, columns.Near, start, stop, smallTime, a);
        smallNoiseY.noiseAlongY(nearX, columns.Near, start, stop, smallTime, b);
        largeNoiseX.noiseAlongY(farX, columns.Near, start, stop, largeTime, c);
        largeNoiseY.noiseAlongY(nearX, columns.Far, start, stop, largeTime, d);
        for (size_t i = 0; i < stop - start; ++i) {
            out[start - first + i] =
                combineCurrents(centred(a[i]), centred(b[i]), centred(c[i]), centred(d[i]));
        }
    }
}

Float2 FluidSystem::combineCurrents(double a, double b, double c, double d) {
    // The cut is a jump, not a fade: 0.4 becomes 0, while 0.41 passes whole and adds 0.3485 to the
    // result.
    if (std::abs(c) <= LARGE_CURRENT_THRESHOLD)
        c = 0;
    if (std::abs(d) <= LARGE_CURRENT_THRESHOLD)
        d = 0;
    // The weights add up to 1, so inputs within -1 to 1 keep each axis in that range.
    return Float2(static_cast<float>(a * 0.15 + c * 0.85), static_cast<float>(b * 0.15 + d * 0.85));
}

} // namespace zovira
