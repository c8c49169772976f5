#include "Networking/WireData.h"

#include "Common/Exceptions.h"
#include "Networking/MessageSamples.h"
#include "Support/ChildProcess.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <cstdio>
#include <map>

using namespace Korvanesh;
using namespace Korvanesh::Test;

using namespace std::string_literals;

using DECODE_CALLBACK_RESULT = WireData::DECODE_CALLBACK_RESULT;

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", byte);
        text += digits;
    }
    return text;
}

//! What a decode called back with, one line per call, and the errors it logged
struct DecodeTrace {
    std::vector<std::string> Calls;
    std::vector<std::string> Errors;
};

//! Decodes with callbacks that record each call and read each message with the readers; a
//! message the readers refuse is recorded as "bad" and decoding goes on, as a connection does
DecodeTrace Decode(const std::string& bytes,
                   DECODE_CALLBACK_RESULT fieldresult = DECODE_CALLBACK_RESULT::Continue) {
    DecodeTrace trace;
    auto& calls = trace.Calls;
    const auto mark = TestLog().Mark();

    sf::Packet packet = PacketOf(bytes);
    WireData::DecodeIncomingData(
        packet,
        [&](NetworkAckField& field) {
            calls.push_back("field " + std::to_string(field.FirstId) + ":" + Hex(field.AckBits));
            return fieldresult;
        },
        [&](uint32_t id) { calls.push_back("ack " + std::to_string(id)); },
        [&](uint32_t id) {
            calls.push_back("packet " + std::to_string(id));
            return DECODE_CALLBACK_RESULT::Continue;
        },
        [&](uint8_t kind, uint32_t number, sf::Packet& message) {
            const std::string head = std::to_string(number) + " ";
            try {
                if (kind == MESSAGE_KIND_REQUEST) {
                    calls.push_back("request " + head +
                                    NetworkRequest::LoadFromPacket(message, number)->GetTypeStr());
                } else if (kind == MESSAGE_KIND_RESPONSE) {
                    calls.push_back("response " + head +
                                    NetworkResponse::LoadFromPacket(message)->GetTypeStr());
                } else {
                    return DECODE_CALLBACK_RESULT::Abort;
                }
            } catch (const InvalidArgument&) {
                calls.push_back("bad " + head);
            }
            return DECODE_CALLBACK_RESULT::Continue;
        });

    for (const auto& line : TestLog().LinesSince(mark)) {
        if (line.rfind("[ERROR] ", 0) == 0)
            trace.Errors.push_back(line.substr(8));
    }
    return trace;
}

std::string RequestRecord(uint32_t number, const NetworkRequest& request) {
    return Wire(MESSAGE_KIND_REQUEST, number) + RequestBytes(request);
}

std::string ResponseRecord(uint32_t number, const NetworkResponse& response) {
    return Wire(MESSAGE_KIND_RESPONSE, number) + ResponseBytes(response);
}

std::string NormalHeader(uint32_t packetid, const std::string& field, uint8_t count) {
    return Wire(PACKET_TYPE_NORMAL, packetid) + field + Wire(count);
}

const std::string NoField = Wire(uint32_t(0));

} // namespace

