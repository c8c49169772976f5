#pragma once
// Block-allocated stores of components and other per-entity data, keyed by ObjectID.
// Pools take no lock: they belong to the thread that ticks and renders their world.
#include "Common/Exceptions.h"
#include "Entities/EntityCommon.h"
#include "Script/AngelScriptFwd.h"

#include <boost/pool/pool.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvanesh {

using AngelScript::asIScriptEngine;
using AngelScript::CScriptArray;

//! Storage for elements of one type, carved out of blocks: the first holds 16 elements and each
//! further block is twice the size of the one before. A destroyed element's chunk goes onto a
//! free list and is the next one handed out, so a new element may take the address of one
//! destroyed before. Memory goes back to the system only when the pool is destroyed; elements
//! still alive then are not destructed.
template <class T>
class TypedPool {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "pool chunks are only aligned as operator new aligns its blocks");

public:
    TypedPool() : Elements(sizeof(T), FIRST_BLOCK_ELEMENTS, 0) {}

    TypedPool(const TypedPool&) = delete;
    TypedPool& operator=(const TypedPool&) = delete;

    //! Constructs an element from the arguments. When the constructor throws, the chunk goes
    //! back and the exception passes on.
    //! \exception Exception "Out of memory for element" when no block can be allocated
    template <class... Args>
    T* ConstructNew(Args&&... args) {
        void* chunk = Elements.malloc();
        if (!chunk)
            throw Exception("Out of memory for element");

        try {
            return new (chunk) T(std::forward<Args>(args)...);
        } catch (...) {
            Elements.free(chunk);
            throw;
        }
    }

    //! Destructs the element, which must come from this pool, and frees its chunk
    void Destroy(T* element) noexcept {
        element->~T();
        Elements.free(element);
    }

private:
    static constexpr std::size_t FIRST_BLOCK_ELEMENTS = 16;

    boost::pool<boost::default_user_allocator_new_delete> Elements;
};

//! The index of a keyed pool and the store of its elements: a sparse set whose elements never
//! move.
//!
//! Slots are numbered in the order they were first handed out, and come in groups of 64. Ids
//! find their elements through a table of pages, one entry per id, each entry the number of the
//! id's slot, and slots through the list of their groups: a look-up reads one table entry and one
//! group's address. Pages are allocated for the id ranges in use and freed when their last id
//! leaves.
//!
//! Groups are carved out of blocks: the first ones double from one group to 16, and each later
//! one holds a sixteenth of the groups before it (16 at least), so that a large pool has little
//! room unused. A block holds its slots' elements in one array and, apart from them, their ids,
//! the tag numbers that the pool's owner keeps for the elements, and a word for each group with a
//! bit for each slot that holds an element. A walk reads the bits, the ids and the elements, front
//! to back, and never a free slot; freeing a slot leaves its element's memory alone. A destroyed
//! element's slot is the next one handed out (free slots are linked through their tags), so the
//! slots in use stay packed however elements come and go. Nothing in a block moves: an element's
//! address holds until it is destroyed, so that node caches, added lists and scripts may keep it.
//!
//! Worlds hand the index out by constant reference; walking it gives (id, element) pairs in slot
//! order. An element destroyed during a walk is not met after it goes; one made during a walk may
//! or may not be met.
template <class T>
class PoolIndex {
public:
    using Entry = std::pair<ObjectID, T*>;

    //! The tag of an element whose owner keeps no number for it
    static constexpr uint32_t NO_TAG = 0xFFFFFFFE;

private:
    //! No slot: the table entry of an id without an element, and the end of the free slots
    static constexpr uint32_t NONE = 0xFFFFFFFF;
    static constexpr uint32_t GROUP_BITS = 6;
    static constexpr uint32_t GROUP_SIZE = 1u << GROUP_BITS;
    //! The groups of the first block, and the most that growth by doubling gives a block
    static constexpr uint32_t FIRST_BLOCK = 1;
    static constexpr uint32_t DOUBLED_BLOCK = 16;
    //! Past the doubled blocks, each block holds this fraction of the groups before it
    static constexpr uint32_t BLOCK_FRACTION = 16;
    //! Slot numbers stop short of NONE, so groups stop at this many
    static constexpr uint32_t MOST_GROUPS = NONE >> GROUP_BITS;
    static constexpr uint32_t PAGE_BITS = 12;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    //! Pages of ids past this many pages of each sign are kept in a hash map
    static constexpr uint32_t NEAR_PAGES = 1u << 13;

