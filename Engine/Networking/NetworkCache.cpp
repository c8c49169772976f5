/*
 * Keeps named values in two maps that change together under one mutex: names lead to positions,
 * and positions lead to values in order. On a server, UpdateVariable and RemoveVariable change the
 * maps and send the change to the client connections, while a new connection gets the stored
 * values from a task that hands its messages to the network thread. On a client, the
 * HandleUpdatePacket overloads apply those messages. Init has to come before publishing, which
 * reaches the connections through the owner.
 */
#include "Networking/NetworkCache.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Define.h"
#include "Networking/Connection.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/ResponseMessages.h"
#include "Threading/QueuedTask.h"

namespace Korvanesh {

NetworkCache::NetworkCache(NETWORKED_TYPE role)
    : IsHost(role == NETWORKED_TYPE::Server), Received("NetworkCache") {}

NetworkCache::~NetworkCache() = default;

bool NetworkCache::Init(NetworkHandler* owner) {
    KORVANESH_ASSERT(owner, "NetworkCache no owner");
    OwningHandler = owner;
    return true;
}

void NetworkCache::Release() {
    // Comes before the lock: a running full send needs the same mutex for its next value, so
    // waiting for it with the mutex held would never end.
    FullSends.Stop();

    Lock guard(Mutex);
    CachedVariables.clear();
    Positions.clear();
}

bool NetworkCache::UpdateVariable(const NamedVariableList& value) {
    Lock guard(Mutex);
    if (!IsHost)
        return false;

    const auto found = Positions.find(value.GetName());
    if (found != Positions.end()) {
        if (*CachedVariables.at(found->second) == value)
            return true;
        // A changed value gives up its position for a new one: with A at 0 and B at 1, changing A
        // puts it at 2, after B.
        _EraseVariable(value.GetName());
    }
    _AppendVariable(value);

    for (const auto& connection : OwningHandler->GetInterface()->GetClientConnections()) {
        connection->SendPacketToConnection(std::make_shared<ResponseCacheUpdated>(0, value),
                                           RECEIVE_GUARANTEE::Critical);
    }
    return true;
}

bool NetworkCache::RemoveVariable(const std::string& name) {
    Lock guard(Mutex);
    if (!_EraseVariable(name))
        return false;

    if (IsHost) {
        for (const auto& connection : OwningHandler->GetInterface()->GetClientConnections()) {
            connection->SendPacketToConnection(std::make_shared<ResponseCacheRemoved>(0, name),
                                               RECEIVE_GUARANTEE::Critical);
        }
    }
    return true;
}

bool NetworkCache::_EraseVariable(const std::string& name) {
    const auto found = Positions.find(name);
    if (found == Positions.end())
        return false;
    CachedVariables.erase(found->second);
    Positions.erase(found);
    return true;
}

// A name still held has to be erased first: emplace would keep its old position in Positions, and
// the new value could not be found by name.
void NetworkCache::_AppendVariable(const NamedVariableList& value) {
    const uint64_t position = NextPosition++;
    CachedVariables.emplace(position, std::make_shared<NamedVariableList>(value));
    Positions.emplace(value.GetName(), position);
}

NamedVariableList* NetworkCache::GetVariable(const std::string& name) const {
    Lock guard(Mutex);
    const auto found = Positions.find(name);
    return found != Positions.end() ? CachedVariables.at(found->second).get() : nullptr;
}

ScriptSafeVariableBlock* NetworkCache::GetVariableWrapper(const std::string& name) {
    const NamedVariableList* variable = GetVariable(name);
    if (!variable || !variable->GetValueDirect())
        return nullptr;
    return new ScriptSafeVariableBlock(variable->GetValueDirect(), variable->GetName());
}

void NetworkCache::SetVariableWrapper(ScriptSafeVariableBlock* value) {
    UpdateVariable(NamedVariableList(value));
}

bool NetworkCache::HandleUpdatePacket(ResponseCacheUpdated* data, LErrorReporter& log) {
    Lock guard(Mutex);
    const NamedVariableList& value = data->Variable;
    const bool isnew = Positions.find(value.GetName()) == Positions.end();
    // A refused value leaves the older one of its name in place, since the erasing comes only
    // after this check.
    if (!Received.Admits(value, isnew, Positions.size(), log))
        return true;
    _EraseVariable(value.GetName());
    _AppendVariable(value);
    return true;
}

bool NetworkCache::HandleUpdatePacket(ResponseCacheRemoved* data) {
    Lock guard(Mutex);
    // The result is ignored: removing a name that is not held, perhaps because its value was
    // refused, is no error.
    _EraseVariable(data->Name);
    return true;
}

void NetworkCache::_OnNewConnection(const std::shared_ptr<Connection>& connection) {
    if (!IsHost || !connection || !connection->IsOpen())
        return;

    // The task shares ownership of the connection but holds the cache by plain pointer, so the
    // cache has to outlive it.
    if (!FullSends.Queue(
            std::make_shared<QueuedTask>([this, connection] { _SendAllTo(connection); }))) {
        // Each join of the peer's causes it
        connection->GetPeerLog().Error("NetworkCache: no thread pool to send the cache to " +
                                       connection->GenerateFormatedAddressString() +
                                       ", or the cache is released");
    }
}

void NetworkCache::_SendAllTo(const std::shared_ptr<Connection>& connection) {
    uint64_t end = 0;
    {
        Lock guard(Mutex);
        end = NextPosition;
    }

    // Values added or changed meanwhile went to the connection with their own update
    for (uint64_t next = 0;;) {
        std::shared_ptr<NetworkResponse> message;
        {
            Lock guard(Mutex);
            // Searches anew each round, because values may be erased while the lock is free. With
            // positions 0 to 2 and end 3, a change to the value at 1 after 0 was taken moves it to
            // 3; the search from 1 then finds 2, and the next round returns.
            const auto found = CachedVariables.lower_bound(next);
            if (found == CachedVariables.end() || found->first >= end)
                return;
            message = std::make_shared<ResponseCacheUpdated>(0, *found->second);
            next = found->first + 1;
        }

        // Only the network thread uses a connection
        OwningHandler->QueueForNetworkThread([connection, message] {
            connection->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
        });
    }
}

} // namespace Korvanesh
