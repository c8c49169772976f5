/*
 * Saves resources to a binary format and loads them back, sharing one object per identifier.
 * Serialize writes a plain header and then the type's data, compressed or not; Deserialize checks
 * the header, unpacks if needed and picks the reader for the type. The write and read functions of
 * a type form pairs that must agree field by field, since the format carries no field names.
 * Damaged data surfaces as std::runtime_error, which load turns into an empty handle. Loaded keeps
 * weak references for sharing, and Kept holds strong ones until unloadAll.
 */
#include "bsf/Resources.h"

#include "ShaderParser.h"
#include "bsf/Importer.h"
#include "bsf/Mesh.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bs {
namespace {

constexpr char MAGIC[8] = {'K', 'O', 'R', 'A', 'S', 'S', 'E', 'T'};
//! Version 1 holds the type's data as it is; version 2 holds its size and then the data
//! compressed with zlib
constexpr uint32_t VERSION = 1;
constexpr uint32_t VERSION_COMPRESSED = 2;
//! No field of a valid file is larger; keeps a corrupt length from allocating without bound
constexpr uint32_t MAX_FIELD_BYTES = 256u * 1024u * 1024u;
//! Deflate makes at most about 1 032 bytes out of one (a 258-byte copy coded in two bits), so
//! compressed data never holds more than this many times its size
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;

// Builds the file's bytes in memory. Numbers go out lowest byte first whatever the machine, and
// texts and blobs carry their length in front.
class Writer {
public:
    void u32(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            Out.push_back(static_cast<char>(value >> (8 * i)));
    }
    void bytes(const void* data, size_t size) { Out.append(static_cast<const char*>(data), size); }
    void blob(const std::vector<uint8_t>& data) {
        u32(static_cast<uint32_t>(data.size()));
        bytes(data.data(), data.size());
    }
    void text(const std::string& value) {
        u32(static_cast<uint32_t>(value.size()));
        Out += value;
    }

    std::string Out;
};

//! Throws std::runtime_error when the data ends early
class Reader {
public:
    explicit Reader(const std::string& data) : Data(data) {}

    uint32_t u32() {
        need(4);
        uint32_t value = 0;
        // The step through uint8_t matters where char is signed: a byte of 0x80 would otherwise
        // widen to 0xFFFFFF80 and spoil the higher bits.
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(Data[At + i])) << (8 * i);
        At += 4;
        return value;
    }
    void bytes(void* target, size_t size) {
        need(size);
        // An empty vector has no storage to copy into
        if (size == 0)
            return;
        std::memcpy(target, Data.data() + At, size);
        At += size;
    }
    std::vector<uint8_t> blob() {
        std::vector<uint8_t> result(length());
        bytes(result.data(), result.size());
        return result;
    }
    std::string text() {
        std::string result(length(), '\0');
        bytes(result.data(), result.size());
        return result;
    }
    bool atEnd() const { return At == Data.size(); }
    //! Everything not read yet
    std::string rest() {
        std::string remaining = Data.substr(At);
        At = Data.size();
        return remaining;
    }

private:
    // Reads a length and makes sure that many bytes are really there. Callers allocate right
    // after, so a corrupt length fails before it costs memory.
    uint32_t length() {
        const uint32_t size = u32();
        if (size > MAX_FIELD_BYTES)
            throw std::runtime_error("field too large");
        need(size);
        return size;
    }
    void need(size_t size) const {
        // At never passes the end, so the subtraction cannot wrap, whereas At + size might.
        if (Data.size() - At < size)
            throw std::runtime_error("unexpected end of file");
    }

    // A reference and no copy: the string has to outlive the reader.
    const std::string& Data;
    size_t At = 0;
};

void WriteMesh(Writer& out, const Mesh& mesh) {
    const MeshDesc& desc = mesh.getDesc();
    out.u32(desc.numVertices);
    out.u32(desc.numIndices);
    out.u32(desc.usage);
    out.u32(desc.indexType);
    out.u32(static_cast<uint32_t>(desc.vertexDesc->getElements().size()));
    for (const VertexElement& element : desc.vertexDesc->getElements()) {
        out.u32(element.type);
        out.u32(element.semantic);
        out.u32(element.semanticIdx);
    }
    out.u32(static_cast<uint32_t>(desc.subMeshes.size()));
    for (const SubMesh& subMesh : desc.subMeshes) {
        out.u32(subMesh.indexOffset);
        out.u32(subMesh.indexCount);
        out.u32(subMesh.drawOp);
    }
    out.blob(mesh.getData().getVertexBytes());
    out.blob(mesh.getData().getIndexBytes());
}

