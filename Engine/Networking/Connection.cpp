// Construction, start, release, the dispatch of received messages and the handshake
#include "Networking/Connection.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/ConfigurationValue.h"
#include "Networking/HostName.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RemoteConsole.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/StatelessHandshake.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Korvanesh {

namespace {

// Used when the configuration gives no usable DefaultServerPort.
constexpr uint16_t FALLBACK_PORT = 80;

uint16_t ConfiguredDefaultPort() {
    int port = 0;
    if (!ReadConfigurationValue<int>("DefaultServerPort", port))
        return FALLBACK_PORT;
    return static_cast<uint16_t>(port);
}

//! A byte from a peer as log text: printable as itself, anything else as \xNN
std::string PeerByteText(uint8_t byte) {
    if (std::isprint(byte))
        return std::string(1, static_cast<char>(byte));
    // Room for the backslash, the x, two hex digits and the closing zero: byte 7 becomes \x07.
    char escaped[5];
    std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
    return escaped;
}

} // namespace

// Splits "host:port" text; the host is not resolved until Init. "example:8080" gives host
// "example" and port 8080. Characters between the colon and the first digit are skipped, so
// "example:p27" gives 27. With no colon, no digits or too many digits, the configured default port
// is used.
Connection::Connection(const std::string& address)
    : AddressText(address), PeerLog(
                                nullptr, [this] { return _LogClock(); }, "Connection: " + address) {
    const size_t colon = address.find(':');
    HostText = address.substr(0, colon);

    if (colon != std::string::npos) {
        const size_t digits = address.find_first_of("0123456789", colon + 1);
        if (digits != std::string::npos) {
            const size_t end = address.find_first_not_of("0123456789", digits);
            const std::string number = address.substr(digits, end - digits);
            // Anything longer than five digits is no port
            if (number.size() <= 5) {
                // One to five digits always fit an int, so stoi cannot throw here.
                TargetPort = static_cast<uint16_t>(std::stoi(number));
                return;
            }
        }
    }

    TargetPort = ConfiguredDefaultPort();
    Logger::Log().Warning("Connection: no port defined, using default, hostname: " + address + ":" +
                          std::to_string(TargetPort));
}

// Counts as opened by the peer only when both logs are given. Members are initialised in the order
// the class declares them, so OpenedByPeer must be declared before Route, which moves logs away,
// and before PeerLog, which reads OpenedByPeer.
Connection::Connection(const sf::IpAddress& address, uint16_t port, PeerLogs logs)
    : TargetPort(port), TargetHost(address), AddressKnown(true),
      OpenedByPeer(logs.Senders && logs.Peers), Route(std::move(logs)),
      PeerLog(
          OpenedByPeer ? &Route : nullptr, [this] { return _LogClock(); },
          "Connection: " + address.toString() + ":" + std::to_string(port)) {
    AddressText = GenerateFormatedAddressString();
}

Connection::~Connection() = default;

// Starts a connection from this side by sending the first RequestConnect. False means that the
// host has no address; nothing was sent then, though the owner is already set.
bool Connection::Init(NetworkHandler* owner) {
    // A connection the peer opened holds nothing before the peer has shown its address, which
    // only InitAnswered starts from
    KORVANESH_ASSERT(!IsOpenedByPeer(), "Connection Init of a connection the peer opened");
    OwningHandler = owner;

    // A connection built from a known address has no host text to look up.
    if (!AddressKnown)
        TargetHost = ResolveHostName(HostText);

    if (TargetHost == sf::IpAddress::None) {
        Logger::Log().Error(
            "Connection: Init: couldn't translate host name to a real address, host: " + HostText);
        return false;
    }

    _LifecycleLog().Info("Connection: opening connection to " + GenerateFormatedAddressString());

    // Needs OwningHandler, which Now asserts, so the owner is set first.
    LastNormalSendTime = LastReceiveTime = InitTime = Now();

    KORVANESH_ASSERT(SendPacketToConnection(std::make_shared<RequestConnect>(CONNECT_CHECK_VALUE),
                                            RECEIVE_GUARANTEE::Critical),
                     "Connection Init cannot send packet");
    return true;
}

