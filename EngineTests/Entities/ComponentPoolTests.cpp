/*
 * Drives the pools and the node cache with a component type that counts its live instances, so
 * that a leaked or twice-destructed element shows up as a wrong number. Components are made and
 * destroyed by entity id, and the tests then compare the pool's index, its Added and Removed lists
 * and the live count with what the steps should leave. Later cases stress the same rules at scale:
 * stable addresses, reuse of freed slots, walks across group and block edges, and walks during
 * which the pool changes. The count and the release log are static, so a test that uses them
 * resets both before it makes its first component.
 */
#include "Entities/ComponentPool.h"

#include "Support/ScriptFixture.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! A component that counts its lives and records its releases
struct Counted {
    // Signed, so that one destruction too many shows as a count that is too low instead of
    // wrapping round to a huge one.
    static int Alive;
    static std::vector<std::string> Releases;

    // The throw comes before the count goes up. C++ runs no destructor for an object whose
    // constructor threw, so a failed construction leaves Alive as it was.
    explicit Counted(int value, bool fail = false) : Value(value) {
        if (fail)
            throw std::runtime_error("constructor failed");
        ++Alive;
    }
    ~Counted() { --Alive; }

    // Only writes to the log and leaves Alive alone, so a test can tell a release from a
    // destruction: value 30 released with "world" logs "30 by world", and the count falls only
    // when the destructor runs.
    void Release(const std::string& by) { Releases.push_back(std::to_string(Value) + " by " + by); }

    int Value;
};

int Counted::Alive = 0;
std::vector<std::string> Counted::Releases;

//! Resets the counters for one test
struct CountedScope {
    // Must run before the first component of a test is made, since statics carry over from one
    // test, and from one section's run, to the next. It has no destructor, so nothing is reset or
    // checked at the end of the scope.
    CountedScope() {
        Counted::Alive = 0;
        Counted::Releases.clear();
    }
};

using Entries = std::vector<std::pair<ObjectID, Counted*>>;

// Keeps the order of the entries, so comparing its result with a literal list checks the order of
// Added or Removed as well as their content.
std::vector<ObjectID> IdsOf(const Entries& entries) {
    std::vector<ObjectID> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.first);
    return ids;
}

