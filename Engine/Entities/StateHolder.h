#pragma once
// The per-entity history of captured or received component states, and the interpolation
// between them
#include "Common/Logger.h"
#include "Entities/ComponentPool.h"
#include "Entities/ComponentStates.h"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

namespace sf {
class Packet;
} // namespace sf

namespace Korvanesh {

class Position;

//! The last five states of each entity of one world for one component type, kept in pools: no
//! heap allocation per state once the pools have grown. A history is made the first time a state
//! of the entity is captured or received; the world drops it when the entity's component goes.
//! Main thread only, like the world.
template <class StateT>
class StateHolder {
public:
    static constexpr size_t HISTORY_LENGTH = 5;

    //! An entity's held states in the order they were added: slot 0 the earliest, the last slot
    //! the latest; null slots hold nothing. Ticks are not ordered by slot.
    struct History {
        //! Whether the state is one of the held ones
        bool Holds(const StateT* state) const {
            for (const StateT* held : States) {
                if (held && held == state)
                    return true;
            }
            return false;
        }

        //! The first held state of the tick, null for none
        StateT* FindByTick(int32_t tick) const {
            for (StateT* held : States) {
                if (held && held->TickNumber == tick)
                    return held;
            }
            return nullptr;
        }

        //! The state with the highest tick among those of tick 0 or more (the later slot among
        //! equal ticks), null for none
        StateT* GetNewest() const {
            StateT* newest = nullptr;
            for (StateT* held : States) {
                if (held && held->TickNumber >= 0 &&
                    (!newest || held->TickNumber >= newest->TickNumber)) {
                    newest = held;
                }
            }
            return newest;
        }

        //! The state with the lowest tick (the later slot among equal ticks), null for none
        StateT* GetOldest() const {
            StateT* oldest = nullptr;
            for (StateT* held : States) {
                if (held && (!oldest || held->TickNumber <= oldest->TickNumber))
                    oldest = held;
            }
            return oldest;
        }

        //! The state of the tick after the given one, else the one with the smallest tick beyond
        //! that (the later slot among equal ticks), null for none
        StateT* FindFollowing(int32_t tick) const {
            const int64_t next = int64_t{tick} + 1;
            StateT* following = nullptr;
            for (StateT* held : States) {
                if (!held)
                    continue;
                if (held->TickNumber == next)
                    return held;
                if (held->TickNumber > next &&
                    (!following || held->TickNumber <= following->TickNumber)) {
                    following = held;
                }
            }
            return following;
        }

        std::array<StateT*, HISTORY_LENGTH> States{};
    };

    StateHolder() = default;
    ~StateHolder() { Clear(); }

    StateHolder(const StateHolder&) = delete;
    StateHolder& operator=(const StateHolder&) = delete;

    //! The entity's history, null when it has none
    History* FindHistory(ObjectID id) const { return Histories.Find(id); }

    //! The entity's history, made empty on first use
    History& GetOrCreateHistory(ObjectID id) {
        if (History* history = Histories.Find(id))
            return *history;
        return *Histories.ConstructNew(id);
    }

    //! A new state made from the arguments in the state storage and appended to the history
    //! \exception Exception "Out of memory for element", or what the state's constructor throws;
    //! the history is then unchanged
    template <class... Args>
    StateT& AppendNew(History& history, Args&&... args) {
        StateT* state = States.ConstructNew(std::forward<Args>(args)...);
        _Append(history, state);
        return *state;
    }

    //! Reads a state's data from the packet, relative to the held state of referenceTick (-1 for
    //! none; a tick no longer held is logged and the newest held state serves), and appends it
    //! to the history with the given tick
    //! \returns the new state
    //! \exception InvalidArgument from the state's packet constructor; nothing is appended
    StateT* DeserializeState(History& history, ObjectID id, int32_t tickNumber, sf::Packet& packet,
                             int32_t referenceTick) {
        const StateT* reference = nullptr;
        if (referenceTick != -1) {
            reference = history.FindByTick(referenceTick);
            if (!reference) {
                Logger::Log().Warning("StateHolder: DeserializeState: can't find reference tick: " +
                                      std::to_string(referenceTick) +
                                      " for entity: " + std::to_string(id));
                reference = history.GetNewest();
            }
        }

        StateT& state = AppendNew(history, reference, packet);
        state.TickNumber = tickNumber;
        return &state;
    }

    //! Reads a state as DeserializeState does and applies it to the component when it is the
    //! newest held one; an older one is logged and only kept
    //! \exception InvalidArgument from the state's packet constructor
    template <class ComponentT>
    void DeserializeAndApplyState(ObjectID id, ComponentT& component, int32_t tickNumber,
                                  sf::Packet& packet, int32_t referenceTick) {
        History& history = GetOrCreateHistory(id);
        const StateT* state = DeserializeState(history, id, tickNumber, packet, referenceTick);

        const StateT* newest = history.GetNewest();
        if (state == newest) {
            component.ApplyState(*state);
            return;
        }

        Logger::Log().Warning(
            "StateHolder: DeserializeAndApplyState: received not the newest packet, received: " +
            std::to_string(state->TickNumber) +
            ", newest: " + std::to_string(newest ? newest->TickNumber : -1));
    }

    //! Drops the entity's history and its states
    void DropHistory(ObjectID id) {
        if (History* history = Histories.Find(id)) {
            _DestroyStates(*history);
            Histories.Destroy(id);
        }
    }

    //! Drops every history and state
    void Clear() {
        for (const auto& [id, history] : Histories.GetIndex())
            _DestroyStates(*history);
        Histories.Clear();
    }

private:
    //! The earliest state goes back to the storage; the others move one slot to the front
    void _Append(History& history, StateT* state) {
        if (history.States.front())
            States.Destroy(history.States.front());
        for (size_t i = 1; i < HISTORY_LENGTH; ++i)
            history.States[i - 1] = history.States[i];
        history.States.back() = state;
    }

    void _DestroyStates(History& history) {
        for (StateT*& state : history.States) {
            if (state)
                States.Destroy(state);
            state = nullptr;
        }
    }

    KeyedPool<History> Histories;
    TypedPool<StateT> States;
};

//! Where to draw the entity at the tick and the milliseconds into it: between two of its held
//! states, one step behind the newest. Each gap takes its length in ticks times 50 ms, but at
//! most 100 ms; a late frame steps through several gaps at once. Keeps its progress in the
//! Position's interpolation fields and clears StateMarked when there is nothing more to
//! interpolate.
//! \returns the state and true, or a default state and false when the entity has no states
std::tuple<PositionState, bool> GetInterpolatedPositionState(StateHolder<PositionState>& holder,
                                                             ObjectID id, Position& position,
                                                             int tick, int timeInTick);

} // namespace Korvanesh
