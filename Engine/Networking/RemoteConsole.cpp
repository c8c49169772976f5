#include "Networking/RemoteConsole.h"

#include "Application/Application.h"
#include "Application/Engine.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/Connection.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"

#include <algorithm>
#include <utility>

namespace Korvanesh {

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
    : Clock(clock ? std::move(clock) : SteadyClock(&Time::GetThreadSafeSteadyTimePoint)) {}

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
    const Engine* engine = Engine::Get();
    return engine ? engine->GetRemoteConsole() : nullptr;
}

void RemoteConsole::ExpectNewConnection(int32_t token, const std::string& name, bool onlylocalhost,
                                        std::chrono::milliseconds timeout) {
    Lock guard(Mutex);
    ExpectedConnections.push_back(
        RemoteConsoleExpect{name, token, onlylocalhost, Clock() + timeout});
}

void RemoteConsole::OfferConnectionTo(const std::shared_ptr<Connection>& connection,
                                      const std::string& name, int32_t token) {
    if (!connection)
        throw InvalidArgument("RemoteConsole: OfferConnectionTo: no connection given");

    Lock guard(Mutex);
    ExpectedConnections.push_back(RemoteConsoleExpect{
        name, token, connection->IsTargetHostLocalhost(), Clock() + OFFER_TIMEOUT});

    connection->SendPacketToConnection(std::make_shared<RequestDoRemoteConsoleOpen>(token),
                                       RECEIVE_GUARANTEE::Critical);
}

bool RemoteConsole::CanOpenNewConnection(const std::shared_ptr<Connection>& connection,
                                         const std::shared_ptr<NetworkRequest>& request) {
    if (!connection || !request || request->GetType() != NETWORK_REQUEST_TYPE::RemoteConsoleOpen)
        return false;

    const bool local = connection->IsTargetHostLocalhost();
    const auto& open = static_cast<const RequestRemoteConsoleOpen&>(*request);

    Lock guard(Mutex);
    const auto claimed = std::find_if(
        ExpectedConnections.begin(), ExpectedConnections.end(), [&](const auto& expected) {
            return expected.SessionToken == open.SessionToken && (!expected.OnlyLocalhost || local);
        });
    if (claimed == ExpectedConnections.end())
        return false;

    Logger::Log().Info("RemoteConsole: matching connection request got!");
    ActiveSessions.push_back(
        std::make_shared<RemoteConsoleSession>(claimed->ConnectionName, connection));
    ExpectedConnections.erase(claimed);

    connection->SendPacketToConnection(
        std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleOpened,
                                       request->GetMessageNumber()),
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
        if (const auto session = GetRemoteConsoleSessionForConnection(guard, *connection))
            session->KillConnection();

        Logger::Log().Info("RemoteConsole: closing connection due to close request");
        connection->SendPacketToConnection(
            std::make_shared<ResponseNone>(NETWORK_RESPONSE_TYPE::RemoteConsoleClosed,
                                           request->GetMessageNumber()),
            RECEIVE_GUARANTEE::Critical);
        return;
    }
    default:
        Logger::Log().Error("RemoteConsole unhandled request type");
        return;
    }
}

void RemoteConsole::HandleRemoteConsoleResponse(const std::shared_ptr<NetworkResponse>& response) {
    if (response && (response->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleClosed ||
                     response->GetType() == NETWORK_RESPONSE_TYPE::RemoteConsoleOpened)) {
        Logger::Log().Warning("RemoteConsole: HandleRemoteConsoleResponse: got a packet of type "
                              "remote opened/remote closed, not expected to be received without "
                              "us requesting it");
        return;
    }

    Logger::Log().Warning("RemoteConsole: HandleRemoteConsoleResponse: got a packet of unknown "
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
        expected = ExpectedConnections.erase(expected);
    }

    if (CloseIfNoRemoteConsole && CanClose && ExpectedConnections.empty() &&
        ActiveSessions.empty()) {
        Logger::Log().Info("RemoteConsole: closing the program because CloseIfNoRemoteConsole, "
                           "and no active connections");
        if (KorvaneshApplication* application = KorvaneshApplication::Get())
            application->MarkAsClosing();
    }

    for (auto session = ActiveSessions.begin(); session != ActiveSessions.end();) {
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

bool RemoteConsole::IsAwaitingConnections() const {
    Lock guard(Mutex);
    return !ExpectedConnections.empty();
}

size_t RemoteConsole::GetActiveConnectionCount() const {
    Lock guard(Mutex);
    return ActiveSessions.size();
}

Connection* RemoteConsole::GetConnectionForRemoteConsoleSession(const std::string& name) const {
    Lock guard(Mutex);
    for (const auto& session : ActiveSessions) {
        if (session->GetName() == name)
            return session->GetConnection();
    }
    return nullptr;
}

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

void RemoteConsole::SetCloseIfNoRemoteConsole(bool state) {
    Lock guard(Mutex);
    CloseIfNoRemoteConsole = state;
}

void RemoteConsole::SetAllowClose() {
    Lock guard(Mutex);
    CanClose = true;
}

} // namespace Korvanesh