// Sorted because the tests that use it ask which ids the index holds, not in which order a walk
// meets them.
std::vector<ObjectID> SortedIndexIds(const ComponentPool<Counted>& pool) {
    std::vector<ObjectID> ids;
    for (const auto& entry : pool.GetIndex())
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST_CASE("ComponentPool records added and removed components between emptyings",
          "[entities][pool]") {
    // Catch2 runs the test body from the top again for each section, so each one starts with fresh
    // components 1, 2 and 3 holding 10, 20 and 30.
    CountedScope counts;
    ComponentPool<Counted> pool;
    Counted* one = pool.ConstructNew(1, 10);
    pool.ConstructNew(2, 20);
    Counted* three = pool.ConstructNew(3, 30);
    REQUIRE(Counted::Alive == 3);
    CHECK(pool.Find(1) == one);
    CHECK(one->Value == 10);

    SECTION("destroying with recording") {
        // Taken before the destruction, because afterwards Find gives null. From then on the
        // pointer is compared as an address and not read through.
        Counted* two = pool.Find(2);
        CHECK(pool.Destroy(2, true));
        // Taking the middle entry out must keep the rest in creation order: 1, 2, 3 becomes 1, 3.
        CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{1, 3});
        CHECK(pool.GetAdded().back().second == three);
        REQUIRE(pool.GetRemoved().size() == 1);
        CHECK(pool.GetRemoved()[0] == std::make_pair(ObjectID{2}, two));
        CHECK(pool.Find(2) == nullptr);
        CHECK(SortedIndexIds(pool) == std::vector<ObjectID>{1, 3});
        CHECK(Counted::Alive == 2);
    }

    SECTION("destroying without recording") {
        // The flag governs only the Removed list. The component leaves Added either way, as Added
        // may not name a component that is gone.
        CHECK(pool.Destroy(2, false));
        CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{1, 3});
        CHECK(pool.GetRemoved().empty());
    }

    SECTION("an id without a component") {
        // An unknown id is reported by the return value, not by an exception, and neither list nor
        // the release log may change, even though recording was asked for.
        CHECK_FALSE(pool.Destroy(4, true));
        CHECK_FALSE(pool.Release(4, true, "nobody"));
        CHECK(pool.GetRemoved().empty());
        CHECK(pool.GetAdded().size() == 3);
        CHECK(Counted::Releases.empty());
    }

    SECTION("created and destroyed after the lists were emptied") {
        pool.ClearAdded();
        pool.ClearRemoved();
        pool.ConstructNew(5, 50);
        // Made and destroyed between two emptyings, so Added drops it while Removed keeps it. A
        // reader of the lists must therefore accept a removal whose creation it was never told
        // about.
        CHECK(pool.Destroy(5, true));
        CHECK(pool.GetAdded().empty());
        CHECK(IdsOf(pool.GetRemoved()) == std::vector<ObjectID>{5});
    }

    SECTION("releasing with arguments") {
        // The arguments after the flag go to the component's own Release, which runs before the
        // destructor; the log line and the lower live count together show that both happened.
        CHECK(pool.Release(3, true, "world"));
        CHECK(Counted::Releases == std::vector<std::string>{"30 by world"});
        CHECK(IdsOf(pool.GetRemoved()) == std::vector<ObjectID>{3});
        CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{1, 2});
        CHECK(Counted::Alive == 2);
    }

    SECTION("clearing") {
        // Puts an entry into Removed first, so that Clear has something to empty in the index and
        // in both lists.
        pool.Destroy(1, true);
        pool.Clear();
        CHECK(Counted::Alive == 0);
        // Clear destructs without calling Release on the components; ReleaseAllAndClear is the one
        // that calls it.
        CHECK(Counted::Releases.empty());
        CHECK(pool.GetIndex().empty());
        CHECK(pool.GetAdded().empty());
        CHECK(pool.GetRemoved().empty());

        // Id 2 was still live when the pool was cleared. A second component for a live id throws,
        // so this creation succeeds only if the index has forgotten the old one.
        Counted* again = pool.ConstructNew(2, 21);
        CHECK(pool.Find(2) == again);
        CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{2});
    }

    SECTION("releasing all and clearing") {
        pool.ReleaseAllAndClear("shutdown");
        // Sorted copy, as the order in which the components are released is not part of what is
        // checked.
        std::vector<std::string> releases = Counted::Releases;
        std::sort(releases.begin(), releases.end());
        CHECK(releases ==
              std::vector<std::string>{"10 by shutdown", "20 by shutdown", "30 by shutdown"});
        CHECK(Counted::Alive == 0);
        CHECK(pool.GetIndex().empty());
        CHECK(pool.GetAdded().empty());
        CHECK(pool.GetRemoved().empty());
    }

    pool.Clear();
}

TEST_CASE("ComponentPool leaves everything as it was when creation fails", "[entities][pool]") {
    CountedScope counts;
    ComponentPool<Counted> pool;
    pool.ConstructNew(1, 10);
    Counted* freed = pool.ConstructNew(2, 20);
    pool.Destroy(2, true);
    // The freed chunk is first on the free list; a failed creation must put it back there

    SECTION("a second component for an entity") {
        // The refusal must come without touching the component already there: its value stays 10
        // and does not become 11.
        CHECK_THROWS_MATCHES(
            pool.ConstructNew(1, 11), Exception,
            Catch::Message("Entity with ID already has object in pool of this type"));
        CHECK(pool.Find(1)->Value == 10);
    }

    SECTION("a throwing constructor") {
        // The last argument reaches the constructor as its fail flag. The exception must pass
        // through to the caller with no index entry left behind for id 3.
        CHECK_THROWS_AS(pool.ConstructNew(3, 30, true), std::runtime_error);
        CHECK(pool.Find(3) == nullptr);
    }

    // These checks follow both sections, since either failure has to leave the same state: 1 in
    // Added, 2 in Removed, one live component.
    CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{1});
    CHECK(IdsOf(pool.GetRemoved()) == std::vector<ObjectID>{2});
    CHECK(pool.GetIndex().size() == 1);
    CHECK(Counted::Alive == 1);
    // Getting the address of the destroyed component 2 shows that the failed creation gave its
    // chunk back; a lost chunk would make this one land elsewhere.
    CHECK(pool.ConstructNew(4, 40) == freed);
    pool.Clear();
}

