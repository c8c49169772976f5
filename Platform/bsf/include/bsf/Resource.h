#pragma once
#include "bsf/Error.h"
#include "bsf/HandleData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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

//! The kinds of resource; all but materials can be saved to and loaded from ".asset" files
enum class ResourceType : uint32_t {
    Mesh = 1,
    Texture = 2,
    Shader = 3,
    PlainText = 4,
    Material = 5
};

//! Something the renderer loads and shares: a mesh, texture, shader, material or text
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

    //! Marks the resource as destroyed: handles still refer to it, but it must not be used. A
    //! second call does nothing.
    void destroy() { Destroyed = true; }
    bool isDestroyed() const { return Destroyed; }

private:
    ResourceType Type;
    UUID Id;
    std::string Name;
    std::atomic<bool> Destroyed{false};
};

//! What every copy of a resource handle shares: the resource, its id and the number of handles
//! that hold a reference on it
struct ResourceHandleData {
    ResourceHandleData(std::shared_ptr<Resource> resource, const UUID& id)
        : Ptr(std::move(resource)), Id(id) {}

    std::shared_ptr<Resource> Ptr;
    UUID Id;
    std::atomic<uint32_t> RefCount{1};
};

template <class T>
class TResourceHandle;

//! The part of a resource handle that does not depend on the resource's type. A handle is set
//! when it has handle data with a non-empty id; a default handle and the handle of a failed
//! load are not.
class TResourceHandleBase {
public:
    explicit operator bool() const {
        const ResourceHandleData* data = Data.get();
        return data && !data->Id.empty();
    }

    bool isLoaded() const {
        const ResourceHandleData* data = Data.get();
        return data && data->Ptr;
    }

    //! \exception InternalErrorException when the resource is not loaded
    void throwIfNotLoaded() const {
        if (!isLoaded())
            throw InternalErrorException("Trying to access a resource that is not loaded");
    }

    //! The resource's id, empty for an empty handle
    UUID getUUID() const { return Data.get() ? Data.get()->Id : UUID(); }

    //! Gives back this handle's reference on the resource and forgets the handle data: the
    //! handle is empty afterwards, while other copies keep the resource
    void releaseRef() { Data.release(); }

    //! The shared handle data, null for an empty handle
    const ResourceHandleData* _getHandleData() const { return Data.get(); }

    //! The same handle data seen as a handle of type T, which the resource must be of; empty
    //! when it is not
    template <class T>
    TResourceHandle<T> _as() const {
        TResourceHandle<T> result;
        const ResourceHandleData* data = Data.get();
        if (data && dynamic_cast<T*>(data->Ptr.get()))
            result.Data = Data;
        return result;
    }

protected:
    TResourceHandleBase() = default;
    explicit TResourceHandleBase(std::shared_ptr<Resource> resource) {
        if (resource) {
            const UUID id = resource->getUUID();
            Data = SharedHandleData<ResourceHandleData>(
                new ResourceHandleData(std::move(resource), id));
        }
    }

    Resource* resource() const { return isLoaded() ? Data.get()->Ptr.get() : nullptr; }

    SharedHandleData<ResourceHandleData> Data;
};

//! A handle to a resource of type T; copies share their handle data and each holds a reference
template <class T>
class TResourceHandle : public TResourceHandleBase {
public:
    TResourceHandle() = default;
    explicit TResourceHandle(std::shared_ptr<T> resource)
        : TResourceHandleBase(std::move(resource)) {}

    //! \exception InternalErrorException when the resource is not loaded
    T* operator->() const { return get(); }
    T* get() const {
        throwIfNotLoaded();
        return static_cast<T*>(resource());
    }

    //! Null when the resource is not loaded
    std::shared_ptr<T> getInternalPtr() const {
        return isLoaded() ? std::static_pointer_cast<T>(Data.get()->Ptr) : nullptr;
    }

    //! Handles are equal when they refer to the same resource
    bool operator==(const TResourceHandle& other) const { return resource() == other.resource(); }

private:
    friend class TResourceHandleBase;
};

using HResource = TResourceHandle<Resource>;

//! The handle of the resource as type T, sharing the handle data; empty when the resource is of
//! another type
template <class T, class From>
TResourceHandle<T> static_resource_cast(const TResourceHandle<From>& handle) {
    return handle.template _as<T>();
}

} // namespace bs
