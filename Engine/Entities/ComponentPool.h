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

//! The index of a keyed pool and the store of its elements. Each element lives in a slot with
//! its entity's id; slots are carved out of blocks (the first holds 16, each further block twice
//! the one before) and a destroyed element's slot is the next one handed out, so the slots in
//! use stay packed however elements come and go, and walks over the index read the blocks
//! front to back. An element never moves: its address holds until it is destroyed. Ids find
//! their slots through a table of pages, one entry per id, allocated for the id ranges in use
//! and freed when their last id leaves.
//!
//! Worlds hand the index out by constant reference; walking it gives (id, element) pairs.
//! Beside each id's slot the table keeps a tag number for the pool that owns the index; which
//! slots are in use is kept in a bitmap and the free slots on a stack, so that taking an element
//! out touches nothing of the element's own memory but what its destructor touches.
template <class T>
class PoolIndex {
public:
    using Entry = std::pair<ObjectID, T*>;

    //! The tag of an element whose owner keeps no number for it
    static constexpr uint32_t NO_TAG = 0xFFFFFFFE;

private:
    static constexpr uint32_t NO_SLOT = 0xFFFFFFFF;
    static constexpr uint32_t FIRST_BLOCK_BITS = 4;
    static constexpr uint32_t PAGE_BITS = 10;
    static constexpr uint32_t PAGE_SIZE = 1u << PAGE_BITS;
    //! Pages of ids past this many pages of each sign are kept in a hash map
    static constexpr uint32_t NEAR_PAGES = 1u << 15;
    //! Blocks for every slot number below TAGGED
    static constexpr uint32_t MAX_BLOCKS = 27;

    struct Slot {
        T* Element() { return std::launder(reinterpret_cast<T*>(Storage)); }

        ObjectID Id;
        alignas(T) std::byte Storage[sizeof(T)];
    };

    //! Set in an id's entry when its tag is kept in the page's tags; the other bits are the slot
    static constexpr uint32_t TAGGED = 0x80000000;

    //! Ids' entries: NO_SLOT, or the slot number with TAGGED set when the id has a tag. Tags
    //! are read only for tagged entries, so that an untagged id needs a single entry read.
    struct Page {
        Page() { Entries.fill(NO_SLOT); }

        std::array<uint32_t, PAGE_SIZE> Entries;
        std::array<uint32_t, PAGE_SIZE> Tags;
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
            ++Number;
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
            if (owner.Handed == 0)
                return;
            Current = owner.Blocks.front().get();
            End = Current + std::min(owner.Handed, BlockSize(0));
            _SkipFree();
        }

        //! Moves to the first slot in use from here on; null past the last
        void _SkipFree() {
            for (;;) {
                while (Current != End) {
                    if (Owner->_IsInUse(Number))
                        return;
                    ++Current;
                    ++Number;
                }
                ++Block;
                if (Block >= MAX_BLOCKS || BlockStart(Block) >= Owner->Handed) {
                    Current = nullptr;
                    return;
                }
                Current = Owner->Blocks[Block].get();
                End = Current + std::min(Owner->Handed - BlockStart(Block), BlockSize(Block));
            }
        }

