/*
 * Checks how a membrane component turns sent organelles into an outline, and what it then offers
 * for drawing, lookup and transfer. Organelles go in first, and initializeOutline sizes a square
 * to them and shrinks it by repeated DrawMembrane calls, which a counting subclass observes. Tests
 * of the vertex output and the angle lookup assign the outline by hand instead, so their expected
 * values can be worked out on paper. The last two cases leave the component to a cell-stage world:
 * one steps it until the outline is built, the other sends it through a packet to a second world.
 */
#include "microbe_stage/membrane_system.h"

#include "Support/GameWorlds.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <SFML/Network/Packet.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zovira;
using namespace zovira::Test;
using Korvanesh::Float2;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

//! A membrane that counts its outline steps and keeps the outline the first one started from
class WatchedMembrane : public MembraneComponent {
public:
    explicit WatchedMembrane(MEMBRANE_TYPE type = MEMBRANE) : MembraneComponent(type) {}

    void DrawMembrane() override {
        // The copy has to come before the base call, which moves the points. The post-increment
        // makes it happen on the first step only.
        if (Steps++ == 0)
            Start = outline;
        MembraneComponent::DrawMembrane();
    }

    int Steps = 0;
    std::vector<Float2> Start;
};

//! The starting square of half side d with r points per side, in outline order
std::vector<Float2> Square(int d, int r) {
    // Integer division: d = 15 with r = 10 gives 3, but d = 13 gives 26 / 10 = 2, so the points
    // then cover only 20 of the side's 26 units.
    const int step = 2 * d / r;
    std::vector<Float2> points;
    // Goes up the left side and stops one step short of the top corner. With d = 10 and r = 10, Y
    // runs from -10 to 8, and the next side supplies (-10, 10), so no corner appears twice.
    for (int k = r; k >= 1; --k)
        points.emplace_back(-d, d - k * step);
    for (int k = r; k >= 1; --k)
        points.emplace_back(d - k * step, d);
    // Down the right side the sign flips: Y starts at r * step - d and ends at step - d, which is
    // 10 to -8 for the default square.
    for (int k = r; k >= 1; --k)
        points.emplace_back(d, k * step - d);
    for (int k = r; k >= 1; --k)
        points.emplace_back(k * step - d, -d);
    return points;
}

const MEMBRANE_TYPE UNKNOWN_TYPE = static_cast<MEMBRANE_TYPE>(7);

} // namespace

TEST_CASE("A membrane's outline starts as a square sized to its organelles", "[membranes]") {
    // The expected size is the first whole number above the largest absolute coordinate, and at
    // least 10: 12.5 gives 13, -14.2 gives 15, and 9.5 stays at 10.
    struct Case {
        const char* name;
        std::vector<Float2> organelles;
        int dimensions;
    };
    const Case cases[] = {
        {"no organelles", {}, 10},
        {"one beyond the square", {Float2(12.5f, -3.f)}, 13},
        {"one inside", {Float2(9.5f, 0.f)}, 10},
        {"the larger coordinate counts", {Float2(1.f, -14.2f), Float2(3.f, 2.f)}, 15},
    };

    for (const Case& item : cases) {
        // Catch2 tells sections on the same line apart by name, so each case needs a name of its
        // own.
        SECTION(item.name) {
            WatchedMembrane membrane;
            for (const Float2& organelle : item.organelles)
                membrane.sendOrganelles(organelle.X, organelle.Y);

            membrane.initializeOutline();

            CHECK(membrane.cellDimensions == item.dimensions);
            // Exact comparison works because the square's coordinates are small whole numbers,
            // which floats hold exactly.
            CHECK(membrane.Start == Square(item.dimensions, 10));
            // The number of steps grows with the size: 400 for size 10 and 520 for size 13.
            CHECK(membrane.Steps == item.dimensions * 40);
            CHECK(membrane.outlineReady);
            CHECK_FALSE(membrane.outline.empty());
        }
    }

    // Pins the helper to literal points, so that the comparisons above do not rest on its
    // arithmetic alone.
    SECTION("the default square has 40 points 2 apart") {
        const std::vector<Float2> square = Square(10, 10);
        REQUIRE(square.size() == 40);
        CHECK(square.front() == Float2(-10.f, -10.f));
        CHECK(square[1] == Float2(-10.f, -8.f));
    }
}

