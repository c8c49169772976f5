/*
 * Keeps named values and resources equal between a host and its clients. On the host a change goes
 * to every client connection at once, while a request for everything starts a full
 * synchronisation: one task posts the values and resources, and another waits for their outcome,
 * posts the end message and waits for that too. The network thread makes those sends and reports
 * back through a state object shared with the tasks. A client takes data only from its own server
 * and reports its progress to ClientRole. Code here that needs two locks takes this object's
 * before a resource's lock or a state's mutex.
 */
#include "Networking/SyncedVariables.h"

#include "Common/DataStoring/NamedVariableList.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Networking/Connection.h"
#include "Networking/MessageHandlers.h"
#include "Networking/NetworkClientInterface.h"
#include "Networking/NetworkHandler.h"
#include "Networking/NetworkInterface.h"
#include "Networking/RequestMessages.h"
#include "Networking/ResponseMessages.h"
#include "Networking/SyncedResource.h"
#include "Threading/QueuedTask.h"
#include "Threading/TaskThread.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>

namespace Korvanesh {
namespace {

//! The task that the calling worker runs
QueuedTask* RunningTask() {
    // Null on a thread that has no task data. The steps below pass the result through a
    // dynamic_cast, which keeps null as null, so their assertion catches a call from outside a
    // worker as well as a task of the wrong kind.
    const ThreadSpecificData* data = TaskThread::GetThreadSpecificThreadObject();
    return data ? data->CurrentTask.get() : nullptr;
}

} // namespace

// The state of one full synchronisation. RunningSyncs, both tasks and every queued send share its
// ownership, so a send that is still queued after Release finds its state and connection alive.
struct SyncedVariables::SendDataSyncAllStruct {
    explicit SendDataSyncAllStruct(std::shared_ptr<Connection> target)
        : Target(std::move(target)) {}

    const std::shared_ptr<Connection> Target;

    // Guards the fields below; Target is const and needs no lock. It may be taken while the lock
    // of SyncedVariables is held, so that lock must not be requested while holding this one.
    std::mutex Mutex;
    //! Of the sends that the network thread made, in send order
    std::vector<std::shared_ptr<SentResponse>> SentRecords;
    //! Sends handed to the network thread
    size_t PostedSends = 0;
    //! Of those, the ones that the network thread made, with or without a record
    size_t MadeSends = 0;
    //! Made sends that got no record, as the connection had closed
    size_t RefusedSends = 0;
    //! Set by the send task's last run
    bool AllSent = false;
    //! The end message was handed to the network thread, which then made it
    bool EndPosted = false;
    bool EndMade = false;
    //! None when the connection had closed
    std::shared_ptr<SentResponse> EndRecord;