    //! Room for one element
    struct alignas(T) Storage {
        std::byte Bytes[sizeof(T)];
    };

    //! A group's part of its block
    struct Group {
        [[nodiscard]] T* Element(uint32_t place) const {
            return std::launder(reinterpret_cast<T*>(&Elements[place]));
        }

        Storage* Elements;
        ObjectID* Ids;
        //! The owner's number for each element; a free slot's holds the next free slot
        uint32_t* Tags;
        //! Bit n is set while slot n holds an element
        uint64_t* Occupied;
    };

    //! Ids' entries: the slot number, NONE for an id without an element
    struct Page {
        std::unique_ptr<uint32_t[]> Entries;
        uint32_t Used = 0;
    };

public:
    //! Walks the elements in slot order, giving (id, element) pairs
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using reference = Entry;

        struct pointer {
            const Entry* operator->() const { return &Value; }
            Entry Value;
        };

        Iterator() = default;

        Entry operator*() const {
            const auto place = static_cast<uint32_t>(std::countr_zero(Rest));
            return {Current.Ids[place], Current.Element(place)};
        }
        pointer operator->() const { return {**this}; }

        Iterator& operator++() {
            Rest &= Rest - 1;
            // Elements destroyed since the walk entered the group are passed over. The check
            // stands aside from the step to the next one, which stays short.
            if (Owner->Erasures != SeenErasures) [[unlikely]] {
                SeenErasures = Owner->Erasures;
                Rest &= *Current.Occupied;
            }
            if (Rest == 0)
                _EnterNext();
            return *this;
        }

        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }

        bool operator==(const Iterator& other) const {
            return Current.Elements == other.Current.Elements &&
                   (!Current.Elements || std::countr_zero(Rest) == std::countr_zero(other.Rest));
        }

    private:
        friend class PoolIndex;

        explicit Iterator(const PoolIndex& owner) : Owner(&owner), SeenErasures(owner.Erasures) {
            _EnterNext();
        }

        //! Moves to the first element of the next group that holds one, or to the end
        void _EnterNext() {
            while (Next < Owner->Groups.size()) {
                Current = Owner->Groups[Next++];
                Rest = *Current.Occupied;
                if (Rest != 0)
                    return;
            }
            Current = Group{};
        }

        const PoolIndex* Owner = nullptr;
        //! The number of the group after the current one
        size_t Next = 0;
        //! The current group, all null at the end
        Group Current{};
        //! The current group's elements from the current one on, a bit each
        uint64_t Rest = 0;
        //! The index's count of erasures when Rest was last brought up to date
        uint64_t SeenErasures = 0;
    };

    PoolIndex() = default;
    //! Destructs the remaining elements
    ~PoolIndex() {
        _DestroyAll([](T&) {});
    }

    PoolIndex(const PoolIndex&) = delete;
    PoolIndex& operator=(const PoolIndex&) = delete;

    Iterator begin() const { return Iterator(*this); }
    Iterator end() const { return Iterator(); }

    size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    size_t count(ObjectID id) const { return Find(id) ? 1 : 0; }

    //! \exception std::out_of_range when the id has no element
    T* at(ObjectID id) const {
        if (T* element = Find(id))
            return element;
        throw std::out_of_range("PoolIndex: no element for the id");
    }

    //! The id's element, null when it has none
    T* Find(ObjectID id) const {
        const uint32_t page = _Key(id) >> PAGE_BITS;
        const uint32_t* entries = nullptr;
        if (page < NearPages[0].size()) {
            entries = NearPages[0][page].Entries.get();
        } else if (const Page* far = _PageOf(*this, id)) {
            entries = far->Entries.get();
        }
        if (!entries)
            return nullptr;
        const uint32_t slot = entries[_InPage(id)];
        return slot != NONE ? std::launder(reinterpret_cast<T*>(
                                  &GroupElements[slot >> GROUP_BITS][_PlaceOf(slot)]))
                            : nullptr;
    }

    //! Changes the tag kept with the id's element, which must exist. The tag is the owner's
    //! bookkeeping, not part of what the index holds, so a constant index changes it too.
    void SetTag(ObjectID id, uint32_t tag) const {
        const uint32_t slot = _PageOf(*this, id)->Entries[_InPage(id)];
        _GroupOf(slot).Tags[_PlaceOf(slot)] = tag;
    }

    //! Constructs a new element for the id, with the tag. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type", "Out of
    //! memory for element", or whatever the element's constructor throws
    template <class... Args>
    T* Emplace(ObjectID id, uint32_t tag, Args&&... args) {
        Page* page;
        try {
            page = &_PageFor(id);
        } catch (const std::bad_alloc&) {
            throw Exception("Out of memory for element");
        }
        // An id that has an element had its page already
        if (page->Entries[_InPage(id)] != NONE)
            throw Exception("Entity with ID already has object in pool of this type");

        uint32_t slot;
        try {
            slot = FreeHead != NONE ? FreeHead : _FreshSlot();
        } catch (const std::bad_alloc&) {
            _DropIfUnused(id);
            throw Exception("Out of memory for element");
        }

        const Group& group = _GroupOf(slot);
        const uint32_t place = _PlaceOf(slot);
        T* element;
        try {
            element =
                ::new (static_cast<void*>(&group.Elements[place])) T(std::forward<Args>(args)...);
        } catch (...) {
            _DropIfUnused(id);
            throw;
        }
        if (slot == FreeHead)
            FreeHead = group.Tags[place];
        else
            ++Handed;

        *group.Occupied |= uint64_t{1} << place;
        group.Ids[place] = id;
        group.Tags[place] = tag;
        page->Entries[_InPage(id)] = slot;
        ++page->Used;
        ++Count;
        return element;
    }

    //! Destructs the id's element after calling beforeDestroy with it and its tag
    //! \returns false when the id has no element
    template <class BeforeDestroy>
    bool Erase(ObjectID id, BeforeDestroy&& beforeDestroy) {
        Page* page = _PageOf(*this, id);
        if (!page)
            return false;
        uint32_t& entry = page->Entries[_InPage(id)];
        const uint32_t slot = entry;
        if (slot == NONE)
            return false;

        const Group& group = _GroupOf(slot);
        const uint32_t place = _PlaceOf(slot);
        T* element = group.Element(place);
        beforeDestroy(*element, group.Tags[place]);
        element->~T();
        *group.Occupied &= ~(uint64_t{1} << place);
        ++Erasures;
        group.Tags[place] = FreeHead;
        FreeHead = slot;

        entry = NONE;
        if (--page->Used == 0)
            _DropPage(id);
        --Count;
        return true;
    }

    //! Destructs every element, in index order, after calling beforeDestroy with it. The blocks
    //! are kept for the elements to come.
    template <class BeforeDestroy>
    void Clear(BeforeDestroy&& beforeDestroy) {
        _DestroyAll(beforeDestroy);
        for (const Group& group : Groups)
            *group.Occupied = 0;
        Groups.clear();
        GroupElements.clear();
        Handed = 0;
        Filling = 0;
        FillingStart = 0;
        FreeHead = NONE;
        Count = 0;
        for (auto& pages : NearPages)
            pages.clear();
        FarPages.clear();
    }

