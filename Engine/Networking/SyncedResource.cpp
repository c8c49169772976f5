/*
 * Turns a named resource into a packet and back, and remembers which SyncedVariables it is
 * connected to. On the sending side NotifyUpdatedValue has the first of them send what
 * AddDataToPacket writes. On the receiving side the name is taken off the packet first, to find
 * the resource, and UpdateDataFromPacket reads the rest. Both paths then call OnValueUpdated and
 * tell the notifiers, under the resource's lock.
 */
#include "Networking/SyncedResource.h"

#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Networking/SyncedVariables.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>

namespace Korvanesh {

SyncedResource::SyncedResource(const std::string& uniquename) : ResourceName(uniquename) {}

SyncedResource::~SyncedResource() {
    Lock guard(GuardLock());
    ReleaseParentHooks(guard);
}

void SyncedResource::AddDataToPacket(Lock& guard, sf::Packet& packet) {
    packet << ResourceName;
    SerializeCustomDataToPacket(guard, packet);
}

bool SyncedResource::UpdateDataFromPacket(Lock& guard, sf::Packet& packet) {
    try {
        // Only InvalidArgument counts as refused data; any other exception goes on to the caller.
        // After a refusal neither OnValueUpdated nor the notifiers are called.
        UpdateCustomDataFromPacket(guard, packet);
    } catch (const InvalidArgument& e) {
        e.PrintToLog();
        return false;
    }

    OnValueUpdated(guard);
    NotifyAll(guard);
    return true;
}

void SyncedResource::StartSync(SyncedVariables& variables) {
    ConnectToNotifier(&variables);
}

void SyncedResource::NotifyUpdatedValue() {
    Lock guard(GuardLock());
    UpdateOurNetworkValue(guard);
    OnValueUpdated(guard);
    NotifyAll(guard);
}

std::string SyncedResource::GetSyncedResourceNameFromPacket(sf::Packet& packet) {
    std::string name;
    if (!(packet >> name))
        throw InvalidArgument("resource sync packet has invalid format");
    return name;
}

void SyncedResource::UpdateOurNetworkValue(Lock& guard) {
    if (SyncedWith.empty()) {
        Logger::Log().Warning("Updating SyncedResource that isn't attached to SyncedVariables");
        return;
    }
    SyncedWith.front()->_NotifyUpdatedValue(guard, *this);
}

void SyncedResource::OnValueUpdated(Lock&) {}

void SyncedResource::_OnNotifierConnected(Lock&, BaseNotifierAll* parent, Lock&) {
    // Notifiers of other kinds may connect too: NotifyAll is for them, but they take no part in
    // sending.
    if (auto* variables = dynamic_cast<SyncedVariables*>(parent))
        SyncedWith.push_back(variables);
}

void SyncedResource::_OnNotifierDisconnected(Lock&, BaseNotifierAll* parent, Lock&) {
    // Only compared: the synchronised values may be on their way out
    const auto found =
        std::find_if(SyncedWith.begin(), SyncedWith.end(), [parent](SyncedVariables* variables) {
            return static_cast<BaseNotifierAll*>(variables) == parent;
        });
    if (found != SyncedWith.end())
        SyncedWith.erase(found);
}

} // namespace Korvanesh
