/*
 * Opens console sessions for peers that present an awaited token, and delays those that present
 * wrong ones. ExpectNewConnection awaits a token from any connection, OfferConnectionTo from one;
 * a matching open request passes through CanOpenNewConnection to _OpenSession, becomes an active
 * session and spends the token. Wrong tokens are counted per address, which brings growing waits,
 * and per connection, which ends in closing it. UpdateStatus must be called repeatedly, as it
 * expires awaited tokens and removes ended sessions. Mutex guards the shared state, and helpers
 * that take a Lock need it held.
 */
#include "Networking/RemoteConsole.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/ProgramClose.h"
#include "Common/Services.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include <algorithm>
#include <utility>

namespace Korvanesh {

namespace {

//! An offer names the connection it was made to; an entry of ExpectNewConnection names none
bool IsOffer(const RemoteConsole::RemoteConsoleExpect& expected) {
    // Ownership is compared because an expired pointer still differs from an empty one. With
    // lock() alone, an offer whose connection is gone would look like an entry that any connection
    // may claim.
    const std::weak_ptr<Connection> none;
    return expected.OfferedTo.owner_before(none) || none.owner_before(expected.OfferedTo);
}

} // namespace

// ------------------------------------ //
// RemoteConsoleSession

RemoteConsoleSession::RemoteConsoleSession(const std::string& name,
                                           std::shared_ptr<Connection> connection)
    : ConnectionName(name), CorrespondingConnection(std::move(connection)) {
    if (!CorrespondingConnection)
        throw InvalidArgument("RemoteConsoleSession: no connection given");
}

RemoteConsoleSession::~RemoteConsoleSession() {
    if (CorrespondingConnection->IsOpen()) {
        CorrespondingConnection->SendPacketToConnection(
            std::make_shared<RequestNone>(NETWORK_REQUEST_TYPE::CloseRemoteConsole),
            RECEIVE_GUARANTEE::Critical);
    }
}

// ------------------------------------ //
// RemoteConsole

RemoteConsole::RemoteConsole(SteadyClock clock)
    : Clock(clock ? std::move(clock) : SteadyClock(&Time::GetThreadSafeSteadyTimePoint)),
      GuessLog(
          nullptr, [this] { return _LogClock(); }, "RemoteConsole: wrong tokens") {}

// GuessLog takes its time from here, so a clock given to the constructor drives the log as well as
// the waits. The cast cuts to whole milliseconds: 1.9 ms becomes 1.
int64_t RemoteConsole::_LogClock() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock().time_since_epoch())
        .count();
}

RemoteConsole::~RemoteConsole() {
    // The sessions go without the lock, as each sends through its connection
    std::vector<std::shared_ptr<RemoteConsoleSession>> sessions;
    {
        Lock guard(Mutex);
        sessions.swap(ActiveSessions);
        ExpectedConnections.clear();
    }
}

RemoteConsole* RemoteConsole::Get() {
    return Services::Get<RemoteConsole>();
}

bool RemoteConsole::ExpectNewConnection(int32_t token, const std::string& name, bool onlylocalhost,
                                        std::chrono::milliseconds timeout) {
    Lock guard(Mutex);
    if (_IsSpent(guard, token, name))
        return false;
    // The empty last field names no connection, so the first one to bring the token gets the
    // session, subject to onlylocalhost.
    ExpectedConnections.push_back(
        RemoteConsoleExpect{name, token, onlylocalhost, Clock() + timeout, {}});
    return true;
}

bool RemoteConsole::OfferConnectionTo(const std::shared_ptr<Connection>& connection,
                                      const std::string& name, int32_t token) {
    if (!connection)
        throw InvalidArgument("RemoteConsole: OfferConnectionTo: no connection given");

    Lock guard(Mutex);
    if (_IsSpent(guard, token, name))
        return false;
    // The entry is stored before the request is sent, and under the same lock, so even an
    // immediate answer finds it.
    ExpectedConnections.push_back(RemoteConsoleExpect{
        name, token, connection->IsTargetHostLocalhost(), Clock() + OFFER_TIMEOUT, connection});

    connection->SendPacketToConnection(std::make_shared<RequestDoRemoteConsoleOpen>(token),
                                       RECEIVE_GUARANTEE::Critical);
    return true;
}

