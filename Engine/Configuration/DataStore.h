#pragma once
// The engine-wide value store: named values with per-value persistence, the engine's statistics
// and the listeners that watch them
#include "Common/DataStoring/NamedVars.h"
#include "Common/Services.h"
#include "Configuration/PersistedValuesFile.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvanesh {

class AutoUpdateableObject;

//! The statistics of the store by number; the names are also value names in object files.
//! Note that the frame-time maximum comes before its minimum, the frame-rate minimum before its
//! maximum.
enum DATAINDEX : int {
    DATAINDEX_TICKTIME = 1,
    DATAINDEX_TICKCOUNT = 2,
    DATAINDEX_FRAMETIME = 3,
    DATAINDEX_FPS = 4,
    DATAINDEX_WIDTH = 5,
    DATAINDEX_HEIGHT = 6,
    DATAINDEX_FRAMETIME_MAX = 7,
    DATAINDEX_FRAMETIME_MIN = 8,
    DATAINDEX_FRAMETIME_AVERAGE = 9,
    DATAINDEX_FPS_MIN = 10,
    DATAINDEX_FPS_MAX = 11,
    DATAINDEX_FPS_AVERAGE = 12
};

//! What one listener watches: a statistic (ListenOnIndex set, ListenIndex a DATAINDEX) or a
//! named value (VarName)
struct DataListener {
    DataListener() = default;
    DataListener(int listenindex, bool listenonindex, const std::string& varname)
        : ListenIndex(listenindex), ListenOnIndex(listenonindex), VarName(varname) {}

    int ListenIndex = -1;
    bool ListenOnIndex = false;
    std::string VarName;
};

//! The listeners of one watching object
struct DataListenHolder {
    std::vector<std::unique_ptr<DataListener>> HandledListeners;
};

//! The process's value store. Named values can be made persistent: those are written to the
//! persisted values file (GetPersistStorageFile) when the store is destroyed, and every value in
//! that file is loaded, as persistent, when a store is created. When the file was changed
//! meanwhile, only the values that the program changed are written over its new content.
//!
//! Reading named values and their persistence is safe from any thread. Setting values (which
//! tells the listeners), the statistics and the listeners belong to the thread that runs the
//! engine; listeners are told on the thread that made the change.
class DataStore {
public:
    //! Loads the persisted values and becomes the process's store. Must be given true.
    explicit DataStore(bool main);
    //! Loads the persisted values without becoming the process's store
    DataStore();
    //! Saves the persistent values; a store that cannot write them logs an error with the
    //! values that were not saved
    ~DataStore();

    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    //! The store registered last, null when it was destroyed
    [[nodiscard]] static DataStore* Get();

    //! Writes the persistent values now, as the destructor does; a close writes them before it
    //! runs any script code. Values that are what the last call wrote (or failed to write, which
    //! it logged) are not written again.
    void SavePersisted();

    //! The log file's path cut before the extension of its file name, without a trailing "Log",
    //! followed by "Persist.txt" (so Test/TestLog.txt gives Test/TestPersist.txt)
    static std::string GetPersistStorageFile();

    // ------------------------------------ //
    // Named values

    //! Copies the first value of the name into receiver
    //! \returns false when the name is missing or has no value
    [[nodiscard]] bool GetValue(const std::string& name, VariableBlock& receiver) const;
    //! The number of values of the name, 0 when it is missing
    size_t GetValueCount(const std::string& name) const;
    //! \returns false when the name is missing
    [[nodiscard]] bool GetValues(const std::string& name,
                                 std::vector<const VariableBlock*>& receiver) const;
    //! \exception InvalidArgument "value not found" for a missing name
    int GetVariableType(const std::string& name) const;
    //! \exception InvalidArgument "value not found" for a missing name
    int GetVariableTypeOfAll(const std::string& name) const;

    //! The first value of the name converted to T, when it converts (see NamedVars)
    //! \returns false, leaving receiver untouched, otherwise
    template <class T>
    bool GetValueAndConvertTo(const std::string& name, T& receiver) const {
        return Values.GetValueAndConvertTo(name, receiver);
    }

    //! Adds a value that is not persistent
    //! \returns false, storing nothing, when the list is null or its name exists already
    bool AddVar(const std::shared_ptr<NamedVariableList>& variable);
    //! Removes the value of the name; nothing when it is missing
    void Remove(const std::string& name);
    //! Removes the value at the index; nothing when there is none
    void Remove(size_t index);

