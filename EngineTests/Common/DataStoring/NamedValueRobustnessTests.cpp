// Mutated input for the named-value readers: every input must end in a result or in
// InvalidArgument, never in a crash, a hang, a leak or another exception
#include "Common/DataStoring/NamedVars.h"

#include "Common/Exceptions.h"

#include "Support/Mutator.h"

#include <SFML/Network/Packet.hpp>

#include <catch2/catch.hpp>

#include <random>

using namespace Korvanesh;

namespace {

// Inputs per test case. Each one goes through two or three readers, so the outcome counts add up
// to more than this.
constexpr int MUTATION_COUNT = 3000;
constexpr size_t LONGEST_INPUT = 4096;

// Starting documents with comments, nested lists, escapes, repeated marks and an ending without
// ';', so that small changes land in different branches of the reader.
const std::vector<std::string> Documents = {
    "a = 1; b: -2.5; c = 3.1415926; d = TRUE; e = \"text; with \\\"quotes\\\"\";\n",
    "// settings\nlist = [1, \"two\", [3], [[4.0]], false];\nnested = [[1,2], [ ], []];\n",
    "/* block */ name = REGISTERED; other = [REGISTERED, \"\xC3\xA9\"];\nlast = 0.5",
    "w = \"C:\\\\dir\\\\\"; x = 'single; quoted'; y == [\"]\", \",[\"];;;\n  z = 5 ;",
};

std::string PacketBytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

std::vector<std::string> MakePackets() {
    NamedVars vars("a = 1; b = [2.5, \"x\", true]; c = [ ]; d = 3.1415926;", nullptr);
    // A char, a wide string and an empty holder don't come out of the text reader, so they are
    // pushed by hand to get their packet forms into the samples.
    auto kinds = std::make_shared<NamedVariableList>("kinds");
    kinds->PushValue(std::make_unique<VariableBlock>(new DataBlock<char>(-7)));
    kinds->PushValue(std::make_unique<VariableBlock>(new DataBlock<std::wstring>(L"wide")));
    kinds->PushValue(std::make_unique<VariableBlock>());
    vars.AddVar(kinds);

    std::vector<std::string> packets;
    sf::Packet all;
    vars.AddDataToPacket(all);
    packets.push_back(PacketBytes(all));
    sf::Packet one;
    kinds->AddDataToPacket(one);
    packets.push_back(PacketBytes(one));
    return packets;
}

std::string Mutate(const std::string& input, std::mt19937& random) {
    // The zero byte is added apart, because a string made from the literal would end at it.
    static const std::string syntax = std::string("=:;,[]\"'\\/*\n \t\x80\xFF") + '\0';
    return Test::Mutate(input, random, syntax, LONGEST_INPUT);
}

struct Outcomes {
    int Read = 0;
    int Refused = 0;
};

//! Runs the reader; a result or InvalidArgument is fine, anything else fails the test
template <class Reader>
void Expect(Outcomes& outcomes, const std::string& input, const char* what, Reader&& reader) {
    // Handlers are tried in order, so InvalidArgument must stand before std::exception or each
    // refusal would count as a failure. FAIL_CHECK records the input and lets the remaining
    // mutations run.
    try {
        reader();
        ++outcomes.Read;
    } catch (const InvalidArgument&) {
        ++outcomes.Refused;
    } catch (const std::exception& exception) {
        FAIL_CHECK(what << " threw " << exception.what() << " for \"" << Test::Escaped(input)
                        << "\"");
    }
}

} // namespace

TEST_CASE("The data-dump reader takes mutated documents", "[namedvalues][robustness]") {
    // The fixed seed makes a failing input come up again in the next run.
    std::mt19937 random(1234567);
    PredefinedValueMap predefined;
    predefined["REGISTERED"] = std::make_shared<VariableBlock>(new DataBlock<int>(4));

    Outcomes outcomes;
    CountingReporter reporter;
    for (int i = 0; i < MUTATION_COUNT; ++i) {
        const std::string input = Mutate(Documents[random() % Documents.size()], random);

        // What was read is also written, with and without brackets around each value in turn, so
        // lists from odd input pass through ToText too.
        Expect(outcomes, input, "ProcessDataDump", [&] {
            std::vector<std::shared_ptr<NamedVariableList>> lists;
            NamedVariableList::ProcessDataDump(input, lists, &reporter, &predefined);
            for (const auto& list : lists)
                (void)list->ToText(0, i % 2 == 0);
        });
        // No map is passed here, so REGISTERED is read as a plain string.
        Expect(outcomes, input, "NamedVars", [&] { NamedVars vars(input, &reporter); });
    }

    // Both readers count, up to 6000 outcomes, and over 1500 must be read. Otherwise the mutations
    // would spoil so much that the code behind the first checks was hardly reached.
    CHECK(outcomes.Read > MUTATION_COUNT / 2);
    CHECK(outcomes.Refused > 0);
    CHECK(reporter.Lines > 0);
}

TEST_CASE("The packet readers take mutated packets", "[namedvalues][robustness][packets]") {
    std::mt19937 random(7654321);
    const std::vector<std::string> packets = MakePackets();

    Outcomes outcomes;
    for (int i = 0; i < MUTATION_COUNT; ++i) {
        const std::string input = Mutate(packets[random() % packets.size()], random);
        // Reading moves a packet's position, so each reader gets a fresh packet with the same
        // bytes.
        const auto packetOf = [&input] {
            sf::Packet packet;
            packet.append(input.data(), input.size());
            return packet;
        };

        Expect(outcomes, input, "NamedVars", [&] {
            sf::Packet packet = packetOf();
            NamedVars vars(packet);
            sf::Packet written;
            vars.AddDataToPacket(written);
        });
        Expect(outcomes, input, "NamedVariableList", [&] {
            sf::Packet packet = packetOf();
            NamedVariableList list(packet);
            sf::Packet written;
            list.AddDataToPacket(written);
        });
        // The bytes start with a list or a whole set, not with a value. In the packet of "kinds"
        // the name length 5 begins with two zero bytes, which read as the code of an empty holder.
        Expect(outcomes, input, "VariableBlock", [&] {
            sf::Packet packet = packetOf();
            VariableBlock value(packet);
        });
    }

    CHECK(outcomes.Read > 0);
    CHECK(outcomes.Refused > 0);
}