// Takes the fields in the order WriteMesh puts them. Whatever is wrong with the data has to come
// out as std::runtime_error, because load catches nothing else.
std::shared_ptr<Resource> ReadMesh(Reader& in) {
    MeshDesc desc;
    desc.numVertices = in.u32();
    desc.numIndices = in.u32();
    desc.usage = static_cast<MeshUsage>(in.u32());
    // Checked as a plain number before the cast, since the index size below is chosen from it.
    const uint32_t indexType = in.u32();
    if (indexType > IT_32BIT)
        throw std::runtime_error("bad index type");
    desc.indexType = static_cast<IndexType>(indexType);

    desc.vertexDesc = VertexDataDesc::create();
    const uint32_t elements = in.u32();
    // The count needs no limit of its own: each round reads 12 bytes, so a false count soon runs
    // into the end of the data. The submesh loop below works the same way.
    for (uint32_t i = 0; i < elements; ++i) {
        const uint32_t type = in.u32();
        const uint32_t semantic = in.u32();
        const uint32_t index = in.u32();
        if (type > VET_FLOAT4)
            throw std::runtime_error("bad vertex element type");
        desc.vertexDesc->addVertElem(static_cast<VertexElementType>(type),
                                     static_cast<VertexElementSemantic>(semantic), index);
    }
    const uint32_t subMeshes = in.u32();
    for (uint32_t i = 0; i < subMeshes; ++i) {
        SubMesh subMesh;
        subMesh.indexOffset = in.u32();
        subMesh.indexCount = in.u32();
        subMesh.drawOp = static_cast<DrawOperationType>(in.u32());
        desc.subMeshes.push_back(subMesh);
    }

    std::vector<uint8_t> vertices = in.blob();
    std::vector<uint8_t> indices = in.blob();
    // Multiplied in 64 bits because 32 would wrap: 268435456 vertices of 16 bytes come to exactly
    // 0 there and would match an empty blob.
    const uint64_t vertexBytes =
        static_cast<uint64_t>(desc.numVertices) * desc.vertexDesc->getVertexStride();
    const uint64_t indexBytes =
        static_cast<uint64_t>(desc.numIndices) * (desc.indexType == IT_16BIT ? 2 : 4);
    // Counts and data are stored separately and must agree. Three vertices of 12 bytes need 36
    // bytes, and six 16-bit indices need 12.
    if (vertices.size() != vertexBytes || indices.size() != indexBytes)
        throw std::runtime_error("mesh data does not match its counts");

    MeshData data(desc.numVertices, desc.numIndices, desc.vertexDesc, desc.indexType);
    data._getVertexBytes() = std::move(vertices);
    data._getIndexBytes() = std::move(indices);
    try {
        return std::make_shared<Mesh>(desc, data);
    } catch (const std::invalid_argument& error) {
        // std::invalid_argument is not a runtime_error and would get past the catch in load.
        throw std::runtime_error(error.what());
    }
}

void WriteTexture(Writer& out, const Texture& texture) {
    const PixelData& pixels = texture.getPixels();
    out.u32(pixels.getWidth());
    out.u32(pixels.getHeight());
    out.u32(pixels.getFormat());
    out.blob(pixels.getData());
}

std::shared_ptr<Resource> ReadTexture(Reader& in) {
    const uint32_t width = in.u32();
    const uint32_t height = in.u32();
    const auto format = static_cast<PixelFormat>(in.u32());
    // The format has to be known before its bytes per pixel can be asked for.
    if (format != PF_RGBA8 && format != PF_BGRA8)
        throw std::runtime_error("unknown pixel format");
    std::vector<uint8_t> bytes = in.blob();
    // A 2 by 2 picture at 4 bytes a pixel must bring exactly 16 bytes.
    if (bytes.size() != static_cast<uint64_t>(width) * height * PixelUtil::getNumElemBytes(format))
        throw std::runtime_error("pixel data does not match the size");

    PixelData pixels(width, height, format);
    pixels.getData() = std::move(bytes);
    return std::make_shared<Texture>(pixels);
}

