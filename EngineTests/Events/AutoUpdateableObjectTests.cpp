/*
 * Checks that an object can listen to named values and numbered statistics of a data store and
 * queue up their changes. A wide string block asks for a named value and an int block for a
 * statistic by its index. Changes made through the store's setters arrive in the watcher's update
 * list, where they stay until they are popped. The watcher is never handed the store, so one has
 * to exist before monitoring starts, though either of the two may be destroyed first.
 */
#include "Configuration/AutoUpdateableObject.h"

#include "Common/Exceptions.h"
#include "Configuration/DataStore.h"

#include "Support/NamedValueText.h"
#include "Support/PersistFolder.h"

#include <catch2/catch.hpp>

#include <optional>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// A process store, with the value Volume, whose persisted values stay in a fresh folder
class StoreFolder {
public:
    StoreFolder() : Folder("AutoUpdateable") {
        Store.emplace(true);
        REQUIRE(Store->AddVar(std::make_shared<NamedVariableList>(
            "Volume", new VariableBlock(new DataBlock<int>(1)))));
    }

    // Declared before Store, so the folder exists before the store is made and is removed only
    // after the store is gone.
    PersistFolder Folder;
    // Optional, so that a test can end the store early while the folder and the watcher live on.
    std::optional<DataStore> Store;
};

// Opens up members of the base class for the checks, and turns its lists into text so that whole
// lists can be compared at once.
class Watcher : public AutoUpdateableObject {
public:
    using AutoUpdateableObject::_PopUdated;
    using AutoUpdateableObject::MonitoredValues;
    using AutoUpdateableObject::ValuesUpdated;

    //! Starts a listener for each value
    void Watch(const std::vector<std::shared_ptr<VariableBlock>>& values) {
        // The raw pointers are borrowed from the caller's shared pointers. When those are
        // temporaries, they are valid only until the statement that calls Watch ends.
        std::vector<VariableBlock*> raw;
        for (const auto& value : values)
            raw.push_back(value.get());
        StartMonitoring(raw);
    }

    std::vector<std::string> Received() const {
        std::vector<std::string> result;
        for (const auto& list : UpdatedValues)
            result.push_back(Describe(*list));
        return result;
    }

    std::vector<std::string> Monitored() const {
        std::vector<std::string> result;
        for (const auto& value : MonitoredValues)
            result.push_back(Describe(*value));
        return result;
    }
};

std::shared_ptr<VariableBlock> Int(int value) {
    return std::make_shared<VariableBlock>(new DataBlock<int>(value));
}

std::shared_ptr<VariableBlock> Wide(const std::wstring& value) {
    return std::make_shared<VariableBlock>(new DataBlock<std::wstring>(value));
}

void SetVolume(DataStore& store, int volume) {
    REQUIRE(store.SetValue("Volume", VariableBlock(new DataBlock<int>(volume))));
}

} // namespace

TEST_CASE("Monitoring a named value and a statistic", "[autoupdateable]") {
    StoreFolder folder;
    DataStore& store = *folder.Store;
    Watcher watcher;
    // The two kinds of block choose the two kinds of listener. A statistic is reported under its
    // index as text, so a frame time of 16 arrives as "3 = [int 16]".
    watcher.Watch({Wide(L"Volume"), Int(DATAINDEX_FRAMETIME)});

    CHECK(watcher.Monitored() == std::vector<std::string>{"wstring \"Volume\"", "int 3"});

    SetVolume(store, 4);
    store.SetFrameTime(16);
    CHECK(watcher.ValuesUpdated);
    CHECK(watcher.Received() == std::vector<std::string>{"Volume = [int 4]", "3 = [int 16]"});

    // Popping empties the list and clears the flag, so each section below sees only the updates it
    // causes itself.
    watcher._PopUdated();
    CHECK_FALSE(watcher.ValuesUpdated);
    CHECK(watcher.Received().empty());

    SECTION("Stopping the statistic keeps the named value") {
        // A newly made block is enough to stop a listener, because the match is by type and value
        // and not by address.
        watcher.StopMonitoring({Int(3)});
        CHECK(watcher.Monitored() == std::vector<std::string>{"wstring \"Volume\""});
        store.SetFrameTime(17);
        SetVolume(store, 5);
        CHECK(watcher.Received() == std::vector<std::string>{"Volume = [int 5]"});
    }

    SECTION("Stopping the named value keeps the statistic") {
        watcher.StopMonitoring({Wide(L"Volume")});
        SetVolume(store, 5);
        store.SetFrameTime(17);
        CHECK(watcher.Received() == std::vector<std::string>{"3 = [int 17]"});
    }

    SECTION("Values that nothing was started from change nothing") {
        // An index or name without a listener and a null entry are passed over, and both existing
        // listeners stay.
        watcher.StopMonitoring({Int(4), Wide(L"Other"), nullptr});
        CHECK(watcher.Monitored().size() == 2);
    }

    SECTION("Stopping everything") {
        // With the flag set, the list may be empty and every listener is dropped.
        watcher.StopMonitoring({}, true);
        CHECK(watcher.Monitored().empty());
        SetVolume(store, 5);
        store.SetFrameTime(17);
        CHECK(watcher.Received().empty());
    }
}

TEST_CASE("A statistic listener is kept as the int of its index", "[autoupdateable]") {
    StoreFolder folder;
    Watcher watcher;
    // The float 5.0 is accepted as an index but kept as int 5. Stopping with the same float block
    // therefore finds nothing, and only an int block of 5 removes the listener.
    const auto five = std::make_shared<VariableBlock>(new DataBlock<float>(5.0f));
    watcher.Watch({five});
    CHECK(watcher.Monitored() == std::vector<std::string>{"int 5"});

    watcher.StopMonitoring({five});
    CHECK(watcher.Monitored().size() == 1);
    watcher.StopMonitoring({Int(5)});
    CHECK(watcher.Monitored().empty());

    folder.Store->SetWidth(1024);
    CHECK(watcher.Received().empty());
}

TEST_CASE("A destroyed watcher leaves no listener behind", "[autoupdateable]") {
    StoreFolder folder;
    DataStore& store = *folder.Store;
    {
        // The inner scope destroys the watcher before the store changes the values it listened to.
        Watcher watcher;
        watcher.Watch({Wide(L"Volume"), Int(DATAINDEX_HEIGHT)});
    }
    // Telling a destroyed watcher would be a use after free
    SetVolume(store, 2);
    store.SetHeight(480);

    SECTION("A watcher may outlive the store") {
        Watcher watcher;
        watcher.Watch({Int(DATAINDEX_HEIGHT)});
        // The store goes first here, so the watcher's destructor runs without one at the end of
        // the section.
        folder.Store.reset();
    }
}

TEST_CASE("Monitoring needs a store and typed values", "[autoupdateable]") {
    StoreFolder folder;
    Watcher watcher;
    // A block without data has no type to choose a listener by, and is refused even though a store
    // exists.
    VariableBlock empty;
    CHECK_THROWS_AS(watcher.StartMonitoring({&empty}), InvalidArgument);

    folder.Store.reset();
    CHECK_THROWS_AS(watcher.Watch({Int(DATAINDEX_FPS)}), InvalidState);
    // A refused start leaves no half-registered listener behind.
    CHECK(watcher.Monitored().empty());
}
