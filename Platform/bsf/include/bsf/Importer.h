#pragma once
#include "bsf/Module.h"
#include "bsf/Resource.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bs {

//! Turns one kind of source file into a resource
class SpecificImporter {
public:
    virtual ~SpecificImporter() = default;

    //! The extension without its dot, in lower case
    virtual bool isExtensionSupported(const std::string& extension) const = 0;
    //! The resource read from the file; throws std::runtime_error with the reason on failure
    virtual std::shared_ptr<Resource> import(const std::string& path) = 0;
};

//! Reads ".txt", ".xml", ".json", ".csv" and ".html" files as text resources
class PlainTextImporter : public SpecificImporter {
public:
    bool isExtensionSupported(const std::string& extension) const override;
    std::shared_ptr<Resource> import(const std::string& path) override;
};

//! Reads shaders in the ".bsl" form (see ShaderParser.h) and compiles their passes, each in a
//! child process (see ShaderCompiler.h); a pass that does not compile fails the import with the
//! compiler's first message, or with how the compiler ended on it
class ShaderImporter : public SpecificImporter {
public:
    bool isExtensionSupported(const std::string& extension) const override;
    std::shared_ptr<Resource> import(const std::string& path) override;
};

//! Reads PNG and JPEG images (".png", ".jpg", ".jpeg") as RGBA textures, decoded with FFmpeg
class TextureImporter : public SpecificImporter {
public:
    bool isExtensionSupported(const std::string& extension) const override;
    std::shared_ptr<Resource> import(const std::string& path) override;
};

//! Reads FBX models (".fbx") through assimp as one mesh: positions, normals and texture
//! coordinates of every vertex, 32-bit indices, and one sub-mesh per mesh of the model
class MeshImporter : public SpecificImporter {
public:
    bool isExtensionSupported(const std::string& extension) const override;
    std::shared_ptr<Resource> import(const std::string& path) override;
};

class Mesh;
class PixelData;

//! What the child process that reads a model may take. A damaged file can keep the model reader
//! busy for minutes or make it grow by gigabytes; past either limit it is ended.
struct ModelReaderLimits {
    std::chrono::milliseconds time{30000};
    //! Bytes that it may grow by beyond the size of the program that starts it
    uint64_t memory = uint64_t{1} << 30;
};

//! Reads a whole model file held in memory, of the kind that the extension (without its dot)
//! names, into a mesh. The nodes' transforms are applied to the vertices; a vertex without a
//! normal gets a smooth one and one without texture coordinates (0, 0). The model is read in a
//! child process, which is ended when it passes a limit, when the call ends in any other way
//! before it, or when the calling thread ends.
//! \exception std::runtime_error with assimp's message when the bytes are not such a model, or
//! the model has no geometry, more than 4 Mi vertices or more than 16 Mi indices, or the
//! reader crashed or passed a limit
std::shared_ptr<Mesh> decodeModel(const uint8_t* data, size_t size, const std::string& extension,
                                  const ModelReaderLimits& limits = {});

//! Decodes a whole PNG (png set) or JPEG (png not set) file held in memory into RGBA pixels
//! \exception std::runtime_error with the reason when the bytes are not such an image, or one
//! of more than 8192 * 8192 pixels or a side above 16384
std::shared_ptr<PixelData> decodeImage(const uint8_t* data, size_t size, bool png);

//! Writes the pixels to a new PNG file (8-bit RGBA), whole or not at all (platform::WriteNewFile):
//! whatever stands at the path already, a link among it, stays as it is
//! \exception std::runtime_error with the reason when it cannot be written
void writePngFile(const PixelData& pixels, const std::string& path);

//! A text read by the plain-text importer
class PlainText : public Resource {
public:
    explicit PlainText(std::string text)
        : Resource(ResourceType::PlainText), Text(std::move(text)) {}

    const std::string& getString() const { return Text; }

private:
    std::string Text;
};

//! Picks the importer for a source file by its extension
class Importer : public Module<Importer> {
public:
    //! The importer takes the place of an earlier one for the same extensions
    void _registerAssetImporter(std::unique_ptr<SpecificImporter> importer);

    //! The resource read from the source file, with a new id unless one is given. An unknown
    //! extension, a missing file or a failed import logs the reason to standard error, keeps it
    //! for getLastError and gives an empty handle.
    HResource import(const std::string& path, const UUID& id = UUID());

    template <class T>
    TResourceHandle<T> import(const std::string& path, const UUID& id = UUID()) {
        return static_resource_cast<T>(import(path, id));
    }

    bool supportsFileType(const std::string& extension) const;

    //! Why the last import gave an empty handle; empty when it gave a resource. Imports run on
    //! one thread at a time.
    [[nodiscard]] const std::string& getLastError() const { return LastError; }

private:
    SpecificImporter* find(const std::string& extension) const;

    std::vector<std::unique_ptr<SpecificImporter>> Importers;
    std::string LastError;
};

inline Importer& gImporter() {
    return Importer::instance();
}

} // namespace bs
