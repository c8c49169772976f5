/*
 * Round-trips network messages through their wire bytes: a sample is serialized, loaded again with
 * LoadFromPacket, and judged by its dynamic class, its head values and a byte comparison of its
 * body. Around that core, fixed byte strings and sizes pin the format that peers depend on, and
 * packets that are cut short, unlisted or malformed must be refused with exact error texts.
 * Responses are also read over a spare object, where both the reuse and the refusal to reuse are
 * observable through pointers. The helpers in the unnamed namespaces turn exceptions into text,
 * decode a response as a connection would, and report which class a visitor received.
 */
#include "Networking/MessageSamples.h"

#include "Common/Exceptions.h"
#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <type_traits>
#include <typeinfo>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Both texts are compared whole, so wording and capital letters have to match what the nested
// readers throw.
const std::string NestedPacketError = "Invalid packet format for loading Packet, no size";
const std::string NamedListError = "invalid packet format";

// Builds the text a class throws for its own fields; for "ResponseSyncValData" it is "Invalid
// packet format for: 'ResponseSyncValData'".
std::string ClassError(const std::string& name) {
    return "Invalid packet format for: '" + name + "'";
}

//! The message a reader may throw for a body cut short: the class's own, or that of the nested
//! packet or named-value list reader when the class has such a field
bool IsCutBodyError(const std::string& message, const std::string& classname) {
    // Kept by hand: when a sampled class gains a nested packet field, its name belongs here, or
    // cuts that fall inside the nested packet fail the test with an unexpected message.
    const bool nested =
        classname == "RequestConnectInput" || classname == "ResponseCreateNetworkedInput" ||
        classname == "ResponseUpdateNetworkedInput" || classname == "ResponseEntityCreation" ||
        classname == "ResponseEntityUpdate";
    // The same holds for classes that carry a named-value list, whose reader throws its own text
    // without a class name.
    const bool list = classname == "ResponseSyncValData" || classname == "ResponseCacheUpdated";
    return message == ClassError(classname) || (nested && message == NestedPacketError) ||
           (list && message == NamedListError);
}

// Runs the action and hands back the exception text, so that one comparison checks both that it
// threw and what it said. Only InvalidArgument is caught; another exception type passes through
// and fails the test case. The text is copied into the returned string because the exception dies
// with the handler.
std::string ThrownMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const InvalidArgument& error) {
        return error.what();
    }
    // Equals none of the expected messages, so an action that wrongly succeeds fails the caller's
    // comparison.
    return "(nothing thrown)";
}

} // namespace

TEST_CASE("Every request reads back as written", "[networking][messages]") {
    // The INFO text is scoped to one pass of the loop, so a failure names only the message being
    // checked.
    for (const auto& sent : SampleRequests()) {
        INFO(sent->GetTypeStr());
        sf::Packet packet = PacketOf(RequestBytes(*sent));

        // The message number is supplied by the caller and is not part of these bytes: the copy
        // reports 4242, while the sent message still reports 0.
        const auto read = NetworkRequest::LoadFromPacket(packet, 4242);
        REQUIRE(read);
        // Applied to a reference of a polymorphic class, typeid gives the dynamic class. That is a
        // stronger check than GetType, since a bodyless message can carry the type number of
        // another class.
        const NetworkRequest& readRequest = *read;
        const NetworkRequest& sentRequest = *sent;
        CHECK(typeid(readRequest) == typeid(sentRequest));
        CHECK(read->GetType() == sent->GetType());
        CHECK(read->GetMessageNumber() == 4242);
        CHECK(sent->GetMessageNumber() == 0);
        // The two checks together mean that exactly the written bytes were consumed: the packet
        // turns false when a read goes past the end, and endOfPacket is false while bytes are
        // left.
        CHECK(packet);
        CHECK(packet.endOfPacket());
        // Every field shows in the bytes, so equal bytes are equal fields
        CHECK(BodyBytes(*read) == BodyBytes(*sent));
    }
}

