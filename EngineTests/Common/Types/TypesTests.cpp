/*
 * Fixes the contract of the float and integer vector types: memory layout, arithmetic, comparison,
 * normalising, printing and conversion to and from the physics and renderer types. The cases share
 * no mutable state, and a case with a generated table runs again for each row. Code expected to
 * abort runs in a child process whose signal and output are then inspected, so the test runner
 * itself survives. Values are compared exactly with == unless rounding may disturb the last
 * digits, as with 0.70710678, where IsNear is used.
 */
#include "Common/Types/Types.h"

#include "Support/ChildProcess.h"
#include "Support/ValueMatchers.h"

#include "bsf/Color.h"
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"
#include "bsf/Vector4.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include <catch2/catch.hpp>

#include <csignal>
#include <cstddef>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();

template <typename T>
std::string Printed(const T& value) {
    // Goes through the type's own stream operator with default formatting, so 1.0f prints as 1 and
    // 2.5f as 2.5.
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

} // namespace

TEST_CASE("Value types are plain records of their fields", "[types]") {
    // Renderer, physics and packet code copy the fields in order, and script bindings rely
    // on a user default constructor with trivial copies
    STATIC_REQUIRE(sizeof(Float2) == 8);
    // Three 4-byte fields with no padding. The checks in this block are evaluated at compile time
    // by default, so a changed field stops the build instead of failing a run.
    STATIC_REQUIRE(sizeof(Float3) == 12);
    STATIC_REQUIRE(sizeof(Float4) == 16);
    STATIC_REQUIRE(sizeof(Int2) == 8);
    STATIC_REQUIRE(sizeof(Int3) == 12);
    STATIC_REQUIRE(offsetof(Float4, W) == 12);
    STATIC_REQUIRE(offsetof(Int3, Z) == 8);
    STATIC_REQUIRE(std::is_standard_layout_v<Float4>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<Float2>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<Float3>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<Float4>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<Int2>);
    STATIC_REQUIRE(std::is_trivially_copyable_v<Int3>);
    // The default constructor has work to do, namely zeroing the fields, which the two checks at
    // the end of this case confirm at run time.
    STATIC_REQUIRE(!std::is_trivially_default_constructible_v<Float3>);
    // A lone scalar never turns into a vector, so there is no vector + scalar
    STATIC_REQUIRE(!std::is_convertible_v<float, Float3>);
    STATIC_REQUIRE(!std::is_convertible_v<int32_t, Int2>);

    CHECK(Float4() == Float4(0, 0, 0, 0));
    CHECK(Int3() == Int3(0, 0, 0));
}

TEST_CASE("Value types are built from parts and from each other", "[types]") {
    // One scalar fills each field, but it has to be written out as a constructor call, since the
    // implicit conversion is ruled out above.
    CHECK(Float2(2.5f) == Float2(2.5f, 2.5f));
    CHECK(Float2(Int2(-3, 4)) == Float2(-3, 4));
    CHECK(Float3(Float2(1, 2), 3) == Float3(1, 2, 3));
    CHECK(Float4(Float2(1, 2), 3, 4) == Float4(1, 2, 3, 4));
    CHECK(Float4(Float3(1, 2, 3), 4) == Float4(1, 2, 3, 4));
    CHECK(Int3(Int2(1, 2), 3) == Int3(1, 2, 3));
    // The next check uses 2^24 + 1, the first positive integer a float cannot hold. It lies
    // halfway between 16777216 and 16777218 and goes to the even neighbour, 16777216.
    CHECK(Int3(7) == Int3(7, 7, 7));
    // Integers are rounded to the nearest float
    CHECK(Float3(Int3(16777217, 0, 0)).X == 16777216.0f);
}

TEST_CASE("Components are reached by name and by index", "[types]") {
    Float4 value(1, 2, 3, 4);
    // The non-const index returns a reference into the value, so this writes W. The later read
    // through a const reference exercises the separate const access.
    value[3] = 8;
    value.SetY(5);
    CHECK(value == Float4(1, 5, 3, 8));
    CHECK(value.GetW() == 8);
    CHECK(static_cast<const Float4&>(value)[2] == 3);
    // The conversion to a float pointer relies on the fields lying next to each other in
    // declaration order, which makes element 3 the W field.
    CHECK(static_cast<const float*>(value)[3] == 8);

    Int3 integers(1, 2, 3);
    integers[0] = -1;
    CHECK(integers == Int3(-1, 2, 3));
}

