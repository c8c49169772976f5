/*
 * Holds named values, each with a flag that says whether it is saved, and integer statistics, and
 * tells listening objects when they change. A constructor fills the values from the persisted
 * file, and the destructor writes the flagged ones back through SavePersisted. SetValue and most
 * statistic setters store first and then call ValueUpdated, which reads the new value back and
 * passes it through _NotifyListeners to the OnUpdate of matching objects. Values and
 * Persistencestates run in parallel under the lock of Values, so code that adds or removes an
 * entry must change both under one guard.
 */
#include "Configuration/DataStore.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Common/StringOperations.h"
#include "Configuration/AutoUpdateableObject.h"

namespace Korvanesh {
DataStore::DataStore(bool main) {
    KORVANESH_ASSERT(main, "this shouldn't be called with false");
    Registration.Register(this);
    _LoadPersisted();
}

DataStore::DataStore() {
    _LoadPersisted();
}

DataStore::~DataStore() {
    // Members are destroyed after this body, so Values, PersistedFile and Registration are still
    // intact during the save.
    SavePersisted();
}

DataStore* DataStore::Get() {
    return Services::Get<DataStore>();
}

// PersistedFile is initialized from this path, so a store keeps the path that applied when it was
// built. A log file Run.txt gives RunPersist.txt, with no ending to cut.
std::string DataStore::GetPersistStorageFile() {
    const Logger* log = Logger::Get();
    std::string path = StringOperations::RemoveExtension(log ? log->GetLogFile() : std::string());
    if (path.ends_with("Log"))
        path.erase(path.size() - 3);
    return path + "Persist.txt";
}

void DataStore::_LoadPersisted() {
    const NamedVars::VariableVector loaded = PersistedFile.Load();
    Lock guard = Values.GuardLock();
    *Values.GetVec() = loaded;
    // One set flag per loaded value: three values give three flags, so all of them are saved again
    // unless SetPersistance clears one.
    Persistencestates.assign(loaded.size(), true);
}

void DataStore::SavePersisted() {
    std::vector<PersistedValuesFile::Statement> statements;
    {
        // The guard covers only the collecting. The texts are copied into statements, so the file
        // is written after the lock is released.
        Lock guard = Values.GuardLock();
        const auto& variables = *Values.GetVec();
        for (size_t i = 0; i < variables.size(); ++i) {
            if (!Persistencestates[i])
                continue;
            const std::string& name = variables[i]->GetName();
            try {
                NamedVariableList::RequireWritableName(name);
                statements.push_back({name, variables[i]->ToText(0, false)});
            } catch (const Exception& e) {
                Logger::Log().Error("DataStore: failed to serialize value \"" + name + "\": ");
                e.PrintToLog();
            }
        }
    }
    // An unset LastSaved equals no vector, not even an empty one, so the first call goes on to
    // Save. Later calls return here while the statements stay the same.
    if (LastSaved == statements)
        return;
    PersistedFile.Save(statements);
    LastSaved = std::move(statements);
}

// ------------------------------------ //
// Named values

bool DataStore::GetValue(const std::string& name, VariableBlock& receiver) const {
    return Values.GetValue(name, receiver);
}

size_t DataStore::GetValueCount(const std::string& name) const {
    return Values.GetValueCount(name);
}

bool DataStore::GetValues(const std::string& name,
                          std::vector<const VariableBlock*>& receiver) const {
    return Values.GetValues(name, receiver);
}

int DataStore::GetVariableType(const std::string& name) const {
    return Values.GetVariableType(name);
}

int DataStore::GetVariableTypeOfAll(const std::string& name) const {
    return Values.GetVariableTypeOfAll(name);
}

bool DataStore::AddVar(const std::shared_ptr<NamedVariableList>& variable) {
    if (!variable)
        return false;

    // One guard spans the search and both push_backs; otherwise two threads could add the same
    // name, or a reader could find a value without its flag.
    Lock guard = Values.GuardLock();
    if (Values.Find(guard, variable->GetName()) != NamedVars::NOT_FOUND)
        return false;
    Values.GetVec()->push_back(variable);
    Persistencestates.push_back(false);
    return true;
}

// Listeners of the name are neither told nor removed.
void DataStore::Remove(const std::string& name) {
    Lock guard = Values.GuardLock();
    const size_t index = Values.Find(guard, name);
    if (index == NamedVars::NOT_FOUND)
        return;
    auto& variables = *Values.GetVec();
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(index));
    // Erasing the same position from both keeps the pairing: with entry 1 of three gone, the old
    // entry 2 and its flag both move to 1.
    Persistencestates.erase(Persistencestates.begin() + static_cast<std::ptrdiff_t>(index));
}