    //! The value's values become a copy of the given one, then its listeners are told
    //! \returns false, changing nothing, when the name is missing
    bool SetValue(const std::string& name, const VariableBlock& value);
    //! As above; ownership of the value is taken only when true is returned
    bool SetValue(const std::string& name, VariableBlock* value);
    //! As above; ownership of the values is taken (and the vector emptied) only when true is
    //! returned
    bool SetValue(const std::string& name, std::vector<VariableBlock*>& values);
    //! The value of the list's name gets copies of the list's values, then its listeners are
    //! told. The given list is left as it was.
    //! \returns false, changing nothing, when the name is missing
    bool SetValue(NamedVariableList& variable);

    //! Makes the value saved with the store, or not
    //! \exception Exception "SetPersitance called for non-existent value" for a missing name
    void SetPersistance(const std::string& name, bool toset);
    //! \exception Exception "SetPersitance called for non-existent value" for a bad index
    void SetPersistance(unsigned int index, bool toset);
    //! 1 when the value is saved with the store, else 0
    //! \exception Exception "GetPersistance called for non-existent value" for a missing name
    int GetPersistance(const std::string& name) const;
    //! \exception Exception "GetPersistance called for non-existent value" for a bad index
    int GetPersistance(unsigned int index) const;

    // ------------------------------------ //
    // Statistics; each setter but SetGUiActive and SetFontSizeMultiplier tells the listeners
    // of its DATAINDEX

    int GetTickTime() const { return TickTime; }
    int GetTickCount() const { return TickCount; }
    int GetFrameTime() const { return FrameTime; }
    int GetFrameTimeMin() const { return FrameTimeMin; }
    int GetFrameTimeMax() const { return FrameTimeMax; }
    int GetFrameTimeAverage() const { return FrameTimeAverage; }
    int GetFPS() const { return FPS; }
    int GetFPSMin() const { return FPSMin; }
    int GetFPSMax() const { return FPSMax; }
    int GetFPSAverage() const { return FPSAverage; }
    int GetGUiActive() const { return GUiActive; }
    int GetWidth() const { return Width; }
    int GetHeight() const { return Height; }
    int GetFontSizeMultiplier() const { return FontSizeMultiplier; }

    void SetTickTime(int newval);
    void SetTickCount(int newval);
    void SetFrameTime(int newval);
    void SetFrameTimeMin(int newval);
    void SetFrameTimeMax(int newval);
    void SetFrameTimeAverage(int newval);
    void SetFPS(int newval);
    void SetFPSMin(int newval);
    void SetFPSMax(int newval);
    void SetFPSAverage(int newval);
    void SetGUiActive(int newval);
    void SetWidth(int newval);
    void SetHeight(int newval);
    void SetFontSizeMultiplier(int newval);

    //! The statistic of a DATAINDEX, -1 for any other number
    int GetValueFromValIndex(int index) const;

    // ------------------------------------ //
    // Listeners

    //! Takes ownership of the listener and adds it to the object's listeners
    //! \exception InvalidArgument for a null object or listener (which is deleted)
    void RegisterListener(AutoUpdateableObject* object, DataListener* listener);
    //! With all set removes every listener of the object. Otherwise removes the object's first
    //! listener of the index that, when name is not empty, also has that name.
    void RemoveListener(AutoUpdateableObject* object, int index, const std::string& name, bool all);

    //! Tells every listener of the statistic, with a list named by the index in decimal holding
    //! the statistic's value
    void ValueUpdated(int index);
    //! Tells every listener of the name, with a list of that name holding a copy of the first
    //! value
    //! \exception InvalidArgument "value not found" when something listens and the name is missing
    void ValueUpdated(const std::string& name);

private:
    void _LoadPersisted();
    void _SetStatistic(int& statistic, int value, DATAINDEX index);
    //! Calls OnUpdate of every object for each of its listeners that matches, with the list that
    //! makelist builds on the first match
    void _NotifyListeners(const std::function<bool(const DataListener&)>& matches,
                          const std::function<std::shared_ptr<NamedVariableList>()>& makelist);

    NamedVars Values;
    //! One flag per variable of Values, in the same order; guarded by Values' lock
    std::vector<bool> Persistencestates;
    std::map<AutoUpdateableObject*, std::shared_ptr<DataListenHolder>> Listeners;
    PersistedValuesFile PersistedFile{GetPersistStorageFile()};
    //! What SavePersisted wrote or tried to write last; empty before it ran
    std::optional<std::vector<PersistedValuesFile::Statement>> LastSaved;

    int TickTime = 0;
    int TickCount = 0;
    int FrameTime = 0;
    int FrameTimeMin = 0;
    int FrameTimeMax = 0;
    int FrameTimeAverage = 0;
    int FPS = 0;
    int FPSMin = 0;
    int FPSMax = 0;
    int FPSAverage = 0;
    int GUiActive = 0;
    int Width = 0;
    int Height = 0;
    int FontSizeMultiplier = 1;

    //! Held by the process's store
    ServiceRegistration<DataStore> Registration;
};

} // namespace Korvanesh