// Writes no counts of techniques or passes. ReadShader learns them by parsing the source again, so
// the parser has to find the same passes in the same order.
void WriteShader(Writer& out, const Shader& shader) {
    out.text(shader.getSource());
    for (const Technique& technique : shader.getTechniques()) {
        for (const Pass& pass : technique.passes) {
            out.text(pass.vertexProgram);
            out.text(pass.fragmentProgram);
        }
    }
}

std::shared_ptr<Resource> ReadShader(Reader& in) {
    // The saved text has its includes resolved already
    std::shared_ptr<Shader> shader =
        ParseShader(in.text(), [](const std::string& name) -> std::string {
            throw std::runtime_error("saved shader includes '" + name + "'");
        });
    // Files written before shaders were compiled hold only the text; their passes draw nothing
    if (in.atEnd())
        return shader;

    const std::vector<Technique>& techniques = shader->getTechniques();
    for (size_t t = 0; t < techniques.size(); ++t) {
        for (size_t p = 0; p < techniques[t].passes.size(); ++p) {
            // Read in its own statement because C++ does not fix the order in which arguments are
            // evaluated; with both reads in one call the two programs could change places.
            std::string vertex = in.text();
            shader->_setPrograms(t, p, std::move(vertex), in.text());
        }
    }
    return shader;
}

void WriteTypeData(Writer& out, const Resource& resource) {

    switch (resource.getType()) {
    case ResourceType::Mesh:
        WriteMesh(out, static_cast<const Mesh&>(resource));
        break;
    case ResourceType::Texture:
        WriteTexture(out, static_cast<const Texture&>(resource));
        break;
    case ResourceType::Shader:
        WriteShader(out, static_cast<const Shader&>(resource));
        break;
    case ResourceType::PlainText:
        // Plain texts and shader includes share one type value, so the cast finds out which it is.
        // Both are saved as a single text.
        if (const auto* text = dynamic_cast<const PlainText*>(&resource)) {
            out.text(text->getString());
        } else {
            out.text(static_cast<const ShaderInclude&>(resource).getString());
        }
        break;
    case ResourceType::Material:
        // Refused by save before it gets here
        throw std::logic_error("materials are not saved");
    }
}