// Later entries move down on a removal, so an index kept from before may then mean another value.
void DataStore::Remove(size_t index) {
    Lock guard = Values.GuardLock();
    auto& variables = *Values.GetVec();
    if (index >= variables.size())
        return;
    variables.erase(variables.begin() + static_cast<std::ptrdiff_t>(index));
    Persistencestates.erase(Persistencestates.begin() + static_cast<std::ptrdiff_t>(index));
}

// A missing name fails instead of adding an entry, so Persistencestates needs no change here.
bool DataStore::SetValue(const std::string& name, const VariableBlock& value) {
    if (!Values.SetValue(name, value))
        return false;
    ValueUpdated(name);
    return true;
}

bool DataStore::SetValue(const std::string& name, VariableBlock* value) {
    if (!Values.SetValue(name, value))
        return false;
    ValueUpdated(name);
    return true;
}

bool DataStore::SetValue(const std::string& name, std::vector<VariableBlock*>& values) {
    if (!Values.SetValue(name, values))
        return false;
    ValueUpdated(name);
    return true;
}

bool DataStore::SetValue(NamedVariableList& variable) {
    // The copy owns its values until the store takes them
    NamedVariableList copy(variable);
    // The vector is emptied on success, so handing over the one of variable itself would strip the
    // caller's list.
    if (!Values.SetValue(variable.GetName(), copy.GetValues()))
        return false;
    ValueUpdated(variable.GetName());
    return true;
}

void DataStore::SetPersistance(const std::string& name, bool toset) {
    Lock guard = Values.GuardLock();
    const size_t index = Values.Find(guard, name);
    if (index == NamedVars::NOT_FOUND)
        throw Exception("SetPersitance called for non-existent value");
    Persistencestates[index] = toset;
}

void DataStore::SetPersistance(unsigned int index, bool toset) {
    Lock guard = Values.GuardLock();
    if (index >= Persistencestates.size())
        throw Exception("SetPersitance called for non-existent value");
    Persistencestates[index] = toset;
}

int DataStore::GetPersistance(const std::string& name) const {
    Lock guard = Values.GuardLock();
    const size_t index = Values.Find(guard, name);
    if (index == NamedVars::NOT_FOUND)
        throw Exception("GetPersistance called for non-existent value");
    return Persistencestates[index] ? 1 : 0;
}

int DataStore::GetPersistance(unsigned int index) const {
    Lock guard = Values.GuardLock();
    if (index >= Persistencestates.size())
        throw Exception("GetPersistance called for non-existent value");
    return Persistencestates[index] ? 1 : 0;
}

// ------------------------------------ //
// Statistics

void DataStore::_SetStatistic(int& statistic, int value, DATAINDEX index) {
    statistic = value;
    ValueUpdated(index);
}

// The index passed here and in the setters below must be the one that GetValueFromValIndex maps to
// the same member, or listeners get another statistic's value.
void DataStore::SetTickTime(int newval) {
    _SetStatistic(TickTime, newval, DATAINDEX_TICKTIME);
}

void DataStore::SetTickCount(int newval) {
    _SetStatistic(TickCount, newval, DATAINDEX_TICKCOUNT);
}

void DataStore::SetFrameTime(int newval) {
    _SetStatistic(FrameTime, newval, DATAINDEX_FRAMETIME);
}

void DataStore::SetFrameTimeMin(int newval) {
    _SetStatistic(FrameTimeMin, newval, DATAINDEX_FRAMETIME_MIN);
}

void DataStore::SetFrameTimeMax(int newval) {
    _SetStatistic(FrameTimeMax, newval, DATAINDEX_FRAMETIME_MAX);
}

void DataStore::SetFrameTimeAverage(int newval) {
    _SetStatistic(FrameTimeAverage, newval, DATAINDEX_FRAMETIME_AVERAGE);
}

void DataStore::SetFPS(int newval) {
    _SetStatistic(FPS, newval, DATAINDEX_FPS);
}

void DataStore::SetFPSMin(int newval) {
    _SetStatistic(FPSMin, newval, DATAINDEX_FPS_MIN);
}

void DataStore::SetFPSMax(int newval) {
    _SetStatistic(FPSMax, newval, DATAINDEX_FPS_MAX);
}

void DataStore::SetFPSAverage(int newval) {
    _SetStatistic(FPSAverage, newval, DATAINDEX_FPS_AVERAGE);
}

void DataStore::SetGUiActive(int newval) {
    GUiActive = newval;
}

void DataStore::SetWidth(int newval) {
    _SetStatistic(Width, newval, DATAINDEX_WIDTH);
}

void DataStore::SetHeight(int newval) {
    _SetStatistic(Height, newval, DATAINDEX_HEIGHT);
}

void DataStore::SetFontSizeMultiplier(int newval) {
    FontSizeMultiplier = newval;
}

