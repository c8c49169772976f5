#pragma once
// The node caches of the game's systems
#include "Entities/ComponentPool.h"
#include "Entities/EntityCommon.h"

#include <cstddef>
#include <tuple>
#include <utility>

namespace zovira {

using Korvanesh::ObjectID;

//! One entity's components of a system's node types
template <class... Types>
struct ComponentNode {
    template <class T>
    T& Get() const {
        return *std::get<T*>(Components);
    }

    std::tuple<Types*...> Components;
};

//! The entities that have a component of every one of a system's node types, each with its node
//! of those components, so that the system visits only them and without a lookup per entity.
//! The cache reads the pools of its types, in node order, which must outlive it; its world keeps
//! it in step once per tick with UpdateNodeCaches and empties it with Clear before the world's
//! components go.
template <class... Types>
class NodeCache : public Korvanesh::KeyedPool<ComponentNode<Types...>> {
    static_assert(sizeof...(Types) >= 2, "a node joins the components of several types");

public:
    using Node = ComponentNode<Types...>;

    explicit NodeCache(const Korvanesh::ComponentPool<Types>&... pools) : Pools(pools...) {}

    NodeCache(const NodeCache&) = delete;
    NodeCache& operator=(const NodeCache&) = delete;

    //! Makes a node for every entity in the pools' added lists, type by type in node order, that
    //! now has a component of every type and no node yet
    void CreateNodes() { _CreateNodes(std::index_sequence_for<Types...>()); }

    //! Drops the node of every entity in the pools' removed lists
    void DestroyNodes() { _DestroyNodes(std::index_sequence_for<Types...>()); }

private:
    template <std::size_t... Positions>
    void _CreateNodes(std::index_sequence<Positions...>) {
        (_CreateNodesOf(std::get<Positions>(Pools).GetAdded()), ...);
    }

    template <std::size_t... Positions>
    void _DestroyNodes(std::index_sequence<Positions...>) {
        (_DestroyNodesOf(std::get<Positions>(Pools).GetRemoved()), ...);
    }

    template <class Entries>
    void _CreateNodesOf(const Entries& added) {
        // An added entry is alive, so its partners are found in their pools
        for (const auto& entry : added) {
            const ObjectID id = entry.first;
            if (this->Find(id))
                continue;

            const Node node{std::apply(
                [id](const auto&... pools) { return std::tuple(pools.Find(id)...); }, Pools)};
            const bool complete = std::apply(
                [](const auto*... components) { return ((components != nullptr) && ...); },
                node.Components);
            if (complete)
                this->ConstructNew(id, node);
        }
    }

    template <class Entries>
    void _DestroyNodesOf(const Entries& removed) {
        for (const auto& entry : removed)
            this->Destroy(entry.first);
    }

    std::tuple<const Korvanesh::ComponentPool<Types>&...> Pools;
};

//! Takes the added and removed components since the last tick into the caches: first every cache
//! drops the nodes of removed components, then every cache makes the nodes of added ones, each
//! round in the order given, which is the order of the world's systems. Removals come first so
//! that an entity whose component was removed and made again between two ticks keeps its node.
template <class... Caches>
void UpdateNodeCaches(Caches&... caches) {
    (caches.DestroyNodes(), ...);
    (caches.CreateNodes(), ...);
}

} // namespace zovira