// Starts a connection whose peer has already been answered once outside it. The packet ids
// continue from that answer's id, and the state goes through Contacted to Connected here instead
// of waiting for packets to move it.
void Connection::InitAnswered(NetworkHandler* owner, uint32_t answerpacketid) {
    OwningHandler = owner;
    _LifecycleLog().Info("Connection: opening connection to " + GenerateFormatedAddressString());

    FirstPacketId = answerpacketid;
    LastPacketId = answerpacketid;
    LastSentPacketId = answerpacketid;
    LastNormalSendTime = LastReceiveTime = InitTime = Now();

    ConnectionState = HANDSHAKE_STATE::Contacted;
    CheckDuplicateMessage(StatelessHandshake::CONNECT_MESSAGE_NUMBER);
    KORVANESH_ASSERT(SendPacketToConnection(std::make_shared<RequestConnect>(CONNECT_CHECK_VALUE),
                                            RECEIVE_GUARANTEE::Critical),
                     "Connection InitAnswered cannot send packet");
    // Answers the peer's connect request by its fixed number, since no received request object
    // exists here to take the number from.
    SendPacketToConnection(std::make_shared<ResponseConnect>(
                               StatelessHandshake::CONNECT_MESSAGE_NUMBER, CONNECT_CHECK_VALUE),
                           RECEIVE_GUARANTEE::SingleResend);
    ConnectionState = HANDSHAKE_STATE::Connected;
    // Sends only on the side that logs in; the other side waits for the peer's security request.
    _SendSecurityRequest();
}

// Ends the connection for good. The close packet goes first, while the target address is still
// set; then everything still open in the books fails, and the pings are checked after that.
void Connection::Release() {
    _LifecycleLog().Info("Connection: disconnecting from " + GenerateFormatedAddressString());
    PeerLog.ReportSuppressed();

    SendCloseConnectionPacket();

    Books.FailAll();
    // Every echo has failed now, so each measurement reports its failure
    _CheckPings();

    TargetHost = sf::IpAddress::None;

    // Holds on every path, because SendCloseConnectionPacket sets Closed even when it sends
    // nothing.
    KORVANESH_ASSERT(ConnectionState == HANDSHAKE_STATE::Closed,
                     "Connection Release didn't set the connection as closed");
}

std::string Connection::GenerateFormatedAddressString() const {
    return TargetHost.toString() + ":" + std::to_string(TargetPort);
}

bool Connection::IsTargetHostLocalhost() const {
    return TargetHost == sf::IpAddress::LocalHost;
}

// Can be called repeatedly: a connection that is already closed, or has no owner yet, sends
// nothing but still ends up Closed with its held messages gone.
void Connection::SendCloseConnectionPacket() {
    if (ConnectionState != HANDSHAKE_STATE::Closed && OwningHandler) {
        SendPacketToConnection(ResponseNone(NETWORK_RESPONSE_TYPE::CloseConnection, 0));
        // Nothing is sent after the close, so the records queued with it go now; what waits for
        // room in the send window is given up
        SendingClose = true;
        FlushMessages();
    }
    // Set after the flush, so the close still goes out under the state the connection had.
    ConnectionState = HANDSHAKE_STATE::Closed;
    Held.clear();
    // Reset together with Held, whose size it tracks.
    HeldBytes = 0;
}

// Closes without telling the peer. As the state is then Closed, a later Release sends no close
// packet either. The first reason is kept, because a closed connection returns early.
void Connection::Abandon(const std::string& reason) {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;
    _LifecycleLog().Warning("Connection: dropping connection to " +
                            GenerateFormatedAddressString() + ": " + reason);
    CloseReason = reason;
    ConnectionState = HANDSHAKE_STATE::Closed;
}

// Lines about a connection the peer opened go to the peer's log, because the peer can cause them;
// those for connections opened here go to the process log.
LErrorReporter& Connection::_LifecycleLog() {
    if (OpenedByPeer)
        return PeerLog;
    return Logger::Log();
}

int64_t Connection::_LogClock() const {
    // PeerLog exists from construction on, before Init sets an owner, so this gives 0 where Now
    // would assert.
    return OwningHandler ? OwningHandler->GetTimeMs() : 0;
}

int64_t Connection::Now() const {
    KORVANESH_ASSERT(OwningHandler, "Connection no owner");
    return OwningHandler->GetTimeMs();
}

