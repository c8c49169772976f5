#pragma once
#include "bsf/Error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace bs {

//! A 16-byte resource id; all zero is the empty id
class UUID {
public:
    UUID() = default;
    explicit UUID(const std::array<uint8_t, 16>& bytes) : Bytes(bytes) {}

    //! A new random id (version 4 form)
    static UUID generate();

    bool empty() const;
    const std::array<uint8_t, 16>& data() const { return Bytes; }
    //! 32 lower-case hex digits in the 8-4-4-4-12 form
    std::string toString() const;

    bool operator==(const UUID& other) const = default;
    bool operator<(const UUID& other) const { return Bytes < other.Bytes; }

private:
    std::array<uint8_t, 16> Bytes{};
};

//! The kinds of resource; all but Material can be saved to and loaded from ".asset" files
enum class ResourceType : uint32_t { Mesh = 1, Texture = 2, Shader = 3, PlainText = 4, Material = 5 };

//! Something the renderer loads and shares: a mesh, texture, shader or text
class Resource {
public:
    explicit Resource(ResourceType type) : Type(type), Id(UUID::generate()) {}
    virtual ~Resource() = default;

    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    ResourceType getType() const { return Type; }
    const UUID& getUUID() const { return Id; }
    //! Kept when a saved resource is loaded again
    void _setUUID(const UUID& id) { Id = id; }

    const std::string& getName() const { return Name; }
    void setName(const std::string& name) { Name = name; }

private:
    ResourceType Type;
    UUID Id;
    std::string Name;
};

//! A shared handle to a resource of type T; empty when nothing was loaded
template <class T>
class TResourceHandle {
public:
    TResourceHandle() = default;
    explicit TResourceHandle(std::shared_ptr<T> resource) : Object(std::move(resource)) {}

    bool isLoaded() const { return Object != nullptr; }
    explicit operator bool() const { return isLoaded(); }

    //! The resource's id, empty for an empty handle
    UUID getUUID() const { return Object ? Object->getUUID() : UUID(); }

    //! \exception InternalErrorException for an empty handle
    T* operator->() const { return get(); }
    T* get() const {
        if (!Object)
            throw InternalErrorException("Trying to access a resource that is not loaded");
        return Object.get();
    }

    const std::shared_ptr<T>& getInternalPtr() const { return Object; }

    bool operator==(const TResourceHandle& other) const = default;

private:
    std::shared_ptr<T> Object;
};

using HResource = TResourceHandle<Resource>;

//! The handle of the resource as type T, empty when it is of another type
template <class T, class From>
TResourceHandle<T> static_resource_cast(const TResourceHandle<From>& handle) {
    return TResourceHandle<T>(std::dynamic_pointer_cast<T>(handle.getInternalPtr()));
}

} // namespace bs