// A statistic whose setter tells listeners needs a case here; without one they would be sent -1.
int DataStore::GetValueFromValIndex(int index) const {
    switch (index) {
    case DATAINDEX_TICKTIME:
        return TickTime;
    case DATAINDEX_TICKCOUNT:
        return TickCount;
    case DATAINDEX_FRAMETIME:
        return FrameTime;
    case DATAINDEX_FPS:
        return FPS;
    case DATAINDEX_WIDTH:
        return Width;
    case DATAINDEX_HEIGHT:
        return Height;
    case DATAINDEX_FRAMETIME_MAX:
        return FrameTimeMax;
    case DATAINDEX_FRAMETIME_MIN:
        return FrameTimeMin;
    case DATAINDEX_FRAMETIME_AVERAGE:
        return FrameTimeAverage;
    case DATAINDEX_FPS_MIN:
        return FPSMin;
    case DATAINDEX_FPS_MAX:
        return FPSMax;
    case DATAINDEX_FPS_AVERAGE:
        return FPSAverage;
    }
    return -1;
}

// ------------------------------------ //
// Listeners

void DataStore::RegisterListener(AutoUpdateableObject* object, DataListener* listener) {
    // Owned before the check, so that the throw deletes the listener.
    std::unique_ptr<DataListener> owned(listener);
    if (!object || !owned)
        throw InvalidArgument("DataStore: RegisterListener: null object or listener");

    auto& holder = Listeners[object];
    if (!holder)
        holder = std::make_shared<DataListenHolder>();
    holder->HandledListeners.push_back(std::move(owned));
}

void DataStore::RemoveListener(AutoUpdateableObject* object, int index, const std::string& name,
                               bool all) {
    const auto found = Listeners.find(object);
    if (found == Listeners.end())
        return;

    if (all) {
        // This drops only the map's reference to the holder; a _NotifyListeners walk under way has
        // its own and can go on reading it.
        Listeners.erase(found);
        return;
    }

    auto& listeners = found->second->HandledListeners;
    for (auto listener = listeners.begin(); listener != listeners.end(); ++listener) {
        // AutoUpdateableObject registers its listeners of names with index -1, so there the name
        // tells them apart: -1 with "Score" removes the first one for Score.
        if ((*listener)->ListenIndex == index && (name.empty() || (*listener)->VarName == name)) {
            listeners.erase(listener);
            return;
        }
    }
}

void DataStore::ValueUpdated(int index) {
    _NotifyListeners(
        [index](const DataListener& listener) { return listener.ListenIndex == index; },
        [this, index]() {
            return std::make_shared<NamedVariableList>(
                std::to_string(index),
                new VariableBlock(new DataBlock<int>(GetValueFromValIndex(index))));
        });
}

void DataStore::ValueUpdated(const std::string& name) {
    _NotifyListeners([&name](const DataListener& listener) { return listener.VarName == name; },
                     [this, &name]() {
                         auto list = std::make_shared<NamedVariableList>(name);
                         // The value is copied under the lock, but the guard ends with this
                         // lambda, so OnUpdate is called without it.
                         Lock guard = Values.GuardLock();
                         const size_t index = Values.Find(guard, name);
                         if (index == NamedVars::NOT_FOUND)
                             throw InvalidArgument("value not found");
                         // A name that holds no value still gives a list, just an empty one.
                         if (const VariableBlock* value =
                                 Values.GetValueDirectRaw(index)->GetValueDirect())
                             list->PushValue(std::make_unique<VariableBlock>(*value));
                         return list;
                     });
}

void DataStore::_NotifyListeners(
    const std::function<bool(const DataListener&)>& matches,
    const std::function<std::shared_ptr<NamedVariableList>()>& makelist) {
    // A told object may add or remove listeners, so the walk goes over a copy of the map, and
    // the holders stay alive through it
    const std::vector<std::pair<AutoUpdateableObject*, std::shared_ptr<DataListenHolder>>> holders(
        Listeners.begin(), Listeners.end());

    // Built at most once and shared: the objects told of this change receive the same list, so
    // what one does to it the others see. Without a match makelist does not run, and a missing
    // name then does not throw.
    std::shared_ptr<NamedVariableList> list;
    for (const auto& [object, holder] : holders) {
        // The size is read again on each turn because OnUpdate may add or remove entries, which
        // would invalidate an iterator.
        for (size_t i = 0; i < holder->HandledListeners.size(); ++i) {
            if (!matches(*holder->HandledListeners[i]))
                continue;

            // An object whose listeners were removed meanwhile is not told any more
            const auto current = Listeners.find(object);
            // Comparing the holder also catches an object that was removed and registered again
            // during the walk: it has a new holder, whose listeners wait for the next change.
            if (current == Listeners.end() || current->second != holder)
                break;

            if (!list)
                list = makelist();
            object->OnUpdate(list);
        }
    }
}

} // namespace Korvanesh