// ------------------------------------ //
// Receiving

void Connection::HandlePacket(sf::Packet& packet, int64_t receivetime) {
    using Result = WireData::DECODE_CALLBACK_RESULT;

    // Feeds each part of the datagram to a callback: acknowledgement fields, single acknowledged
    // ids, the packet's own id and then its messages. The packet is acknowledged only at the end,
    // once it is known whether a message had to be left unapplied.
    WireData::DecodeIncomingData(
        packet,
        [this, receivetime](NetworkAckField& field) {
            SetPacketsReceivedIfNotSet(field, receivetime);
            return Result::Continue;
        },
        [this, receivetime](uint32_t id) { HandleRemoteAck(id, receivetime); },
        [this, receivetime](uint32_t id) {
            HandlingPacketId = id;
            HandledPacketKept = true;
            LastReceiveTime = receivetime;
            // Only Fresh moves on, so later packets do not set the handshake back.
            if (ConnectionState == HANDSHAKE_STATE::Fresh)
                ConnectionState = HANDSHAKE_STATE::Contacted;
            return Result::Continue;
        },
        [this](uint8_t kind, uint32_t number, sf::Packet& message) {
            // The number is taken only once the message was read: a record cut short leaves it
            // to a whole copy
            const ARRIVAL arrival = _ClassifyMessage(number);
            // A very old message, or one too far ahead, may never have been applied: without an
            // acknowledgement its sender keeps its record open, instead of counting it as
            // delivered
            if (arrival == ARRIVAL::VeryOld || arrival == ARRIVAL::TooFarAhead)
                _DropHandledMessageUnapplied();
            // A duplicate is still read below, with apply false, because reading it is what finds
            // the start of the next record.
            const bool apply = arrival == ARRIVAL::New;

            bool read = false;
            if (kind == MESSAGE_KIND_RESPONSE) {
                read = _HandleResponsePacket(message, number, apply);
            } else if (kind == MESSAGE_KIND_REQUEST) {
                read = _HandleRequestPacket(message, number, apply);
            } else {
                PeerLog.Error("Connection: received packet has unknown message type (" +
                              PeerByteText(kind) + "(some may have been processed already)");
            }
            if (read)
                return Result::Continue;
            // Where a record could not be read, the next one cannot be found
            _DropHandledMessageUnapplied();
            return Result::Abort;
        },
        &PeerLog);

    // An id of 0 means that the datagram carried no packet id, so there is nothing to acknowledge.
    // One message left unapplied withholds the acknowledgement of the whole packet.
    if (HandlingPacketId != 0 && HandledPacketKept) {
        _EnterReceivedPacketId(HandlingPacketId);
        _OweAck(HandlingPacketId);
    }
    // Cleared so that a following datagram without an id does not acknowledge this one again.
    HandlingPacketId = 0;
}

// Counts the datagrams taken within one update and says whether this one is within the share. With
// a share of 2, the first two calls for an update give true and the third false; a different
// update number starts again from zero. A share of 0 refuses all.
bool Connection::TakeDatagramShare(uint64_t update, size_t share) {
    if (update != ShareUpdate) {
        ShareUpdate = update;
        DatagramsInUpdate = 0;
    }
    return ++DatagramsInUpdate <= share;
}