TEST_CASE("Every response reads back as written", "[networking][messages]") {
    for (const auto& sent : SampleResponses()) {
        INFO(sent->GetTypeStr());
        sf::Packet packet = PacketOf(ResponseBytes(*sent));

        const auto read = NetworkResponse::LoadFromPacket(packet);
        REQUIRE(read);
        const NetworkResponse& readResponse = *read;
        const NetworkResponse& sentResponse = *sent;
        CHECK(typeid(readResponse) == typeid(sentResponse));
        CHECK(read->GetType() == sent->GetType());
        // The answered number travels in the head, which BodyBytes leaves out, so the byte
        // comparison below would not notice a wrong one.
        CHECK(read->GetInResponseTo() == sent->GetInResponseTo());
        CHECK(packet);
        CHECK(packet.endOfPacket());
        CHECK(BodyBytes(*read) == BodyBytes(*sent));
    }
}

namespace {

//! A response as a connection receives it: read from the bytes, over spare when it takes it
std::shared_ptr<NetworkResponse> Received(const NetworkResponse& sent,
                                          std::shared_ptr<NetworkResponse> spare) {
    // The spare is moved onward, so this function adds no owner of its own. Whether the reader
    // sees a sole owner depends on the caller: a moved pointer gives up its hold, a copied one
    // leaves a second owner behind. With nullptr a fresh object is made.
    sf::Packet packet = PacketOf(ResponseBytes(sent));
    auto read = NetworkResponse::LoadFromPacket(packet, nullptr, std::move(spare));
    CHECK(packet.endOfPacket());
    return read;
}

} // namespace

TEST_CASE("A response read over a spare of its type reads back as written",
          "[networking][messages]") {
    // Each sample read over itself, then pairs where everything the spare held is replaced: fewer
    // and other values, shorter texts and nested packets, another answered number
    std::vector<std::pair<std::shared_ptr<NetworkResponse>, std::shared_ptr<NetworkResponse>>>
        pairs;
    // The sample is not itself the spare: Received decodes a separate object from its bytes first,
    // and the same bytes are then read over that object.
    for (const auto& sent : SampleResponses())
        pairs.emplace_back(sent, sent);
    // In these pairs a field that is appended to or skipped instead of replaced shows in the
    // bytes. After 300 'r' characters, for instance, the second resource message must read back
    // with an empty text and answer 22 instead of 21.
    pairs.insert(
        pairs.end(),
        {
            {std::make_shared<ResponseCacheUpdated>(0, SampleList()),
             std::make_shared<ResponseCacheUpdated>(
                 5, NamedVariableList("v", "[\"x\", 2]", nullptr, nullptr))},
            {std::make_shared<ResponseCacheUpdated>(
                 0,
                 NamedVariableList("v", "[\"a text too long to fit in place\"]", nullptr, nullptr)),
             std::make_shared<ResponseCacheUpdated>(
                 0, NamedVariableList("v", "[]", nullptr, nullptr))},
            {std::make_shared<ResponseEntityUpdate>(0, 2, 100, -1, 77,
                                                    NestedPacket(std::string(300, 's'))),
             std::make_shared<ResponseEntityUpdate>(0, 3, 101, 4, 78, NestedPacket("state"))},
            {std::make_shared<ResponseSyncResourceData>(21, std::string(300, 'r')),
             std::make_shared<ResponseSyncResourceData>(22, "")},
        });
    for (const auto& [first, second] : pairs) {
        INFO(first->GetTypeStr());
        auto spare = Received(*first, nullptr);
        // Remembered as a plain pointer because the shared one is given away below; a second
        // shared owner would forbid the reuse under test. It is only compared, never followed.
        const NetworkResponse* const kept = spare.get();

        const auto read = Received(*second, std::move(spare));
        // The same address shows that the spare was filled again; without this check the test
        // would also pass for a reader that always allocates.
        CHECK(read.get() == kept);
        CHECK(read->GetInResponseTo() == second->GetInResponseTo());
        CHECK(BodyBytes(*read) == BodyBytes(*second));
    }
}

