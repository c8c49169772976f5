#pragma once
// Small meshes built in memory
#include "Common/Types/Types.h"

#include "bsf/Forward.h"

#include <cstdint>
#include <vector>

namespace Korvanesh {

//! Builders of four-vertex, six-index static meshes with 16-bit indices, for use where the
//! renderer's resources may be created (the main thread, once the renderer runs), and the
//! triangles of meshes that callers build
class GeometryHelpers {
public:
    //! A rectangle in screen space from (x, y) to (x + width, y + height): positions of two
    //! floats and texture coordinates, (0, 0) at the corner (x, y + height) and v = 1 along the
    //! bottom edge. The flag does not change the result.
    static bs::HMesh CreateScreenSpaceQuad(float x, float y, float width, float height, bool flag);

    //! A rectangle in the XZ plane centred on the origin, width along X and height along Z, at
    //! y = 0: positions of three floats and texture coordinates, (0, 0) at the (-X, -Z) corner
    static bs::HMesh CreateXZPlane(float width, float height);

    //! The triangles, as a list of vertex indices, that cover the area of a fan: vertex 0 at
    //! the centre and vertex i + 1 at the outline's point i, the outline running around the
    //! centre (its last point may repeat the first to close it). A fan's triangles all meet at
    //! the centre, as thin slivers for a long outline, and a software rasteriser shades whole
    //! blocks of pixels for each. Here the centre joins only every eighth outline point where the
    //! outline between two of those bulges outwards (the centre and that stretch of outline make
    //! a convex polygon), and that stretch is covered by triangles that halve it; elsewhere the
    //! fan's own triangles stay. So the triangles cover what the fan covers, each pixel once, and
    //! a texture coordinate that runs with the position across the fan is interpolated as the fan
    //! interpolates it. Empty for fewer than two outline points.
    static std::vector<uint32_t> FanAreaTriangles(const Float2& centre,
                                                  const std::vector<Float2>& outline);
};

} // namespace Korvanesh