TEST_CASE("Pools hand a destroyed element's chunk to the next one", "[entities][pool]") {
    CountedScope counts;

    SECTION("TypedPool") {
        // TypedPool has no ids: the arguments go straight to the constructor, and an element is
        // destroyed through its pointer.
        TypedPool<Counted> pool;
        Counted* first = pool.ConstructNew(1);
        pool.ConstructNew(2);
        pool.Destroy(first);
        CHECK(Counted::Alive == 1);
        Counted* reused = pool.ConstructNew(3);
        CHECK(reused == first);
        CHECK(reused->Value == 3);
        pool.Destroy(reused);
    }

    SECTION("ComponentPool") {
        ComponentPool<Counted> pool;
        Counted* first = pool.ConstructNew(1, 10);
        pool.Destroy(1, true);
        CHECK(pool.ConstructNew(2, 20) == first);
        // The removal record still holds the old address, now an identity only
        CHECK(pool.GetRemoved()[0].second == first);
        pool.Clear();
    }

    SECTION("across new blocks") {
        // More elements than the first block holds, so that later blocks are in use too
        ComponentPool<Counted> pool;
        // Element id sits at index id - 1 here. The pointers are compared only after all 100 are
        // made, so the loop also shows that adding blocks did not move earlier elements.
        std::vector<Counted*> elements;
        for (ObjectID id = 1; id <= 100; ++id)
            elements.push_back(pool.ConstructNew(id, id));
        for (ObjectID id = 1; id <= 100; ++id)
            REQUIRE(pool.Find(id) == elements[static_cast<size_t>(id - 1)]);

        pool.Destroy(70, true);
        // Component 70 was stored at elements[69], so the next creation must take that address
        // although the pool has already grown past it.
        CHECK(pool.ConstructNew(101, 101) == elements[69]);
        CHECK(Counted::Alive == 100);
        pool.Clear();
    }
}

TEST_CASE("KeyedPool destructs its remaining elements when it goes", "[entities][pool]") {
    CountedScope counts;
    {
        KeyedPool<Counted> pool;
        pool.ConstructNew(1, 10);
        pool.ConstructNew(2, 20);
        pool.ConstructNew(3, 30);
        // KeyedPool takes just the id, with no flag for recording. The second call finds nothing
        // and says so, instead of destructing the element twice.
        CHECK(pool.Destroy(2));
        CHECK_FALSE(pool.Destroy(2));
        CHECK(Counted::Alive == 2);
    }
    // The closing brace destroyed the pool with components 1 and 3 still in it. Its destructor
    // must bring the count from 2 to 0, without calling Release on them.
    CHECK(Counted::Alive == 0);
    CHECK(Counted::Releases.empty());

    {
        // The same for ComponentPool, which goes here while its Added list still holds an entry
        // that was not emptied.
        ComponentPool<Counted> pool;
        pool.ConstructNew(1, 10);
    }
    CHECK(Counted::Alive == 0);
}

TEST_CASE("NodeCache pairs the components of entities that have both", "[entities][pool]") {
    CountedScope counts;
    ComponentPool<Counted> positions;
    ComponentPool<Counted> nodes;
    NodeCache<Counted, Counted> cache;

    // Plays the end of a tick. The lists are emptied last because both cache calls read them; a
    // removal left in a list would be applied again at the next update.
    const auto update = [&] {
        // The node side comes first in the arguments, yet the cache stores the position as First
        // and the node as Second. Both types are Counted here, so the compiler would not notice a
        // swap; the checks on First and Second do.
        cache.AddNodes(nodes.GetAdded(), positions.GetAdded(), nodes, positions);
        cache.RemoveNodes(nodes.GetRemoved(), positions.GetRemoved());
        for (auto* pool : {&positions, &nodes}) {
            pool->ClearAdded();
            pool->ClearRemoved();
        }
    };

    // Entity 1 gets both in one tick, entity 2 only a position, entity 3 a node now and its
    // position a tick later
    Counted* position1 = positions.ConstructNew(1, 1);
    Counted* node1 = nodes.ConstructNew(1, 101);
    positions.ConstructNew(2, 2);
    Counted* node3 = nodes.ConstructNew(3, 103);
    update();

    // Entities 2 and 3 have one component each at this point, so only entity 1 may get a pair.
    REQUIRE(cache.GetIndex().size() == 1);
    CHECK(cache.Find(1)->First == position1);
    CHECK(cache.Find(1)->Second == node1);

    // Component 103 left the Added list of nodes at the last update. The cache can complete entity
    // 3 only by looking its node up in the pool, which is why AddNodes takes the pools besides the
    // lists.
    Counted* position3 = positions.ConstructNew(3, 3);
    update();
    REQUIRE(cache.GetIndex().size() == 2);
    CHECK(cache.Find(3)->First == position3);
    CHECK(cache.Find(3)->Second == node3);

    SECTION("either component going drops the node") {
        // One removal from each side: entity 1 loses its node, entity 3 its position. Either one
        // must be enough to drop the pair.
        nodes.Destroy(1, true);
        positions.Destroy(3, true);
        update();
        CHECK(cache.GetIndex().empty());
    }

    SECTION("a removal without a node changes nothing") {
        // Entity 2 never had a pair, so its id in the removed list has to be passed over.
        positions.Destroy(2, true);
        update();
        CHECK(cache.GetIndex().size() == 2);
    }

    SECTION("a second update adds nothing twice") {
        // The lists are empty after the update, so this call has nothing to add. The next one
        // names pairs that exist already, entity 1 in both lists and entity 3 in one, and must not
        // add them again or replace them.
        cache.AddNodes(nodes.GetAdded(), positions.GetAdded(), nodes, positions);
        cache.AddNodes({{1, node1}, {3, node3}}, {{1, position1}}, nodes, positions);
        CHECK(cache.GetIndex().size() == 2);
        CHECK(cache.Find(1)->Second == node1);
    }

    SECTION("clearing") {
        cache.Clear();
        CHECK(cache.GetIndex().empty());
        CHECK(cache.Find(1) == nullptr);
    }

    positions.Clear();
    nodes.Clear();
}