TEST_CASE("A spare that is held elsewhere or of another type is not read into",
          "[networking][messages]") {
    // Both messages have the same class, so in the first section a second owner is the only reason
    // left for not using the spare.
    const ResponseCacheUpdated first(0, SampleList());
    const ResponseCacheUpdated second(0, NamedVariableList("v", "[1]", nullptr, nullptr));

    SECTION("Held elsewhere") {
        const auto held = Received(first, nullptr);
        // Passing held by copy keeps the local owner alive, so the reader gets an object that
        // someone else can still look at.
        const auto read = Received(second, held);
        CHECK(read.get() != held.get());
        // The held message must keep its old content, since its other owner may still be using it.
        CHECK(BodyBytes(*held) == BodyBytes(first));
        CHECK(BodyBytes(*read) == BodyBytes(second));
    }

    SECTION("Another type") {
        auto spare = Received(ResponseCacheRemoved(0, "Cached"), nullptr);
        // A weak pointer does not count as an owner, so it can watch the spare's lifetime without
        // making it look held elsewhere.
        const std::weak_ptr<NetworkResponse> watch = spare;
        const auto read = Received(second, std::move(spare));
        // The unsuitable spare was released during the call; nobody, the new message included,
        // keeps it alive.
        CHECK(watch.expired());
        CHECK(BodyBytes(*read) == BodyBytes(second));
    }

    SECTION("A body cut short is refused, and the spare let go") {
        auto spare = Received(first, nullptr);
        const std::weak_ptr<NetworkResponse> watch = spare;
        const std::string bytes = ResponseBytes(second);
        // Only the last byte is missing, so the head is whole and names the spare's own type. The
        // refusal therefore comes from the body.
        sf::Packet packet = PacketOf(bytes.substr(0, bytes.size() - 1));
        CHECK_THROWS_AS(NetworkResponse::LoadFromPacket(packet, nullptr, std::move(spare)),
                        InvalidArgument);
        // The spare may have been partly overwritten when the read failed, so it must not survive
        // the exception.
        CHECK(watch.expired());
    }
}

namespace {

//! One message of the listed class of a type, with its fields at their empty values
template <class Message, class Type>
auto ListedMessage(Type type) {
    // The two None classes stand for several types and have to be told which one, while the other
    // classes fix their type themselves and take a number and their fields. With if constexpr only
    // the chosen branch is instantiated, so a class needs just the constructor that its branch
    // calls.
    if constexpr (std::is_same_v<Message, RequestNone> || std::is_same_v<Message, ResponseNone>) {
        return Message(type, 0);
    } else {
        return Message(0, typename Message::MessageFields{});
    }
}

//! The name of the class that the visitor was handed
struct VisitedClass {
    // Here typeid names the template parameter, which is the static class the visitor was called
    // with, not the dynamic class of the object. A message passed on as its base is therefore
    // reported as the base.
    template <class Message>
    std::string operator()(const Message&) const {
        return typeid(Message).name();
    }
};

} // namespace