void Connection::_EnterReceivedPacketId(uint32_t packetid) {
    // A peer that never takes our acknowledgements would grow the list without end; the oldest
    // ids go first, the peer resends what it still needs
    const size_t limit = OwningHandler->GetSettings().MaxReceivedPacketIds;
    // The limit is read from the settings at each call, so the list may be longer than it and is
    // cut down first.
    while (ReceivedPacketIds.size() > limit)
        ReceivedPacketIds.pop_front();

    // Ids mostly come in ascending order: the newest goes at the end without a search
    auto position = ReceivedPacketIds.end();
    // Past this test the id is either the newest, placed at the end, or has a place found by
    // search. The list stays ascending with no id twice.
    if (!ReceivedPacketIds.empty() && packetid <= ReceivedPacketIds.back().first) {
        position = _FindReceivedPacketId(packetid);
        if (position->first == packetid) {
            // A repeated id keeps its one entry and goes back to awaiting confirmation.
            position->second = RECEIVED_STATE::AwaitingConfirmation;
            return;
        }
    }

    if (ReceivedPacketIds.size() >= limit) {
        // Full: an id older than all would be the first to go
        if (limit == 0 || packetid < ReceivedPacketIds.front().first)
            return;
        // Taking the front off moves each place down by one. With a limit of 3, ids 3, 5, 9 and a
        // new 7, the index is 2; after the pop the list is 5, 9 and the insert at 1 gives 5, 7, 9.
        // The index is at least 1 here, as an id below the front has returned and one equal to it
        // was handled above.
        const auto index = position - ReceivedPacketIds.begin();
        ReceivedPacketIds.pop_front();
        position = ReceivedPacketIds.begin() + (index - 1);
    }
    ReceivedPacketIds.emplace(position, packetid, RECEIVED_STATE::AwaitingConfirmation);
}

std::deque<std::pair<uint32_t, RECEIVED_STATE>>::iterator
Connection::_FindReceivedPacketId(uint32_t packetid) {
    // A binary search that relies on the ascending order. It gives the entry with this id, else
    // the first larger one, or end() when all are smaller.
    return std::partition_point(ReceivedPacketIds.begin(), ReceivedPacketIds.end(),
                                [packetid](const auto& entry) { return entry.first < packetid; });
}

// Returns whether the request could be read, not whether it was applied: false makes HandlePacket
// give up the rest of the datagram.
bool Connection::_HandleRequestPacket(sf::Packet& packet, uint32_t messagenumber, bool apply) {
    std::shared_ptr<NetworkRequest> request;
    try {
        request = NetworkRequest::LoadFromPacket(packet, messagenumber, &PeerLog);
        if (!request)
            throw InvalidArgument("request is null");
    } catch (const Exception& e) {
        PeerLog.Error("Connection: received an invalid request packet, exception: ");
        e.Print(&PeerLog);
        return false;
    }

    if (apply) {
        // Taken before applying, because the steps inside may forget the number again to let a
        // resend count as new; the other order would undo that.
        _TakeMessageNumber(messagenumber);
        _ApplyRequest(request);
    }
    return true;
}

template <class Message>
bool Connection::_MayReceive(const Message& message) {
    // Checks the message type's permitted sender against this side's own role. A refused message
    // keeps its number taken, as another copy would be refused just the same.
    const MESSAGE_SENDER sender = Message::GetSender(message.GetType());
    if (MayReceive(OwningHandler->GetNetworkType(), sender))
        return true;
    PeerLog.Warning("Connection: refusing " + message.GetTypeStr() + " from " +
                    GenerateFormatedAddressString() + ", which only " + SenderName(sender) +
                    " sends");
    return false;
}

bool Connection::_MayTakeRequest(const NetworkRequest& request) {
    const size_t limit = OwningHandler->GetSettings().MaxMessagesInFlight;
    const size_t inflight = GetMessagesInFlight();
    // With a limit of 64, a request is taken while 63 messages are in flight and refused at 64.
    if (inflight < limit)
        return true;
    // Heard when it comes again, once the peer has taken what waits for it
    PeerLog.Warning("Connection: refusing " + request.GetTypeStr() + " from " +
                    GenerateFormatedAddressString() + ", which has " + std::to_string(inflight) +
                    " messages in flight");
    // Both steps are needed: without the acknowledgement the peer sends the request again, and
    // with its number forgotten that copy counts as new.
    _ForgetMessageNumber(request.GetMessageNumber());
    _DropHandledMessageUnapplied();
    return false;
}

