/*
 * Checks the bounded state history kept for an entity and the interpolation that draws a position
 * between two of its entries. A fixture fills one history with states whose X encodes their tick,
 * so an expected X tells which two states were blended and how far. Interpolation keeps its start
 * state, end state and start time in the position it is handed, so successive questions to one
 * fixture build on each other and their order matters. The expected values follow from a tick of
 * 50 ms.
 */
#include "Entities/StateHolder.h"

#include "Common/SFMLPackets.h"
#include "Entities/Components.h"

#include "Support/TestLog.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <cmath>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

const Float4 STRAIGHT(0.f, 0.f, 0.f, 1.f);

//! A state holder with one entity whose states are at X = tick * 10
struct HistoryFixture {
    explicit HistoryFixture(const std::vector<int>& ticks) {
        // The history is created even for an empty tick list, which gives the case of a history
        // without states, as distinct from no history at all.
        auto& history = Holder.GetOrCreateHistory(ID);
        for (const int tick : ticks)
            Add(history, tick);
    }

    PositionState& Add(StateHolder<PositionState>::History& history, int tick) {
        return Holder.AppendNew(history, tick, Float3(static_cast<float>(tick) * 10.f, 0.f, 0.f),
                                STRAIGHT);
    }

    //! The X of the interpolated state, or -1 when none was found
    float Ask(int tick, int timeInTick) {
        // Shown carries the interpolation progress from one call to the next, so asking is not a
        // pure query.
        const auto [state, found] =
            GetInterpolatedPositionState(Holder, ID, Shown, tick, timeInTick);
        return found ? state._Position.X : -1.f;
    }

    static constexpr ObjectID ID = 3;
    StateHolder<PositionState> Holder;
    Position Shown{Float3(0.f), STRAIGHT};
};

} // namespace

TEST_CASE("A state history keeps the five latest states", "[entities][states]") {
    StateHolder<PositionState> holder;
    auto& history = holder.GetOrCreateHistory(1);
    CHECK(&holder.GetOrCreateHistory(1) == &history);
    CHECK(holder.FindHistory(2) == nullptr);
    CHECK(history.GetNewest() == nullptr);

    std::vector<PositionState*> made;
    // Six states go into five slots. The sixth is made before the first is dropped, so it gets
    // memory of its own, and slot 0 then holds tick 2.
    for (int tick = 1; tick <= 6; ++tick)
        made.push_back(&holder.AppendNew(history, tick, Float3(0.f), STRAIGHT));

    CHECK_FALSE(history.Holds(made[0]));
    for (size_t slot = 0; slot < 5; ++slot)
        CHECK(history.States[slot] == made[slot + 1]);
    CHECK(history.GetNewest() == made[5]);
    CHECK(history.GetOldest() == made[1]);
    // The dropped state's memory goes to the next state made
    CHECK(&holder.AppendNew(history, 7, Float3(0.f), STRAIGHT) == made[0]);

    SECTION("states without a tick have no newest") {
        StateHolder<PositionState> other;
        auto& untimed = other.GetOrCreateHistory(1);
        // A tick of -1 stands for no tick: the history holds this state, yet has no newest one.
        other.AppendNew(untimed, -1, Float3(0.f), STRAIGHT);
        CHECK(untimed.GetNewest() == nullptr);

        sf::Packet packet;
        packet << Float3(1.f) << STRAIGHT;
        // Only lines logged after the mark count, so an earlier message can't satisfy the check.
        // The missing reference tick 2 is reported, but the state is still read and becomes the
        // newest, with tick 4.
        const size_t mark = TestLog().Mark();
        const PositionState* read = other.DeserializeState(untimed, 1, 4, packet, 2);
        CHECK(TestLog().HasLineContaining(
            "StateHolder: DeserializeState: can't find reference tick: 2 for entity: 1", mark));
        REQUIRE(read);
        CHECK(read->TickNumber == 4);
        CHECK(untimed.GetNewest() == read);
    }
}

TEST_CASE("Position states compare exactly and interpolate", "[entities][states]") {
    Position position(Float3(1.f, 2.f, 3.f), STRAIGHT);
    const PositionState state(5, position);
    CHECK(state.TickNumber == 5);
    CHECK(state.ComponentType == COMPONENT_TYPE::Position);
    CHECK(state.DoesMatchState(position));

    // The next float above 3 is the smallest possible change, and it already counts as a mismatch,
    // as no tolerance is applied.
    position._Position.Z = std::nextafter(3.f, 4.f);
    CHECK_FALSE(state.DoesMatchState(position));

    // This orientation is a half turn about Z, so halfway there is a quarter turn, whose Z and W
    // are both the sine of 45 degrees, 0.7071068. The result keeps the tick of the state it starts
    // from.
    const PositionState far(9, Float3(3.f, 2.f, 3.f), Float4(0.f, 0.f, 1.f, 0.f));
    const PositionState halfway = state.Interpolate(far, 0.5f);
    CHECK(halfway.TickNumber == 5);
    CHECK(halfway._Position == Float3(2.f, 2.f, 3.f));
    CHECK(halfway._Orientation.Z == Approx(0.7071068f));
    CHECK(halfway._Orientation.W == Approx(0.7071068f));

    // Cleared first, so that the check below can only pass if ApplyState marks the position.
    position.Marked = false;
    position.ApplyState(far);
    CHECK(position._Position == far._Position);
    CHECK(position.Marked);
}

