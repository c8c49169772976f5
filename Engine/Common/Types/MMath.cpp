#include "Common/Types/MMath.h"

#include <cmath>

namespace Korvanesh {

namespace {
constexpr float RelativeTolerance = 1e-8f;
} // namespace

double MMath::AngleBetweenPoints(float a, float b, float c, float d) {
    return std::atan2(d - c, b - a);
}

float MMath::CoordinateDistance(float a, float b, float c, float d) {
    return std::sqrt((d - c) * (d - c) + (b - a) * (b - a));
}

Float3 MMath::CalculateNormal(const Float3& p1, const Float3& p2, const Float3& p3) {
    return (p2 - p1).Cross(p3 - p1).Normalize();
}

int MMath::GreatestCommonDivisor(int a, int b) {
    while (b != 0) {
        // The remainder of a division by -1 is 0; computing it would overflow for INT_MIN
        const int remainder = b == -1 ? 0 : a % b;
        a = b;
        b = remainder;
    }
    return a;
}

bool MMath::IsEqual(float a, float b) {
    return std::abs(a - b) <= std::abs(a) * RelativeTolerance;
}

bool MMath::IsEqual(double a, double b) {
    return std::abs(a - b) <= std::abs(a) * static_cast<double>(RelativeTolerance);
}

bool MMath::IsPointInsidePolygon(const std::vector<Float3>& polygon, const Float3& point) {
    if (polygon.empty())
        return false;

    // Every edge must turn the same way around the point as the closing edge does
    const Float3 reference = (polygon.back() - point).Cross(polygon.front() - point);

    for (size_t i = 0; i + 1 < polygon.size(); ++i) {
        const Float3 edge = (polygon[i] - point).Cross(polygon[i + 1] - point);
        if (edge.Dot(reference) < 0.0f)
            return false;
    }
    return true;
}

} // namespace Korvanesh