TEST_CASE("An index outside the fields ends the process", "[types]") {
    // The rows take the first index past the end of each type, plus -1, so a check of the upper
    // bound alone would not be enough.
    const auto [index, type] = GENERATE(table<int, std::string>({
        {4, "Float4"},
        {-1, "Float4"},
        {2, "Float2"},
        {3, "Int3"},
    }));

    // The row is copied into the lambda by init captures, as structured bindings cannot be
    // captured directly in every language mode.
    const auto child = RunInChildProcess([index = index, type = type] {
        Float4 f4;
        Float2 f2;
        Int3 i3;
        if (type == "Float4") {
            f4[index] = 1;
        } else if (type == "Float2") {
            f2[index] = 1;
        } else {
            i3[index] = 1;
        }
    });
    CHECK(child.Signalled);
    CHECK(child.Signal == SIGABRT);
    // The message is checked along with the signal, because an abort for some other reason would
    // raise SIGABRT as well.
    CHECK(child.Output.find("invalid [] access, at: ") != std::string::npos);
}

TEST_CASE("Float vector arithmetic is component-wise", "[types]") {
    const Float3 a(1, -2, 4);
    const Float3 b(2, 4, -8);

    // GENERATE_COPY is needed because the rows use the locals a and b; plain GENERATE does not
    // capture local variables. The compound operators work on a temporary copy, since a is const.
    // Lerp does not limit its factor: with 2 the X field is 1 + (2 - 1) * 2 = 3, beyond b. The
    // cross product's Y is 4 * 2 - 1 * -8 = 16.
    const auto [operation, result, expected] = GENERATE_COPY(table<std::string, Float3, Float3>({
        {"a + b", a + b, {3, 2, -4}},
        {"a - b", a - b, {-1, -6, 12}},
        {"a * b", a * b, {2, -8, -32}},
        {"a / b", a / b, {0.5f, -0.5f, -0.5f}},
        {"a * 2", a * 2, {2, -4, 8}},
        {"a / 2", a / 2, {0.5f, -1, 2}},
        {"-a", -a, {-1, 2, -4}},
        {"+a", +a, a},
        {"a += b", Float3(a) += b, {3, 2, -4}},
        {"a -= b", Float3(a) -= b, {-1, -6, 12}},
        {"a *= b", Float3(a) *= b, {2, -8, -32}},
        {"a /= b", Float3(a) /= b, {0.5f, -0.5f, -0.5f}},
        {"a *= 2", Float3(a) *= 2, {2, -4, 8}},
        {"a /= 4", Float3(a) /= 4, {0.25f, -0.5f, 1}},
        {"a cross b", a.Cross(b), {0, 16, 8}},
        {"a lerp b 0.5", a.Lerp(b, 0.5f), {1.5f, 1, -2}},
        {"a lerp b 2", a.Lerp(b, 2), {3, 10, -20}},
        {"min", a.MinElements(b), {1, -2, -8}},
        {"max", a.MaxElements(b), {2, 4, 4}},
    }));
    // Names the failing row in the report, as the values alone would not tell which operator
    // produced them.
    INFO(operation);
    CHECK(result == expected);

    // The products are 2, -8 and -32, which add up to -38.
    CHECK(a.Dot(b) == -38);
    CHECK(a.HAdd() == 3);
    CHECK(a.HAddAbs() == 7);
    CHECK(a.LengthSquared() == 21);
    CHECK((Float2(1, 2) + Float2(3, 4)) * Float2(2, 0.5f) == Float2(8, 3));
    CHECK((Float4(1, 2, 3, 4) * Float4(2)) == Float4(2, 4, 6, 8));

    // Negation flips the sign of a zero, and division by zero gives infinities
    CHECK(std::signbit((-Float2(0, 1)).X));
    CHECK((Float2(1, -1) / 0.0f) == Float2(Infinity, -Infinity));
}

