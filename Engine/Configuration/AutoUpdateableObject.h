#pragma once
#include "Common/DataStoring/NamedVariableList.h"

#include <memory>
#include <vector>

namespace Korvanesh {

//! Watches statistics and named values of the process's DataStore and collects the values that
//! changed, until the owner pops them
class AutoUpdateableObject {
public:
    AutoUpdateableObject() = default;
    //! Removes every listener that this object started
    virtual ~AutoUpdateableObject();

    AutoUpdateableObject(const AutoUpdateableObject&) = delete;
    AutoUpdateableObject& operator=(const AutoUpdateableObject&) = delete;

    //! Starts one listener per value: a wide string listens to the named value of its text, any
    //! other kind to the statistic of its value as int (a DATAINDEX)
    //! \exception InvalidArgument for a null or empty value
    //! \exception InvalidState when there is no process store
    virtual void StartMonitoring(const std::vector<VariableBlock*>& monitorvalues);
    //! With all set, stops every listener of this object. Otherwise stops, for each given value,
    //! the listener started from an equal value (same kind and value; a statistic listener is
    //! kept as the int of its index). Values that nothing was started from are passed over.
    virtual void StopMonitoring(const std::vector<std::shared_ptr<VariableBlock>>& unmonitorvalues,
                                bool all = false);
    //! Called by the store when a watched value changed: keeps the value
    virtual bool OnUpdate(const std::shared_ptr<NamedVariableList>& updated);

protected:
    //! Forgets the changed values
    void _PopUdated();

    //! One entry per started listener: the int index of a statistic, the wide-string name of a
    //! named value
    std::vector<std::shared_ptr<VariableBlock>> MonitoredValues;
    bool ValuesUpdated = false;
    //! The changed values since the last _PopUdated, in the order they came
    std::vector<std::shared_ptr<NamedVariableList>> UpdatedValues;
};

} // namespace Korvanesh
