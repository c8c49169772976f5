/*
 * Lets test assertions compare float vectors within a margin and print integer vectors readably.
 * IsNear deduces the vector type and builds the matcher, which the test framework then calls to
 * compare and, for its report, to describe what was expected.
 */
#pragma once
#include "Common/Types/Types.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <sstream>
#include <string>

namespace Korvanesh::Test {

//! Matches a Float2, Float3 or Float4 whose every component is within the margin of the
//! expected one
template <typename FloatVector>
class NearMatcher : public Catch::MatcherBase<FloatVector> {
public:
    NearMatcher(const FloatVector& expected, float margin) : Expected(expected), Margin(margin) {}

    bool match(const FloatVector& actual) const override {
        // The component count comes from the size, 12 / 4 = 3 for three floats, so the type must
        // hold nothing but floats and offer indexing.
        for (int i = 0; i < static_cast<int>(sizeof(FloatVector) / sizeof(float)); ++i) {
            // Written as a negated "<=" so that a NaN difference, which fails every comparison,
            // counts as a mismatch.
            if (!(std::abs(actual[i] - Expected[i]) <= Margin))
                return false;
        }
        return true;
    }

    std::string describe() const override {
        std::ostringstream text;
        text << "is within " << Margin << " of " << Expected;
        return text.str();
    }

private:
    FloatVector Expected;
    float Margin;
};

template <typename FloatVector>
NearMatcher<FloatVector> IsNear(const FloatVector& expected, float margin = 1e-5f) {
    return NearMatcher<FloatVector>(expected, margin);
}

} // namespace Korvanesh::Test

namespace Catch {

// The framework picks this specialization when it prints such a value, for example as [3, 4].
template <>
struct StringMaker<Korvanesh::Int2> {
    static std::string convert(const Korvanesh::Int2& value) {
        std::ostringstream text;
        text << "[" << value.X << ", " << value.Y << "]";
        return text.str();
    }
};

template <>
struct StringMaker<Korvanesh::Int3> {
    static std::string convert(const Korvanesh::Int3& value) {
        std::ostringstream text;
        text << "[" << value.X << ", " << value.Y << ", " << value.Z << "]";
        return text.str();
    }
};

} // namespace Catch