// Passes a new request through the role check, the limit on messages in flight, the handshake, the
// restriction and finally the interface; the first that consumes or refuses it ends the path.
void Connection::_ApplyRequest(const std::shared_ptr<NetworkRequest>& request) {
    if (!_MayReceive(*request) || !_MayTakeRequest(*request))
        return;

    try {
        // Also consumes non-handshake requests until the connection is authenticated, so the
        // console and the interface below see only requests of authenticated connections.
        if (_HandleInternalRequest(request))
            return;

        if (Restriction == CONNECTION_RESTRICTION::RemoteConsoleOnly) {
            // Only the request that opens the awaited session lifts the restriction; anything
            // else ends the connection
            RemoteConsole* console = RemoteConsole::Get();
            if (console &&
                console->CanOpenNewConnection(OwningHandler->GetConnection(this), request)) {
                // The opening request is used up here and does not reach the interface; later ones
                // do.
                Restriction = CONNECTION_RESTRICTION::Unrestricted;
                return;
            }
            _OnRestrictFail(static_cast<uint16_t>(request->GetType()));
            return;
        }

        if (NetworkInterface* networkinterface = OwningHandler->GetInterface())
            networkinterface->HandleRequestPacket(request, *this);
    } catch (const Exception& e) {
        PeerLog.Error("Connection: couldn't handle request packet! :");
        e.Print(&PeerLog);
    } catch (const std::exception& e) {
        PeerLog.Error("Connection: couldn't handle request packet! :");
        Exception(e.what()).Print(&PeerLog);
    }
}

bool Connection::_HandleResponsePacket(sf::Packet& packet, uint32_t messagenumber, bool apply) {
    std::shared_ptr<NetworkResponse> response;
    try {
        // Hands over the previous response object for reuse. If loading throws, none is stored
        // back, since the assignment at the end is skipped.
        response = NetworkResponse::LoadFromPacket(packet, &PeerLog, std::move(SpareResponse));
        if (!response)
            throw InvalidArgument("response is null");
    } catch (const Exception& e) {
        PeerLog.Error("Connection: received an invalid response packet, exception: ");
        e.Print(&PeerLog);
        return false;
    }

    if (apply) {
        // Taken before applying for the same reason as a request's number. It is the response's
        // own number, not that of the request it answers.
        _TakeMessageNumber(messagenumber);
        _ApplyResponse(response, messagenumber);
    }
    // Kept to read the next response into; one that a handler kept stays the handler's alone
    SpareResponse = std::move(response);
    return true;
}

// Settles the request that the response answers, then offers the response to the handshake, the
// restriction and the interface in that order.
void Connection::_ApplyResponse(const std::shared_ptr<NetworkResponse>& response,
                                uint32_t messagenumber) {
    if (!_MayReceive(*response))
        return;

    try {
        std::shared_ptr<SentRequest> answered;
        // Zero marks a response to nothing, such as the close that SendCloseConnectionPacket
        // sends.
        if (response->GetInResponseTo() != 0) {
            answered = Books.TakeAnsweredRequest(response->GetInResponseTo());
            if (answered) {
                // Stored before OnFinalized, so that whatever reacts to the end of the request can
                // read the answer.
                answered->Answer = response;
                // An answer proves that the request arrived, even when its acknowledgement has not
                // come yet; an earlier confirmation time is kept.
                if (answered->ConfirmTime == SentNetworkThing::CONFIRM_TIME_PENDING)
                    answered->ConfirmTime = Now();
                answered->OnFinalized(true);
            } else {
                PeerLog.Warning("Connection: received response (" + response->GetTypeStr() +
                                ") that is a response to message number: " +
                                std::to_string(response->GetInResponseTo()) +
                                ", but no request was found with that number");
            }
        }

        // Comes after the matching above, so that handshake requests such as RequestConnect are
        // settled by their answers too.
        if (_HandleInternalResponse(response, messagenumber))
            return;

        // No response can lift a restriction, unlike the request that opens the awaited console
        // session.
        if (Restriction != CONNECTION_RESTRICTION::Unrestricted) {
            _OnRestrictFail(static_cast<uint16_t>(response->GetType()));
            return;
        }

        NetworkInterface* networkinterface = OwningHandler->GetInterface();
        if (!networkinterface)
            return;

        // The interface may refuse any response that gets this far, answered or not; the request
        // it receives is null when none matched.
        if (!networkinterface->PreHandleResponse(response, answered.get(), *this)) {
            PeerLog.Warning("Connection: dropping packet due to interface not accepting response");
            return;
        }

        // A matched response has already reached its request as Answer. Responses to nothing, and
        // those whose request is no longer in the books, are handed over here, except for type
        // None.
        if (!answered && response->GetType() != NETWORK_RESPONSE_TYPE::None)
            networkinterface->HandleResponseOnlyPacket(response, *this);
    } catch (const Exception& e) {
        PeerLog.Error("Connection: couldn't handle response packet! :");
        e.Print(&PeerLog);
    } catch (const std::exception& e) {
        PeerLog.Error("Connection: couldn't handle response packet! :");
        Exception(e.what()).Print(&PeerLog);
    }
}