TEST_CASE("Integer vector arithmetic truncates and wraps around", "[types]") {
    // Overflow is expected to wrap modulo 2^32, although signed overflow is undefined for plain
    // int in C++. IntMax * 2 is 2^32 - 2 and wraps to -2. IntMin / -1 would be 2^31, which does
    // not fit and wraps back to IntMin; with a plain division some processors trap there. Other
    // quotients drop their fraction, so -7 / 2 is -3 and not -4.
    const auto [operation, result, expected] = GENERATE(table<std::string, Int2, Int2>({
        {"add", Int2(IntMax, 1) + Int2(1, 2), {IntMin, 3}},
        {"subtract", Int2(IntMin, 0) - Int2(1, 5), {IntMax, -5}},
        {"multiply", Int2(IntMax, -3) * 2, {-2, -6}},
        {"divide truncates", Int2(-7, 7) / 2, {-3, 3}},
        {"divide by vector", Int2(9, -9) / Int2(2, 4), {4, -2}},
        {"divide by -1", Int2(IntMin, 5) / -1, {IntMin, -5}},
        {"negate", -Int2(IntMin, 4), {IntMin, -4}},
        {"compound", Int2(1, 2) *= Int2(3, 4), {3, 8}},
        {"min", Int2(1, 5).MinElements(Int2(2, 4)), {1, 4}},
    }));
    INFO(operation);
    CHECK(result == expected);

    CHECK(Int3(IntMax, 1, 1).HAdd() == IntMin + 1);
    // The absolute sum is unsigned, so 2^31 + 1 still fits, where a signed result would have
    // turned negative.
    CHECK(Int2(IntMin, -1).HAddAbs() == 2147483649u);
    // The squared length wraps as well: 65536 * 65536 is 2^32, which leaves 0. A squared length of
    // 0 therefore does not prove a zero vector.
    CHECK(Int2(65536, 0).LengthSquared() == 0u);
}

TEST_CASE("Integer lengths and absolute sums", "[types]") {
    CHECK(Int2(3, -4).HAddAbs() == 7u);
    CHECK(Int2(3, 4).Length() == 5.0f);
    // 4 + 9 + 36 = 49, whose root 7 is exact, so the length can be compared with ==.
    CHECK(Int3(2, -3, 6).LengthSquared() == 49u);
    CHECK(Int3(2, -3, 6).Length() == 7.0f);
    CHECK(Int3(-1, -2, 3).HAdd() == 0);
}

TEST_CASE("Comparisons are lexicographic", "[types]") {
    // The first field that differs decides. (1, 5, 0) sorts before (2, 0, 0) although its later
    // fields are larger.
    const auto [a, b, less] = GENERATE(table<Float3, Float3, bool>({
        {{1, 2, 3}, {1, 2, 4}, true},
        {{1, 5, 0}, {2, 0, 0}, true},
        {{2, 0, 0}, {1, 5, 0}, false},
        {{1, 2, 3}, {1, 2, 3}, false},
    }));
    CHECK((a < b) == less);
    CHECK((b > a) == less);
    // Holds because no row contains a NaN; with one, "not less" would no longer mean "greater or
    // equal".
    CHECK((a >= b) == !less);
    CHECK((b <= a) == !less);

    const Float3 same(1, 2, 3);
    CHECK_FALSE(same < same);
    CHECK_FALSE(same > same);
    CHECK(same <= same);
    CHECK(same >= same);

    CHECK(Int3(1, 2, 3) < Int3(1, 3, 0));
    CHECK(Int2(5, 0) > Int2(4, 9));
    CHECK(Float4(0, 0, 0, 1) < Float4(0, 0, 0, 2));
}

TEST_CASE("A NaN component is never equal", "[types]") {
    const Float2 withNaN(NaN, 1);
    // The copy has the same bytes, so a comparison of raw memory would wrongly call the two equal.
    const Float2 copy = withNaN;
    CHECK_FALSE(withNaN == copy);
    CHECK(withNaN != copy);
    CHECK(Float4(1, 2, 3, NaN) != Float4(1, 2, 3, NaN));
}

TEST_CASE("Clamping applies the upper bound first", "[types]") {
    // The second row has min above max. 5 is first cut to 1 and then raised to 2, so the lower
    // bound wins in each field. std::clamp leaves that case undefined, so it is no drop-in
    // replacement.
    const auto [value, min, max, expected] = GENERATE(table<Float3, Float3, Float3, Float3>({
        {{5, -5, 0.5f}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0.5f}},
        {{5, -5, 0.5f}, {2, 2, 2}, {1, 1, 1}, {2, 2, 2}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
    }));
    CHECK(value.Clamp(min, max) == expected);

    CHECK(Int2(10, -10).Clamp(Int2(0, 0), Int2(5, 5)) == Int2(5, 0));
}