private:
    static uint32_t _Key(ObjectID id) { return static_cast<uint32_t>(id); }
    static uint32_t _InPage(ObjectID id) { return _Key(id) & (PAGE_SIZE - 1); }
    static uint32_t _PlaceOf(uint32_t slot) { return slot & (GROUP_SIZE - 1); }
    [[nodiscard]] const Group& _GroupOf(uint32_t slot) const { return Groups[slot >> GROUP_BITS]; }

    template <class BeforeDestroy>
    void _DestroyAll(BeforeDestroy&& beforeDestroy) noexcept {
        for (const auto& [id, element] : *this) {
            beforeDestroy(*element);
            element->~T();
        }
    }

    //! The page of the id's table entry, null when the id's range has none; const as self is
    template <class Self>
    static auto* _PageOf(Self& self, ObjectID id) {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        auto& pages = self.NearPages[key >> 31];
        using Result = decltype(&pages[0]);
        if (near < pages.size())
            return pages[near].Entries ? &pages[near] : Result{nullptr};
        if (near < NEAR_PAGES)
            return Result{nullptr};
        const auto far = self.FarPages.find(key >> PAGE_BITS);
        return far != self.FarPages.end() ? &far->second : Result{nullptr};
    }

    //! The page of the id's table entry, made when the id's range has none
    Page& _PageFor(ObjectID id) {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        Page* page;
        if (near < NEAR_PAGES) {
            auto& pages = NearPages[key >> 31];
            if (near >= pages.size())
                pages.resize(near + 1);
            page = &pages[near];
        } else {
            page = &FarPages[key >> PAGE_BITS];
        }
        if (!page->Entries) {
            page->Entries = std::make_unique_for_overwrite<uint32_t[]>(PAGE_SIZE);
            std::fill_n(page->Entries.get(), PAGE_SIZE, NONE);
        }
        return *page;
    }

    void _DropIfUnused(ObjectID id) {
        const Page* page = _PageOf(*this, id);
        if (page && page->Used == 0)
            _DropPage(id);
    }

    void _DropPage(ObjectID id) {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        if (near < NEAR_PAGES)
            NearPages[key >> 31][near].Entries.reset();
        else
            FarPages.erase(key >> PAGE_BITS);
    }

    //! The number of the slot after the last one handed out, its group entered and its block made
    //! when it starts them. Handed is left to the caller, which counts the slot once its element
    //! is made; a group that an element's failure leaves empty is used by the next one.
    uint32_t _FreshSlot() {
        const uint32_t group = Handed >> GROUP_BITS;
        if (group < Groups.size())
            return Handed;
        if (group == MOST_GROUPS)
            throw std::bad_alloc();

        if (Filling < Blocks.size() && group - FillingStart == Blocks[Filling].Size) {
            FillingStart += Blocks[Filling].Size;
            ++Filling;
        }
        if (Filling == Blocks.size())
            Blocks.emplace_back(_NextBlockSize());
        const Group entered = Blocks[Filling].GroupAt(group - FillingStart);
        // Both lists grow by doubling. GroupElements has its room before Groups takes the group,
        // so that once one list has it the other takes it without failing.
        if (GroupElements.size() == GroupElements.capacity())
            GroupElements.reserve(std::max<size_t>(2 * GroupElements.capacity(), FIRST_BLOCK));
        Groups.push_back(entered);
        GroupElements.push_back(entered.Elements);
        return Handed;
    }

    //! Doubling from the first block up to DOUBLED_BLOCK groups, then a fraction of the groups
    //! before, so that a large pool has few blocks and little room unused
    [[nodiscard]] uint32_t _NextBlockSize() const {
        const uint32_t before = FillingStart;
        const uint32_t share = std::max(DOUBLED_BLOCK, std::bit_floor(before) / BLOCK_FRACTION);
        const uint32_t size = std::max(FIRST_BLOCK, std::min(before, share));
        return std::min(size, MOST_GROUPS - before);
    }

    //! The room of some groups, their words cleared
    struct Block {
        explicit Block(uint32_t size)
            : Elements(std::make_unique_for_overwrite<Storage[]>(_Slots(size))),
              Ids(std::make_unique_for_overwrite<ObjectID[]>(_Slots(size))),
              Tags(std::make_unique_for_overwrite<uint32_t[]>(_Slots(size))),
              Occupied(std::make_unique<uint64_t[]>(size)), Size(size) {}

        [[nodiscard]] Group GroupAt(uint32_t number) const {
            const size_t first = _Slots(number);
            return Group{&Elements[first], &Ids[first], &Tags[first], &Occupied[number]};
        }

        static size_t _Slots(uint32_t groups) { return size_t{groups} << GROUP_BITS; }

        std::unique_ptr<Storage[]> Elements;
        std::unique_ptr<ObjectID[]> Ids;
        std::unique_ptr<uint32_t[]> Tags;
        std::unique_ptr<uint64_t[]> Occupied;
        //! In groups
        uint32_t Size;
    };

    //! Made as the slots reach them, and kept until the index goes
    std::vector<Block> Blocks;
    //! The block that the next group never entered lies in, and the number of its first group
    size_t Filling = 0;
    uint32_t FillingStart = 0;
    //! The groups entered since the index was made or cleared, by number; a slot's group is the
    //! one of its number's upper bits
    std::vector<Group> Groups;
    //! The groups' elements alone, which is all a look-up reads of them
    std::vector<Storage*> GroupElements;
    //! Slots handed out since the index was made or cleared; the ones after are unused
    uint32_t Handed = 0;
    //! The free slot handed out next, the last one freed, whose tag links the others
    uint32_t FreeHead = NONE;
    size_t Count = 0;
    //! Elements destroyed one by one, for the walks under way to pass over them
    uint64_t Erasures = 0;
    //! Pages of ids from 0 and of ids with bit 31 set, by their number within their sign
    std::array<std::vector<Page>, 2> NearPages;
    std::unordered_map<uint32_t, Page> FarPages;
};

