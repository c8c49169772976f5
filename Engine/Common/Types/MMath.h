#pragma once
#include "Common/Types/Types.h"

#include <vector>

namespace Korvanesh {

//! Static math helpers
class MMath {
public:
    MMath() = delete;

    //! The angle of the line from (a, c) to (b, d): atan2(d - c, b - a)
    static double AngleBetweenPoints(float a, float b, float c, float d);
    //! The distance between (a, c) and (b, d)
    static float CoordinateDistance(float a, float b, float c, float d);
    //! The unit normal of the triangle p1, p2, p3 (counter-clockwise seen from its front);
    //! collinear points give (0, 0, 0)
    static Float3 CalculateNormal(const Float3& p1, const Float3& p2, const Float3& p3);
    //! Euclid's greatest common divisor; its sign follows the truncating remainder
    static int GreatestCommonDivisor(int a, int b);
    //! True when b is within a relative 1e-8 of a
    static bool IsEqual(float a, float b);
    static bool IsEqual(double a, double b);
    //! True when point lies inside the convex polygon or on one of its edge lines. A single
    //! corner contains every point and an empty polygon none.
    static bool IsPointInsidePolygon(const std::vector<Float3>& polygon, const Float3& point);
};

} // namespace Korvanesh