        const PoolIndex* Owner = nullptr;
        uint32_t Block = 0;
        //! The number of the slot at Current
        uint32_t Number = 0;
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
        const Page* page = _PageOf(id);
        const uint32_t entry = page ? page->Entries[_InPage(id)] : NO_SLOT;
        return entry != NO_SLOT ? _SlotAt(entry & ~TAGGED).Element() : nullptr;
    }

    //! Changes the tag kept with the id's element, which must exist. The tag is the owner's
    //! bookkeeping, not part of what the index holds, so it can be changed through a constant
    //! index.
    void SetTag(ObjectID id, uint32_t tag) const {
        Page& page = *_PageOf(id);
        uint32_t& entry = page.Entries[_InPage(id)];
        if (tag == NO_TAG) {
            entry &= ~TAGGED;
        } else {
            entry |= TAGGED;
            page.Tags[_InPage(id)] = tag;
        }
    }

    //! Constructs a new element for the id, with the tag. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type", "Out of
    //! memory for element", or whatever the element's constructor throws
    template <class... Args>
    T* Emplace(ObjectID id, uint32_t tag, Args&&... args) {
        if (Find(id))
            throw Exception("Entity with ID already has object in pool of this type");

        Page* page;
        uint32_t slotNumber;
        try {
            page = &_PageFor(id);
            slotNumber = _TakeSlot();
        } catch (const std::bad_alloc&) {
            _DropIfUnused(id);
            throw Exception("Out of memory for element");
        }

        Slot& slot = _SlotAt(slotNumber);
        T* element;
        try {
            element = new (slot.Storage) T(std::forward<Args>(args)...);
        } catch (...) {
            FreeSlots.push_back(slotNumber);
            _DropIfUnused(id);
            throw;
        }
        slot.Id = id;
        InUse[slotNumber / 64] |= _Bit(slotNumber);
        page->Entries[_InPage(id)] = slotNumber;
        SetTag(id, tag);
        ++page->Used;
        ++Count;
        return element;
    }

    //! Destructs the id's element after calling beforeDestroy with it and its tag
    //! \returns false when the id has no element
    template <class BeforeDestroy>
    bool Erase(ObjectID id, BeforeDestroy&& beforeDestroy) {
        Page* page = _PageOf(id);
        uint32_t* entry = page ? &page->Entries[_InPage(id)] : nullptr;
        if (!entry || *entry == NO_SLOT)
            return false;

        const uint32_t slotNumber = *entry & ~TAGGED;
        T* element = _SlotAt(slotNumber).Element();
        beforeDestroy(*element, (*entry & TAGGED) ? page->Tags[_InPage(id)] : NO_TAG);
        element->~T();
        InUse[slotNumber / 64] &= ~_Bit(slotNumber);
        FreeSlots.push_back(slotNumber);

        *entry = NO_SLOT;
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
        FreeSlots.clear();
        std::fill(InUse.begin(), InUse.end(), 0);
        Count = 0;
        for (auto& pages : NearPages)
            pages.clear();
        FarPages.clear();
    }

private:
    static uint32_t BlockSize(uint32_t block) { return 1u << (block + FIRST_BLOCK_BITS); }
    static uint32_t BlockStart(uint32_t block) { return BlockSize(block) - BlockSize(0); }

    static uint32_t _Key(ObjectID id) { return static_cast<uint32_t>(id); }
    static uint32_t _InPage(ObjectID id) { return _Key(id) & (PAGE_SIZE - 1); }

    template <class BeforeDestroy>
    void _DestroyAll(BeforeDestroy&& beforeDestroy) noexcept {
        for (const auto& [id, element] : *this) {
            beforeDestroy(*element);
            element->~T();
        }
    }

    static uint64_t _Bit(uint32_t number) { return uint64_t{1} << (number % 64); }
    bool _IsInUse(uint32_t number) const { return (InUse[number / 64] & _Bit(number)) != 0; }

    Slot& _SlotAt(uint32_t number) const {
        const uint32_t block = std::bit_width((number >> FIRST_BLOCK_BITS) + 1) - 1;
        return Blocks[block][number - BlockStart(block)];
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

    //! A free slot, the last one freed first, else the next one never used
    uint32_t _TakeSlot() {
        if (!FreeSlots.empty()) {
            const uint32_t number = FreeSlots.back();
            FreeSlots.pop_back();
            return number;
        }
        const uint32_t block = std::bit_width((Handed >> FIRST_BLOCK_BITS) + 1) - 1;
        if (block >= MAX_BLOCKS)
            throw std::bad_alloc();
        if (!Blocks[block]) {
            // Room on the free stack for every slot, so that freeing one never allocates
            const uint32_t slots = BlockStart(block + 1);
            FreeSlots.reserve(slots);
            InUse.resize((slots + 63) / 64);
            Blocks[block] = std::make_unique_for_overwrite<Slot[]>(BlockSize(block));
        }
        return Handed++;
    }

    //! Made as the slots reach them
    std::array<std::unique_ptr<Slot[]>, MAX_BLOCKS> Blocks;
    //! Slots handed out since the index was made or cleared; the ones after are unused
    uint32_t Handed = 0;
    //! The free slots below Handed, the last one freed on top
    std::vector<uint32_t> FreeSlots;
    //! A bit per slot, set while the slot holds an element
    std::vector<uint64_t> InUse;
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
        for (const auto& [id, element] : Added) {
            if (element)
                this->Index.SetTag(id, IndexType::NO_TAG);
        }
        Added.clear();
        AddedBlanks = 0;
    }

    void ClearRemoved() { Removed.clear(); }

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
            this->Index.SetTag(entry.first, static_cast<uint32_t>(kept));
            Added[kept++] = entry;
        }
        Added.resize(kept);
        AddedBlanks = 0;
    }

    void _ForgetLists() {
        Added.clear();
        AddedBlanks = 0;
        Removed.clear();
    }

    std::vector<Entry> Removed;
    //! Squeezed when read, which leaves the pool's contents as they are
    mutable std::vector<Entry> Added;
    mutable size_t AddedBlanks = 0;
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
