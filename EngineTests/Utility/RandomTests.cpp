/*
 * Checks the random generator's exact sequence, its ranges and its role as the main instance.
 * Draws walk an index through a state of 624 numbers, which is regenerated when the index comes
 * round to 0, so equal seeds and equal numbers of draws give equal results. Range forms include
 * both ends and refuse integer ranges they cannot cover. One generator at a time can be the main
 * one, which Random::Get returns.
 */
#include "Utility/Random.h"

#include "Common/Exceptions.h"

#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <climits>
#include <set>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("Random gives the generator's own sequence for a seed", "[random]") {
    // Worked out separately from the generator's definition; MT19937 gives other numbers
    const auto [seed, skipped, expected] = GENERATE(table<int, int, std::vector<int>>({
        {1234, 0, {1410622709, 76696032, 1807425007, 1219858954, 270816199}},
        // The second regeneration of the state
        {1234, 624, {843200002, 1761572837}},
        {-7, 0, {684446078, 1091031140, 1004299065}},
    }));

    Random random(seed);
    CHECK(random.GetSeed() == seed);
    // Skipping 624 draws uses up the first state, so the next number already comes from the
    // regenerated one.
    for (int i = 0; i < skipped; ++i)
        random.GetNumber();

    std::vector<int> drawn;
    for (size_t i = 0; i < expected.size(); ++i)
        drawn.push_back(random.GetNumber());
    CHECK(drawn == expected);
}

TEST_CASE("Random restarts its sequence with SetSeed and moves with SetIndex", "[random]") {
    Random first(99);
    Random second(99);
    std::vector<int> firstDraws;
    // A thousand draws pass the regeneration after 624, so the two generators are compared on both
    // sides of it.
    for (int i = 0; i < 1000; ++i) {
        firstDraws.push_back(first.GetNumber());
        REQUIRE(second.GetNumber() == firstDraws.back());
    }

    second.SetSeed(99);
    CHECK(second.GetIndex() == 0);
    for (int i = 0; i < 10; ++i)
        CHECK(second.GetNumber() == firstDraws[i]);

    // The index wraps at the state size: 625 modulo 624 is 1.
    second.SetIndex(625);
    CHECK(second.GetIndex() == 1);

    // Index 0 regenerates the current state again, as the 625th draw does
    Random third(1234);
    for (int i = 0; i < 5; ++i)
        third.GetNumber();
    third.SetIndex(624);
    CHECK(third.GetIndex() == 0);
    CHECK(third.GetNumber() == 843200002);

    CHECK_THROWS_AS(third.SetIndex(-1), InvalidArgument);
    // The draw above moved the index from 0 to 1, and the refused call left it there.
    CHECK(third.GetIndex() == 1);
}

TEST_CASE("Random draws stay in their ranges", "[random]") {
    const int seed = GENERATE(0, 1, -1, 42, INT_MAX, INT_MIN);
    Random random(seed);

    std::set<int> digits;
    for (int i = 0; i < 5000; ++i) {
        REQUIRE(random.GetNumber() >= 0);

        const int digit = random.GetNumber(0, 9);
        REQUIRE(digit >= 0);
        REQUIRE(digit <= 9);
        digits.insert(digit);

        REQUIRE(random.GetNumber(5, 5) == 5);

        const float symmetric = random.SymmetricRandom();
        REQUIRE(symmetric >= -1.f);
        REQUIRE(symmetric <= 1.f);

        const float value = random.GetFloat(2.f, 3.f);
        REQUIRE(value >= 2.f);
        REQUIRE(value <= 3.f);
    }
    // Ten different digits mean that both ends, 0 and 9, were drawn.
    CHECK(digits.size() == 10);
}

TEST_CASE("Random integer ranges hold where single precision rounds", "[random]") {
    // Above 2^23 a float cannot hold the fraction, and above 2^24 not every integer
    const auto [min, max] = GENERATE(table<int, int>({
        {16777215, 16777215},
        {16777217, 16777217},
        {1073741824, 1073741830},
        {INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN},
        {INT_MIN, -1},
        {0, INT_MAX},
    }));

    Random random(7);
    for (int i = 0; i < 2000; ++i) {
        const int value = random.GetNumber(min, max);
        REQUIRE(value >= min);
        REQUIRE(value <= max);
    }
}

TEST_CASE("Random refuses integer ranges it cannot draw from", "[random]") {
    // The first row is reversed. From INT_MIN to 0 the width is 2147483648, one more than an int
    // holds, while INT_MIN to -1 still fits and is accepted in the case above.
    const auto [min, max] = GENERATE(table<int, int>({
        {5, 4},
        {INT_MIN, 0},
        {INT_MIN, INT_MAX},
    }));

    Random random(7);
    CHECK_THROWS_AS(random.GetNumber(min, max), InvalidArgument);
}

TEST_CASE("Random float forms agree", "[random]") {
    Random first(5);
    Random second(5);
    // Exact equality over the whole loop also requires both forms to use up the same number of
    // draws per call.
    for (int i = 0; i < 100; ++i)
        REQUIRE(first.GetNumber(-3.f, 8.f) == second.GetFloat(-3.f, 8.f));
}

TEST_CASE("Random seeds from the time within the formula's bounds", "[random]") {
    Random random;
    CHECK(random.GetSeed() >= 2500);
    // The upper bound is 49950 + 775 + 120 + 345 + 2500 = 53690; the lower one is what remains
    // when the other terms are zero.
    CHECK(random.GetSeed() <= 50 * 999 + 25 * 31 + 2 * 60 + 15 * 23 + 2500);
}

TEST_CASE("Random main generator follows SetAsMain and destruction", "[random]") {
    Random first(1);
    // Constructing a generator does not make it the main one. This check also needs no main
    // generator left over from elsewhere.
    CHECK(Random::Get() == nullptr);

    const size_t mark = TestLog().Mark();
    first.SetAsMain();
    CHECK(Random::Get() == &first);
    CHECK(TestLog().LinesSince(mark).empty());

    // Setting the same generator again still counts as a replacement and is logged.
    first.SetAsMain();
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{"[INFO] Random: old static access replaced by new"});

    { Random other(2); }
    // Destroying a generator that is not the main one leaves the main one in place.
    CHECK(Random::Get() == &first);

    {
        Random replacing(3);
        replacing.SetAsMain();
        CHECK(Random::Get() == &replacing);
    }
    // Destroying the main generator clears the pointer; the earlier main one, still alive here, is
    // not restored.
    CHECK(Random::Get() == nullptr);
}