TEST_CASE("Pools keep any id, however far apart the ids are", "[entities][pool]") {
    CountedScope counts;
    // Ids from both ends of the range, with bit 31 set as other worlds' own ids have, on and
    // beside the borders of the index's pages
    const std::vector<ObjectID> ids{NULL_OBJECT, 1,         1023,          1024,
                                    2047,        40000000,  INT32_MAX,     -1,
                                    -5,          INT32_MIN, INT32_MIN | 7, INT32_MIN | 1024,
                                    -40000000};
    ComponentPool<Counted> pool;
    // The id doubles as the value, so a lookup that lands on another id's component shows up as a
    // wrong value.
    for (const ObjectID id : ids)
        pool.ConstructNew(id, id);

    for (const ObjectID id : ids) {
        CAPTURE(id);
        REQUIRE(pool.Find(id));
        CHECK(pool.Find(id)->Value == id);
        CHECK(pool.GetIndex().count(id) == 1);
        CHECK(pool.GetIndex().at(id) == pool.Find(id));
    }
    // Absent ids right beside present ones: 2 next to 1, and INT32_MIN + 8 next to INT32_MIN + 7.
    // They test an empty entry among used ones, not just a region of ids that was never touched.
    CHECK(pool.Find(2) == nullptr);
    CHECK(pool.Find(INT32_MIN | 8) == nullptr);
    // The index's at throws for an absent id where Find gives null.
    CHECK_THROWS_AS(pool.GetIndex().at(2), std::out_of_range);

    std::vector<ObjectID> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    CHECK(SortedIndexIds(pool) == sorted);

    for (const ObjectID id : ids) {
        CAPTURE(id);
        CHECK(pool.Destroy(id, true));
        CHECK(pool.Find(id) == nullptr);
    }
    CHECK(pool.GetIndex().empty());
    CHECK(pool.GetAdded().empty());
    CHECK(Counted::Alive == 0);
}