TEST_CASE("Acknowledgement fields built from the received ids", "[networking][wire]") {
    using States = std::map<uint32_t, RECEIVED_STATE>;
    const auto received = [](std::initializer_list<uint32_t> ids) {
        States states;
        for (const uint32_t id : ids)
            states[id] = RECEIVED_STATE::AwaitingConfirmation;
        return states;
    };
    States run;
    for (uint32_t id = 5000; id < 5020; ++id)
        run[id] = RECEIVED_STATE::AwaitingConfirmation;
    States withskipped = received({1000, 1001, 1003});
    withskipped[1000] = RECEIVED_STATE::NotReceived;

    struct Case {
        const char* What;
        uint32_t First;
        uint8_t Most;
        States Received;
        uint32_t FirstId;
        std::string Bits;
    };
    const std::vector<Case> cases = {
        {"ids below and far above are left out", 1005, 32, received({1003, 1005, 1006, 1040}), 1005,
         "03"},
        {"first id above every entry", 2000, 32, received({1003, 1005}), 0, ""},
        {"nearest following entry 33 away", 1007, 32, received({1003, 1040}), 0, ""},
        {"nearest following entry 32 away", 1008, 32, received({1040}), 0, ""},
        {"an entry 32 away from a placed one", 1008, 32, received({1008, 1040}), 1008, "01"},
        {"first id 0", 0, 32, received({1, 2}), 0, ""},
        {"skipped state, first id not received", 1000, 32, withskipped, 1000, "0A"},
        {"twenty ids in a row", 5000, 32, run, 5000, "FFFF0F"},
        {"the count limits the bytes", 5000, 8, run, 5000, "FF"},
        {"a count below a byte", 5000, 3, run, 5000, "07"},
    };
    for (const auto& check : cases) {
        INFO(check.What);
        const NetworkAckField field(check.First, check.Most, check.Received);
        CHECK(field.FirstId == check.FirstId);
        CHECK(Hex(field.AckBits) == check.Bits);
    }
}

TEST_CASE("Acknowledgement fields on the wire", "[networking][wire]") {
    sf::Packet packet = PacketOf(Wire(uint32_t(200), uint8_t(2), uint8_t(0x81), uint8_t(0x01)));
    const NetworkAckField field(packet);
    REQUIRE(packet);

    std::vector<uint32_t> ids;
    field.InvokeForEachAck([&ids](uint32_t id) { ids.push_back(id); });
    CHECK(ids == std::vector<uint32_t>{200, 207, 208});

    sf::Packet written;
    field.AddDataToPacket(written);
    CHECK(PacketBytes(written) == PacketBytes(packet));

    // An empty field is its first id alone
    sf::Packet empty;
    NetworkAckField(0, 32, std::map<uint32_t, RECEIVED_STATE>()).AddDataToPacket(empty);
    CHECK(PacketBytes(empty) == NoField);

    sf::Packet header;
    WireData::FillHeaderAckData(nullptr, header);
    CHECK(PacketBytes(header) == NoField);
}

TEST_CASE("Formatting a message writes one whole datagram", "[networking][wire]") {
    // The reused buffer holds an earlier datagram
    sf::Packet packet = PacketOf("left over from an earlier datagram");

    const auto request = std::make_shared<RequestJoinGame>("w");
    const auto sentrequest = WireData::FormatRequestBytes(request, RECEIVE_GUARANTEE::Critical, 7,
                                                          1001, nullptr, packet);
    CHECK(PacketBytes(packet) == NormalHeader(1001, NoField, 1) + RequestRecord(7, *request));
    CHECK(PacketBytes(packet).substr(0, 16) ==
          std::string("\x4C\x6E\0\0\x03\xE9\0\0\0\0\x01\x28\0\0\0\x07", 16));
    REQUIRE(sentrequest);
    CHECK(sentrequest->PacketId == 1001);
    CHECK(sentrequest->MessageNumber == 7);
    CHECK(sentrequest->Guarantee == RECEIVE_GUARANTEE::Critical);
    CHECK(sentrequest->SentRequestData == request);

    sf::Packet resend;
    WireData::FormatRequestBytes(*request, 7, 1001, nullptr, resend);
    CHECK(PacketBytes(resend) == PacketBytes(packet));

    sf::Packet fieldpacket = PacketOf(Wire(uint32_t(1005), uint8_t(1), uint8_t(0x03)));
    const NetworkAckField field(fieldpacket);
    const auto response = std::make_shared<ResponseCacheRemoved>(9, "name");
    const auto sentresponse = WireData::FormatResponseBytes(
        response, RECEIVE_GUARANTEE::SingleResend, 8, 1002, &field, packet);
    const std::string expected =
        NormalHeader(1002, PacketBytes(fieldpacket), 1) + ResponseRecord(8, *response);
    CHECK(PacketBytes(packet) == expected);
    REQUIRE(sentresponse);
    CHECK(sentresponse->SentResponseData == response);
    CHECK(sentresponse->Guarantee == RECEIVE_GUARANTEE::SingleResend);
    CHECK(sentresponse->ResponseType == NETWORK_RESPONSE_TYPE::CacheRemoved);

    sf::Packet untracked;
    WireData::FormatResponseBytes(*response, 8, 1002, &field, untracked);
    CHECK(PacketBytes(untracked) == expected);

    sf::Packet tracked;
    const auto typeonly = WireData::FormatResponseBytesTracked(*response, 8, 1002, &field, tracked);
    CHECK(PacketBytes(tracked) == expected);
    CHECK(typeonly->Guarantee == RECEIVE_GUARANTEE::NoResend);
    CHECK(!typeonly->SentResponseData);
    CHECK(typeonly->GetTypeStr() == "ResponseCacheRemoved");
    CHECK(typeonly->PacketId == 1002);
    CHECK(typeonly->MessageNumber == 8);
}