bool Connection::_LogsIn() const {
    // A client always logs in; any other kind of side does so only when LogsIn is set.
    return LogsIn || OwningHandler->GetNetworkType() == NETWORKED_TYPE::Client;
}

void Connection::_SendSecurityRequest() {
    if (!_LogsIn())
        return;
    SendPacketToConnection(std::make_shared<RequestSecurity>(CONNECTION_ENCRYPTION::None, "", ""),
                           RECEIVE_GUARANTEE::Critical);
}

// Runs this side's part of the handshake for requests: connect, security, then authenticate. True
// means that the request is finished with, even if it was ignored; false passes it on.
bool Connection::_HandleInternalRequest(const std::shared_ptr<NetworkRequest>& request) {
    const uint32_t number = request->GetMessageNumber();

    switch (request->GetType()) {
    case NETWORK_REQUEST_TYPE::Connect:
        // Answered in every state, so a peer that missed the first answer gets another; only
        // Contacted moves forward.
        SendPacketToConnection(std::make_shared<ResponseConnect>(number, CONNECT_CHECK_VALUE),
                               RECEIVE_GUARANTEE::SingleResend);
        if (ConnectionState == HANDSHAKE_STATE::Contacted) {
            ConnectionState = HANDSHAKE_STATE::Connected;
            _SendSecurityRequest();
        }
        return true;

    case NETWORK_REQUEST_TYPE::Security:
        // Contacted is accepted as well, because the security request can arrive before this side
        // has seen the connect exchange finish. In later states the request is consumed without an
        // answer.
        if (ConnectionState == HANDSHAKE_STATE::Contacted ||
            ConnectionState == HANDSHAKE_STATE::Connected) {
            SendPacketToConnection(
                std::make_shared<ResponseSecurity>(number, CONNECTION_ENCRYPTION::None, "", ""),
                RECEIVE_GUARANTEE::Critical);
            ConnectionState = HANDSHAKE_STATE::Secured;
        }
        return true;

    case NETWORK_REQUEST_TYPE::Authenticate: {
        if (OwningHandler->GetNetworkType() == NETWORKED_TYPE::Client) {
            PeerLog.Error("Connection: Client received NETWORK_REQUEST_TYPE::Authenticate");
            return true;
        }
        // Credentials are looked at only in Secured, so a second Authenticate after a successful
        // one is not checked again.
        if (ConnectionState != HANDSHAKE_STATE::Secured)
            return true;

        NetworkInterface* networkinterface = OwningHandler->GetInterface();
        // Without an interface nobody can vouch for the credentials, so that counts as a refusal
        // and closes the connection.
        if (!networkinterface ||
            !networkinterface->CheckAuthenticationCredentials(request, *this)) {
            SendCloseConnectionPacket();
            return true;
        }

        _OnAuthenticated();
        _LifecycleLog().Info("Connection: Authenticate request accepted from: " +
                             GenerateFormatedAddressString());
        SendPacketToConnection(std::make_shared<ResponseAuthenticate>(number, 0, 0),
                               RECEIVE_GUARANTEE::Critical);
        return true;
    }

    default:
        if (ConnectionState == HANDSHAKE_STATE::Authenticated)
            return false;
        PeerLog.Warning("Connection: not yet properly open, ignoring packet (request type: " +
                        request->GetTypeStr() + ") from: " + GenerateFormatedAddressString());
        // A request that overtook the handshake is left open this way: the peer's resend counts as
        // new and can be applied once the connection is authenticated.
        _ForgetMessageNumber(number);
        _DropHandledMessageUnapplied();
        return true;
    }
}