TEST_CASE("Pools stay whole through churn", "[entities][pool]") {
    CountedScope counts;
    ComponentPool<Counted> pool;
    std::vector<ObjectID> live;
    ObjectID next = 1;

    // Rounds of creations and of destructions from the middle of the pool, the lists emptied
    // between some of them as a world does, and read in the middle of others
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 300; ++i) {
            pool.ConstructNew(next, next);
            live.push_back(next++);
        }
        std::vector<ObjectID> kept;
        for (size_t i = 0; i < live.size(); ++i) {
            // Adding the round shifts which positions go. Round 0 destroys positions 0, 3, 6 and
            // so on, 100 of its 300, and round 1 starts at position 2.
            if ((i + static_cast<size_t>(round)) % 3 == 0)
                REQUIRE(pool.Destroy(live[i], true));
            else
                kept.push_back(live[i]);
        }
        live = kept;
        // True for rounds 1, 5, 9, 13 and 17, so at the end the lists cover rounds 18 and 19.
        if (round % 4 == 1) {
            pool.ClearAdded();
            pool.ClearRemoved();
        }
    }

    std::vector<ObjectID> sorted = live;
    std::sort(sorted.begin(), sorted.end());
    CHECK(SortedIndexIds(pool) == sorted);
    CHECK(pool.GetIndex().size() == live.size());
    CHECK(Counted::Alive == static_cast<int>(live.size()));
    for (const ObjectID id : live)
        REQUIRE(pool.Find(id)->Value == id);

    // Since the last emptying: what was made and is still alive, in creation order
    std::vector<ObjectID> added = IdsOf(pool.GetAdded());
    // Ids are handed out in rising order, so sorted ids mean creation order.
    CHECK(std::is_sorted(added.begin(), added.end()));
    for (const auto& [id, element] : pool.GetAdded())
        CHECK(pool.Find(id) == element);

    SECTION("taking out of Added after it was read") {
        // With at least three entries, the second and the last are different components, and both
        // destructions below have something to take out.
        REQUIRE(added.size() > 2);
        pool.Destroy(added[1], true);
        pool.Destroy(added.back(), false);
        // The last entry is erased first, so index 1 still names the component destroyed above.
        added.erase(added.end() - 1);
        added.erase(added.begin() + 1);
        CHECK(IdsOf(pool.GetAdded()) == added);
    }

    SECTION("emptying the lists, then making and destroying again") {
        pool.ClearAdded();
        pool.ClearRemoved();
        pool.ConstructNew(next, next);
        // The front of the live list was made before the emptying, so it is not in Added. Its
        // destruction must show in Removed and leave the new entry in Added alone.
        pool.Destroy(live.front(), true);
        CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{next});
        CHECK(IdsOf(pool.GetRemoved()) == std::vector<ObjectID>{live.front()});
    }

    pool.Clear();
    CHECK(Counted::Alive == 0);
    CHECK(pool.GetIndex().begin() == pool.GetIndex().end());
}

TEST_CASE("ConvertIteratorToScriptArray gives a script array of an index's ids",
          "[entities][pool][script]") {
    ScriptFixture fixture;
    asIScriptEngine* engine = fixture.Executor.GetASEngine();

    CountedScope counts;
    ComponentPool<Counted> pool;

    // The caller owns a reference to the returned array and gives it back with Release. A null
    // declaration leaves the choice of the array type to the conversion.
    const auto convert = [&](const char* declaration) {
        const auto& index = pool.GetIndex();
        return ConvertIteratorToScriptArray(index.begin(), index.end(), engine, declaration);
    };
    const auto contents = [](CScriptArray* array) {
        std::vector<ObjectID> ids;
        for (AngelScript::asUINT i = 0; i < array->GetSize(); ++i)
            ids.push_back(*static_cast<const ObjectID*>(array->At(i)));
        return ids;
    };

    SECTION("an empty index gives an empty array") {
        CScriptArray* array = convert(nullptr);
        REQUIRE(array);
        CHECK(array->GetSize() == 0);
        array->Release();
    }

    SECTION("ids in index order") {
        for (ObjectID id : {7, 3, -5})
            pool.ConstructNew(id, id);

        // The expected order is read from a walk of the index itself. The pool does not change in
        // between, so the conversion's walk must meet the ids in the same order.
        std::vector<ObjectID> inIndexOrder;
        for (const auto& entry : pool.GetIndex())
            inIndexOrder.push_back(entry.first);

        // The cast gives the braced list one element type; a bare nullptr beside string literals
        // would not let the loop deduce it.
        for (const char* declaration :
             {static_cast<const char*>(nullptr), "array<ObjectID>", "array<int>"}) {
            CAPTURE(declaration ? declaration : "(none)");
            CScriptArray* array = convert(declaration);
            REQUIRE(array);
            CHECK(contents(array) == inIndexOrder);
            // All three declarations must end in the same script type, so ObjectID has to be
            // registered as another name for int.
            CHECK(array->GetArrayTypeId() == engine->GetTypeIdByDecl("array<int>"));
            array->Release();
        }
    }

    SECTION("types that cannot hold ids") {
        // An unknown element type, an element type that is not an id, and a type that is no array.
        // The pool is empty here, so the type must be rejected even when there is nothing to
        // convert.
        for (const char* declaration : {"array<NoSuchType>", "array<string>", "string"}) {
            CAPTURE(declaration);
            CHECK_THROWS_MATCHES(convert(declaration), InvalidArgument,
                                 Catch::Message("Trying to convert iterators of non-angelscript "
                                                "supported type to angelscript array"));
        }
    }

    pool.Clear();
}

