#pragma once
#include "bsf/Module.h"
#include "bsf/Resource.h"

#include <map>
#include <mutex>
#include <string>

namespace bs {

//! How Resources::load treats a resource
enum class ResourceLoadFlag : uint32_t {
    None = 0,
    //! Also load what the resource refers to (resources of this renderer refer to nothing)
    LoadDependencies = 1,
    //! Keep the resource loaded, even when no caller holds it, until unloadAll
    KeepInternalRef = 2,
    Default = LoadDependencies | KeepInternalRef,
};

inline ResourceLoadFlag operator|(ResourceLoadFlag a, ResourceLoadFlag b) {
    return static_cast<ResourceLoadFlag>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
inline bool operator&(ResourceLoadFlag a, ResourceLoadFlag b) {
    return (static_cast<uint32_t>(a) & static_cast<uint32_t>(b)) != 0;
}

//! Saves resources to ".asset" files and loads them back, sharing what is loaded by id.
//! Callable from any thread.
//!
//! The file format: the 8 bytes "KORASSET", a 32-bit version (1 or 2), the 32-bit resource type,
//! the 16 id bytes, the name (32-bit length and bytes), then the type's own data; version 2 instead
//! holds the size of the type's data (32-bit) and that data compressed with zlib; a size larger
//! than the compressed bytes can inflate to (about 1 032 times their size) is refused unread.
//! Numbers are little-endian. A shader's data is its text, then the vertex and fragment programs of
//! every pass of every technique in order (each text a 32-bit length and bytes); a file that ends
//! after the text loads a shader whose passes draw nothing.
class Resources : public Module<Resources> {
public:
    //! The resource saved at path; the same object as long as it stays loaded. An unreadable or
    //! malformed file gives an empty handle.
    HResource load(const std::string& path, ResourceLoadFlag flags = ResourceLoadFlag::Default);

    template <class T>
    TResourceHandle<T> load(const std::string& path,
                            ResourceLoadFlag flags = ResourceLoadFlag::Default) {
        return static_resource_cast<T>(load(path, flags));
    }

    //! Writes the resource to path; an existing file is replaced only with overwrite set.
    //! compress writes the resource's data compressed.
    //! \returns false when the handle is empty, holds a material, the file exists and may not be
    //! overwritten, or the file cannot be written
    bool save(const HResource& resource, const std::string& path, bool overwrite = true,
              bool compress = false);

    template <class T>
    bool save(const TResourceHandle<T>& resource, const std::string& path, bool overwrite = true,
              bool compress = false) {
        return save(static_resource_cast<Resource>(resource), path, overwrite, compress);
    }

    //! Drops every internal reference that loading kept
    void unloadAll();

    //! True while the resource with the id is loaded (held by anyone)
    bool isLoaded(const UUID& id);

private:
    std::mutex Lock;
    std::map<UUID, std::weak_ptr<Resource>> Loaded;
    std::map<UUID, std::shared_ptr<Resource>> Kept;
};

inline Resources& gResources() {
    return Resources::instance();
}

} // namespace bs