//! A store of elements keyed by ObjectID: at most one element per entity, found through the
//! index's table of ids. Walks over the pool follow the index's slot order, which is not the
//! order of creation once elements have been destroyed.
template <class T>
class KeyedPool {
public:
    using IndexType = PoolIndex<T>;

    KeyedPool() = default;

    KeyedPool(const KeyedPool&) = delete;
    KeyedPool& operator=(const KeyedPool&) = delete;

    //! A new element for the entity. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type",
    //! "Out of memory for element", or whatever the element's constructor throws
    template <class... Args>
    T* ConstructNew(ObjectID id, Args&&... args) {
        return Index.Emplace(id, IndexType::NO_TAG, std::forward<Args>(args)...);
    }

    //! The entity's element, null when it has none
    T* Find(ObjectID id) const { return Index.Find(id); }

    const IndexType& GetIndex() const { return Index; }

    //! Destructs the entity's element
    //! \returns false when the entity has none
    bool Destroy(ObjectID id) {
        return Index.Erase(id, [](T&, uint32_t) {});
    }

    //! Destructs every element; the blocks are kept for reuse
    void Clear() {
        Index.Clear([](T&) {});
    }

protected:
    IndexType Index;
};

//! The store of one component type of a world: a KeyedPool that also records the components
//! created (Added) and those removed (Removed) since the world last emptied the lists, so that
//! systems can update their caches once per tick. A Removed pointer only identifies the
//! component: it is already destroyed and its slot may hold a newer one.
//!
//! Each component's tag in the index is its place in Added when it was made or Added was last
//! squeezed, so that taking a component out of Added costs no search: its entry is blanked and
//! the blanks are squeezed out the next time Added is read. Emptying Added leaves the tags as they
//! are: a tag counts only while the entry at its place holds its own component.
//!
//! Components with a release operation (Release(args...), which must not throw) are taken out
//! with Release and ReleaseAllAndClear, the others with Destroy and Clear. The KeyedPool
//! underneath is private, so that nothing changes the pool past the two lists.
template <class T>
class ComponentPool : private KeyedPool<T> {
    using Base = KeyedPool<T>;

public:
    using Entry = std::pair<ObjectID, T*>;
    using typename Base::IndexType;