    //! The end message was delivered, or will never be: the connection may ask again. Mutex held.
    [[nodiscard]] bool IsOver() const {
        // EndMade has to be tested first: a null EndRecord means a closed connection only once the
        // send was made, and before that it means nothing yet. A failed end message counts as over
        // too.
        return EndMade && (!EndRecord || EndRecord->Status.load(std::memory_order_acquire) !=
                                             SentNetworkThing::STATUS_WAITING);
    }
};

// ------------------------------------ //
// SyncedValue
SyncedValue::SyncedValue(std::unique_ptr<NamedVariableList> variable)
    : HeldVariables(std::move(variable)) {
    // The other methods use the held list without testing it.
    KORVANESH_ASSERT(HeldVariables, "SyncedValue needs a value");
}

SyncedValue::~SyncedValue() = default;

void SyncedValue::NotifyUpdated() {
    // Set when a SyncedVariables takes the value in, and cleared when that object is destroyed. A
    // value that the program creates can therefore be changed before it is added, with no more
    // than this warning.
    if (!OwningSyncedVariables) {
        Logger::Log().Warning("SyncedValue: NotifyUpdated on a value that no SyncedVariables "
                              "holds: " +
                              HeldVariables->GetName());
        return;
    }
    Lock guard(OwningSyncedVariables->GuardLock());
    OwningSyncedVariables->_NotifyUpdatedValue(guard, *this);
}

// ------------------------------------ //
// SyncedVariables
SyncedVariables::SyncedVariables(NetworkHandler* owner, NETWORKED_TYPE role,
                                 NetworkInterface* instance)
    : CorrespondingInstance(instance), OwningHandler(owner), IsHost(role == NETWORKED_TYPE::Server),
      ClientRole(role == NETWORKED_TYPE::Client ? dynamic_cast<NetworkClientInterface*>(instance)
                                                : nullptr),
      Received("SyncedVariables") {}

SyncedVariables::~SyncedVariables() {
    // The tasks hold a plain pointer to this object, so they are stopped before any of its data
    // goes.
    Release();

    Lock guard(GuardLock());
    ReleaseChildHooks(guard);
    // The program may still hold values
    for (const auto& value : ToSyncValues)
        value->OwningSyncedVariables = nullptr;
}

void SyncedVariables::Release() {
    {
        Lock guard(GuardLock());
        Released = true;
        RunningSyncs.clear();
    }
    // Called with the lock given back: a step that waits for the lock can then go on, see Released
    // and return. Released is set before this, so that no request can start another
    // synchronisation afterwards.
    SyncTasks.Stop();
}

bool SyncedVariables::AddNewVariable(const std::shared_ptr<SyncedValue>& value) {
    Lock guard(GuardLock());
    const std::string& name = value->GetVariableAccess()->GetName();
    // A name belongs to one value for good. A duplicate is refused before anything changes, so the
    // value keeps the owner it had and nothing is sent.
    if (IsVariableNameUsed(guard, name))
        return false;

    Logger::Log().Info("SyncedVariables: added a new value, " + name);
    ToSyncValues.push_back(value);
    // The map only points to the value, while ToSyncValues owns it. An entry must therefore not
    // outlast its value's place in that list.
    ValuesByName.emplace(name, value.get());
    value->OwningSyncedVariables = this;

    // Host only in effect: clients that are already connected learn of the new value here, without
    // a full synchronisation. On a client the call returns without sending.
    _NotifyUpdatedValue(guard, *value);
    return true;
}

bool SyncedVariables::IsVariableNameUsed(Lock& guard, const std::string& name) const {
    CheckLockHeld(guard);
    return ValuesByName.find(name) != ValuesByName.end();
}

bool SyncedVariables::IsVariableNameUsed(const std::string& name) const {
    Lock guard(GuardLock());
    return IsVariableNameUsed(guard, name);
}

bool SyncedVariables::IsSyncDone() const {
    Lock guard(GuardLock());
    return SyncDone;
}

// Must come before SetExpectedNumberOfVariablesReceived, as it sets the expected count back to 0.
// Clearing the names matters as well: a name left from an earlier synchronisation would not be
// counted again.
void SyncedVariables::PrepareForFullSync() {
    Lock guard(GuardLock());
    SyncDone = false;
    ExpectedThingCount = 0;
    ValueNamesUpdated.clear();
    ActualGotThingCount = 0;
}

void SyncedVariables::SetExpectedNumberOfVariablesReceived(uint64_t amount) {
    Lock guard(GuardLock());
    ExpectedThingCount = amount;
}

void SyncedVariables::_OnNotifiableConnected(Lock&, BaseNotifiableAll* child, Lock&) {
    if (auto* resource = dynamic_cast<SyncedResource*>(child))
        Resources.push_back(resource);
}

void SyncedVariables::_OnNotifiableDisconnected(Lock&, BaseNotifiableAll* child, Lock&) {
    // Only compared: the resource may be on its way out
    const auto found =
        std::find_if(Resources.begin(), Resources.end(), [child](SyncedResource* resource) {
            return static_cast<BaseNotifiableAll*>(resource) == child;
        });
    if (found != Resources.end())
        Resources.erase(found);
}

// ------------------------------------ //
// Broadcasts
void SyncedVariables::_NotifyUpdatedValue(Lock& guard, const SyncedValue& value) {
    // The lock keeps the value list steady, and the message is built once and shared by all
    // connections. Its first argument is 0 because it answers no request; the reply in
    // _StartFullSync passes the request's number there.
    CheckLockHeld(guard);
    // A client has no players; its server would ignore the value anyway
    if (!IsHost)
        return;

    const auto message = std::make_shared<ResponseSyncValData>(0, *value.GetVariableAccess());
    for (const auto& connection : CorrespondingInstance->GetClientConnections())
        connection->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
}

// The lock held here is the resource's, not this object's, so the lists of values and resources
// must not be touched. Locking this object here would reverse the order of _FullSyncSendStep,
// which locks this object and then the resource, and the two threads could wait for each other
// forever.
void SyncedVariables::_NotifyUpdatedValue(Lock& resourcelock, SyncedResource& resource) {
    if (!IsHost)
        return;

    sf::Packet packet;
    resource.AddDataToPacket(resourcelock, packet);
    const auto message = std::make_shared<ResponseSyncResourceData>(
        0, std::string(static_cast<const char*>(packet.getData()), packet.getDataSize()));
    for (const auto& connection : CorrespondingInstance->GetClientConnections())
        connection->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
}

// ------------------------------------ //
// Requests
bool SyncedVariables::HandleSyncRequests(const std::shared_ptr<NetworkRequest>& request,
                                         Connection& connection) {
    switch (request->GetType()) {
    case NETWORK_REQUEST_TYPE::GetSingleSyncValue:
        return true;
    case NETWORK_REQUEST_TYPE::GetAllSyncValues: {
        Lock guard(GuardLock());
        _StartFullSync(guard, *request, connection);
        return true;
    }
    default:
        return false;
    }
}

void SyncedVariables::_StartFullSync(Lock& guard, const NetworkRequest& request,
                                     Connection& connection) {
    CheckLockHeld(guard);
    if (Released)
        return;

    // One at a time for each connection, until its end has arrived: asking again meanwhile gets
    // nothing more, however often the peer asks
    std::erase_if(RunningSyncs, [](const auto& data) {
        // Each state is read under its own mutex, as the network thread may be storing the end
        // record at this moment. Dropping finished entries here also removes those that endnow
        // added, for which no end check runs.
        std::lock_guard<std::mutex> state(data->Mutex);
        return data->IsOver();
    });
    const auto running =
        std::find_if(RunningSyncs.begin(), RunningSyncs.end(),
                     [&connection](const auto& data) { return data->Target.get() == &connection; });
    if (running != RunningSyncs.end()) {
        connection.GetPeerLog().Warning("SyncedVariables: a full synchronisation for " +
                                        connection.GenerateFormatedAddressString() +
                                        " runs already, ignoring the new request");
        return;
    }

    // The tasks hold the connection; one that the handler does not hold gets nothing
    auto target = OwningHandler->GetConnection(&connection);
    if (!target)
        return;

    // Both counts are taken under the lock that the caller holds, so the announced total and the
    // number of runs agree. With 3 values and 5 resources the peer is told "8".
    const size_t values = ToSyncValues.size();
    const size_t resources = Resources.size();
    connection.SendPacketToConnection(
        std::make_shared<ResponseServerAllow>(request.GetMessageNumber(),
                                              SERVER_ACCEPTED_TYPE::SyncStarting,
                                              std::to_string(values + resources)),
        RECEIVE_GUARANTEE::Critical);

    auto data = std::make_shared<SendDataSyncAllStruct>(std::move(target));
    // Ends here, when there is nothing to send or no pool to send it from
    const auto endnow = [&](bool succeeded) {
        // Written without the mutex, since no task works on the state in either case. With all
        // three flags set, IsOver depends on EndRecord alone, so the entry in RunningSyncs turns
        // away further requests until the end message has its outcome.
        data->AllSent = data->EndPosted = data->EndMade = true;
        data->EndRecord = connection.SendPacketToConnection(
            std::make_shared<ResponseSyncDataEnd>(0, succeeded), RECEIVE_GUARANTEE::Critical);
        RunningSyncs.push_back(data);
    };

    if (values + resources == 0) {
        endnow(true);
        return;
    }

    // One run handles one index in both lists, so the longer list sets the number of runs. With 3
    // values and 5 resources there are 5: indexes 0 to 2 send a value and a resource, 3 and 4 only
    // a resource.
    const auto sendtask = std::make_shared<RepeatCountedDelayedTask>(
        [this, data] { _FullSyncSendStep(data); }, SEND_DELAY, SEND_INTERVAL,
        static_cast<int>(std::max(values, resources)));
    const auto endcheck = std::make_shared<RepeatingDelayedTask>(
        [this, data] { _FullSyncEndCheck(data); }, END_CHECK_DELAY, END_CHECK_INTERVAL);

    // Queuing fails only without a pool, and then for both tasks
    if (!SyncTasks.Queue(sendtask) || !SyncTasks.Queue(endcheck)) {
        connection.GetPeerLog().Error("SyncedVariables: no thread pool to run the full "
                                      "synchronisation for " +
                                      connection.GenerateFormatedAddressString() + " on");
        endnow(false);
        return;
    }
    // The tasks may have started already, but they need the lock that the caller still holds
    // before they can touch RunningSyncs. So the end check cannot try to remove the entry before
    // it is added. The tasks captured copies of the pointer, which this move leaves alone.
    RunningSyncs.push_back(std::move(data));
}

void SyncedVariables::_PostFullSyncSend(const std::shared_ptr<SendDataSyncAllStruct>& data,
                                        std::shared_ptr<NetworkResponse> message, bool end) {
    {
        std::lock_guard<std::mutex> guard(data->Mutex);
        // Counted before the send is queued, so that MadeSends never runs ahead of PostedSends.
        // EndPosted is set in the same step and, once true, stays true.
        ++data->PostedSends;
        data->EndPosted = data->EndPosted || end;
    }
    // Captures the state and the message but not this object, so a send that runs late does not
    // touch a SyncedVariables that is gone. The mutex is taken only after the send, which needs
    // nothing from the state but the const Target.
    OwningHandler->QueueForNetworkThread([data, message = std::move(message), end] {
        auto record = data->Target->SendPacketToConnection(message, RECEIVE_GUARANTEE::Critical);
        std::lock_guard<std::mutex> guard(data->Mutex);
        ++data->MadeSends;
        if (end) {
            // EndRecord has to be copied before the record is moved into the list below. The end
            // record lands in SentRecords as well, which does no harm: once EndPosted is set, the
            // end check looks only at IsOver.
            data->EndMade = true;
            data->EndRecord = record;
        }
        if (record) {
            data->SentRecords.push_back(std::move(record));
        } else {
            ++data->RefusedSends;
        }
    });
}

void SyncedVariables::_FullSyncSendStep(const std::shared_ptr<SendDataSyncAllStruct>& data) {
    const auto* task = dynamic_cast<const RepeatCountedDelayedTask*>(RunningTask());
    KORVANESH_ASSERT(task, "this is not what I wanted, passed wrong task object to task");
    // Serves as the index into both lists. The task keeps the count, so the state object needs no
    // position of its own.
    const uint64_t run = task->GetRepeatCount();
    const bool last = task->IsThisLastRepeat();

    Lock guard(GuardLock());
    if (Released)
        return;

    // Checked again on each run, because the lists may have changed since the runs were counted.
    // Being past the values alone is normal: with 3 values and 5 resources, index 3 skips this
    // part and sends a resource. Only an index past both lists is logged.
    if (run < ToSyncValues.size()) {
        _PostFullSyncSend(data, std::make_shared<ResponseSyncValData>(
                                    0, *ToSyncValues[run]->GetVariableAccess()));
    } else if (run >= Resources.size()) {
        Logger::Log().Error(
            "SyncedVariables: queued task trying to sync variable that is out of vector range");
    }

    if (run < Resources.size()) {
        // Locked before this object's lock goes, so that the resource stays; written alone
        SyncedResource* resource = Resources[run];
        Lock resourcelock(resource->GuardLock());
        guard.unlock();

        sf::Packet packet;
        resource->AddDataToPacket(resourcelock, packet);
        // The packet is complete, so the resource is free again before the send is posted, and its
        // lock is never held together with the state's mutex.
        resourcelock.unlock();
        _PostFullSyncSend(data, std::make_shared<ResponseSyncResourceData>(
                                    0, std::string(static_cast<const char*>(packet.getData()),
                                                   packet.getDataSize())));
    }

    // Also when resources went meanwhile and this run found nothing, so that the end comes
    if (last) {
        // Comes after this run's sends were posted. Set earlier, it could let the end check find
        // every send so far finished and post the end message ahead of the last data.
        std::lock_guard<std::mutex> state(data->Mutex);
        data->AllSent = true;
    }
}

// Runs again and again through two phases. With 8 data sends it returns while the network thread
// has made fewer than 8 or a record still waits; then it posts the end message with the overall
// result. Later runs wait for that message's outcome, and the one that finds it stops the task.
void SyncedVariables::_FullSyncEndCheck(const std::shared_ptr<SendDataSyncAllStruct>& data) {
    auto* task = dynamic_cast<RepeatingDelayedTask*>(RunningTask());
    KORVANESH_ASSERT(task, "this is not what I wanted, passed wrong task object to task");

    bool succeeded = true;
    bool over = false;
    {
        std::lock_guard<std::mutex> state(data->Mutex);
        if (data->EndPosted) {
            // The check goes on until the end has arrived, as the connection may not ask again
            // before
            if (!data->IsOver())
                return;
            over = true;
        } else {
            if (!data->AllSent || data->MadeSends < data->PostedSends)
                return;
            // A failed record does not cut the wait short: the result is settled only when no
            // record is waiting. Acquire makes what was written before a record finished visible
            // here.
            for (const auto& record : data->SentRecords) {
                const int32_t status = record->Status.load(std::memory_order_acquire);
                if (status == SentNetworkThing::STATUS_WAITING)
                    return;
                succeeded = succeeded && status == SentNetworkThing::STATUS_SUCCEEDED;
            }
            // A refused send left no record for the loop to see. If 1 of 8 sends was refused, the
            // 7 records may all have succeeded, and yet the synchronisation failed.
            succeeded = succeeded && data->RefusedSends == 0;
        }
    }

    // The state's mutex was given back above, because _StartFullSync takes the two in the opposite
    // order: this lock first, then the mutex.
    Lock guard(GuardLock());
    if (Released)
        return;

    if (!over) {
        _PostFullSyncSend(data, std::make_shared<ResponseSyncDataEnd>(0, succeeded), true);
        return;
    }
    // Ends the repetition, and the erased entry lets the connection ask again. A new request may
    // have removed the entry already, in which case there is nothing to erase.
    task->SetRepeatStatus(false);
    std::erase(RunningSyncs, data);
}

// ------------------------------------ //
// Responses
bool SyncedVariables::_IsFromOurServer(Connection& connection) const {
    // Without a ClientRole, as on a host, no connection counts as the server. The connection
    // object itself is compared, not its address on the network.
    return ClientRole && ClientRole->GetServerConnection().get() == &connection;
}

void SyncedVariables::_LogDroppedFromStranger(const NetworkResponse& response,
                                              Connection& connection) const {
    connection.GetPeerLog().Warning(
        "SyncedVariables: HandleResponseOnlySync: dropping " + response.GetTypeStr() + " from " +
        connection.GenerateFormatedAddressString() + ", which is not our server");
}

bool SyncedVariables::HandleResponseOnlySync(const std::shared_ptr<NetworkResponse>& response,
                                             Connection& connection) {
    // True means that the message was a synchronisation response, even if it was then dropped;
    // false leaves it to the caller. Values are applied under this object's lock, whereas the
    // resource path takes its locks itself, since it has to change from one to another.
    return VisitResponse(*response,
                         MessageHandlers{[&](const ResponseSyncDataEnd& end) {
                                             _EndFullSync(end, connection);
                                             return true;
                                         },
                                         [&](const ResponseSyncValData& data) {
                                             if (_TakesDataFrom(data, connection)) {
                                                 Lock guard(GuardLock());
                                                 _UpdateFromNetworkReceive(guard, data,
                                                                           connection.GetPeerLog());
                                             }
                                             return true;
                                         },
                                         [&](const ResponseSyncResourceData& data) {
                                             if (_TakesDataFrom(data, connection))
                                                 _ApplyResourceData(data, connection.GetPeerLog());
                                             return true;
                                         },
                                         [](const NetworkResponse&) { return false; }});
}

void SyncedVariables::_EndFullSync(const ResponseSyncDataEnd& end, Connection& connection) {
    // A client ends only its server's synchronisation
    if (ClientRole && !_IsFromOurServer(connection)) {
        _LogDroppedFromStranger(end, connection);
        return;
    }

    if (end.Succeeded) {
        connection.GetPeerLog().Info(
            "SyncedVariables: variable sync reported as successful by the host");
    } else {
        connection.GetPeerLog().Info(
            "SyncedVariables: variable sync reported as FAILED by the host");
        connection.SendCloseConnectionPacket();
    }
    Lock guard(GuardLock());
    // Set after a failure too, so IsSyncDone tells that the synchronisation has ended, not that it
    // succeeded. From here on, received updates no longer count as progress.
    SyncDone = true;
}

bool SyncedVariables::_TakesDataFrom(const NetworkResponse& data, Connection& connection) const {
    if (IsHost) {
        connection.GetPeerLog().Warning(
            "SyncedVariables: HandleResponseOnlySync: we are a host and got "
            "update data, ignoring (use server commands to change data on "
            "the server)");
        return false;
    }
    if (!_IsFromOurServer(connection)) {
        _LogDroppedFromStranger(data, connection);
        return false;
    }
    return true;
}

void SyncedVariables::_ApplyResourceData(const ResponseSyncResourceData& data,
                                         LErrorReporter& log) {
    const std::string& bytes = data.ResourceData;
    sf::Packet packet;
    packet.append(bytes.data(), bytes.size());
    std::string name;
    try {
        // Moves the packet's read position past the name, which is where UpdateDataFromPacket
        // expects it to stand.
        name = SyncedResource::GetSyncedResourceNameFromPacket(packet);
    } catch (const InvalidArgument& e) {
        log.Warning(std::string("SyncedVariables: dropping synced resource data: ") + e.what());
        return;
    }
    _OnSyncedResourceReceived(name, packet, log);
}

void SyncedVariables::_UpdateFromNetworkReceive(Lock& guard, const ResponseSyncValData& data,
                                                LErrorReporter& log) {
    CheckLockHeld(guard);
    KORVANESH_ASSERT(!IsHost, "Hosts cannot received value updates by others, use server side "
                              "commands");

    const NamedVariableList& received = data.Variable;
    const std::string& name = received.GetName();
    const auto found = ValuesByName.find(name);
    // Asked before anything is stored, so a value that is not admitted leaves both the list and
    // the map as they were.
    if (!Received.Admits(received, found == ValuesByName.end(), ToSyncValues.size(), log))
        return;

    if (found == ValuesByName.end()) {
        log.Info("SyncedVariables: adding a new variable, because value for it was received, " +
                 OutsideTextForLog(name));
        // Built here and not through AddNewVariable, which takes the lock itself, while the caller
        // of this method already holds it. The same three steps are needed: owner, map entry and
        // list entry.
        auto value = std::make_shared<SyncedValue>(std::make_unique<NamedVariableList>(received));
        value->OwningSyncedVariables = this;
        ValuesByName.emplace(name, value.get());
        ToSyncValues.push_back(std::move(value));
        return;
    }

    NamedVariableList& held = *found->second->GetVariableAccess();
    if (held == received) {
        log.Info("SyncedVariables: no need to update variable " + OutsideTextForLog(name));
        return;
    }

    // Overwritten in place, so the SyncedValue, its owner and the pointer in ValuesByName stay
    // valid for everyone who holds them.
    held = received;
    if (!SyncDone)
        _OnNameReceivedDuringSync(guard, name);
}

void SyncedVariables::_OnSyncedResourceReceived(const std::string& name, sf::Packet& packet,
                                                LErrorReporter& log) {
    Lock guard(GuardLock());
    const auto found =
        std::find_if(Resources.begin(), Resources.end(), [&name](SyncedResource* resource) {
            return resource->GetResourceName() == name;
        });
    if (found == Resources.end()) {
        log.Warning("SyncedVariables: synced resource with the name \"" + OutsideTextForLog(name) +
                    "\" was not found/updated");
        return;
    }

    // Locked before this object's lock goes, so that the resource stays; updated alone
    Lock resourcelock((*found)->GuardLock());
    // Taken while the lock is still held: once it goes, another thread may change Resources and
    // leave the iterator invalid. The reference stays good, as the resource's own lock is held.
    SyncedResource& resource = **found;
    guard.unlock();
    resource.UpdateDataFromPacket(resourcelock, packet);
    // Must come before this object is locked again. Waiting for that lock with the resource still
    // locked would reverse the order used above and could deadlock with _FullSyncSendStep or
    // another update.
    resourcelock.unlock();

    guard.lock();
    if (!SyncDone)
        _OnNameReceivedDuringSync(guard, name);
}

void SyncedVariables::_OnNameReceivedDuringSync(Lock& guard, const std::string& name) {
    CheckLockHeld(guard);
    // Counts each name once for a synchronisation: updates for a, b and a again give 2. Without
    // this, a value that changes repeatedly meanwhile would push the progress too far.
    if (!ValueNamesUpdated.insert(name).second)
        return;

    ++ActualGotThingCount;
    if (ClientRole)
        ClientRole->OnUpdateFullSynchronizationState(ActualGotThingCount, ExpectedThingCount);
}

} // namespace Korvanesh