bool RemoteConsole::_IsSpent(const Lock& guard, int32_t token, const std::string& name) {
    CheckLockHeld(guard);
    if (SpentTokens.count(token) == 0)
        return false;
    Logger::Log().Error("RemoteConsole: refusing to await session " + name +
                        ": its token was claimed or expired before");
    return true;
}

// Erases every entry with this token, so two waits given the same number cannot yield two
// sessions. Iterators into ExpectedConnections must not be used afterwards.
void RemoteConsole::_SpendToken(const Lock& guard, int32_t token) {
    CheckLockHeld(guard);
    SpentTokens.insert(token);
    std::erase_if(ExpectedConnections,
                  [token](const auto& expected) { return expected.SessionToken == token; });
}

// Finds or creates the counter of an address. When the table is full, a new address first pushes
// out the entries that are not waiting, and their counts are lost. If all of them wait, it gets
// the shared WithoutRoom counter, which _CountWrongToken recognises by comparing addresses, so the
// result has to stay a reference.
RemoteConsole::AddressGuesses& RemoteConsole::_GuessesOf(const Lock& guard, uint32_t address,
                                                         PreciseTimePoint now) {
    CheckLockHeld(guard);
    if (GuessingAddresses.size() >= MAX_GUESSING_ADDRESSES &&
        GuessingAddresses.count(address) == 0) {
        // Addresses that must wait are kept; the others start again from nothing
        std::erase_if(GuessingAddresses,
                      [now](const auto& entry) { return entry.second.WaitUntil <= now; });
        if (GuessingAddresses.size() >= MAX_GUESSING_ADDRESSES)
            return WithoutRoom;
    }
    return GuessingAddresses[address];
}

bool RemoteConsole::_MustWait(const Lock& guard, uint32_t address, PreciseTimePoint now) const {
    CheckLockHeld(guard);
    const auto found = GuessingAddresses.find(address);
    if (found != GuessingAddresses.end())
        return found->second.WaitUntil > now;
    // Without an entry it shares the wait of those without room once it gave a wrong token
    // there itself, unless an entry that no longer waits makes room for it
    if (WithoutRoom.WaitUntil <= now || GuessingAddresses.size() < MAX_GUESSING_ADDRESSES)
        return false;
    // While the set has room, an address missing from it gave no wrong token during the shared
    // wait and is heard. A full set can no longer tell, so then missing addresses wait too.
    if (SharingAddresses.count(address) == 0 && SharingAddresses.size() < MAX_SHARING_ADDRESSES)
        return false;
    return std::all_of(GuessingAddresses.begin(), GuessingAddresses.end(),
                       [now](const auto& entry) { return entry.second.WaitUntil > now; });
}

void RemoteConsole::_CountWrongToken(const Lock& guard,
                                     const std::shared_ptr<Connection>& connection, uint32_t host,
                                     PreciseTimePoint now) {
    CheckLockHeld(guard);
    const std::string peer = connection->GenerateFormatedAddressString();
    GuessLog.Warning("RemoteConsole: wrong session token from " + peer);

    AddressGuesses& address = _GuessesOf(guard, host, now);
    if (&address == &WithoutRoom) {
        // Once the shared wait is over every address is heard again, until its next wrong token
        if (WithoutRoom.WaitUntil <= now)
            SharingAddresses.clear();
        if (SharingAddresses.size() < MAX_SHARING_ADDRESSES)
            SharingAddresses.insert(host);
    }

    if (++address.Wrong >= WRONG_TOKENS_BEFORE_DELAY) {
        // Doubles with each further wrong token, up to the longest delay
        const uint32_t doublings =
            std::min<uint32_t>(address.Wrong - WRONG_TOKENS_BEFORE_DELAY, 20);
        // The wrong token that reaches WRONG_TOKENS_BEFORE_DELAY gives 0 doublings and so
        // FIRST_ADDRESS_DELAY; the third one after it gives 8 times that, unless
        // LONGEST_ADDRESS_DELAY is shorter. Capping the doublings at 20 keeps the shift in range
        // however far the count climbs.
        const auto delay = std::min<std::chrono::milliseconds>(
            FIRST_ADDRESS_DELAY * (int64_t{1} << doublings), LONGEST_ADDRESS_DELAY);
        address.WaitUntil = now + delay;
    }

    // This count belongs to the connection alone, so other peers behind the same address do not
    // add to it. It stays until UpdateStatus finds the connection closed.
    if (++WrongTokensOf[connection] >= MAX_WRONG_TOKENS_PER_CONNECTION) {
        GuessLog.Warning("RemoteConsole: closing connection to " + peer +
                         " after too many wrong session tokens");
        connection->SendCloseConnectionPacket();
    }
}