    using Base::Find;
    using Base::GetIndex;

    //! A new component for the entity, recorded in Added. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type",
    //! "Out of memory for element", or whatever the component's constructor throws
    template <class... Args>
    T* ConstructNew(ObjectID id, Args&&... args) {
        const auto place = static_cast<uint32_t>(Added.size());
        T* element = this->Index.Emplace(id, place, std::forward<Args>(args)...);
        try {
            Added.emplace_back(id, element);
        } catch (...) {
            Base::Destroy(id);
            throw;
        }
        return element;
    }

    //! Destroys the entity's component, recording it in Removed when asked to; a component
    //! created since the lists were last emptied also leaves Added
    //! \returns false, recording nothing, when the entity has none
    bool Destroy(ObjectID id, bool addToRemoved) {
        return _Remove(id, addToRemoved, [](T&) {});
    }

    //! As Destroy, calling the component's Release with the arguments before destroying it
    template <class... ReleaseArgs>
    bool Release(ObjectID id, bool addToRemoved, ReleaseArgs&&... args) {
        return _Remove(id, addToRemoved,
                       [&](T& element) { element.Release(std::forward<ReleaseArgs>(args)...); });
    }

    //! Destroys every component, in index order, without their release operation. Nothing is
    //! recorded; Added and Removed are emptied.
    void Clear() {
        Base::Clear();
        _ForgetLists();
    }