TEST_CASE("An organelle far out builds the outline of the largest cell", "[membranes]") {
    const MEMBRANE_TYPE type = GENERATE(MEMBRANE, WALL);
    WatchedMembrane membrane(type);
    membrane.sendOrganelles(1e6, 0.5);
    // A small organelle sent afterwards must not bring the size back down.
    membrane.sendOrganelles(-2.0, 3.0);

    auto& log = Korvanesh::Test::TestLog();
    // Marked after the organelles are sent, so the comparison covers only what initializeOutline
    // logs, and demands exactly one line. That text spells out 100, so it has to change along with
    // MAX_CELL_DIMENSIONS.
    const size_t mark = log.Mark();
    membrane.initializeOutline();

    CHECK(log.LinesSince(mark) ==
          std::vector<std::string>{"[ERROR] MembraneComponent: an organelle lies beyond the "
                                   "largest cell size, building the outline for size 100 "
                                   "instead of 1000001"});
    const int largest = MembraneComponent::MAX_CELL_DIMENSIONS;
    CHECK(membrane.cellDimensions == largest);
    // The starting square and the step count (100 * 40 = 4000) are checked for MEMBRANE only; WALL
    // is held to the checks outside this block.
    if (type == MEMBRANE) {
        CHECK(membrane.Start == Square(largest, 10));
        CHECK(membrane.Steps == largest * 40);
    }
    CHECK(membrane.outlineReady);
    // Catch2 cannot take an && expression apart, hence the second pair of parentheses in the
    // check.
    for (const Float2& point : membrane.outline)
        CHECK((std::isfinite(point.X) && std::isfinite(point.Y)));
}

TEST_CASE("Outline steps pull the outline in around the organelles", "[membranes]") {
    const MEMBRANE_TYPE type = GENERATE(MEMBRANE, WALL, CHITIN, DOUBLEMEMBRANE);
    MembraneComponent empty(type);
    empty.initializeOutline();

    MembraneComponent around(type);
    for (const Float2& organelle : {Float2(3.f, 0.f), Float2(-3.f, 0.f), Float2(0.f, 3.f)})
        around.sendOrganelles(organelle.X, organelle.Y);
    around.initializeOutline();

    // Both shrink from the square's corners at 14.1; organelles hold the outline out
    CHECK(empty.calculateEncompassingCircleRadius() < 14.f);
    CHECK(around.calculateEncompassingCircleRadius() < 14.f);
    // The organelles sit 3 from the centre, so the outline has to stay outside that distance.
    CHECK(around.calculateEncompassingCircleRadius() > 3.f);
    for (const MembraneComponent* membrane : {&empty, &around}) {
        for (const Float2& point : membrane->outline)
            CHECK((std::isfinite(point.X) && std::isfinite(point.Y)));
    }
}

TEST_CASE("A membrane's fan vertices follow its type", "[membranes]") {
    struct Case {
        MEMBRANE_TYPE type;
        float height;
        // The angle that the texture coordinates sweep over the whole outline: a full circle or
        // half of one.
        double turn;
    };
    const Case cases[] = {
        {MEMBRANE, 0.05f, 6.2832},
        {DOUBLEMEMBRANE, 0.05f, 6.2832},
        {WALL, 0.025f, 3.1416},
        {CHITIN, 0.025f, 3.1416},
    };

    for (const Case& item : cases) {
        MembraneComponent membrane(item.type);
        // Four points at different distances, so that a swapped or skipped point shows up in the
        // comparison.
        membrane.outline = {Float2(1.f, 0.f), Float2(0.f, 2.f), Float2(-3.f, 0.f),
                            Float2(0.f, -4.f)};

        // Written from index 1 of a buffer with room for one vertex before
        std::vector<float> vertices(5 * 7, -1.f);
        // Index 1 plus the centre, four outline points and the repeated first point gives 7, which
        // also fills the buffer of 7 vertices of 5 floats exactly.
        REQUIRE(membrane.writeVertices(1, vertices.data()) == 7);
        // The last float of vertex 0 still holds the fill value, so writing began no earlier than
        // asked.
        CHECK(vertices[4] == -1.f);

        const auto vertex = [&](std::size_t index) {
            return std::vector<float>(vertices.begin() + 5 * index,
                                      vertices.begin() + 5 * index + 5);
        };
        CHECK(vertex(1) == std::vector<float>{0.f, item.height, 0.f, 0.5f, 0.5f});
        // Runs to 4 inclusive: the last vertex repeats point 0 to close the fan, but carries the
        // angle of the whole turn instead of 0.
        for (std::size_t i = 0; i <= 4; ++i) {
            const Float2& point = membrane.outline[i % 4];
            // The floats are compared exactly, so the angle is computed in double and narrowed
            // only at the end. For WALL, i = 2 gives 2 * 3.1416 / 4 = 1.5708, a texture coordinate
            // of about (0.5, 1).
            const double angle = static_cast<double>(i) * item.turn / 4.0;
            const std::vector<float> written = vertex(2 + i);
            CHECK(written[0] == point.X);
            CHECK(written[1] == item.height);
            // The outline is flat: its Y becomes the vertex's Z, while the vertex's Y is the
            // type's height.
            CHECK(written[2] == point.Y);
            CHECK(written[3] == static_cast<float>(std::cos(angle) * 0.5 + 0.5));
            CHECK(written[4] == static_cast<float>(std::sin(angle) * 0.5 + 0.5));
        }
    }
}