TEST_CASE("Pool elements stay where they are made until they go", "[entities][pool]") {
    CountedScope counts;
    // Past the blocks that double in size into those that keep one size
    constexpr ObjectID count = 5000;
    ComponentPool<Counted> pool;
    std::vector<Counted*> elements;
    for (ObjectID id = 1; id <= count; ++id)
        elements.push_back(pool.ConstructNew(id, id));

    // Every third goes and new ones take their slots, as node caches and scripts hold the rest
    std::vector<ObjectID> newIds;
    // Destroys 3, 6 and so on up to 4998, which is 1666 components. Each replacement gets the id
    // plus 5000, so 3 is followed by 5003, outside the first range.
    for (ObjectID id = 3; id <= count; id += 3) {
        REQUIRE(pool.Destroy(id, true));
        newIds.push_back(id + count);
    }
    for (const ObjectID id : newIds)
        pool.ConstructNew(id, id);
    // Another 5000 components, ids 10001 to 15000, with no freed slots left for them. That makes
    // 10000 live ones in all.
    for (ObjectID id = count * 2 + 1; id <= count * 3; ++id)
        pool.ConstructNew(id, id);

    for (ObjectID id = 1; id <= count; ++id) {
        // These were destroyed, and their old addresses may now belong to other components.
        if (id % 3 == 0)
            continue;
        const Counted* element = elements[static_cast<size_t>(id - 1)];
        REQUIRE(pool.Find(id) == element);
        REQUIRE(element->Value == id);
    }

    // A walk meets every element once, with its own id
    size_t walked = 0;
    for (const auto& [id, element] : pool.GetIndex()) {
        REQUIRE(element->Value == id);
        REQUIRE(pool.Find(id) == element);
        ++walked;
    }
    CHECK(walked == pool.GetIndex().size());
    CHECK(static_cast<int>(walked) == Counted::Alive);

    SECTION("after clearing, a walk meets only what was made since") {
        pool.Clear();
        pool.ConstructNew(7, 7);
        pool.ConstructNew(count * 4, count * 4);
        CHECK(SortedIndexIds(pool) == std::vector<ObjectID>{7, count * 4});

        // Through the kept blocks into new ones
        std::vector<ObjectID> made{7, count * 4};
        // Makes 20000 components, twice as many as were live before the clearing, so the blocks
        // kept from then cannot hold them all.
        for (ObjectID id = count * 5; id < count * 9; ++id) {
            pool.ConstructNew(id, id);
            made.push_back(id);
        }
        std::sort(made.begin(), made.end());
        CHECK(SortedIndexIds(pool) == made);
        for (const ObjectID id : made)
            REQUIRE(pool.Find(id)->Value == id);
    }
    pool.Clear();
}

TEST_CASE("Pools of elements smaller than a pointer keep their values through churn",
          "[entities][pool]") {
    KeyedPool<uint8_t> pool;
    for (ObjectID id = 0; id < 200; ++id)
        pool.ConstructNew(id, static_cast<uint8_t>(id));
    for (ObjectID id = 0; id < 200; id += 2)
        REQUIRE(pool.Destroy(id));
    // Ids from 256 on do not fit in a byte and wrap, 256 to 0 and 299 to 43. The check below casts
    // the id the same way, so the values still match.
    for (ObjectID id = 200; id < 300; ++id)
        pool.ConstructNew(id, static_cast<uint8_t>(id));

    // 200 made, the 100 even ones destroyed, 100 more made.
    CHECK(pool.GetIndex().size() == 200);
    for (const auto& [id, element] : pool.GetIndex()) {
        // The extra parentheses make this one plain bool, as Catch2 cannot take an expression with
        // || apart.
        REQUIRE((id % 2 == 1 || id >= 200));
        REQUIRE(*element == static_cast<uint8_t>(id));
    }
}

