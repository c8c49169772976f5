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

//! The index of a keyed pool and the store of its elements: a sparse set whose slots never move.
//!
//! Ids find their elements through a table of pages, one entry per id, each entry the element's
//! address, so that a look-up is one read of the table. Pages are allocated for the id ranges in
//! use and freed when their last id leaves.
//!
//! Each element lives in a slot beside its entity's id and a tag number that the pool's owner
//! keeps for it. Slots are carved out of blocks: the first ones double from 16 slots to 1024, and
//! each later one holds a sixteenth of the slots before it (1024 at least), so that a large pool
//! has few blocks to walk and little room unused. A destroyed element's slot is marked free and is
//! the next one handed out, so the slots in use stay packed however elements come and go, and
//! walks over the index read the blocks front to back, passing over the free slots. An element
//! never moves: its address holds until it is destroyed, so that node caches, added lists and
//! scripts may keep it.
//!
//! Worlds hand the index out by constant reference; walking it gives (id, element) pairs.
template <class T>
class PoolIndex {
public:
    using Entry = std::pair<ObjectID, T*>;

    //! The tag of an element whose owner keeps no number for it
    static constexpr uint32_t NO_TAG = 0xFFFFFFFE;

private:
    //! The tag of a slot that holds no element
    static constexpr uint32_t FREE = 0xFFFFFFFF;
    //! The slots of the first block, and the most that growth by doubling gives a block
    static constexpr uint32_t FIRST_BLOCK = 16;
    static constexpr uint32_t DOUBLED_BLOCK = 1024;
    //! Past the doubled blocks, each block holds this fraction of the slots before it
    static constexpr uint32_t BLOCK_FRACTION = 16;
    static constexpr uint32_t PAGE_BITS = 10;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    //! Pages of ids past this many pages of each sign are kept in a hash map
    static constexpr uint32_t NEAR_PAGES = 1u << 15;

    struct Slot;
    //! A free slot's storage holds the next free slot
    static constexpr std::size_t STORAGE_SIZE = std::max(sizeof(T), sizeof(void*));

    struct Slot {
        T* Element() { return std::launder(reinterpret_cast<T*>(Storage)); }

        [[nodiscard]] Slot* NextFree() const {
            return *std::launder(reinterpret_cast<Slot* const*>(Storage));
        }

        ObjectID Id;
        //! The owner's number for the element, or FREE
        uint32_t Tag;
        alignas(T) alignas(void*) std::byte Storage[STORAGE_SIZE];
    };

    static Slot& SlotOf(T* element) {
        return *reinterpret_cast<Slot*>(reinterpret_cast<std::byte*>(element) -
                                        offsetof(Slot, Storage));
    }

    //! Ids' entries: the element's address, null for an id without one
    struct Page {
        std::array<T*, PAGE_SIZE> Entries{};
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

        Entry operator*() const { return {Current->Id, Current->Element()}; }
        pointer operator->() const { return {**this}; }

        Iterator& operator++() {
            ++Current;
            _SkipFree();
            return *this;
        }

        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }

        bool operator==(const Iterator& other) const { return Current == other.Current; }

    private:
        friend class PoolIndex;

        explicit Iterator(const PoolIndex& owner) : Owner(&owner) {
            if (_Enter())
                _SkipFree();
        }

        //! Moves to the start of block BlockNumber, which begins at slot Start
        //! \returns false, leaving the iterator at the end, past the slots handed out
        bool _Enter() {
            if (BlockNumber >= Owner->Blocks.size() || Start >= Owner->Handed) {
                Current = nullptr;
                return false;
            }
            const auto& block = Owner->Blocks[BlockNumber];
            Current = block.Slots.get();
            End = Current + std::min(block.Size, Owner->Handed - Start);
            return true;
        }

        //! Moves to the first slot in use from here on; null past the last
        void _SkipFree() {
            for (;;) {
                for (; Current != End; ++Current) {
                    if (Current->Tag != FREE)
                        return;
                }
                Start += Owner->Blocks[BlockNumber].Size;
                ++BlockNumber;
                if (!_Enter())
                    return;
            }
        }

        const PoolIndex* Owner = nullptr;
        size_t BlockNumber = 0;
        //! The number of the first slot of block BlockNumber
        uint32_t Start = 0;
        Slot* Current = nullptr;
        Slot* End = nullptr;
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
        if (page < NearPages[0].size()) {
            const Page* held = NearPages[0][page].get();
            return held ? held->Entries[_InPage(id)] : nullptr;
        }
        const Page* held = _PageOf(id);
        return held ? held->Entries[_InPage(id)] : nullptr;
    }

    //! Changes the tag kept with an element of this index. The tag is the owner's bookkeeping,
    //! not part of what the index holds.
    static void SetTag(T* element, uint32_t tag) { SlotOf(element).Tag = tag; }

    //! Constructs a new element for the id, with the tag. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type", "Out of
    //! memory for element", or whatever the element's constructor throws
    template <class... Args>
    T* Emplace(ObjectID id, uint32_t tag, Args&&... args) {
        if (Find(id))
            throw Exception("Entity with ID already has object in pool of this type");

        Page* page;
        Slot* slot;
        try {
            page = &_PageFor(id);
            slot = FreeHead ? FreeHead : _FreshSlot();
        } catch (const std::bad_alloc&) {
            _DropIfUnused(id);
            throw Exception("Out of memory for element");
        }

        Slot* const nextFree = slot == FreeHead ? slot->NextFree() : nullptr;
        T* element;
        try {
            element = new (slot->Storage) T(std::forward<Args>(args)...);
        } catch (...) {
            _DropIfUnused(id);
            throw;
        }
        if (slot == FreeHead)
            FreeHead = nextFree;
        else
            ++Handed;

        slot->Id = id;
        slot->Tag = tag;
        page->Entries[_InPage(id)] = element;
        ++page->Used;
        ++Count;
        return element;
    }

    //! Destructs the id's element after calling beforeDestroy with it and its tag
    //! \returns false when the id has no element
    template <class BeforeDestroy>
    bool Erase(ObjectID id, BeforeDestroy&& beforeDestroy) {
        Page* page = _PageOf(id);
        T** entry = page ? &page->Entries[_InPage(id)] : nullptr;
        if (!entry || !*entry)
            return false;

        T* element = *entry;
        Slot& slot = SlotOf(element);
        beforeDestroy(*element, slot.Tag);
        element->~T();
        slot.Tag = FREE;
        ::new (static_cast<void*>(slot.Storage)) Slot*(FreeHead);
        FreeHead = &slot;

        *entry = nullptr;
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
        Handed = 0;
        Filling = 0;
        FillingStart = 0;
        FreeHead = nullptr;
        Count = 0;
        for (auto& pages : NearPages)
            pages.clear();
        FarPages.clear();
    }

