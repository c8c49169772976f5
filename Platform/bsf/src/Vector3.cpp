/*
 * Defines the unit vectors along x, y and z as constants.
 */
#include "bsf/Vector3.h"

namespace bs {

const Vector3 Vector3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vector3 Vector3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vector3 Vector3::UNIT_Z(0.0f, 0.0f, 1.0f);

} // namespace bs