bool Connection::_HandleInternalResponse(const std::shared_ptr<NetworkResponse>& response,
                                         uint32_t messagenumber) {
    // The lambda for the matching response class is called; the last one, taking the base class,
    // receives all other types. Its result has the same meaning as for requests: true is finished
    // with, false goes on to the restriction and the interface.
    return VisitResponse(
        *response,
        MessageHandlers{
            [this](const ResponseConnect& connect) {
                if (connect.CheckValue != CONNECT_CHECK_VALUE) {
                    PeerLog.Error("Connection: received ResponseConnect with invalid check value, "
                                  "ignoring it");
                    return true;
                }
                // The comparison needs the states declared in handshake order, with Closed not
                // below Connected, or a late answer would reopen a closed connection.
                if (ConnectionState < HANDSHAKE_STATE::Connected) {
                    ConnectionState = HANDSHAKE_STATE::Connected;
                    _SendSecurityRequest();
                }
                return true;
            },
            [this](const ResponseSecurity& security) {
                // A repeated answer finds the state already past Connected, so Authenticate is
                // sent once.
                if (ConnectionState != HANDSHAKE_STATE::Connected)
                    return true;
                if (security.Encryption != CONNECTION_ENCRYPTION::None) {
                    PeerLog.Error("Connection: mismatch security, disconnecting");
                    SendCloseConnectionPacket();
                    return true;
                }
                ConnectionState = HANDSHAKE_STATE::Secured;
                // The side that does not log in becomes Secured too, but then waits for the peer's
                // Authenticate.
                if (_LogsIn()) {
                    SendPacketToConnection(std::make_shared<RequestAuthenticate>("player", 0, ""),
                                           RECEIVE_GUARANTEE::Critical);
                }
                return true;
            },
            [this](const ResponseAuthenticate&) {
                // Counts only from Secured, so an answer that comes out of turn cannot skip the
                // earlier steps.
                if (ConnectionState == HANDSHAKE_STATE::Secured) {
                    _OnAuthenticated();
                    _LifecycleLog().Info("Connection: Authenticate succeeded from: " +
                                         GenerateFormatedAddressString());
                }
                return true;
            },
            [this, messagenumber](const NetworkResponse& other) {
                if (other.GetType() == NETWORK_RESPONSE_TYPE::CloseConnection) {
                    // A reason recorded by this side's own earlier close is not overwritten. No
                    // close is sent in return.
                    if (ConnectionState != HANDSHAKE_STATE::Closed)
                        CloseReason = "closed by the peer";
                    ConnectionState = HANDSHAKE_STATE::Closed;
                    return true;
                }
                // Says only that the peer is there, in any state; it also fills the number of a
                // message the peer could not deliver
                if (other.GetType() == NETWORK_RESPONSE_TYPE::Keepalive)
                    return true;
                if (ConnectionState == HANDSHAKE_STATE::Authenticated)
                    return false;
                PeerLog.Warning(
                    "Connection: not yet properly open, ignoring packet (response type: " +
                    other.GetTypeStr() + ") from: " + GenerateFormatedAddressString());
                // Forgets the response's own number, so that a resent copy can be applied after
                // the handshake.
                _ForgetMessageNumber(messagenumber);
                _DropHandledMessageUnapplied();
                return true;
            }});
}

// Reached on both sides: when credentials are accepted, and when the peer's ResponseAuthenticate
// arrives.
void Connection::_OnAuthenticated() {
    Route.SetLoggedIn();
    ConnectionState = HANDSHAKE_STATE::Authenticated;
    AuthenticatedTime = Now();
}

// Closes and tells the peer, unlike Abandon. The early return keeps the first reason, and the
// state itself is set by SendCloseConnectionPacket.
void Connection::_CloseWithReason(const std::string& reason) {
    if (ConnectionState == HANDSHAKE_STATE::Closed)
        return;
    _LifecycleLog().Warning("Connection: closing connection to " + GenerateFormatedAddressString() +
                            ": " + reason);
    CloseReason = reason;
    SendCloseConnectionPacket();
}

// The type is a request's or a response's number depending on the caller, and the log line does
// not say which. No CloseReason is set on this path.
void Connection::_OnRestrictFail(uint16_t type) {
    PeerLog.Error("Connection: received a non-valid packet in restrict mode(" +
                  std::to_string(static_cast<int>(Restriction)) +
                  ") type: " + std::to_string(type) + " from: " + GenerateFormatedAddressString());
    SendCloseConnectionPacket();
}

} // namespace Korvanesh
