#pragma once
// Small meshes built in memory
#include "bsf/Forward.h"

namespace Korvanesh {

//! Builders of four-vertex, six-index static meshes with 16-bit indices, for use where the
//! renderer's resources may be created (the main thread, once the renderer runs)
class GeometryHelpers {
public:
    //! A rectangle in screen space from (x, y) to (x + width, y + height): positions of two
    //! floats and texture coordinates, (0, 0) at the corner (x, y + height) and v = 1 along the
    //! bottom edge. The flag does not change the result.
    static bs::HMesh CreateScreenSpaceQuad(float x, float y, float width, float height, bool flag);

    //! A rectangle in the XZ plane centred on the origin, width along X and height along Z, at
    //! y = 0: positions of three floats and texture coordinates, (0, 0) at the (-X, -Z) corner
    static bs::HMesh CreateXZPlane(float width, float height);
};

} // namespace Korvanesh
