/*
 * Turns messages into byte strings that tests can compare with ==, and supplies sample messages to
 * run through that. Values are written into a fresh sf::Packet whose content is copied out as a
 * std::string, and raw bytes can be turned back into a packet for reading. The encoders differ in
 * how much they write: the type and body, for a response also the number it answers, or the body
 * alone. No state is shared between calls, and the functions are inline or templates so that
 * several test units can include the header without clashing definitions.
 */
#pragma once
// One message of every class, every field set away from its empty value, for the message and
// framing tests
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include <SFML/Network/Packet.hpp>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Korvanesh::Test {

// The length is passed along with the pointer because encoded numbers often contain zero bytes, at
// which a plain C string would end.
inline std::string PacketBytes(const sf::Packet& packet) {
    return std::string(static_cast<const char*>(packet.getData()), packet.getDataSize());
}

//! The bytes of sf::Packet insertions
template <class... Values>
std::string Wire(const Values&... values) {
    // The fold inserts from left to right, and each argument's type decides its width: a uint16_t
    // 7 becomes the two bytes 00 07, while a plain int 7 takes four. Callers must therefore pass
    // the exact type of the field.
    sf::Packet packet;
    (packet << ... << values);
    return PacketBytes(packet);
}

// append adds the bytes as they are. Inserting the string with << would put its four-byte length
// in front, and a reader would then see different content.
inline sf::Packet PacketOf(const std::string& bytes) {
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    return packet;
}

// Gives the same packet as PacketOf; the separate name marks arguments that become a packet inside
// another message.
inline sf::Packet NestedPacket(const std::string& bytes) {
    return PacketOf(bytes);
}

// The value is script text holding an integer, a string, a decimal and a boolean, so one sample
// covers four kinds of element.
inline NamedVariableList SampleList() {
    return NamedVariableList("speed", "[1, \"two\", 3.5, true]", nullptr, nullptr);
}

// RequestNone comes last and four times, since that one class stands for several request types and
// each entry names a different one. A new request class needs an entry here to be covered by tests
// that loop over the list.
inline std::vector<std::shared_ptr<NetworkRequest>> SampleRequests() {
    // The largest uint64_t sets all 64 bits, so a field cut to 32 bits would show. The length 6
    // given for "in\0put" keeps the zero byte inside; without it the string would end after two
    // characters.
    return {
        std::make_shared<RequestConnect>(),
        std::make_shared<RequestSecurity>(CONNECTION_ENCRYPTION::None, "first", "second"),
        std::make_shared<RequestAuthenticate>("player", std::numeric_limits<uint64_t>::max(),
                                              "auth"),
        std::make_shared<RequestIdentification>(),
        std::make_shared<RequestRemoteConsoleOpen>(-123456),
        std::make_shared<RequestRemoteConsoleAccess>(42),
        std::make_shared<RequestDoRemoteConsoleOpen>(7),
        std::make_shared<RequestJoinServer>(-1),
        std::make_shared<RequestJoinGame>("world one"),
        std::make_shared<RequestGetSingleSyncValue>("Gravity"),
        std::make_shared<RequestRequestCommandExecution>("/say hello"),
        std::make_shared<RequestConnectInput>(NestedPacket(std::string("in\0put", 6))),
        std::make_shared<RequestWorldClockSync>(1, -2, 300000, true),
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Serverstatus),
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole),
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::GetAllSyncValues),
        std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::Echo),
    };
}

// The first argument is the number of the request being answered. The first eleven samples count
// from 11 to 21, so a mixed-up number is noticed, and the samples that answer nothing pass 0 or
// leave it out.
inline std::vector<std::shared_ptr<NetworkResponse>> SampleResponses() {
    return {
        std::make_shared<ResponseConnect>(11, CONNECT_CHECK_VALUE),
        std::make_shared<ResponseSecurity>(12, CONNECTION_ENCRYPTION::Standard, "a", "bc"),
        std::make_shared<ResponseAuthenticate>(13, -5, std::numeric_limits<uint64_t>::max()),
        std::make_shared<ResponseIdentification>(14, "Display", "Game", "1.2", "0.8.0.0"),
        std::make_shared<ResponseInvalidRequest>(15, NETWORK_RESPONSE_INVALIDREASON::ServerFull,
                                                 "full"),
        std::make_shared<ResponseServerDisallow>(16, "vetoed",
                                                 NETWORK_RESPONSE_INVALIDREASON::VetoedByServer),
        std::make_shared<ResponseServerAllow>(17, static_cast<SERVER_ACCEPTED_TYPE>(200),
                                              "Allowed, ID: 3"),
        std::make_shared<ResponseServerStatus>(18, "Server", true, SERVER_JOIN_RESTRICT::Localhost,
                                               SERVER_STATUS::ShuttingDown, 3, 8, 1, 0x55),
        std::make_shared<ResponseSyncValData>(19, SampleList()),
        std::make_shared<ResponseSyncDataEnd>(20, true),
        std::make_shared<ResponseSyncResourceData>(21, "resource text"),
        std::make_shared<ResponseCreateNetworkedInput>(0, NestedPacket("create")),
        std::make_shared<ResponseUpdateNetworkedInput>(0, 4, NestedPacket("update")),
        std::make_shared<ResponseDisconnectInput>(0, 4, 9),
        std::make_shared<ResponseStartWorldReceive>(0, 2, 1024, "options"),
        std::make_shared<ResponseEntityCreation>(0, 2, 77, 3u, NestedPacket("components")),
        std::make_shared<ResponseEntityUpdate>(0, 2, 100, -1, 77, NestedPacket("state")),
        std::make_shared<ResponseEntityDestruction>(0, 2, 77),
        std::make_shared<ResponseEntityLocalControlStatus>(0, 2, 77, true),
        std::make_shared<ResponseCacheUpdated>(0, SampleList()),
        std::make_shared<ResponseCacheRemoved>(0, "Cached"),
        std::make_shared<ResponseWorldFrozen>(0, 2, true, 55),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::Keepalive),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::CloseConnection),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleClosed, 30),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleOpened, 31),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::ServerHeartbeat),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::StartHeartbeats),
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::None),
    };
}

//! The request's head and body as they follow a record's message number
inline std::string RequestBytes(const NetworkRequest& request) {
    sf::Packet packet;
    // The type has to come first, and the cast fixes it at two bytes whatever the enum's
    // underlying type is.
    packet << static_cast<uint16_t>(request.GetType());
    request._SerializeCustom(packet);
    return PacketBytes(packet);
}

//! The response's head and body as they follow a record's message number
inline std::string ResponseBytes(const NetworkResponse& response) {
    sf::Packet packet;
    // A response's head has a second field after the type, the number of the request it answers;
    // the body follows both.
    packet << static_cast<uint16_t>(response.GetType()) << response.GetInResponseTo();
    response._SerializeCustom(packet);
    return PacketBytes(packet);
}

// Leaves the type out, so RequestBytes gives these same bytes with two more in front.
inline std::string BodyBytes(const NetworkRequest& request) {
    sf::Packet packet;
    request._SerializeCustom(packet);
    return PacketBytes(packet);
}

// Leaves out both head fields, the type and the answered request's number.
inline std::string BodyBytes(const NetworkResponse& response) {
    sf::Packet packet;
    response._SerializeCustom(packet);
    return PacketBytes(packet);
}

} // namespace Korvanesh::Test