TEST_CASE("Compare uses a strict distance tolerance", "[types]") {
    const Float3 a(1, 0, 0);
    const Float3 b(1.5f, 0, 0);
    // The distance is exactly 0.5, which binary floats hold without error, so this tells < from
    // <=.
    CHECK_FALSE(a.Compare(b, 0.5f));
    CHECK(a.Compare(b, 0.6f));
    CHECK(Float4(1, 1, 1, 1).Compare(Float4(1, 1, 1, 1), 0.001f));
}

TEST_CASE("Normalising", "[types]") {
    SECTION("the zero vector stays zero, the zero Float4 becomes the identity") {
        // Dividing by a zero length would fill the fields with NaN, so zero input needs a branch
        // of its own.
        CHECK(Float2().Normalize() == Float2());
        CHECK(Float3().Normalize() == Float3());
        CHECK(Float4().Normalize() == Float4(0, 0, 0, 1));
    }

    SECTION("other values get unit length") {
        CHECK(Float3(3, 0, 4).Normalize() == Float3(0.6f, 0, 0.8f));
        CHECK_THAT(Float2(1, 1).Normalize(), IsNear(Float2(0.70710678f, 0.70710678f)));
        CHECK(Float4(0, 0, 0, 2).Normalize() == Float4(0, 0, 0, 1));
        CHECK(Float3(0, 3, 4).Normalize().IsNormalized());
        CHECK_FALSE(Float3(0, 0, 1.01f).IsNormalized());
    }

    SECTION("safe normalising falls back for the zero vector only") {
        CHECK(Float3().NormalizeSafe(Float3(0, 1, 0)) == Float3(0, 1, 0));
        CHECK(Float3(0, 0, 5).NormalizeSafe(Float3(0, 1, 0)) == Float3(0, 0, 1));
        CHECK(Float2().NormalizeSafe(Float2(1, 0)) == Float2(1, 0));
        CHECK(Float4().NormalizeSafe(Float4(0, 0, 0, 1)) == Float4(0, 0, 0, 1));
    }

    SECTION("a fallback that is not normalised ends the process") {
        // (1, 0, 0) could be normalised without help, yet the zero fallback still ends the
        // process: the fallback must have unit length even when it is not needed.
        const auto child = RunInChildProcess([] { Float3(1, 0, 0).NormalizeSafe(Float3()); });
        CHECK(child.Signalled);
        CHECK(child.Signal == SIGABRT);
        CHECK(child.Output.find("safer not normalized, at: ") != std::string::npos);
    }
}

TEST_CASE("NaNs and infinities are detected", "[types]") {
    const auto [value, invalid] = GENERATE(table<Float3, bool>({
        {{1, 2, 3}, false},
        {{NaN, 0, 0}, true},
        {{0, Infinity, 0}, true},
        {{0, 0, -Infinity}, true},
    }));
    CHECK(value.HasInvalidValues() == invalid);
    if (invalid) {
        // The message starts with the name of the type, so each vector type has to supply its own
        // text.
        CHECK_THROWS_WITH(value.CheckForNans(), "Float3 has NaNs (or infinites in it) in it!");
    } else {
        CHECK_NOTHROW(value.CheckForNans());
    }

    CHECK_THROWS_AS(Float2(0, NaN).CheckForNans(), std::runtime_error);
    CHECK_THROWS_WITH(Float2(0, NaN).CheckForNans(), "Float2 has NaNs (or infinites in it) in it!");
    CHECK_THROWS_WITH(Float4(0, 0, 0, Infinity).CheckForNans(),
                      "Float4 has NaNs (or infinites in it) in it!");
}

TEST_CASE("Directions from angles in degrees", "[types]") {
    // Yaw 0 looks along -Z and a yaw of 90 turns towards -X. A pitch of 90 does not point straight
    // up: the expected value is (0, 1, -1) scaled to unit length, which is 45 degrees of
    // elevation.
    const auto [yaw, pitch, expected] = GENERATE(table<float, float, Float3>({
        {0, 0, {0, 0, -1}},
        {90, 0, {-1, 0, 0}},
        {180, 0, {0, 0, 1}},
        {0, 90, {0, 0.70710678f, -0.70710678f}},
    }));
    const Float3 direction = Float3::CreateVectorFromAngles(yaw, pitch);
    CHECK_THAT(direction, IsNear(expected));
    CHECK(direction.IsNormalized());

    CHECK_THAT(Float3(180, 90, -45).DegreesToRadians(),
               IsNear(Float3(3.14159265f, 1.57079633f, -0.78539816f)));
}