TEST_CASE("Membrane values are kept in their ranges", "[membranes]") {
    MembraneComponent membrane(MEMBRANE);

    SECTION("health is clamped to 0 to 1") {
        membrane.setHealthFraction(1.7f);
        CHECK(membrane.healthFraction == 1.f);
        membrane.setHealthFraction(-0.2f);
        CHECK(membrane.healthFraction == 0.f);
        membrane.setHealthFraction(0.25f);
        CHECK(membrane.healthFraction == 0.25f);
    }

    SECTION("the colour loses a quarter of its saturation") {
        membrane.setColour(Float4(1.f, 0.f, 0.f, 1.f));
        // Saturation drops from 1 to 0.75 at unchanged brightness, which lifts the two zero
        // channels to 1 - 0.75 = 0.25. Alpha stays as it was.
        CHECK(membrane.getColour() == Float4(1.f, 0.25f, 0.25f, 1.f));

        // Grey has no saturation to lose
        membrane.setColour(Float4(0.5f, 0.5f, 0.5f, 1.f));
        CHECK(membrane.getColour() == Float4(0.5f, 0.5f, 0.5f, 1.f));
    }

    SECTION("unknown types are refused") {
        CHECK_THROWS_AS(MembraneComponent(UNKNOWN_TYPE), Korvanesh::InvalidArgument);
        CHECK_THROWS_AS(MembraneComponent(static_cast<MEMBRANE_TYPE>(-1)),
                        Korvanesh::InvalidArgument);
        CHECK_THROWS_AS(membrane.setMembraneType(UNKNOWN_TYPE), Korvanesh::InvalidArgument);
        // The refused call must leave the earlier type in place.
        CHECK(membrane.getMembraneType() == MEMBRANE);
        membrane.setMembraneType(CHITIN);
        CHECK(membrane.getMembraneType() == CHITIN);
    }

    SECTION("organelles are finite and within reach") {
        const double infinity = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Being finite is not enough: 1e9 is refused as too far, and 1e40 is finite as a double
        // but exceeds the range of float.
        for (const auto& [x, y] :
             {std::pair(infinity, 0.0), std::pair(0.0, -infinity), std::pair(nan, 1.0),
              std::pair(1.0, 1e9), std::pair(1e40, 0.0)}) {
            CHECK_THROWS_AS(membrane.sendOrganelles(x, y), Korvanesh::InvalidArgument);
        }
        CHECK(membrane.organellePositions.empty());
        // Sending accepts positions far beyond the largest cell size; the size is limited only
        // when the outline is built.
        membrane.sendOrganelles(5e6, -5e6);
        CHECK(membrane.organellePositions.size() == 1);
    }
}

TEST_CASE("Sent organelles are removed by their float values", "[membranes]") {
    MembraneComponent membrane(MEMBRANE);
    membrane.sendOrganelles(1.5, -2.0);
    membrane.sendOrganelles(0.1, 0.2);
    membrane.sendOrganelles(1.5, -2.0);

    // One call removes one entry, so the duplicate sent last survives and is what the final check
    // finds.
    CHECK(membrane.removeSentOrganelle(1.5, -2.0));
    CHECK(membrane.organellePositions.size() == 2);
    // 0.1 is stored as the float nearest to it, which is not the double 0.1
    CHECK_FALSE(membrane.removeSentOrganelle(0.1, 0.2));
    CHECK(membrane.removeSentOrganelle(0.1f, 0.2f));
    CHECK_FALSE(membrane.removeSentOrganelle(4.0, 4.0));
    CHECK(membrane.organellePositions == std::vector<Float2>{Float2(1.5f, -2.f)});
}

TEST_CASE("The external organelle is the outline point of the closest angle", "[membranes]") {
    MembraneComponent membrane(MEMBRANE);
    CHECK(membrane.GetExternalOrganelle(1.0, 1.0) == Float3(0.f, 0.f, 0.f));
    CHECK(membrane.calculateEncompassingCircleRadius() == 0.f);

    // Seen from the origin, these points lie at the angles 0, pi/2, pi and -pi/2.
    membrane.outline = {Float2(1.f, 0.f), Float2(0.f, 2.f), Float2(-3.f, 0.f), Float2(0.f, -4.f)};
    // Assigning the outline directly bypasses the cached radius, so the flag is cleared by hand;
    // otherwise the 0 found for the empty outline could be returned at the end.
    membrane.radiusCached = false;
    CHECK(membrane.GetExternalOrganelle(2.0, 0.1) == Float3(1.f, 0.f, 0.f));
    CHECK(membrane.GetExternalOrganelle(0.0, 5.0) == Float3(0.f, 0.f, 2.f));
    CHECK(membrane.GetExternalOrganelle(-1.0, 0.01) == Float3(-3.f, 0.f, 0.f));
    // Just below the negative X axis the angle is near -pi, far from the point at +pi
    CHECK(membrane.GetExternalOrganelle(-1.0, -0.01) == Float3(0.f, 0.f, -4.f));
    CHECK(membrane.calculateEncompassingCircleRadius() == 4.f);
}