private:
    static uint32_t _Key(ObjectID id) { return static_cast<uint32_t>(id); }
    static uint32_t _InPage(ObjectID id) { return _Key(id) & (PAGE_SIZE - 1); }

    template <class BeforeDestroy>
    void _DestroyAll(BeforeDestroy&& beforeDestroy) noexcept {
        for (const auto& [id, element] : *this) {
            beforeDestroy(*element);
            element->~T();
        }
    }

    //! The page of the id's table entry, null when the id's range has none
    Page* _PageOf(ObjectID id) const {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        const auto& pages = NearPages[key >> 31];
        if (near < pages.size())
            return pages[near].get();
        if (near < NEAR_PAGES)
            return nullptr;
        const auto far = FarPages.find(key >> PAGE_BITS);
        return far != FarPages.end() ? far->second.get() : nullptr;
    }

    //! The page of the id's table entry, made when the id's range has none
    Page& _PageFor(ObjectID id) {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        std::unique_ptr<Page>* page;
        if (near < NEAR_PAGES) {
            auto& pages = NearPages[key >> 31];
            if (near >= pages.size())
                pages.resize(near + 1);
            page = &pages[near];
        } else {
            page = &FarPages[key >> PAGE_BITS];
        }
        if (!*page)
            *page = std::make_unique<Page>();
        return **page;
    }

    void _DropIfUnused(ObjectID id) {
        const Page* page = _PageOf(id);
        if (page && page->Used == 0)
            _DropPage(id);
    }

    void _DropPage(ObjectID id) {
        const uint32_t key = _Key(id);
        const uint32_t near = (key & 0x7FFFFFFF) >> PAGE_BITS;
        if (near < NEAR_PAGES)
            NearPages[key >> 31][near].reset();
        else
            FarPages.erase(key >> PAGE_BITS);
    }

    //! The slot after the last one handed out, in a new block when it starts one. Handed is
    //! left to the caller, which counts the slot once its element is made.
    Slot* _FreshSlot() {
        if (Handed == std::numeric_limits<uint32_t>::max())
            throw std::bad_alloc();
        if (Filling < Blocks.size() && Handed - FillingStart == Blocks[Filling].Size) {
            FillingStart += Blocks[Filling].Size;
            ++Filling;
        }
        if (Filling == Blocks.size()) {
            const uint32_t size = _NextBlockSize();
            Blocks.push_back(SlotBlock{std::make_unique_for_overwrite<Slot[]>(size), size});
        }
        return &Blocks[Filling].Slots[Handed - FillingStart];
    }

    //! Doubling from the first block up to DOUBLED_BLOCK slots, then a fraction of the slots
    //! before, so that a large pool has few blocks to walk and little room unused
    [[nodiscard]] uint32_t _NextBlockSize() const {
        const uint32_t before = FillingStart;
        const uint32_t share = std::max(DOUBLED_BLOCK, std::bit_floor(before) / BLOCK_FRACTION);
        const uint32_t size = std::max(FIRST_BLOCK, std::min(before, share));
        return std::min(size, std::numeric_limits<uint32_t>::max() - before);
    }

    struct SlotBlock {
        std::unique_ptr<Slot[]> Slots;
        uint32_t Size;
    };

    //! Made as the slots reach them
    std::vector<SlotBlock> Blocks;
    //! The block that the next slot never handed out lies in, and the number of its first slot
    size_t Filling = 0;
    uint32_t FillingStart = 0;
    //! Slots handed out since the index was made or cleared; the ones after are unused
    uint32_t Handed = 0;
    //! The free slot handed out next, the last one freed, whose storage links the others
    Slot* FreeHead = nullptr;
    size_t Count = 0;
    //! Pages of ids from 0 and of ids with bit 31 set, by their number within their sign
    std::array<std::vector<std::unique_ptr<Page>>, 2> NearPages;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> FarPages;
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
//! Each component's tag in the index is its place in Added, so that taking a component out of
//! Added costs no search: its entry is blanked and the blanks are squeezed out the next time
//! Added is read.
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
        for (const Entry& entry : Added) {
            if (entry.second)
                IndexType::SetTag(entry.second, IndexType::NO_TAG);
        }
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
            if (place != IndexType::NO_TAG) {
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
            IndexType::SetTag(entry.second, static_cast<uint32_t>(kept));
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
