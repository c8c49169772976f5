/*
 * Keeps an object's listeners in the DataStore in step with its own list of what it watches, and
 * queues the changes that come in. StartMonitoring adds to both sides and StopMonitoring removes
 * from both. In between the store calls OnUpdate, which queues each list until _PopUdated empties
 * the queue.
 */
#include "Configuration/AutoUpdateableObject.h"

#include "Common/Exceptions.h"
#include "Configuration/DataStore.h"

namespace Korvanesh {

// The store keeps a raw pointer to this object as its key, so the listeners must go before the
// object does.
AutoUpdateableObject::~AutoUpdateableObject() {
    if (!MonitoredValues.empty())
        AutoUpdateableObject::StopMonitoring({}, true);
}

void AutoUpdateableObject::StartMonitoring(const std::vector<VariableBlock*>& monitorvalues) {
    DataStore* store = DataStore::Get();
    if (!store)
        throw InvalidState("AutoUpdateableObject: StartMonitoring: no data store");

    for (const VariableBlock* value : monitorvalues) {
        // A bad value ends the loop, but the values before it stay monitored.
        if (!value || !value->IsValid())
            throw InvalidArgument("AutoUpdateableObject: StartMonitoring: value without a type");

        if (value->GetBlock()->Type == DATABLOCK_TYPE_WSTRING) {
            store->RegisterListener(this, new DataListener(-1, false, value->ConvertToString()));
            MonitoredValues.push_back(std::make_shared<VariableBlock>(*value));
        } else {
            const int index = value->ConvertToInt();
            store->RegisterListener(this, new DataListener(index, true, ""));
            MonitoredValues.push_back(std::make_shared<VariableBlock>(new DataBlock<int>(index)));
        }
    }
}

void AutoUpdateableObject::StopMonitoring(
    const std::vector<std::shared_ptr<VariableBlock>>& unmonitorvalues, bool all) {
    // The store may be gone already; the object's own list is still brought up to date.
    DataStore* store = DataStore::Get();

    if (all) {
        MonitoredValues.clear();
        if (store)
            store->RemoveListener(this, -1, "", true);
        return;
    }

    for (const auto& value : unmonitorvalues) {
        if (!value)
            continue;
        for (auto monitored = MonitoredValues.begin(); monitored != MonitoredValues.end();
             ++monitored) {
            if (!(**monitored == *value))
                continue;

            if (store) {
                if (value->GetBlock()->Type == DATABLOCK_TYPE_WSTRING) {
                    store->RemoveListener(this, -1, value->ConvertToString(), false);
                } else {
                    store->RemoveListener(this, value->ConvertToInt(), "", false);
                }
            }
            // The erase invalidates the iterator, so the search ends here. A value monitored twice
            // loses one entry and one listener per given value.
            MonitoredValues.erase(monitored);
            break;
        }
    }
}

bool AutoUpdateableObject::OnUpdate(const std::shared_ptr<NamedVariableList>& updated) {
    ValuesUpdated = true;
    UpdatedValues.push_back(updated);
    return true;
}

void AutoUpdateableObject::_PopUdated() {
    UpdatedValues.clear();
    ValuesUpdated = false;
}

} // namespace Korvanesh