TEST_CASE("A membrane's outline is built by its world once both components are there",
          "[membranes][worlds]") {
    Korvanesh::IDFactory ids;
    TestCellStageWorld world;
    const ObjectID cell = world.CreateEntity();
    MembraneComponent& membrane = world.Create_MembraneComponent(cell, WALL);

    // With only the membrane component present, even repeated ticks must not create a node or
    // build the outline.
    world.Step();
    world.Step();
    CHECK_FALSE(world.MembraneNodes.Find(cell));
    CHECK_FALSE(membrane.outlineReady);

    world.Create_RenderNode(cell);
    world.Step();
    CHECK(world.MembraneNodes.Find(cell));
    REQUIRE(membrane.outlineReady);
    // Without graphics there is nothing to draw
    CHECK_FALSE(membrane.mesh);
    CHECK(membrane.renderable.isDestroyed());

    const float first = membrane.calculateEncompassingCircleRadius();
    CHECK(first > 0.f);

    SECTION("organelles show after clear") {
        membrane.sendOrganelles(20.0, 0.0);
        world.Step();
        // A built outline ignores organelles sent later, so the radius is still the old one after
        // a tick.
        CHECK(membrane.calculateEncompassingCircleRadius() == first);

        // Clearing causes a rebuild at the next tick but keeps the sent organelles: the one at 20
        // gives size 21.
        membrane.clear();
        world.Step();
        CHECK(membrane.cellDimensions == 21);
        CHECK(membrane.calculateEncompassingCircleRadius() > first);
    }

    SECTION("removal releases the membrane") {
        REQUIRE(world.RemoveComponent_MembraneComponent(cell));
        world.Step();
        CHECK_FALSE(world.MembraneNodes.Find(cell));
    }
}

TEST_CASE("A membrane travels with its type", "[membranes][worlds]") {
    Korvanesh::IDFactory ids;
    TestCellStageWorld sender;
    TestCellStageWorld receiver({false, false, true});

    const ObjectID cell = sender.CreateEntity();
    sender.Create_MembraneComponent(cell, CHITIN);
    sender.Create_Position(cell, Float3(1.f, 2.f, 3.f), Float4(0.f, 0.f, 0.f, 1.f));

    sf::Packet packet;
    const uint32_t records = sender.CaptureEntityStaticState(cell, packet);
    CHECK(records == 2);

    sf::Packet expectedStart;
    // The membrane's record opens with two 16-bit values, 10001 and then the type. Building them
    // in a packet of their own gives them the same byte order as the captured data.
    expectedStart << uint16_t(10001) << uint16_t(2);
    // Has to hold before the comparison, which reads that many bytes from the captured packet.
    REQUIRE(packet.getDataSize() > expectedStart.getDataSize());
    CHECK(
        std::equal(static_cast<const char*>(expectedStart.getData()),
                   static_cast<const char*>(expectedStart.getData()) + expectedStart.getDataSize(),
                   static_cast<const char*>(packet.getData())));

    const ObjectID copy = receiver.CreateEntity();
    receiver._CreateComponentsFromCreationMessage(copy, packet, static_cast<int>(records), -1);
    REQUIRE(receiver.GetComponentPtr_MembraneComponent(copy));
    CHECK(receiver.GetComponent_MembraneComponent(copy).getMembraneType() == CHITIN);
    // The position is read from the same packet after the membrane, so it comes out right only if
    // the membrane's record was consumed exactly.
    CHECK(receiver.GetComponent_Position(copy)._Position == Float3(1.f, 2.f, 3.f));

    SECTION("an unknown type in a record is refused") {
        sf::Packet bad;
        bad << uint16_t(10001) << uint16_t(7);
        const ObjectID other = receiver.CreateEntity();
        CHECK_THROWS_AS(receiver._CreateComponentsFromCreationMessage(other, bad, 1, -1),
                        Korvanesh::InvalidArgument);
        // The throw must not leave a half-made component on the entity.
        CHECK_FALSE(receiver.GetComponentPtr_MembraneComponent(other));
    }
}