// The header is 8 bytes of magic, version, type, 16 bytes of identifier and the name. It stays
// uncompressed in both versions, so it can be read before anything is unpacked.
std::string Serialize(const Resource& resource, bool compress) {
    Writer out;
    out.bytes(MAGIC, sizeof(MAGIC));
    out.u32(compress ? VERSION_COMPRESSED : VERSION);
    out.u32(static_cast<uint32_t>(resource.getType()));
    out.bytes(resource.getUUID().data().data(), 16);
    out.text(resource.getName());
    if (!compress) {
        WriteTypeData(out, resource);
        return out.Out;
    }

    Writer plain;
    WriteTypeData(plain, resource);
    // compressBound gives the worst case for the buffer. compress2 then sets size to what it
    // really used, and just that many bytes are written.
    uLongf size = compressBound(static_cast<uLong>(plain.Out.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(plain.Out.data()),
                  static_cast<uLong>(plain.Out.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the resource");
    // The size before compression goes in front, because uncompress has to be given a large enough
    // buffer.
    out.u32(static_cast<uint32_t>(plain.Out.size()));
    out.bytes(packed.data(), size);
    return out.Out;
}

std::shared_ptr<Resource> Deserialize(const std::string& data) {
    Reader in(data);
    char magic[sizeof(MAGIC)];
    in.bytes(magic, sizeof(magic));
    if (std::memcmp(magic, MAGIC, sizeof(MAGIC)) != 0)
        throw std::runtime_error("not an asset file");
    const uint32_t version = in.u32();
    if (version != VERSION && version != VERSION_COMPRESSED)
        throw std::runtime_error("unknown asset file version");

    const uint32_t type = in.u32();
    std::array<uint8_t, 16> id;
    in.bytes(id.data(), id.size());
    const std::string name = in.text();

    std::string unpacked;
    if (version == VERSION_COMPRESSED) {
        const uint32_t expected = in.u32();
        if (expected > MAX_FIELD_BYTES)
            throw std::runtime_error("field too large");
        const std::string packed = in.rest();
        // Checked before the claimed size is allocated
        if (expected > packed.size() * MAX_DEFLATE_RATIO)
            throw std::runtime_error("claimed size larger than the compressed data can hold");
        // Past the check above the claim is plausible: 10 packed bytes may claim at most 10320.
        unpacked.resize(expected);
        uLongf size = expected;
        // A result shorter than claimed is refused too, since the rest of the buffer would be
        // zeros taken for data.
        if (uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK ||
            size != expected)
            throw std::runtime_error("damaged compressed data");
    }
    Reader unpackedReader(unpacked);
    // The type readers need not know about compression: they read from the unpacked string or
    // straight on from the header.
    Reader& body = version == VERSION_COMPRESSED ? unpackedReader : in;

    std::shared_ptr<Resource> resource;
    switch (static_cast<ResourceType>(type)) {
    case ResourceType::Mesh:
        resource = ReadMesh(body);
        break;
    case ResourceType::Texture:
        resource = ReadTexture(body);
        break;
    case ResourceType::Shader:
        resource = ReadShader(body);
        break;
    case ResourceType::PlainText:
        resource = std::make_shared<PlainText>(body.text());
        break;
    // Materials land here too, as they have no saved form.
    default:
        throw std::runtime_error("unknown resource type " + std::to_string(type));
    }
    // Bytes left over mean the data and its reader disagree, so the file is refused. For
    // compressed files rest has already emptied the outer reader, and the test then falls on the
    // unpacked one.
    if (!in.atEnd() || !body.atEnd())
        throw std::runtime_error("data after the resource");

    // The saved identifier replaces the new object's own, which is what lets load recognize the
    // same resource again.
    resource->_setUUID(UUID(id));
    resource->setName(name);
    return resource;
}

} // namespace

// Returns an empty handle for a file that cannot be opened or holds damaged data. The file is read
// and parsed even if its resource is loaded already, because the identifier is known only
// afterwards.
HResource Resources::load(const std::string& path, ResourceLoadFlag flags) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::stringstream content;
    content << file.rdbuf();

    std::shared_ptr<Resource> resource;
    try {
        resource = Deserialize(content.str());
    } catch (const std::runtime_error&) {
        return {};
    }

    // Taken after parsing, so a slow file does not hold up other threads. Two threads may parse
    // the same file, and the one that registers second gets the first one's object.
    std::lock_guard<std::mutex> guard(Lock);
    // Clears out entries whose resource is gone, so the map does not grow with everything ever
    // loaded.
    std::erase_if(Loaded, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = Loaded[resource->getUUID()];
    // A live object with this identifier wins and the fresh copy is dropped, so handles from
    // repeated loads share one object.
    if (auto existing = slot.lock()) {
        resource = std::move(existing);
    } else {
        slot = resource;
    }
    // The strong reference keeps the resource alive without any handle, until unloadAll.
    if (flags & ResourceLoadFlag::KeepInternalRef)
        Kept[resource->getUUID()] = resource;
    return HResource(resource);
}

bool Resources::save(const HResource& resource, const std::string& path, bool overwrite,
                     bool compress) {
    if (!resource.isLoaded() || resource->getType() == ResourceType::Material)
        return false;
    std::error_code error;
    // The error_code form does not throw. If the check itself fails it reports false, and opening
    // the file below decides.
    if (!overwrite && std::filesystem::exists(path, error))
        return false;

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string data = Serialize(*resource.getInternalPtr(), compress);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    // A failed open leaves the stream in a failed state and the write does nothing, so this one
    // result covers both.
    return static_cast<bool>(file);
}

void Resources::unloadAll() {
    std::map<UUID, std::shared_ptr<Resource>> dropped;
    {
        std::lock_guard<std::mutex> guard(Lock);
        // The swap empties Kept under the lock, while the resources are released after it, when
        // dropped goes out of scope. Their destructors thus run without the lock held. Resources
        // still held by handles live on, and load keeps finding them.
        dropped.swap(Kept);
    }
}

bool Resources::isLoaded(const UUID& id) {
    std::lock_guard<std::mutex> guard(Lock);
    const auto found = Loaded.find(id);
    // An entry may outlast its resource until the next load clears it, so finding one is not
    // enough.
    return found != Loaded.end() && !found->second.expired();
}

} // namespace bs
