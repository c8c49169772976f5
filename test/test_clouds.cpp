#include "microbe_stage/compound_cloud_system.h"

#include "Exceptions.h"

#include <catch2/catch.hpp>

#include <utility>
#include <vector>

using namespace zovira;
using Korvanesh::Float3;

namespace {

//! One row: a cloud centred there contains the point, or not
struct ContainsRow {
    Float3 Centre;
    Float3 Point;
    bool Inside;
};

void checkContains(const std::vector<ContainsRow>& rows) {
    for (const ContainsRow& row : rows) {
        CAPTURE(row.Centre, row.Point);
        CHECK(CompoundCloudSystem::cloudContainsPosition(row.Centre, row.Point) == row.Inside);
    }
}

} // namespace

TEST_CASE("Cloud contains check is correct", "[microbe]") {
    SECTION("within origin cloud") {
        checkContains({
            {{0, 0, 0}, {-20, 0, -40}, true},
            {{0, 0, 0}, {-100, 0, -100}, true},
            {{0, 0, 0}, {0, 0, 0}, true},
            {{0, 0, 0}, {40, 0, 40}, true},
        });
    }

    SECTION("Right edge isn't part of a cloud, but the next one") {
        checkContains({
            {{0, 0, 0}, {99, 0, 20}, true},
            {{200, 0, 0}, {99, 0, 20}, false},
            {{0, 0, 0}, {100, 0, 20}, false},
            {{200, 0, 0}, {100, 0, 20}, true},
            {{0, 0, 0}, {101, 0, 20}, false},
            {{200, 0, 0}, {101, 0, 20}, true},
        });
    }

    SECTION("Left edge is part of a cloud, and not the next one") {
        checkContains({
            {{0, 0, 0}, {-99, 0, 20}, true},
            {{-200, 0, 0}, {-99, 0, 20}, false},
            {{0, 0, 0}, {-100, 0, 20}, true},
            {{-200, 0, 0}, {-100, 0, 20}, false},
            {{0, 0, 0}, {-101, 0, 20}, false},
            {{-200, 0, 0}, {-101, 0, 20}, true},
        });
    }

    SECTION("Bottom edge isn't part of a cloud, but the next one") {
        checkContains({
            {{0, 0, 0}, {0, 0, 99}, true},
            {{0, 0, 200}, {0, 0, 99}, false},
            {{0, 0, 0}, {0, 0, 100}, false},
            {{0, 0, 200}, {0, 0, 100}, true},
            {{0, 0, 0}, {0, 0, 101}, false},
            {{0, 0, 200}, {0, 0, 101}, true},
        });
    }

    SECTION("Top edge is part of a cloud, and not the next one") {
        checkContains({
            {{0, 0, 0}, {0, 0, -99}, true},
            {{0, 0, -200}, {0, 0, -99}, false},
            {{0, 0, 0}, {0, 0, -100}, true},
            {{0, 0, -200}, {0, 0, -100}, false},
            {{0, 0, 0}, {0, 0, -101}, false},
            {{0, 0, -200}, {0, 0, -101}, true},
        });
    }
}


TEST_CASE("Cloud local coordinate calculation math is right", "[microbe]") {
    using Cell = std::pair<size_t, size_t>;

    SECTION("Origin cloud") {
        const std::vector<std::pair<Float3, Cell>> rows{
            {{-20, 0, -40}, {40, 30}},
            {{-100, 0, -100}, {0, 0}},
            {{99, 0, 99}, {99, 99}},
            {{0, 0, 0}, {50, 50}},
        };
        for (const auto& [position, cell] : rows) {
            CAPTURE(position);
            CHECK(CompoundCloudSystem::convertWorldToCloudLocal(Float3(0, 0, 0), position) == cell);
        }
    }

    SECTION("Out of range throws") {
        for (const Float3& position : {Float3(100, 0, 0), Float3(0, 0, 100), Float3(-150, 0, 0),
                                       Float3(-101, 0, 0)}) {
            CAPTURE(position);
            CHECK_THROWS_AS(CompoundCloudSystem::convertWorldToCloudLocal(Float3(0, 0, 0), position),
                            Korvanesh::InvalidArgument);
        }
    }
}

TEST_CASE("CloudManager grid center calculation", "[microbe]") {
    // Player position, grid centre
    const std::vector<std::pair<Float3, Float3>> rows{
        {{0, 0, 0}, {0, 0, 0}},
        {{99, 0, 0}, {0, 0, 0}},
        {{100, 0, 0}, {200, 0, 0}},
        {{101, 0, 0}, {200, 0, 0}},
        {{100, 0, 100}, {200, 0, 200}},
        {{100, 0, 200}, {200, 0, 200}},
        {{-200, 0, 0}, {-200, 0, 0}},
        {{-100, 0, -100}, {-200, 0, -200}},
        {{-99, 0, -99}, {0, 0, 0}},
    };
    for (const auto& [player, centre] : rows) {
        CAPTURE(player);
        CHECK(CompoundCloudSystem::calculateGridCenterForPlayerPos(player) == centre);
    }
}
