#include "Networking/NetworkCache.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Define.h"
#include "Networking/Connection.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/ResponseMessages.h"
#include "Threading/QueuedTask.h"

#include <algorithm>

namespace Korvanesh {

NetworkCache::NetworkCache(NETWORKED_TYPE role) : IsHost(role == NETWORKED_TYPE::Server) {}

NetworkCache::~NetworkCache() = default;

bool NetworkCache::Init(NetworkHandler* owner) {
    KORVANESH_ASSERT(owner, "NetworkCache no owner");
    OwningHandler = owner;
    return true;
}

void NetworkCache::Release() {
    FullSends.Stop();

    Lock guard(Mutex);
    CachedVariables.clear();
}

bool NetworkCache::UpdateVariable(const NamedVariableList& value) {
    Lock guard(Mutex);
    if (!IsHost)
        return false;

    const auto found =
        std::find_if(CachedVariables.begin(), CachedVariables.end(),
                     [&value](const auto& cached) { return cached->CompareName(value.GetName()); });
    if (found != CachedVariables.end()) {
        if (**found == value)
            return true;
        CachedVariables.erase(found);
    }
    CachedVariables.push_back(std::make_shared<NamedVariableList>(value));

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
    const auto found =
        std::find_if(CachedVariables.begin(), CachedVariables.end(),
                     [&name](const auto& cached) { return cached->CompareName(name); });
    if (found == CachedVariables.end())
        return false;
    CachedVariables.erase(found);
    return true;
}

NamedVariableList* NetworkCache::GetVariable(const std::string& name) const {
    Lock guard(Mutex);
    const auto found =
        std::find_if(CachedVariables.begin(), CachedVariables.end(),
                     [&name](const auto& cached) { return cached->CompareName(name); });
    return found != CachedVariables.end() ? found->get() : nullptr;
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

bool NetworkCache::HandleUpdatePacket(ResponseCacheUpdated* data) {
    Lock guard(Mutex);
    _EraseVariable(data->Variable.GetName());
    CachedVariables.push_back(std::make_shared<NamedVariableList>(data->Variable));
    return true;
}

bool NetworkCache::HandleUpdatePacket(ResponseCacheRemoved* data) {
    Lock guard(Mutex);
    _EraseVariable(data->Name);
    return true;
}

void NetworkCache::_OnNewConnection(const std::shared_ptr<Connection>& connection) {
    if (!IsHost || !connection || !connection->IsOpen())
        return;

    if (!FullSends.Queue(
            std::make_shared<QueuedTask>([this, connection] { _SendAllTo(connection); }))) {
        // Each join of the peer's causes it
        connection->GetPeerLog().Error("NetworkCache: no thread pool to send the cache to " +
                                       connection->GenerateFormatedAddressString() +
                                       ", or the cache is released");
    }
}

void NetworkCache::_SendAllTo(const std::shared_ptr<Connection>& connection) {
    size_t count = 0;
    {
        Lock guard(Mutex);
        count = CachedVariables.size();
    }

    // Values added meanwhile went to the connection with their own update
    for (size_t i = 0; i < count; ++i) {
        std::shared_ptr<NetworkResponse> message;
        {
            Lock guard(Mutex);
            if (i >= CachedVariables.size())
                return;
            message = std::make_shared<ResponseCacheUpdated>(0, *CachedVariables[i]);
        }

        // Only the network thread uses a connection
        OwningHandler->QueueForNetworkThread([connection, message] {
            connection->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
        });
    }
}

} // namespace Korvanesh