    //! As Clear, calling each component's Release with the arguments first
    template <class... ReleaseArgs>
    void ReleaseAllAndClear(ReleaseArgs&&... args) {
        this->Index.Clear([&](T& element) { element.Release(args...); });
        _ForgetLists();
    }

    //! Created since the lists were last emptied and still alive, in creation order
    const std::vector<Entry>& GetAdded() const {
        if (AddedBlanks != 0)
            _SqueezeAdded();
        return Added;
    }

    //! Removed with recording since the lists were last emptied, in removal order
    const std::vector<Entry>& GetRemoved() const { return Removed; }

    void ClearAdded() {
        _Empty(Added, AddedQuietEmptyings);
        AddedBlanks = 0;
    }

    void ClearRemoved() { _Empty(Removed, RemovedQuietEmptyings); }

private:
    template <class BeforeDestroy>
    bool _Remove(ObjectID id, bool addToRemoved, BeforeDestroy&& beforeDestroy) {
        const bool removed = this->Index.Erase(id, [&](T& element, uint32_t place) {
            beforeDestroy(element);
            if (addToRemoved)
                Removed.emplace_back(id, &element);
            if (place < Added.size() && Added[place].second == &element) {
                Added[place].second = nullptr;
                ++AddedBlanks;
            }
        });
        // Blanks never outnumber the live entries, however long the lists go unread
        if (AddedBlanks * 2 > Added.size())
            _SqueezeAdded();
        return removed;
    }

    //! Drops the blanked entries of Added; the others keep their order and learn their new places
    void _SqueezeAdded() const {
        size_t kept = 0;
        for (const Entry& entry : Added) {
            if (!entry.second)
                continue;
            this->Index.SetTag(entry.first, static_cast<uint32_t>(kept));
            Added[kept++] = entry;
        }
        Added.resize(kept);
        AddedBlanks = 0;
    }

    void _ForgetLists() {
        _Empty(Added, AddedQuietEmptyings);
        AddedBlanks = 0;
        _Empty(Removed, RemovedQuietEmptyings);
    }