TEST_CASE("Shared constants", "[types]") {
    CHECK(Float3::UnitVUp == Float3(0, 1, 0));
    // The same direction that yaw 0 and pitch 0 give in the angle test.
    CHECK(Float3::UnitVForward == Float3(0, 0, -1));
    CHECK(Float4::GetColourBlack() == Float4(0, 0, 0, 1));
    CHECK(Float4::GetColourWhite() == Float4(1, 1, 1, 1));
    CHECK(Float4::GetColourTransparent() == Float4(0, 0, 0, 0));
    // Comparing addresses shows that the getter hands out one shared object and not a new one for
    // each call.
    CHECK(&Float4::GetColourWhite() == &Float4::GetColourWhite());
}

TEST_CASE("Conversions to and from the physics types", "[types]") {
    const btVector3 vector = Float3(1, 2, 3);
    CHECK(vector.x() == 1);
    CHECK(vector.y() == 2);
    CHECK(vector.z() == 3);
    // btVector3 carries a fourth float that Float3 has no field for, and it has to come out as 0
    // and not as leftover memory.
    CHECK(vector.w() == 0);
    CHECK(Float3(btVector3(4, 5, 6)) == Float3(4, 5, 6));

    // The four values differ from each other, so two swapped fields would show up. The constructor
    // of btQuaternion takes x, y, z, w.
    const btQuaternion quaternion = Float4(0.1f, 0.2f, 0.3f, 0.9f);
    CHECK(quaternion.x() == 0.1f);
    CHECK(quaternion.y() == 0.2f);
    CHECK(quaternion.z() == 0.3f);
    CHECK(quaternion.w() == 0.9f);
    CHECK(Float4(btQuaternion(0.5f, 0.6f, 0.7f, 0.8f)) == Float4(0.5f, 0.6f, 0.7f, 0.8f));
}

TEST_CASE("Conversions to and from the renderer types copy members in order", "[types]") {
    const bs::Vector3 vector = Float3(1, 2, 3);
    CHECK(vector.x == 1);
    CHECK(vector.y == 2);
    CHECK(vector.z == 3);
    CHECK(Float3(bs::Vector3(4, 5, 6)) == Float3(4, 5, 6));

    const bs::Quaternion quaternion = Float4(1, 2, 3, 4);
    // Reads the members by name, which keeps the check independent of the constructor's argument
    // order.
    CHECK(quaternion.x == 1);
    CHECK(quaternion.y == 2);
    CHECK(quaternion.z == 3);
    CHECK(quaternion.w == 4);
    // The renderer quaternion's constructor takes w first, its members are x, y, z, w
    CHECK(Float4(bs::Quaternion(1, 0, 0, 0)) == Float4(0, 0, 0, 1));
    CHECK(Float4(bs::Quaternion::IDENTITY) == Float4::IdentityQuaternion());

    const bs::Color colour = Float4(0.1f, 0.2f, 0.3f, 0.4f);
    CHECK(colour.r == 0.1f);
    CHECK(colour.g == 0.2f);
    CHECK(colour.b == 0.3f);
    CHECK(colour.a == 0.4f);
    CHECK(Float4(bs::Color(0.5f, 0.6f, 0.7f, 0.8f)) == Float4(0.5f, 0.6f, 0.7f, 0.8f));

    const bs::Vector4 four = Float4(5, 6, 7, 8);
    CHECK(four.x == 5);
    CHECK(four.y == 6);
    CHECK(four.z == 7);
    CHECK(four.w == 8);
}

TEST_CASE("Value types and index records print", "[types]") {
    CHECK(Printed(Float3(1, 2.5f, -3)) == "[1, 2.5, -3]");
    CHECK(Printed(Float4(0, 0, 0, 1)) == "[0, 0, 0, 1]");
    CHECK(Printed(Float2(0.25f, -1)) == "[0.25, -1]");

    // The stored number is printed in both states; an unset index wraps it in NOT SET and
    // parentheses, so a stale value stays visible in logs.
    CHECK(Printed(PotentiallySetIndex{true, 7}) == "7");
    CHECK(Printed(PotentiallySetIndex{false, 2}) == "NOT SET (2)");
    CHECK(Printed(StartEndIndex{{true, 3}, {false, 0}}) == "[3 | NOT SET (0)]");
}