TEST_CASE("Every listed type keeps its wire number and reads back as its listed class",
          "[networking][messages]") {
    // Peers know the types by these numbers
    const auto head = [](const std::string& bytes) { return bytes.substr(0, 2); };
    // The length is given explicitly because the first byte is zero: built from a plain literal,
    // the expected string would end there and be empty.
    CHECK(head(RequestBytes(RequestConnect())) == std::string("\x00\x00", 2));
    CHECK(head(RequestBytes(RequestJoinServer(-1))) == std::string("\x00\x09", 2));
    CHECK(head(RequestBytes(RequestNone(NETWORK_REQUEST_TYPE::Echo))) ==
          std::string("\x00\x0F", 2));
    CHECK(head(RequestBytes(RequestWorldClockSync(1, 2, 3, true))) == std::string("\x00\x10", 2));
    // The type number is written as two bytes, high byte first, so type 10 appears as 00 0A.
    CHECK(head(ResponseBytes(ResponseServerAllow(0, SERVER_ACCEPTED_TYPE::JoinedServer, ""))) ==
          std::string("\x00\x0A", 2));
    CHECK(head(ResponseBytes(ResponseCacheUpdated(0, SampleList()))) == std::string("\x00\x17", 2));
    CHECK(head(ResponseBytes(ResponseNone(NETWORK_RESPONSE_TYPE::StartHeartbeats))) ==
          std::string("\x00\x1B", 2));
    CHECK(head(ResponseBytes(ResponseNone(NETWORK_RESPONSE_TYPE::None))) ==
          std::string("\x00\x1C", 2));

    // The counter guards the list itself: adding or removing an entry breaks the total of 17
    // below, which covers the numbers 0 to 16.
    int requests = 0;
// Expanded once for each entry of the request list. It compares the enumerator with its number,
// sends an empty message of the listed class through the bytes, and checks that the reader, the
// type name and the visitor agree on the class. The sender argument is unused here but must be
// accepted, as the list passes four values.
#define CHECK_LISTED_REQUEST(number, enumerator, messageclass, sender)                             \
    {                                                                                              \
        INFO("Request" #enumerator);                                                               \
        ++requests;                                                                                \
        CHECK(static_cast<int>(NETWORK_REQUEST_TYPE::enumerator) == (number));                     \
        const auto sent = ListedMessage<messageclass>(NETWORK_REQUEST_TYPE::enumerator);           \
        sf::Packet packet = PacketOf(RequestBytes(sent));                                          \
        const auto read = NetworkRequest::LoadFromPacket(packet, 7);                               \
        CHECK(read->GetType() == NETWORK_REQUEST_TYPE::enumerator);                                \
        CHECK(read->GetTypeStr() == "Request" #enumerator);                                        \
        CHECK(VisitRequest(*read, VisitedClass{}) == typeid(messageclass).name());                 \
        CHECK(BodyBytes(*read) == BodyBytes(sent));                                                \
        CHECK(packet.endOfPacket());                                                               \
    }
    KORVANESH_NETWORK_REQUESTS(CHECK_LISTED_REQUEST)
#undef CHECK_LISTED_REQUEST
    CHECK(requests == 17);

    // Counts the response entries in the same way; 29 entries cover the numbers 0 to 28.
    int responses = 0;
// The response twin of the macro above. The zero that ListedMessage passes is the answered number
// here, not a message number.
#define CHECK_LISTED_RESPONSE(number, enumerator, messageclass, sender)                            \
    {                                                                                              \
        INFO("Response" #enumerator);                                                              \
        ++responses;                                                                               \
        CHECK(static_cast<int>(NETWORK_RESPONSE_TYPE::enumerator) == (number));                    \
        const auto sent = ListedMessage<messageclass>(NETWORK_RESPONSE_TYPE::enumerator);          \
        sf::Packet packet = PacketOf(ResponseBytes(sent));                                         \
        const auto read = NetworkResponse::LoadFromPacket(packet);                                 \
        CHECK(read->GetType() == NETWORK_RESPONSE_TYPE::enumerator);                               \
        CHECK(read->GetTypeStr() == "Response" #enumerator);                                       \
        CHECK(VisitResponse(*read, VisitedClass{}) == typeid(messageclass).name());                \
        CHECK(BodyBytes(*read) == BodyBytes(sent));                                                \
        CHECK(packet.endOfPacket());                                                               \
    }
    KORVANESH_NETWORK_RESPONSES(CHECK_LISTED_RESPONSE)
#undef CHECK_LISTED_RESPONSE
    CHECK(responses == 29);
}

TEST_CASE("A message built as another class than its type's is visited as the base",
          "[networking][messages]") {
    // Code may build a body-less message with any type; a handler of the listed class must not
    // be handed it
    const ResponseNone untyped(NETWORK_RESPONSE_TYPE::ServerAllow);
    CHECK(VisitResponse(untyped, VisitedClass{}) == typeid(NetworkResponse).name());
    // 40 lies outside the listed request numbers, so there is no listed class to visit and the
    // base is used here too.
    const RequestNone custom(static_cast<NETWORK_REQUEST_TYPE>(40));
    CHECK(VisitRequest(custom, VisitedClass{}) == typeid(NetworkRequest).name());
}

TEST_CASE("Fields that the readers do not judge read back unchanged", "[networking][messages]") {
    // The largest value sets all 64 bits, so a token that is narrowed or passed through a signed
    // or floating type would come back changed.
    const uint64_t largest = std::numeric_limits<uint64_t>::max();

    sf::Packet request = PacketOf(RequestBytes(RequestAuthenticate("name", largest, "")));
    const auto authenticate =
        std::dynamic_pointer_cast<RequestAuthenticate>(NetworkRequest::LoadFromPacket(request, 1));
    // The cast gives null for another class, and REQUIRE stops the test before the pointer is
    // followed.
    REQUIRE(authenticate);
    CHECK(authenticate->Token == largest);
    CHECK(authenticate->UserName == "name");

    sf::Packet allow =
        PacketOf(ResponseBytes(ResponseServerAllow(3, static_cast<SERVER_ACCEPTED_TYPE>(200), "")));
    const auto allowed =
        std::dynamic_pointer_cast<ResponseServerAllow>(NetworkResponse::LoadFromPacket(allow));
    REQUIRE(allowed);
    // The reader hands on a byte such as 200 without a range check, so code that switches on
    // AcceptedType has to cope with values that match no enumerator.
    CHECK(static_cast<int>(allowed->AcceptedType) == 200);

    sf::Packet sync = PacketOf(ResponseBytes(ResponseSyncValData(0, SampleList())));
    const auto synced =
        std::dynamic_pointer_cast<ResponseSyncValData>(NetworkResponse::LoadFromPacket(sync));
    REQUIRE(synced);
    CHECK(synced->Variable == SampleList());
    CHECK(synced->Variable.GetName() == "speed");
    CHECK(synced->Variable.GetVariableCount() == 4);

    sf::Packet input = PacketOf(RequestBytes(RequestConnectInput(sf::Packet())));
    // Two bytes of type and four of length: an empty nested packet still writes its zero length,
    // which lets the reader tell it from a body that was cut off.
    CHECK(input.getDataSize() == 2 + 4);
    const auto connectinput =
        std::dynamic_pointer_cast<RequestConnectInput>(NetworkRequest::LoadFromPacket(input, 1));
    REQUIRE(connectinput);
    CHECK(connectinput->InputData.getDataSize() == 0);

    sf::Packet creation =
        PacketOf(ResponseBytes(ResponseEntityCreation(0, 1, 2, 0u, sf::Packet())));
    const auto created = std::dynamic_pointer_cast<ResponseEntityCreation>(
        NetworkResponse::LoadFromPacket(creation));
    REQUIRE(created);
    CHECK(created->InitialComponentData.getDataSize() == 0);
}

TEST_CASE("Message bodies have the sizes that peers expect", "[networking][messages]") {
    const std::string name = "My server";
    struct Case {
        const char* What;
        std::string Body;
        size_t Size;
    };
    // The sizes follow from the field widths: 4 bytes for an integer or a length, 1 for a bool or
    // a small enumeration. The server status is 4 + 9 for the name, 3 single bytes and 4 integers,
    // which makes 32. An entity creation has three integers and a zero length, 16 in all.
    const std::vector<Case> cases = {
        {"default identification request", BodyBytes(RequestIdentification()), 69},
        {"clock sync", BodyBytes(RequestWorldClockSync(1, 2, 3, false)), 13},
        {"connect", BodyBytes(RequestConnect()), 4},
        {"server status",
         BodyBytes(ResponseServerStatus(0, name, false, SERVER_JOIN_RESTRICT::None,
                                        SERVER_STATUS::Running, 1, 2, 3, 4)),
         4 + name.size() + 19},
        {"world frozen", BodyBytes(ResponseWorldFrozen(0, 1, false, 2)), 9},
        {"entity destruction", BodyBytes(ResponseEntityDestruction(0, 1, 2)), 8},
        {"empty entity creation", BodyBytes(ResponseEntityCreation(0, 1, 2, 3u, sf::Packet())), 16},
        {"echo", BodyBytes(RequestNone(NETWORK_REQUEST_TYPE::Echo)), 0},
    };
    for (const auto& check : cases) {
        INFO(check.What);
        CHECK(check.Body.size() == check.Size);
    }

    // The budget is its count and 65 'v', big-endian
    std::string budget("\0\0\0\x41", 4);
    budget.append(65, 'v');
    CHECK(BodyBytes(RequestIdentification()) == budget);
    // Byte-wide enumerations and bools are one byte each, in table order
    CHECK(BodyBytes(ResponseServerStatus(0, "", true, SERVER_JOIN_RESTRICT::LocalNetwork,
                                         SERVER_STATUS::ShuttingDown, 0, 0, 0, 0))
              .substr(4, 3) == "\x01\x02\x02");
}

TEST_CASE("Body fields are written in their order", "[networking][messages]") {
    const std::string text = "text";
    const std::string none;
    struct Case {
        const char* What;
        std::string Body;
        std::string Expected;
    };
    // Wire writes each argument at the width of its C++ type, so the casts are part of the
    // expectation: the encryption value takes four bytes, the other enumerations one. Neighbouring
    // integers differ in value so that swapped fields show. A nested packet is expected in the
    // same bytes as a string with its content, a length followed by the raw bytes.
    const std::vector<Case> cases = {
        {"security request", BodyBytes(RequestSecurity(CONNECTION_ENCRYPTION::None, text, none)),
         Wire(int32_t(1), text, none)},
        {"authenticate request", BodyBytes(RequestAuthenticate(text, 9, none)),
         Wire(text, sf::Uint64(9), none)},
        {"clock sync", BodyBytes(RequestWorldClockSync(1, 2, 3, true)),
         Wire(int32_t(1), int32_t(2), int32_t(3), true)},
        {"authenticate response", BodyBytes(ResponseAuthenticate(0, -2, 9)),
         Wire(int32_t(-2), sf::Uint64(9))},
        {"invalid request",
         BodyBytes(ResponseInvalidRequest(0, NETWORK_RESPONSE_INVALIDREASON::ServerFull, text)),
         Wire(uint8_t(2), text)},
        {"server disallow",
         BodyBytes(ResponseServerDisallow(0, text, NETWORK_RESPONSE_INVALIDREASON::NoWorldToJoin)),
         Wire(text, uint8_t(6))},
        {"server allow", BodyBytes(ResponseServerAllow(0, SERVER_ACCEPTED_TYPE::JoinedWorld, text)),
         Wire(uint8_t(2), text)},
        {"server status",
         BodyBytes(ResponseServerStatus(0, text, true, SERVER_JOIN_RESTRICT::Localhost,
                                        SERVER_STATUS::Running, 4, 5, 6, 7)),
         Wire(text, true, uint8_t(1), uint8_t(1), int32_t(4), int32_t(5), int32_t(6), int32_t(7))},
        {"start world receive", BodyBytes(ResponseStartWorldReceive(0, 3, 1024, text)),
         Wire(int32_t(3), int32_t(1024), text)},
        {"entity creation", BodyBytes(ResponseEntityCreation(0, 1, 2, 3u, NestedPacket(text))),
         Wire(int32_t(1), int32_t(2), uint32_t(3), text)},
        {"entity update", BodyBytes(ResponseEntityUpdate(0, 1, 2, -1, 4, NestedPacket(text))),
         Wire(int32_t(1), int32_t(2), int32_t(-1), int32_t(4), text)},
        {"input update", BodyBytes(ResponseUpdateNetworkedInput(0, 5, NestedPacket(text))),
         Wire(int32_t(5), text)},
        {"local control", BodyBytes(ResponseEntityLocalControlStatus(0, 1, 2, true)),
         Wire(int32_t(1), int32_t(2), true)},
        {"world frozen", BodyBytes(ResponseWorldFrozen(0, 1, true, 3)),
         Wire(int32_t(1), true, int32_t(3))},
    };
    for (const auto& check : cases) {
        INFO(check.What);
        CHECK(check.Body == check.Expected);
    }
}

TEST_CASE("A body cut at any byte is refused", "[networking][messages]") {
    for (const auto& request : SampleRequests()) {
        const std::string whole = RequestBytes(*request);
        // Starting at 2 leaves the type whole, so the error comes from the body and not from the
        // head. A request with a 13-byte body has 15 bytes and is cut to 2 through 14; one without
        // a body has 2 and skips the loop.
        for (size_t length = 2; length < whole.size(); ++length) {
            INFO(request->GetTypeStr() << " cut to " << length << " bytes");
            sf::Packet packet = PacketOf(whole.substr(0, length));
            const std::string message =
                ThrownMessage([&] { NetworkRequest::LoadFromPacket(packet, 1); });
            // A cut that is read without an error also fails here, since the placeholder text for
            // no exception is not an accepted message.
            CHECK(IsCutBodyError(message, request->GetTypeStr()));
        }
    }

    for (const auto& response : SampleResponses()) {
        const std::string whole = ResponseBytes(*response);
        // A response head has 6 bytes, two for the type and four for the answered number, so the
        // cuts start after both.
        for (size_t length = 6; length < whole.size(); ++length) {
            INFO(response->GetTypeStr() << " cut to " << length << " bytes");
            sf::Packet packet = PacketOf(whole.substr(0, length));
            const std::string message =
                ThrownMessage([&] { NetworkResponse::LoadFromPacket(packet); });
            CHECK(IsCutBodyError(message, response->GetTypeStr()));
        }
    }
}

TEST_CASE("A head cut short is refused", "[networking][messages]") {
    // One byte is half a type number. The explicit length keeps the zero byte, which a plain
    // literal would drop.
    const std::vector<std::string> requests = {"", std::string("\0", 1)};
    for (const auto& bytes : requests) {
        sf::Packet packet = PacketOf(bytes);
        CHECK(ThrownMessage([&] { NetworkRequest::LoadFromPacket(packet, 1); }) ==
              "packet has invalid format");
    }

    // A response that ends after its type misses InResponseTo
    const std::vector<std::string> responses = {"", std::string("\0\x04", 2),
                                                std::string("\0\x04\0\0\0", 5)};
    // The longest of these has 5 bytes, one short of a full head. Type 4 has no body, so nothing
    // but the missing part of the answered number can cause the error.
    for (const auto& bytes : responses) {
        sf::Packet packet = PacketOf(bytes);
        CHECK(ThrownMessage([&] { NetworkResponse::LoadFromPacket(packet); }) ==
              "packet has invalid format");
    }
}

TEST_CASE("Types without a body read from the head alone", "[networking][messages]") {
    // The loop variable is a uint16_t because the packet picks the written width from the type; a
    // plain int would put four bytes on the wire.
    for (const uint16_t type : {4, 7, 12, 15}) {
        sf::Packet packet;
        packet << type;
        const auto request = NetworkRequest::LoadFromPacket(packet, 99);
        CHECK(dynamic_cast<RequestNone*>(request.get()));
        CHECK(static_cast<uint16_t>(request->GetType()) == type);
        CHECK(request->GetMessageNumber() == 99);
    }

    for (const uint16_t type : {4, 5, 6, 7, 26, 27, 28}) {
        sf::Packet packet;
        // The answered number is required even for a type without a body, and it must be written
        // as 32 bits.
        packet << type << uint32_t(5);
        const auto response = NetworkResponse::LoadFromPacket(packet);
        CHECK(dynamic_cast<ResponseNone*>(response.get()));
        CHECK(static_cast<uint16_t>(response->GetType()) == type);
        CHECK(response->GetInResponseTo() == 5);
    }
}

TEST_CASE("Custom types are refused with a warning", "[networking][messages]") {
    // The mark limits the search to lines logged from here on, so a warning left by an earlier
    // test cannot satisfy the checks.
    const auto mark = TestLog().Mark();
    sf::Packet request;
    // 17 is the first number after the listed requests, the nearest value that the reader must
    // refuse.
    request << uint16_t(17);
    CHECK(ThrownMessage([&] { NetworkRequest::LoadFromPacket(request, 1); }) ==
          "packet has request type that is missing from switch(requesttype)");
    CHECK(TestLog().HasLineContaining("[WARNING] NetworkRequest: unused type: 17", mark));

    sf::Packet response;
    // The answered number has to be present, or the read would fail on the short head before it
    // looked at the type.
    response << uint16_t(65535) << uint32_t(0);
    CHECK(ThrownMessage([&] { NetworkResponse::LoadFromPacket(response); }) ==
          "packet has response type that is missing from switch(responsetype)");
    CHECK(TestLog().HasLineContaining("[WARNING] NetworkResponse: unused type: 65535", mark));
}

TEST_CASE("A received response id of all ones is malformed", "[networking][messages]") {
    sf::Packet packet;
    packet << uint16_t(NETWORK_RESPONSE_TYPE::Keepalive) << uint32_t(0xFFFFFFFF);
    // A value that comes from a peer must end in an exception the caller can handle, because the
    // same value given to a constructor aborts the whole process, as the child below shows.
    CHECK_THROWS_AS(NetworkResponse::LoadFromPacket(packet), InvalidArgument);

    // Building one locally is a broken invariant
    const auto child =
        RunInChildProcess([] { ResponseNone(NETWORK_RESPONSE_TYPE::None, 0xFFFFFFFF); });
    // The abort would take the test runner down with it, hence the child process, whose signal and
    // output are examined instead.
    CHECK(child.Signal == SIGABRT);
    CHECK(child.Output.find("Response should use 0 if in response to anything, at: ") !=
          std::string::npos);
    // The path is matched without its extension, so the check holds for a header as well as a
    // source file.
    CHECK(child.Output.find("Networking/NetworkResponse") != std::string::npos);
}

TEST_CASE("Messages written back to back read back in order", "[networking][messages]") {
    // Nothing in the bytes separates the messages or tells a request from a response, as both
    // number their types from 0. Each reader must stop exactly at the end of its message, and the
    // caller must know which kind comes next.
    sf::Packet packet = PacketOf(RequestBytes(RequestJoinGame("first")) +
                                 RequestBytes(RequestNone(NETWORK_REQUEST_TYPE::Echo)) +
                                 ResponseBytes(ResponseCacheRemoved(0, "second")));

    const auto first =
        std::dynamic_pointer_cast<RequestJoinGame>(NetworkRequest::LoadFromPacket(packet, 1));
    REQUIRE(first);
    CHECK(first->Options == "first");
    CHECK(NetworkRequest::LoadFromPacket(packet, 2)->GetType() == NETWORK_REQUEST_TYPE::Echo);
    const auto third =
        std::dynamic_pointer_cast<ResponseCacheRemoved>(NetworkResponse::LoadFromPacket(packet));
    REQUIRE(third);
    CHECK(third->Name == "second");
    CHECK(packet.endOfPacket());
}

TEST_CASE("Type names", "[networking][messages]") {
    // Requests are named through an instance and responses through the static function, so both
    // ways to the name are covered.
    const auto request = [](unsigned type) {
        return RequestNone(static_cast<NETWORK_REQUEST_TYPE>(type)).GetTypeStr();
    };
    const auto response = [](unsigned type) {
        return NetworkResponse::GetTypeStr(static_cast<NETWORK_RESPONSE_TYPE>(type));
    };

    CHECK(request(0) == "RequestConnect");
    // The doubled word is right: the prefix "Request" is put in front of an enumerator that
    // already begins with it.
    CHECK(request(13) == "RequestRequestCommandExecution");
    CHECK(request(16) == "RequestWorldClockSync");
    // The number just past the list prints as a bare number, and custom names count from there: 18
    // is +1 and 20 is +3.
    CHECK(request(17) == "17");
    CHECK(request(18) == "RequestCustom(+1)");
    CHECK(request(20) == "RequestCustom(+3)");

    CHECK(response(0) == "ResponseConnect");
    CHECK(response(28) == "ResponseNone");
    CHECK(response(29) == "29");
    CHECK(response(30) == "ResponseCustom(+1)");
    CHECK(ResponseNone(NETWORK_RESPONSE_TYPE::ServerHeartbeat).GetTypeStr() ==
          "ResponseServerHeartbeat");
}

TEST_CASE("LimitResponseSize empties only the display name", "[networking][messages]") {
    // The four texts have 10, 5, 5 and 7 characters, 27 together, which makes 27 the smallest
    // limit that leaves the reply alone.
    const auto limited = [](uint32_t limit) {
        ResponseIdentification reply(1, std::string(10, 'd'), "games", "1.0.0", "0.8.0.0");
        NetworkResponse::LimitResponseSize(reply, limit);
        return reply;
    };

    // A size equal to the limit still fits.
    const auto kept = limited(27);
    CHECK(kept.DisplayName == std::string(10, 'd'));

    // One less empties the whole display name instead of shortening it, and the other three texts
    // stay as they were.
    const auto cut = limited(26);
    CHECK(cut.DisplayName.empty());
    CHECK(cut.GameName == "games");
    CHECK(cut.GameVersion == "1.0.0");
    CHECK(cut.EngineVersion == "0.8.0.0");

    // The rest may still be over the limit
    const auto over = limited(3);
    // 17 characters remain against a limit of 3, so a caller cannot take it that the reply fits
    // after this call.
    CHECK(over.DisplayName.empty());
    CHECK(over.GameName == "games");
}