    //! Empties a list. Its room goes back once it was emptied holding less than a quarter of it
    //! QUIET_EMPTYINGS times in a row, as in the ticks after a burst of changes, so that one burst
    //! does not hold memory for good while ticks of like work keep the room they use.
    static void _Empty(std::vector<Entry>& list, uint32_t& quietEmptyings) {
        if (list.capacity() <= KEPT_LIST_ROOM || list.size() >= list.capacity() / 4) {
            quietEmptyings = 0;
        } else if (++quietEmptyings >= QUIET_EMPTYINGS) {
            quietEmptyings = 0;
            std::vector<Entry>().swap(list);
            return;
        }
        list.clear();
    }

    //! Lists of at most this many entries keep their room whatever they held
    static constexpr size_t KEPT_LIST_ROOM = 1024;
    static constexpr uint32_t QUIET_EMPTYINGS = 8;

    std::vector<Entry> Removed;
    //! Squeezed when read, which leaves the pool's contents as they are
    mutable std::vector<Entry> Added;
    mutable size_t AddedBlanks = 0;
    uint32_t AddedQuietEmptyings = 0;
    uint32_t RemovedQuietEmptyings = 0;
};

//! Pairs each entity's A component with its B component, for systems that work on entities
//! that have both. The owner keeps it in step with the two pools through AddNodes and
//! RemoveNodes once per tick.
template <class A, class B>
struct CachedComponentPair {
    A* First;
    B* Second;
};

template <class A, class B>
class NodeCache : public KeyedPool<CachedComponentPair<A, B>> {
public:
    using Node = CachedComponentPair<A, B>;

    //! Makes a node for every entity in either Added list that now has both components and no
    //! node yet. The lists are the pools' own, whose entries are all alive, so each component is
    //! taken from its pool.
    void AddNodes(const std::vector<std::pair<ObjectID, B*>>& addedB,
                  const std::vector<std::pair<ObjectID, A*>>& addedA, ComponentPool<B>& poolB,
                  ComponentPool<A>& poolA) {
        for (const auto& entry : addedB)
            _AddNode(entry.first, poolA.Find(entry.first), entry.second);
        for (const auto& entry : addedA)
            _AddNode(entry.first, entry.second, poolB.Find(entry.first));
    }

    //! Drops the node of every entity in either Removed list; ids without a node are passed over
    void RemoveNodes(const std::vector<std::pair<ObjectID, B*>>& removedB,
                     const std::vector<std::pair<ObjectID, A*>>& removedA) {
        for (const auto& entry : removedB)
            this->Destroy(entry.first);
        for (const auto& entry : removedA)
            this->Destroy(entry.first);
    }

private:
    void _AddNode(ObjectID id, A* first, B* second) {
        if (first && second && !this->Find(id))
            this->ConstructNew(id, Node{first, second});
    }
};

// Script side of ConvertIteratorToScriptArray, kept out of this header so that worlds do not
// pull in the script engine's headers

//! A new empty script array of the declared type, null when the script library makes none
//! \exception InvalidArgument when the script engine does not know the type
CScriptArray* _CreateEmptyScriptArray(asIScriptEngine* engine, const char* arrayDeclaration);
void _AppendToScriptArray(CScriptArray* array, ObjectID id);

//! A new script array of the ids of an index range, in range order; the caller receives its one
//! reference. Without a declaration the array type is "array<int>", ObjectID's script type.
//! \returns null when the script library makes no array
//! \exception InvalidArgument "Trying to convert iterators of non-angelscript supported type to
//! angelscript array" when the script engine does not know the array type
template <class Iterator>
CScriptArray* ConvertIteratorToScriptArray(Iterator first, Iterator last, asIScriptEngine* engine,
                                           const char* arrayDeclaration = nullptr) {
    using Key = std::remove_cvref_t<decltype((*first).first)>;
    static_assert(std::is_same_v<Key, ObjectID>, "only indexes by ObjectID convert to scripts");

    CScriptArray* array =
        _CreateEmptyScriptArray(engine, arrayDeclaration ? arrayDeclaration : "array<int>");
    if (!array)
        return nullptr;

    for (; first != last; ++first)
        _AppendToScriptArray(array, (*first).first);
    return array;
}

} // namespace Korvanesh
