#pragma once
// Which side of a session sends a message: what the message lists state for every type
#include "Networking/NetworkedType.h"

#include <cstdint>

namespace Korvanesh {

//! The side that sends a message type
enum class MESSAGE_SENDER : uint8_t {
    //! A client, to its server
    Client,
    //! A server, to its clients
    Server,
    //! Either side: the handshake, keep-alives, identification, the remote console and the like
    Both
};

//! Whether a program of the role may send a message that the side sends. A master server sends
//! what a server sends; a program without a valid role sends only what both sides send.
constexpr bool MaySend(NETWORKED_TYPE role, MESSAGE_SENDER sender) {
    switch (sender) {
    case MESSAGE_SENDER::Client:
        return role == NETWORKED_TYPE::Client;
    case MESSAGE_SENDER::Server:
        return role == NETWORKED_TYPE::Server || role == NETWORKED_TYPE::Master;
    case MESSAGE_SENDER::Both:
        return true;
    }
    return false;
}

//! Whether a program of the role takes, from a peer, a message that the side sends. A peer
//! stands on the other side, so a message that only the program's own side sends never comes
//! from one that keeps to the lists.
constexpr bool MayReceive(NETWORKED_TYPE role, MESSAGE_SENDER sender) {
    return sender == MESSAGE_SENDER::Both || !MaySend(role, sender);
}

//! The side's name for log lines
constexpr const char* SenderName(MESSAGE_SENDER sender) {
    switch (sender) {
    case MESSAGE_SENDER::Client:
        return "a client";
    case MESSAGE_SENDER::Server:
        return "a server";
    case MESSAGE_SENDER::Both:
        return "either side";
    }
    return "nobody";
}

//! What a message list gives a listed type: its class (Class) and the side that sends it
//! (SENDER); made for every listed type from KORVANESH_NETWORK_REQUESTS and
//! KORVANESH_NETWORK_RESPONSES
template <auto Type>
struct MessageListEntry;

// Declares the class of a message list's row and makes the row's entry. A declared name cannot
// stand in parentheses.
#define KORVANESH_MESSAGE_LIST_ENTRY(type, messageclass, sender)                                   \
    class messageclass; /* NOLINT(bugprone-macro-parentheses) */                                   \
    template <>                                                                                    \
    struct MessageListEntry<type> {                                                                \
        using Class = messageclass;                                                                \
        static constexpr MESSAGE_SENDER SENDER = MESSAGE_SENDER::sender;                           \
    };

} // namespace Korvanesh
