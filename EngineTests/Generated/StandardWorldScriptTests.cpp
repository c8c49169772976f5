/*
 * Reads a world's camera ids through the array handed to scripts, first for an empty pool and then
 * for three cameras. The caller owns a reference to each array and has to release it.
 */
#include "Generated/StandardWorld.h"

#include "Support/ScriptFixture.h"
#include "Support/StandardWorldFixture.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <catch2/catch.hpp>

using Korvanesh::ObjectID;
namespace Test = Korvanesh::Test;

TEST_CASE("A pool's ids go to scripts as a new array in index order", "[entities][standardworld]") {
    // Declared first, so it outlives the world and both arrays.
    Test::ScriptFixture scripts;
    Test::StandardWorldFixture fixture;
    Test::TestStandardWorld& world = fixture.World;

    AngelScript::CScriptArray* empty = world.GetComponentIndexWrapper_Camera();
    REQUIRE(empty);
    CHECK(empty->GetSize() == 0);
    empty->Release();

    for (int i = 0; i < 3; ++i)
        world.Create_Camera(world.CreateEntity(), 90, false);
    AngelScript::CScriptArray* ids = world.GetComponentIndexWrapper_Camera();
    REQUIRE(ids);
    REQUIRE(ids->GetSize() == 3);
    for (AngelScript::asUINT i = 0; i < ids->GetSize(); ++i) {
        // At gives the address of the element, so it is cast and copied while the array is still
        // held.
        const ObjectID id = *static_cast<const ObjectID*>(ids->At(i));
        CHECK(world.GetComponentPtrByIndex_Camera(i) == world.GetComponentPtr_Camera(id));
    }
    ids->Release();
}