TEST_CASE("ComponentPool gives back the room of its lists some ticks after a burst",
          "[entities][pool]") {
    ComponentPool<int> pool;
    // Emptying the lists marks the end of a tick, and it is these calls that decide whether the
    // lists keep their room.
    const auto endTick = [&] {
        pool.ClearAdded();
        pool.ClearRemoved();
    };
    for (ObjectID id = 1; id <= 5000; ++id)
        pool.ConstructNew(id, id);
    endTick();
    // These were made before the last emptying, so this tick fills Removed while Added stays
    // empty.
    for (ObjectID id = 1; id <= 5000; ++id)
        pool.Destroy(id, true);
    endTick();
    // Ticks as busy as the one before keep the room for the next, and so does a quiet tick
    // between busy ones
    CHECK(pool.GetRemoved().capacity() >= 5000);
    endTick();
    // Added has now been empty for two ticks and Removed for one, and neither may have shrunk yet.
    CHECK(pool.GetAdded().capacity() >= 5000);
    CHECK(pool.GetRemoved().capacity() >= 5000);

    for (int tick = 0; tick < 8; ++tick) {
        pool.ConstructNew(1, 1);
        // Destroyed in the tick it was made in, so at the end of the tick Added holds nothing and
        // Removed one entry. Eight such ticks must be enough for both lists to shrink.
        pool.Destroy(1, true);
        endTick();
    }
    CHECK(pool.GetAdded().capacity() < 5000);
    CHECK(pool.GetRemoved().capacity() < 5000);
    CHECK(pool.GetIndex().empty());
}

