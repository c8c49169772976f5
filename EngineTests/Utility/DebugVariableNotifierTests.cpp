/*
 * Stores a few named values in the notifier's static store and checks the exact lines it prints.
 * The comparison covers the whole listing, so a value left in the store by another test in the
 * same process would break it.
 */
#include "Utility/DebugVariableNotifier.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/Exceptions.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

using namespace Korvanesh;
using namespace Korvanesh::Test;

TEST_CASE("Debug values are printed in name order", "[debugvariables]") {
    DebugVariableNotifier::UpdateVariable("speed", new VariableBlock(new DataBlock<float>(2.5f)));
    DebugVariableNotifier::UpdateVariable("name", new VariableBlock(new DataBlock<int>(1)));
    // A second update under one name replaces the value, and its type may change, here from int to
    // string.
    DebugVariableNotifier::UpdateVariable("name",
                                          new VariableBlock(new DataBlock<std::string>("player")));
    DebugVariableNotifier::UpdateVariable("alive", new VariableBlock(new DataBlock<bool>(true)));
    // Upper-case letters sort before lower-case ones, so "Zero" comes first, and an empty block
    // prints nothing after the colon.
    DebugVariableNotifier::UpdateVariable("Zero", new VariableBlock());
    CHECK_THROWS_AS(DebugVariableNotifier::UpdateVariable("null", nullptr), InvalidArgument);

    const auto mark = TestLog().Mark();
    DebugVariableNotifier::PrintVariables();
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "// ------------------ DebugVariableNotifier ------------------ //",
              "\"Zero\": ", "\"alive\": 1", "\"name\": player", "\"speed\": 2.5",
              "// ------------------ PrintVariables ------------------ //"});
}