TEST_CASE("Acknowledgement-only packets hold up to 254 ids", "[networking][wire]") {
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < 254; ++id)
        ids.push_back(1001 + id * 3);

    sf::Packet packet = PacketOf("stale");
    WireData::FormatAckOnlyPacket(ids, packet);
    CHECK(packet.getDataSize() == 3 + 254 * 4);

    const auto trace = Decode(PacketBytes(packet));
    REQUIRE(trace.Calls.size() == 254);
    CHECK(trace.Calls.front() == "ack 1001");
    CHECK(trace.Calls.back() == "ack " + std::to_string(1001 + 253 * 3));
    CHECK(trace.Errors.empty());
}

TEST_CASE("Decoding received datagrams", "[networking][wire]") {
    const RequestJoinGame join("world");
    const ResponseCacheRemoved removed(0, "name");
    const std::string field = Wire(uint32_t(1005), uint8_t(1), uint8_t(0x03));
    const std::string joinrecord = RequestRecord(3, join);

    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::string> Calls;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"a request without acknowledgements",
         NormalHeader(1001, NoField, 1) + joinrecord,
         {"field 0:", "packet 1001", "request 3 RequestJoinGame"},
         ""},
        {"a response with an acknowledgement field",
         NormalHeader(1002, field, 1) + ResponseRecord(4, removed),
         {"field 1005:03", "packet 1002", "response 4 ResponseCacheRemoved"},
         ""},
        {"two records",
         NormalHeader(1003, NoField, 2) + joinrecord + ResponseRecord(4, removed),
         {"field 0:", "packet 1003", "request 3 RequestJoinGame",
          "response 4 ResponseCacheRemoved"},
         ""},
        {"a message count of 0",
         NormalHeader(1004, field, 0),
         {"field 1005:03", "packet 1004"},
         ""},
        {"acknowledgements only",
         Wire(PACKET_TYPE_ACK_ONLY, uint8_t(2), uint32_t(5), uint32_t(9)),
         {"ack 5", "ack 9"},
         ""},
        {"no acknowledgements", Wire(PACKET_TYPE_ACK_ONLY, uint8_t(0)), {}, ""},
        {"one byte", std::string("\x4C", 1), {}, "Received packet has invalid (header) format"},
        {"an unknown kind",
         std::string("\x12\x34", 2),
         {},
         "Received packet has an unknown type: 4660"},
        {"acknowledgements without their count",
         Wire(PACKET_TYPE_ACK_ONLY),
         {},
         "Received packet has invalid (ack number) format"},
        {"acknowledgements cut in the second id",
         Wire(PACKET_TYPE_ACK_ONLY, uint8_t(3), uint32_t(5)) + "\0\0"s,
         {"ack 5"},
         "Received packet ended while acks were being unpacked, some were applied"},
        {"a packet id cut short",
         Wire(PACKET_TYPE_NORMAL) + "\0\0\x03"s,
         {},
         "Received packet has invalid (packet number) format"},
        {"cut inside the acknowledgement field",
         Wire(PACKET_TYPE_NORMAL, uint32_t(1001), uint32_t(1005), uint8_t(2), uint8_t(0x03)),
         {},
         "Received packet has invalid format"},
        {"cut before the message count",
         Wire(PACKET_TYPE_NORMAL, uint32_t(1001)) + NoField,
         {},
         "Received packet has invalid format, missing Message Count"},
        {"a second record cut after its kind",
         NormalHeader(1005, NoField, 2) + joinrecord + Wire(MESSAGE_KIND_REQUEST),
         {"field 0:", "packet 1005", "request 3 RequestJoinGame"},
         "Connection: received packet has an invalid message (some may have been processed "
         "already)"},
        {"a record the readers refuse",
         NormalHeader(1006, NoField, 1) + RequestRecord(3, join).substr(0, 9),
         {"field 0:", "packet 1006", "bad 3 "},
         ""},
        {"a callback that aborts",
         NormalHeader(1007, NoField, 2) + Wire(uint8_t(7), uint32_t(3)),
         {"field 0:", "packet 1007"},
         "Packet decode callback signaled error"},
    };
    for (const auto& check : cases) {
        INFO(check.What);
        const auto trace = Decode(check.Bytes);
        CHECK(trace.Calls == check.Calls);
        if (check.Error.empty()) {
            CHECK(trace.Errors.empty());
        } else {
            CHECK(trace.Errors == std::vector<std::string>{check.Error});
        }
    }
}