TEST_CASE("Interpolation runs one step behind the newest state", "[entities][states]") {
    SECTION("ticks 10 and 11") {
        HistoryFixture fixture({10, 11});
        struct Step {
            int Tick;
            int Time;
            float X;
            bool StateMarked;
        };
        // The first question starts the gap at 11 * 50 = 550 ms. At 25 ms it is half done, X =
        // 105, and at 50 ms it is complete, X = 110. At 610 ms there is no newer state to move to,
        // so X stays at 110 and nothing is marked.
        for (const Step& step : {Step{11, 0, 100.f, true}, Step{11, 25, 105.f, true},
                                 Step{11, 50, 110.f, true}, Step{12, 10, 110.f, false}}) {
            CAPTURE(step.Tick, step.Time);
            CHECK(fixture.Ask(step.Tick, step.Time) == Approx(step.X));
            CHECK(fixture.Shown.StateMarked == step.StateMarked);
        }
        CHECK(fixture.Shown.InterpolatingStartTime == 600.f);
    }

    SECTION("a gap of four ticks takes 100 ms") {
        HistoryFixture fixture({10, 14});
        // Four ticks would last 200 ms at full length, but the gap is limited to 100 ms. Starting
        // at 20 * 50 = 1000 ms, 50 ms is half of the way from 100 to 140, and tick 22 is its end.
        CHECK(fixture.Ask(20, 0) == Approx(100.f));
        CHECK(fixture.Shown.InterpolatingStartTime == 1000.f);
        CHECK(fixture.Ask(20, 50) == Approx(120.f));
        CHECK(fixture.Ask(22, 0) == Approx(140.f));
    }

    SECTION("a late frame steps through several gaps") {
        HistoryFixture fixture({1, 2, 3, 4});
        CHECK(fixture.Ask(4, 0) == Approx(10.f));
        // From 200 ms to 325 ms is 125 ms: two whole gaps of 50 ms lead from X = 10 to 30, and the
        // remaining 25 ms go half of the way to 40.
        CHECK(fixture.Ask(6, 25) == Approx(35.f));
    }

    SECTION("no history, or an empty one") {
        HistoryFixture fixture({});
        CHECK(fixture.Ask(1, 0) == -1.f);
        CHECK_FALSE(fixture.Shown.StateMarked);

        // Here the holder has never made a history for the entity, unlike the fixture above, which
        // has one without states.
        StateHolder<PositionState> empty;
        Position position(Float3(0.f), STRAIGHT);
        CHECK_FALSE(std::get<1>(GetInterpolatedPositionState(empty, 8, position, 1, 0)));
    }

    SECTION("kept states that the history dropped are not trusted") {
        HistoryFixture fixture({10, 11});
        fixture.Ask(11, 0);
        REQUIRE(fixture.Ask(11, 25) == Approx(105.f));
        auto& history = *fixture.Holder.FindHistory(HistoryFixture::ID);

        // Five newer states push out both kept ones; the last takes the kept start's memory
        const PositionState* keptStart = fixture.Shown.InterpolatingStartState;
        const PositionState* keptEnd = fixture.Shown.InterpolatingEndState;
        for (const int tick : {20, 21, 22, 23, 24})
            fixture.Add(history, tick);
        // Adding tick 23 drops tick 10, whose memory tick 24 then takes. The old start pointer is
        // therefore held again but means another state, so an address alone can't tell whether a
        // kept state is still the same.
        REQUIRE(history.Holds(keptStart));
        CHECK(keptStart->TickNumber == 24);
        CHECK_FALSE(history.Holds(keptEnd));

        // Drawn from the oldest held state on, as for a new start, its time moved on by the
        // ticks between the old start and the new one
        CHECK(fixture.Ask(21, 0) == Approx(200.f));
        // The old start time of 550 ms moves on by (20 - 10) * 50 = 500 ms to 1050 ms, which is
        // exactly tick 21. That is why the first question lands on X = 200 and the next, 25 ms
        // later, on 205.
        CHECK(fixture.Shown.InterpolatingStartState->TickNumber == 20);
        CHECK(fixture.Shown.InterpolatingEndState->TickNumber == 21);
        CHECK(fixture.Ask(21, 25) == Approx(205.f));
    }
}
