#pragma once
// Block-allocated stores of components and other per-entity data, keyed by ObjectID.
// Pools take no lock: they belong to the thread that ticks and renders their world.
#include "Entities/EntityCommon.h"
#include "Exceptions.h"

#include <boost/pool/pool.hpp>

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AngelScript {
class asIScriptEngine;
class CScriptArray;
} // namespace AngelScript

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

//! A TypedPool with an index from ObjectID to element: at most one element per entity, found
//! with one hash lookup. Walks over the pool follow the index's own order, which is not the
//! order of creation.
template <class T>
class KeyedPool {
public:
    using IndexType = std::unordered_map<ObjectID, T*>;

    KeyedPool() = default;
    //! Destructs the remaining elements
    ~KeyedPool() { _DestroyAll(); }

    KeyedPool(const KeyedPool&) = delete;
    KeyedPool& operator=(const KeyedPool&) = delete;

    //! A new element for the entity. On an exception nothing has changed.
    //! \exception Exception "Entity with ID already has object in pool of this type",
    //! "Out of memory for element", or whatever the element's constructor throws
    template <class... Args>
    T* ConstructNew(ObjectID id, Args&&... args) {
        if (Find(id))
            throw Exception("Entity with ID already has object in pool of this type");

        T* element = Elements.ConstructNew(std::forward<Args>(args)...);
        try {
            Index.emplace(id, element);
        } catch (...) {
            Elements.Destroy(element);
            throw;
        }
        return element;
    }

    //! The entity's element, null when it has none
    T* Find(ObjectID id) const {
        const auto found = Index.find(id);
        return found != Index.end() ? found->second : nullptr;
    }

    const IndexType& GetIndex() const { return Index; }

    //! Destructs the entity's element
    //! \returns false when the entity has none
    bool Destroy(ObjectID id) {
        const auto found = Index.find(id);
        if (found == Index.end())
            return false;

        Elements.Destroy(found->second);
        Index.erase(found);
        return true;
    }

    //! Destructs every element; the blocks are kept for reuse
    void Clear() {
        _DestroyAll();
        Index.clear();
    }

protected:
    IndexType Index;
    TypedPool<T> Elements;

private:
    void _DestroyAll() noexcept {
        for (const auto& [id, element] : Index)
            Elements.Destroy(element);
    }
};

//! The store of one component type of a world: a KeyedPool that also records the components
//! created (Added) and those removed (Removed) since the world last emptied the lists, so that
//! systems can update their caches once per tick. A Removed pointer only identifies the
//! component: it is already destroyed and its chunk may hold a newer one.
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
        T* element = Base::ConstructNew(id, std::forward<Args>(args)...);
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
        Added.clear();
        Removed.clear();
    }

    //! As Clear, calling each component's Release with the arguments first
    template <class... ReleaseArgs>
    void ReleaseAllAndClear(ReleaseArgs&&... args) {
        for (const auto& [id, element] : this->Index) {
            element->Release(args...);
            this->Elements.Destroy(element);
        }
        this->Index.clear();
        Added.clear();
        Removed.clear();
    }

    //! Created since the lists were last emptied and still alive, in creation order
    const std::vector<Entry>& GetAdded() const { return Added; }
    //! Removed with recording since the lists were last emptied, in removal order
    const std::vector<Entry>& GetRemoved() const { return Removed; }

    void ClearAdded() { Added.clear(); }
    void ClearRemoved() { Removed.clear(); }

private:
    template <class BeforeDestroy>
    bool _Remove(ObjectID id, bool addToRemoved, BeforeDestroy&& beforeDestroy) {
        const auto found = this->Index.find(id);
        if (found == this->Index.end())
            return false;

        T* element = found->second;
        beforeDestroy(*element);

        if (addToRemoved)
            Removed.emplace_back(id, element);

        this->Elements.Destroy(element);
        this->Index.erase(found);

        const auto added = std::find_if(Added.begin(), Added.end(),
                                        [id](const Entry& entry) { return entry.first == id; });
        if (added != Added.end())
            Added.erase(added);
        return true;
    }

    std::vector<Entry> Removed;
    std::vector<Entry> Added;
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
    using Key = std::remove_cv_t<decltype(first->first)>;
    static_assert(std::is_same_v<Key, ObjectID>, "only indexes by ObjectID convert to scripts");

    CScriptArray* array =
        _CreateEmptyScriptArray(engine, arrayDeclaration ? arrayDeclaration : "array<int>");
    if (!array)
        return nullptr;

    for (; first != last; ++first)
        _AppendToScriptArray(array, first->first);
    return array;
}

} // namespace Korvanesh
