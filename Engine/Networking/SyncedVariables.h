#pragma once
// Named values and resources that a server keeps equal on its joined clients, and the full
// synchronisation that a client asks for when it joins
#include "Events/Notifiers.h"
#include "Networking/NetworkedType.h"
#include "Networking/OwnedTasks.h"
#include "Networking/ReceivedValueLimits.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class Connection;
class NamedVariableList;
class NetworkClientInterface;
class NetworkHandler;
class NetworkInterface;
class NetworkRequest;
class NetworkResponse;
class ResponseSyncDataEnd;
class ResponseSyncResourceData;
class ResponseSyncValData;
class SyncedResource;
class SyncedVariables;

//! One synchronised value: a named list of values
class SyncedValue {
public:
    explicit SyncedValue(std::unique_ptr<NamedVariableList> variable);
    ~SyncedValue();

    SyncedValue(const SyncedValue&) = delete;
    SyncedValue& operator=(const SyncedValue&) = delete;

    //! A full synchronisation may copy the list on a worker thread: change it under its
    //! owner's lock (GuardLock). The name is the value's key: it stays as it was added.
    NamedVariableList* GetVariableAccess() const { return HeldVariables.get(); }

    //! Sends the changed value to the joined players. Call it after changing the list, on the
    //! main thread.
    void NotifyUpdated();

private:
    friend SyncedVariables;

    const std::unique_ptr<NamedVariableList> HeldVariables;
    //! Set once the value is added; cleared when the owner goes
    SyncedVariables* OwningSyncedVariables = nullptr;
};

//! Every program has one, made by its network handler. The host (a server) sends every change
//! of a value or a resource to its joined players, and answers a full synchronisation request
//! with every value and resource, followed by an end message that says whether all arrived; a
//! connection that asks again before that end has arrived gets nothing more. A client applies
//! what its server sends. The connected SyncedResources are its notifiables.
//!
//! A client keeps of its server's values what ReceivedValueLimits lets through, and the lines
//! that its server's messages cause go through the limited log of the server's connection.
//!
//! Message handling, the broadcasts and the public operations run on the main thread; the two
//! tasks of a full synchronisation run on the thread pool and hand their sends to the network
//! thread. Lock order: this object's lock, then a resource's.
class SyncedVariables : public BaseNotifierAll {
public:
    //! The full synchronisation's first send run, and the interval of the send runs
    static constexpr std::chrono::microseconds SEND_DELAY{50000};
    static constexpr std::chrono::microseconds SEND_INTERVAL{10000};
    //! The first look of the end check, and its interval
    static constexpr std::chrono::microseconds END_CHECK_DELAY{100000};
    static constexpr std::chrono::microseconds END_CHECK_INTERVAL{50000};

    SyncedVariables(NetworkHandler* owner, NETWORKED_TYPE role, NetworkInterface* instance);
    //! Disconnects every resource
    ~SyncedVariables() override;

    //! Stops every full synchronisation, waiting for a task run in progress; no task runs
    //! after this and later requests are taken without an answer. The handler's Release calls
    //! it.
    void Release();

    //! Adds the value and sends it to the joined players
    //! \returns false, adding nothing, when a value of that name exists
    bool AddNewVariable(const std::shared_ptr<SyncedValue>& value);

    //! Whether a value (not a resource) of that name exists
    bool IsVariableNameUsed(Lock& guard, const std::string& name) const;
    bool IsVariableNameUsed(const std::string& name) const;

    //! The full synchronisation request and the single value request; true when taken
    bool HandleSyncRequests(const std::shared_ptr<NetworkRequest>& request, Connection& connection);
    //! Values, resources and the end of a full synchronisation; true when taken
    bool HandleResponseOnlySync(const std::shared_ptr<NetworkResponse>& response,
                                Connection& connection);

    //! The end message of a full synchronisation arrived
    bool IsSyncDone() const;
    //! Before a client asks for a full synchronisation
    void PrepareForFullSync();
    //! The count that the host announced for the full synchronisation
    void SetExpectedNumberOfVariablesReceived(uint64_t amount);

    //! Sends the value to every joined player; only a host has players
    void _NotifyUpdatedValue(Lock& guard, const SyncedValue& value);
    //! A host sends the resource to every joined player. Called under the resource's lock, not
    //! this object's.
    void _NotifyUpdatedValue(Lock& resourcelock, SyncedResource& resource);

    //! What the two tasks of one full synchronisation share
    struct SendDataSyncAllStruct;

protected:
    void _OnNotifiableConnected(Lock& guard, BaseNotifiableAll* child, Lock& childlock) override;
    void _OnNotifiableDisconnected(Lock& guard, BaseNotifiableAll* child, Lock& childlock) override;

private:
    void _StartFullSync(Lock& guard, const NetworkRequest& request, Connection& connection);
    //! The send task's body: value and resource number r at run r
    void _FullSyncSendStep(const std::shared_ptr<SendDataSyncAllStruct>& data);
    //! The end check's body: once every send is made and finished, sends the end message
    void _FullSyncEndCheck(const std::shared_ptr<SendDataSyncAllStruct>& data);
    //! Has the network thread send the message and keep its record; end: the end message
    void _PostFullSyncSend(const std::shared_ptr<SendDataSyncAllStruct>& data,
                           std::shared_ptr<NetworkResponse> message, bool end = false);

    //! A client applies messages of its server only
    bool _IsFromOurServer(Connection& connection) const;
    //! Data from anyone but a client's server, or reaching a master server
    void _LogDroppedFromStranger(const NetworkResponse& response, Connection& connection) const;
    //! The end of a full synchronisation, from the client's server
    void _EndFullSync(const ResponseSyncDataEnd& end, Connection& connection);
    //! Whether value or resource data is applied here: not by a host, and by a client only
    //! from its server; a warning says why not
    bool _TakesDataFrom(const NetworkResponse& data, Connection& connection) const;
    //! These take the log of the connection that the data came from
    void _UpdateFromNetworkReceive(Lock& guard, const ResponseSyncValData& data,
                                   LErrorReporter& log);
    void _ApplyResourceData(const ResponseSyncResourceData& data, LErrorReporter& log);
    void _OnSyncedResourceReceived(const std::string& name, sf::Packet& packet,
                                   LErrorReporter& log);
    void _OnNameReceivedDuringSync(Lock& guard, const std::string& name);

    NetworkInterface* const CorrespondingInstance;
    NetworkHandler* const OwningHandler;
    const bool IsHost;
    //! The role when it is the engine's client role, for the progress of a full synchronisation
    NetworkClientInterface* const ClientRole;

    bool SyncDone = false;
    std::unordered_set<std::string> ValueNamesUpdated;
    uint64_t ExpectedThingCount = 0;
    uint64_t ActualGotThingCount = 0;

    std::vector<std::shared_ptr<SyncedValue>> ToSyncValues;
    //! The same values by name
    std::unordered_map<std::string, SyncedValue*> ValuesByName;
    //! What a client keeps of the values of its server; its log takes the lines that the
    //! server's messages cause
    ReceivedValueLimits Received;
    //! The connected notifiables that are resources, in connection order
    std::vector<SyncedResource*> Resources;

    //! The full synchronisations whose end has not arrived yet, at most one per connection
    std::vector<std::shared_ptr<SendDataSyncAllStruct>> RunningSyncs;
    OwnedTasks SyncTasks;
    bool Released = false;
};

} // namespace Korvanesh