// Does more than test: true means that the session has been opened and the peer answered. Other
// request types return false and do not count as wrong tokens.
bool RemoteConsole::CanOpenNewConnection(const std::shared_ptr<Connection>& connection,
                                         const std::shared_ptr<NetworkRequest>& request) {
    if (!connection || !request)
        return false;

    return VisitRequest(*request, MessageHandlers{[&](const RequestRemoteConsoleOpen& open) {
                                                      return _OpenSession(connection, open);
                                                  },
                                                  [](const NetworkRequest&) { return false; }});
}

bool RemoteConsole::_OpenSession(const std::shared_ptr<Connection>& connection,
                                 const RequestRemoteConsoleOpen& open) {
    const bool local = connection->IsTargetHostLocalhost();

    Lock guard(Mutex);
    const PreciseTimePoint now = Clock();
    const uint32_t host = connection->GetTargetHost().toInteger();
    // Comes before the token lookup, so during a wait even the right token is refused. Such a
    // refusal is not counted and does not lengthen the wait.
    if (_MustWait(guard, host, now)) {
        GuessLog.Warning("RemoteConsole: refusing a session request from " +
                         connection->GenerateFormatedAddressString() +
                         ", which gave too many wrong tokens");
        connection->SendCloseConnectionPacket();
        return false;
    }

    const auto claimed = std::find_if(
        ExpectedConnections.begin(), ExpectedConnections.end(), [&](const auto& expected) {
            // For an offer whose connection is gone, lock() gives null, which never equals the
            // caller's connection, so nobody can claim it.
            const bool offeredhere = !IsOffer(expected) || expected.OfferedTo.lock() == connection;
            return expected.SessionToken == open.SessionToken &&
                   (!expected.OnlyLocalhost || local) && offeredhere;
        });
    // A known token from the wrong place, such as a remote host on a localhost-only entry, also
    // ends here and counts as wrong.
    if (claimed == ExpectedConnections.end()) {
        _CountWrongToken(guard, connection, host, now);
        return false;
    }

    connection->GetPeerLog().Info("RemoteConsole: matching connection request got!");
    ActiveSessions.push_back(
        std::make_shared<RemoteConsoleSession>(claimed->ConnectionName, connection));
    // A session keeps its connection's place
    connection->MarkInUse();
    // Must follow the making of the session, because it erases the entry that claimed points to,
    // name included.
    _SpendToken(guard, claimed->SessionToken);

    connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleOpened,
                                       open.GetMessageNumber()),
        RECEIVE_GUARANTEE::Critical);
    return true;
}

void RemoteConsole::HandleRemoteConsoleRequestPacket(
    const std::shared_ptr<NetworkRequest>& request, const std::shared_ptr<Connection>& connection) {
    if (!request || !connection)
        throw InvalidArgument("RemoteConsole: HandleRemoteConsoleRequestPacket: no request or "
                              "connection given");

    switch (request->GetType()) {
    case NETWORK_REQUEST_TYPE::RemoteConsoleOpen:
    case NETWORK_REQUEST_TYPE::DoRemoteConsoleOpen:
        CanOpenNewConnection(connection, request);
        return;
    case NETWORK_REQUEST_TYPE::CloseRemoteConsole: {
        Lock guard(Mutex);
        // The session is only marked here and stays listed until UpdateStatus removes it. The peer
        // gets its answer even when no session was found.
        if (const auto session = GetRemoteConsoleSessionForConnection(guard, *connection))
            session->KillConnection();

        connection->GetPeerLog().Info("RemoteConsole: closing connection due to close request");
        connection->SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleClosed,
                                           request->GetMessageNumber()),
            RECEIVE_GUARANTEE::Critical);
        return;
    }
    default:
        connection->GetPeerLog().Error("RemoteConsole unhandled request type");
        return;
    }
}