TEST_CASE("A field callback that aborts stops the datagram", "[networking][wire]") {
    const auto trace = Decode(NormalHeader(1001, NoField, 1) +
                                  RequestRecord(1, RequestNone(NETWORK_REQUEST_TYPE::Echo)),
                              DECODE_CALLBACK_RESULT::Abort);
    CHECK(trace.Calls == std::vector<std::string>{"field 0:"});
    CHECK(trace.Errors == std::vector<std::string>{"Packet decode callback signaled error"});

    // Callbacks other than the message callback may be left out
    sf::Packet packet = PacketOf(NormalHeader(1001, NoField, 1) +
                                 RequestRecord(1, RequestNone(NETWORK_REQUEST_TYPE::Echo)));
    int messages = 0;
    WireData::DecodeIncomingData(packet, nullptr, nullptr, nullptr,
                                 [&messages](uint8_t, uint32_t number, sf::Packet& message) {
                                     NetworkRequest::LoadFromPacket(message, number);
                                     ++messages;
                                     return DECODE_CALLBACK_RESULT::Continue;
                                 });
    CHECK(messages == 1);
}

TEST_CASE("Misusing the formatter ends the program", "[networking][wire]") {
    struct Case {
        const char* Message;
        std::function<void()> Misuse;
    };
    const std::vector<Case> cases = {
        {"Trying to fill packet with packetid == 0",
         [] {
             sf::Packet packet;
             WireData::PrepareHeaderForPacket(0, 1, nullptr, packet);
         }},
        {"too many messages in _PreparePacketHeader",
         [] {
             sf::Packet packet;
             WireData::PrepareHeaderForPacket(1001, 256, nullptr, packet);
         }},
        {"trying to generate packet data for empty request",
         [] {
             sf::Packet packet;
             WireData::FormatRequestBytes(nullptr, RECEIVE_GUARANTEE::NoResend, 1, 1001, nullptr,
                                          packet);
         }},
        {"trying to generate packet data for empty response",
         [] {
             sf::Packet packet;
             WireData::FormatResponseBytes(nullptr, RECEIVE_GUARANTEE::NoResend, 1, 1001, nullptr,
                                           packet);
         }},
        {"CreateAckOnlyPacket too many packetstoack provided, can't fit in uint8",
         [] {
             sf::Packet packet;
             WireData::FormatAckOnlyPacket(std::vector<uint32_t>(255, 1001), packet);
         }},
    };
    for (const auto& check : cases) {
        INFO(check.Message);
        const auto child = RunInChildProcess(check.Misuse);
        CHECK(child.Signalled);
        CHECK(child.Signal == SIGABRT);
        CHECK(child.Output.find(std::string(check.Message) + ", at: ") != std::string::npos);
        CHECK(child.Output.find("Networking/WireData") != std::string::npos);
    }
}