namespace {

//! The ids that a walk of the pool meets, in walk order, each met element checked against its id
std::vector<ObjectID> WalkedIds(const ComponentPool<Counted>& pool) {
    std::vector<ObjectID> ids;
    for (const auto& [id, element] : pool.GetIndex()) {
        REQUIRE(element == pool.Find(id));
        REQUIRE(element->Value == id);
        ids.push_back(id);
    }
    return ids;
}

// Takes its argument by value, so the caller's list keeps the order of the walk.
std::vector<ObjectID> Sorted(std::vector<ObjectID> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

TEST_CASE("Pool walks meet each live element once, across group and block edges",
          "[entities][pool]") {
    CountedScope counts;
    // Slots come in groups of 64, and blocks of 1, 1, 2, 4, 8 and 16 groups end at slots 64, 128,
    // 256, 512, 1024 and 2048. Ids are made in order, so id n takes slot n - 1.
    const auto groupOf = [](ObjectID id) { return (id - 1) / 64; };
    const auto endsBlock = [](ObjectID id) {
        return id == 64 || id == 128 || id == 256 || id == 512 || id == 1024 || id == 2048;
    };
    struct Case {
        const char* Name;
        ObjectID Count;
        // A std::function, since some of the conditions capture the helpers above by reference.
        std::function<bool(ObjectID)> Destroyed;
    };
    // Of 2100 ids, the first 2048 fill groups 0 to 31 and the last 52 start group 32. Group 9 is
    // ids 577 to 640 and group 31 is ids 1985 to 2048, the last whole one. Sparing the block ends
    // leaves six live components, 64 to 2048, with long empty stretches between them.
    const std::vector<Case> cases{
        {"one full group", 64, [](ObjectID) { return false; }},
        {"a full group and one slot of the next", 65, [](ObjectID) { return false; }},
        {"every other", 2100, [](ObjectID id) { return id % 2 == 0; }},
        {"the first and last slot of every group", 2100,
         [](ObjectID id) { return id % 64 == 0 || id % 64 == 1; }},
        {"the first, a middle and the last whole group", 2100,
         [&](ObjectID id) { return groupOf(id) == 0 || groupOf(id) == 9 || groupOf(id) == 31; }},
        {"all but the last slot of each block", 2100, [&](ObjectID id) { return !endsBlock(id); }},
        {"all", 300, [](ObjectID) { return true; }},
    };

    for (const Case& churn : cases) {
        CAPTURE(churn.Name);
        ComponentPool<Counted> pool;
        std::vector<ObjectID> live;
        std::vector<ObjectID> destroyed;
        for (ObjectID id = 1; id <= churn.Count; ++id) {
            pool.ConstructNew(id, id);
            (churn.Destroyed(id) ? destroyed : live).push_back(id);
        }
        // From the back, so that the free slots are taken again front to back
        for (auto id = destroyed.rbegin(); id != destroyed.rend(); ++id)
            REQUIRE(pool.Destroy(*id, true));

        CHECK(Sorted(WalkedIds(pool)) == live);
        CHECK(pool.GetIndex().size() == live.size());
        CHECK(Counted::Alive == static_cast<int>(live.size()));

        // New elements take the freed slots, and some fresh ones past them
        for (size_t i = 0; i < destroyed.size() + 70; ++i) {
            // Continues after the highest id so far, 65 for the case with 64 ids. This keeps the
            // live list ascending, as the comparison with sorted ids needs.
            const ObjectID id = churn.Count + 1 + static_cast<ObjectID>(i);
            pool.ConstructNew(id, id);
            live.push_back(id);
        }
        CHECK(Sorted(WalkedIds(pool)) == live);
        CHECK(Counted::Alive == static_cast<int>(live.size()));

        // Brings the shared count back to zero, so that the next case can compare it with its own
        // components alone.
        pool.Clear();
        CHECK(WalkedIds(pool).empty());
        CHECK(Counted::Alive == 0);
    }
}

TEST_CASE("A pool walk passes over elements destroyed during it", "[entities][pool]") {
    CountedScope counts;
    ComponentPool<Counted> pool;
    std::vector<ObjectID> made;
    for (ObjectID id = 1; id <= 200; ++id) {
        pool.ConstructNew(id, id);
        made.push_back(id);
    }

    SECTION("destroyed ahead of the walk, in its group and in later ones") {
        // 11 is the next slot, 64 and 65 end one group and start the next, 150 lies further on
        const std::vector<ObjectID> ahead{11, 64, 65, 150};
        std::vector<ObjectID> met;
        for (const auto& [id, element] : pool.GetIndex()) {
            REQUIRE(element->Value == id);
            met.push_back(id);
            // The four ids are still ahead at this moment only because the walk follows the slots,
            // which were filled in id order.
            if (id == 10) {
                for (const ObjectID gone : ahead)
                    REQUIRE(pool.Destroy(gone, true));
            }
        }
        std::vector<ObjectID> expected;
        // Needs both inputs sorted, which they are as written. 196 of the 200 ids remain.
        std::set_difference(made.begin(), made.end(), ahead.begin(), ahead.end(),
                            std::back_inserter(expected));
        CHECK(Sorted(met) == expected);
    }

    SECTION("made during the walk, into new blocks") {
        // Those made may or may not be met; those there before are each met once
        std::vector<ObjectID> met;
        for (const auto& [id, element] : pool.GetIndex()) {
            REQUIRE(element->Value == id);
            met.push_back(id);
            // Adds 2000 components in mid-walk, far more than the block in use has room for. The
            // walk has to go on correctly while the pool grows under it.
            if (id == 5) {
                for (ObjectID later = 1000; later < 3000; ++later)
                    pool.ConstructNew(later, later);
            }
        }
        met = Sorted(met);
        // In a sorted list duplicates stand side by side, so finding no equal neighbours means
        // that no id was met twice.
        CHECK(std::adjacent_find(met.begin(), met.end()) == met.end());
        CHECK(std::includes(met.begin(), met.end(), made.begin(), made.end()));
    }
    pool.Clear();
}

TEST_CASE("ComponentPool keeps Added right when components made before an emptying go",
          "[entities][pool]") {
    CountedScope counts;
    ComponentPool<Counted> pool;
    for (ObjectID id = 1; id <= 4; ++id)
        pool.ConstructNew(id, id);
    pool.ClearAdded();

    // The new ones take the places in Added that the old ones had
    for (ObjectID id = 10; id <= 13; ++id)
        pool.ConstructNew(id, id);
    // Component 2 once stood second in Added, where 11 stands now. Its destruction must not take
    // 11 out on the strength of that old place.
    pool.Destroy(2, true);
    CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{10, 11, 12, 13});

    // Squeezed, so that the new ones move to places the old ones had
    pool.Destroy(10, true);
    pool.Destroy(11, true);
    CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{12, 13});
    // The same after the move: the first and third places that 1 and 3 once had say nothing about
    // 12 and 13, which now fill the list.
    pool.Destroy(1, true);
    pool.Release(3, false, std::string("test"));
    CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{12, 13});
    pool.Destroy(13, true);
    CHECK(IdsOf(pool.GetAdded()) == std::vector<ObjectID>{12});
    // Removed follows the order of destruction and lacks 3, whose release asked for no recording.
    CHECK(IdsOf(pool.GetRemoved()) == std::vector<ObjectID>{2, 10, 11, 1, 13});
    pool.Clear();
}