void RemoteConsole::HandleRemoteConsoleResponse(const std::shared_ptr<NetworkResponse>& response,
                                                Connection& connection) {
    // Only logs, as sessions change through requests alone; a null response gets the last warning.
    LErrorReporter& log = connection.GetPeerLog();
    if (response && (response->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed ||
                     response->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleOpened)) {
        log.Warning("RemoteConsole: HandleRemoteConsoleResponse: got a packet of type "
                    "remote opened/remote closed, not expected to be received without "
                    "us requesting it");
        return;
    }

    log.Warning("RemoteConsole: HandleRemoteConsoleResponse: got a packet of unknown "
                "type, maybe this should not have been passed to RemoteConsole");
}

void RemoteConsole::UpdateStatus() {
    // Removed sessions go after the lock; their connections are closed, so they send nothing
    std::vector<std::shared_ptr<RemoteConsoleSession>> ended;

    Lock guard(Mutex);

    const PreciseTimePoint now = Clock();
    for (auto expected = ExpectedConnections.begin(); expected != ExpectedConnections.end();) {
        if (expected->TimeoutTime > now) {
            ++expected;
            continue;
        }
        Logger::Log().Warning("RemoteConsole: Remote console wait connection timed out, session " +
                              expected->ConnectionName);
        SpentTokens.insert(expected->SessionToken);
        expected = ExpectedConnections.erase(expected);
    }
    // An expired token is spent also where another entry still holds it
    std::erase_if(ExpectedConnections, [this](const auto& expected) {
        return SpentTokens.count(expected.SessionToken) != 0;
    });
    // The keys do not keep their connections alive. A peer that connects again starts a new count
    // here, while the count of its address is kept separately.
    std::erase_if(WrongTokensOf, [](const auto& entry) {
        const auto connection = entry.first.lock();
        return !connection || !connection->IsOpen();
    });

    // Runs before the loop below, so a session removed in this call still counts as active and the
    // program is marked as closing on a later call at the earliest. Awaited tokens hold it open
    // too.
    if (CloseIfNoRemoteConsole && CanClose && ExpectedConnections.empty() &&
        ActiveSessions.empty()) {
        Logger::Log().Info("RemoteConsole: closing the program because CloseIfNoRemoteConsole, "
                           "and no active connections");
        if (ProgramClose* application = Services::Get<ProgramClose>())
            application->MarkAsClosing();
    }

    for (auto session = ActiveSessions.begin(); session != ActiveSessions.end();) {
        // A killed session whose connection is still open has to stay, since its destructor would
        // send another close request.
        if (!(*session)->IsKilled() || (*session)->GetConnection()->IsOpen()) {
            ++session;
            continue;
        }
        Logger::Log().Info("RemoteConsole: removing kill-queued session, name: " +
                           (*session)->GetName());
        ended.push_back(std::move(*session));
        session = ActiveSessions.erase(session);
    }
}

// Applies the same test as _OpenSession, but counts nothing and closes nothing.
bool RemoteConsole::IsAddressWaiting(uint32_t address) const {
    Lock guard(Mutex);
    return _MustWait(guard, address, Clock());
}

// Entries past their time still count until UpdateStatus removes them.
bool RemoteConsole::IsAwaitingConnections() const {
    Lock guard(Mutex);
    return !ExpectedConnections.empty();
}

size_t RemoteConsole::GetActiveConnectionCount() const {
    Lock guard(Mutex);
    return ActiveSessions.size();
}

// Names need not be unique; the first session in opening order wins. The caller gets no ownership,
// as the connection is held by the session.
Connection* RemoteConsole::GetConnectionForRemoteConsoleSession(const std::string& name) const {
    Lock guard(Mutex);
    for (const auto& session : ActiveSessions) {
        if (session->GetName() == name)
            return session->GetConnection();
    }
    return nullptr;
}

// Matches the connection object itself, not its address, so two connections from one host stay
// apart.
std::shared_ptr<RemoteConsoleSession>
RemoteConsole::GetRemoteConsoleSessionForConnection(const Lock& guard,
                                                    const Connection& connection) const {
    CheckLockHeld(guard);
    for (const auto& session : ActiveSessions) {
        if (session->GetConnection() == &connection)
            return session;
    }
    return nullptr;
}

// Has no effect on its own: UpdateStatus also requires SetAllowClose to have been called.
void RemoteConsole::SetCloseIfNoRemoteConsole(bool state) {
    Lock guard(Mutex);
    CloseIfNoRemoteConsole = state;
}

// Works one way, as nothing here clears the flag again.
void RemoteConsole::SetAllowClose() {
    Lock guard(Mutex);
    CanClose = true;
}

} // namespace Korvanesh
