/*
 * Shrinks a closed loop of points around a cell's organelle positions and turns it into a triangle
 * fan for the renderer. MembraneSystem::Run passes each cached entity to UpdateComponent, which
 * carries out a pending clear, has the component build its outline and, with graphics, makes mesh,
 * material and renderable in that order. The flags clearNeeded and outlineReady link the calls: a
 * change to the organelles only alters stored data until a later rebuild. Both clear and Release
 * lead to outline and mesh being dropped, while the material is kept. MembraneRecord carries the
 * type alone through a packet.
 */
#include "microbe_stage/membrane_system.h"

#include "Application/Engine.h"
#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Rendering/Graphics.h"
#include "Utility/ComplainOnce.h"

#include "bsf/Color.h"
#include "bsf/Texture.h"

#include <SFML/Network/Packet.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace zovira {

using Korvanesh::Float2;
using Korvanesh::Float3;
using Korvanesh::Float4;

namespace {

//! Floats of one vertex: position (3), then texture coordinate (2)
constexpr std::size_t VERTEX_FLOATS = 5;

//! An organelle this far out or farther would make an outline build of more steps than an
//! int counts (cellDimensions x 40)
constexpr float ORGANELLE_REACH = static_cast<float>(INT_MAX / 40 - 1);

//! An organelle closer than this pushes the outline away
constexpr float ORGANELLE_PUSH_DISTANCE_SQUARED = 4.f;

// Relies on the enum running without gaps between these two; a value cast from a number, as in
// MembraneRecord::Read, can lie outside.
bool IsMembraneType(MEMBRANE_TYPE type) {
    return type >= MEMBRANE && type <= DOUBLEMEMBRANE;
}

void RequireMembraneType(MEMBRANE_TYPE type) {
    if (!IsMembraneType(type)) {
        throw Korvanesh::InvalidArgument("MembraneComponent: unknown membrane type " +
                                         std::to_string(static_cast<int32_t>(type)));
    }
}

//! The renderer's scene is used: not without an engine, nor in no-GUI mode
bool HasGraphics() {
    const Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    return engine && !engine->GetNoGui();
}

//! What a type draws with
struct MembraneLook {
    const char* Albedo;
    const char* Damaged;
    bool Wiggly;
};

const MembraneLook* LookOf(MEMBRANE_TYPE type) {
    // Rows are picked by the enum's number, so their order has to follow the enum and a new type
    // needs a row. The range test runs before the indexing, so an unknown number yields null.
    static const MembraneLook looks[] = {
        {"FresnelGradient.png", "FresnelGradientDamaged.png", true},
        {"CellWallGradient.png", "CellWallGradientDamaged.png", false},
        {"ChitinCellWallGradient.png", "ChitinCellWallGradientDamaged.png", false},
        {"DoubleCellMembrane.png", "DoubleCellMembraneDamaged.png", true},
    };
    return IsMembraneType(type) ? &looks[type] : nullptr;
}

} // namespace

// ------------------------------------ //
// MembraneComponent

MembraneComponent::MembraneComponent(MEMBRANE_TYPE type) : Component(TYPE), membraneType(type) {
    RequireMembraneType(type);
}

MembraneComponent::~MembraneComponent() {
    KORVANESH_ASSERT(renderable.isDestroyed(), "MembraneComponent not released");
}

void MembraneComponent::sendOrganelles(double x, double y) {
    // The narrowed floats are tested because they are what is stored and what initializeOutline
    // casts to int, which is undefined beyond int's range.
    const Float2 position(static_cast<float>(x), static_cast<float>(y));
    // Written to be false for NaN too
    if (!(std::abs(position.X) < ORGANELLE_REACH && std::abs(position.Y) < ORGANELLE_REACH)) {
        throw Korvanesh::InvalidArgument(
            "MembraneComponent: organelle position is not finite or out of the membrane's reach");
    }
    organellePositions.push_back(position);
}

bool MembraneComponent::removeSentOrganelle(double x, double y) {
    const auto found = std::find_if(
        organellePositions.begin(), organellePositions.end(), [x, y](const Float2& position) {
            return static_cast<double>(position.X) == x && static_cast<double>(position.Y) == y;
        });
    if (found == organellePositions.end())
        return false;
    organellePositions.erase(found);
    return true;
}

void MembraneComponent::setColour(const Float4& value) {
    float hue = 0.f;
    float saturation = 0.f;
    float brightness = 0.f;
    static_cast<bs::Color>(value).getHSB(&hue, &saturation, &brightness);
    // A saturation of 0.8 is stored as 0.6; passing getColour's result back in would pale it
    // again, to 0.45.
    const bs::Color paler = bs::Color::fromHSB(hue, saturation * 0.75f, brightness);
    colour = Float4(paler.r, paler.g, paler.b, paler.a);

    if (material.isLoaded())
        material->setVec4("gTint", colour);
}

void MembraneComponent::setHealthFraction(float value) {
    healthFraction = std::clamp(value, 0.f, 1.f);
    if (material.isLoaded())
        material->setFloat("gHealthFraction", healthFraction);
}

void MembraneComponent::setMembraneType(MEMBRANE_TYPE type) {
    RequireMembraneType(type);
    membraneType = type;
}

float MembraneComponent::calculateEncompassingCircleRadius() const {
    if (radiusCached)
        return encompassingRadius;

    float farthest = 0.f;
    for (const Float2& point : outline)
        farthest = std::max(farthest, point.LengthSquared());

    encompassingRadius = std::sqrt(farthest);
    radiusCached = true;
    return encompassingRadius;
}

Float3 MembraneComponent::GetExternalOrganelle(double x, double y) const {
    const double angle = std::atan2(y, x);

    const Float2* closest = nullptr;
    // Both angles lie between -pi and pi, so they differ by at most two pi, just below this start
    // value. Even the worst match is therefore accepted, and of equal matches the first stays.
    double closestDifference = 6.2831855;
    for (const Float2& point : outline) {
        const double difference = std::abs(
            std::atan2(static_cast<double>(point.Y), static_cast<double>(point.X)) - angle);
        if (difference < closestDifference) {
            closestDifference = difference;
            closest = &point;
        }
    }

    if (!closest)
        return Float3(0.f, 0.f, 0.f);
    return Float3(closest->X, 0.f, closest->Y);
}

// Points are appended, so the outline must be empty on entry; UpdateComponent and Release empty it
// whenever they reset outlineReady. cellDimensions keeps its value between builds, so removing a
// far organelle does not shrink the square again.
void MembraneComponent::initializeOutline() {
    for (const Float2& position : organellePositions) {
        for (const float coordinate : {position.X, position.Y}) {
            // A coordinate of 14.5 gives 15.5, truncated to 15, so the half side still ends up
            // larger than the coordinate.
            if (std::abs(coordinate) + 1 > static_cast<float>(cellDimensions))
                cellDimensions = static_cast<int>(std::abs(coordinate) + 1);
        }
    }
    if (cellDimensions > MAX_CELL_DIMENSIONS) {
        Korvanesh::Logger::Log().Error(
            "MembraneComponent: an organelle lies beyond the largest cell size, building the "
            "outline for size " +
            std::to_string(MAX_CELL_DIMENSIONS) + " instead of " + std::to_string(cellDimensions));
        cellDimensions = MAX_CELL_DIMENSIONS;
    }

    const int d = cellDimensions;
    const int r = membraneResolution;
    // At size 10 the step is 2 and the left side runs from (-10, -10) to (-10, 8). The next side
    // starts at the corner left out, so the 40 points follow each other around the square without
    // a duplicate.
    const int step = (2 * d) / r;
    const auto add = [this](int x, int y) {
        outline.emplace_back(static_cast<float>(x), static_cast<float>(y));
    };

    for (int k = r; k >= 1; --k)
        add(-d, d - k * step);
    for (int k = r; k >= 1; --k)
        add(d - k * step, d);
    for (int k = r; k >= 1; --k)
        add(d, k * step - d);
    for (int k = r; k >= 1; --k)
        add(k * step - d, -d);

    // Size 10 runs 400 steps, and the size cap applied above limits a build to 4000.
    for (int i = 0, steps = cellDimensions * 40; i < steps; ++i)
        drawOutlineStep();

    // A radius cached from the previous outline, or as 0 from an empty one, would otherwise be
    // returned for the new points.
    radiusCached = false;
    outlineReady = true;
}

void MembraneComponent::drawOutlineStep() {
    switch (membraneType) {
    case MEMBRANE:
    case DOUBLEMEMBRANE:
        DrawMembrane();
        break;
    case WALL:
    case CHITIN:
        DrawCellWall();
        break;
    }
}

void MembraneComponent::DrawMembrane() {
    drawOutline(false);
}

void MembraneComponent::DrawCellWall() {
    drawOutline(true);
}

void MembraneComponent::drawOutline(bool wall) {
    // New positions are worked out from the unchanged old outline, so the order in which points
    // are visited does not affect them.
    const std::vector<Float2>& old = outline;
    const std::size_t count = old.size();
    std::vector<Float2> next = old;

    // Each point moves away from a close organelle, or else to between its neighbours
    for (std::size_t i = 0; i < count; ++i) {
        const Float2* nearest = nullptr;
        float nearestDistance = 0.f;
        for (const Float2& organelle : organellePositions) {
            const float distance = (organelle - old[i]).LengthSquared();
            if (distance < ORGANELLE_PUSH_DISTANCE_SQUARED &&
                (!nearest || distance < nearestDistance)) {
                nearest = &organelle;
                nearestDistance = distance;
            }
        }

        if (!nearest) {
            // Adding count before subtracting 1 keeps the unsigned index from wrapping at i = 0.
            // Repeated averaging draws the loop inward until points come within 2 units of an
            // organelle.
            next[i] = (old[(i + count - 1) % count] + old[(i + 1) % count]) * 0.5f;
            continue;
        }

        // At distance 1 the factor is about 0.018 for a membrane but 0.002 for a wall, so a wall
        // is pushed out far less. A point exactly on an organelle has no direction to move in and
        // stays.
        const double distance = (old[i] - *nearest).Length();
        const double factor =
            wall ? std::pow(10.0, -distance) / 50.0 : std::pow(2.7, distance / -10.0) / 50.0;
        next[i] = old[i] - (*nearest - old[i]) * static_cast<float>(factor);
    }

    // Points are added where neighbours are too far apart and dropped where too close; indexes
    // wrap around the closed outline
    const auto limit = static_cast<float>(cellDimensions / membraneResolution);
    const auto at = [&next](std::size_t index) -> Float2& { return next[index % next.size()]; };
    const auto previous = [&next](std::size_t index) -> Float2& {
        return next[(index + next.size() - 1) % next.size()];
    };
    // A point is judged by the gap between its two neighbours: with limit 1 and neighbours 0.8
    // apart it is surplus. Dropping it leaves a gap of 0.8, too small to be filled again straight
    // away.
    const auto tooClose = [&](std::size_t index) {
        return (at(index + 1) - previous(index)).Length() < limit;
    };
    const auto erase = [&next](std::size_t index) {
        next.erase(next.begin() + static_cast<std::ptrdiff_t>(index % next.size()));
    };

    for (std::size_t i = 0; i + 1 < next.size(); ++i) {
        if ((at(i) - at(i + 1)).Length() > limit) {
            // The midpoint becomes element i + 1. Usually ++i then lands on it, and the check
            // below keeps it because its neighbours are the pair just found too far apart. If a
            // wall dropped point i, the elements slide down and ++i lands on the pair's second
            // point.
            next.insert(next.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        (at(i) + at(i + 1)) * 0.5f);
            if (wall && tooClose(i))
                erase(i);
            ++i;
        }

        // After a removal the following point slides into slot i and the loop's increment passes
        // it, so this pass does not judge it.
        if (tooClose(i))
            erase(i);
    }

    outline = std::move(next);
}

// The buffer needs room for outline.size() + 2 vertices from start, which is 210 floats for 40
// points. The outline must not be empty, since its size is used as a divisor.
std::size_t MembraneComponent::writeVertices(std::size_t start, float* vertices) const {
    float height = 0.f;
    double turn = 0.0;
    switch (membraneType) {
    case MEMBRANE:
    case DOUBLEMEMBRANE:
        height = 0.05f;
        turn = 6.2832;
        break;
    case WALL:
    case CHITIN:
        height = 0.025f;
        turn = 3.1416;
        break;
    default:
        return start;
    }

    std::size_t index = start;
    const auto write = [&](float x, float y, float z, float u, float v) {
        float* vertex = vertices + index * VERTEX_FLOATS;
        vertex[0] = x;
        vertex[1] = y;
        vertex[2] = z;
        vertex[3] = u;
        vertex[4] = v;
        ++index;
    };

    write(0.f, height, 0.f, 0.5f, 0.5f);

    const std::size_t count = outline.size();
    for (std::size_t i = 0; i <= count; ++i) {
        const Float2& point = outline[i % count];
        // Point 10 of 40 on a membrane has angle pi/2 and texture coordinate (0.5, 1). A wall
        // covers half a turn, so the same point has pi/4 and about (0.85, 0.85).
        const double angle = static_cast<double>(i) * turn / static_cast<double>(count);
        write(point.X, height, point.Y, static_cast<float>(std::cos(angle) * 0.5 + 0.5),
              static_cast<float>(std::sin(angle) * 0.5 + 0.5));
    }
    return index;
}

bs::HMaterial MembraneComponent::createMaterial() const {
    const MembraneLook* look = LookOf(membraneType);
    const Korvanesh::Engine* engine = Korvanesh::Engine::Get();
    Korvanesh::Graphics* graphics = engine ? engine->GetGraphics() : nullptr;

    bs::HShader shader;
    bs::HTexture albedo;
    bs::HTexture damaged;
    // An unknown type or absent graphics leaves the handles empty and so ends in the same failure
    // branch as a resource that did not load.
    if (look && graphics) {
        shader = graphics->LoadShaderByName("membrane.bsl");
        albedo = graphics->LoadTextureByName(look->Albedo);
        damaged = graphics->LoadTextureByName(look->Damaged);
    }
    // Resources of the data folder, which a damaged install lacks
    if (!shader.isLoaded() || !albedo.isLoaded() || !damaged.isLoaded()) {
        const std::string type = std::to_string(static_cast<int>(membraneType));
        Korvanesh::ComplainOnce::PrintErrorOnce(
            "membrane resources of type " + type,
            "MembraneComponent: failed to load some membrane resource, membranes of type " + type +
                " are not drawn");
        return bs::HMaterial();
    }

    bs::HMaterial made = bs::Material::create(shader);
    made->setTexture("gAlbedoTex", albedo);
    made->setTexture("gDamagedTex", damaged);

    bs::ShaderVariation variation;
    variation.setBool("WIGGLY", look->Wiggly);
    made->setVariation(variation);
    return made;
}

void MembraneComponent::Release(int*) {
    outlineReady = false;
    clearNeeded = false;
    outline.clear();
    mesh = bs::HMesh();

    // An empty handle counts as destroyed, so a repeated Release, or one for a membrane that was
    // not drawn, skips this.
    if (!renderable.isDestroyed())
        renderable->destroy();
    renderable = bs::HRenderable();
}

// ------------------------------------ //
// MembraneSystem

MembraneSystem::MembraneSystem() : VertexLayout(bs::VertexDataDesc::create()) {
    // Order and sizes must match what writeVertices stores through a raw float pointer, 5 floats
    // or 20 bytes a vertex.
    VertexLayout->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    VertexLayout->addVertElem(bs::VET_FLOAT2, bs::VES_TEXCOORD);
}

void MembraneSystem::Run(Nodes& nodes, int scene) {
    for (const auto& [id, node] : nodes.GetIndex())
        UpdateComponent(node->Get<MembraneComponent>(), scene,
                        node->Get<Korvanesh::RenderNode>().Node);
}

void MembraneSystem::UpdateComponent(MembraneComponent& membrane, int scene,
                                     const bs::HSceneObject& node) {
    if (membrane.clearNeeded) {
        membrane.outlineReady = false;
        membrane.outline.clear();
        membrane.mesh = bs::HMesh();
        membrane.clearNeeded = false;
    }

    if (membrane.outlineReady)
        return;

    membrane.initializeOutline();

    // outlineReady is already set here, so neither this return nor a failed material load below
    // leads to a new attempt at every update.
    if (!HasGraphics())
        return;

    // A fan around the centre vertex, through every outline point and back to the first
    const auto vertexCount = static_cast<uint32_t>(membrane.outline.size() + 2);
    const auto data = bs::MeshData::create(vertexCount, vertexCount, VertexLayout, bs::IT_32BIT);

    uint32_t* indices = data->getIndices32();
    indices[0] = 0;
    // For 42 vertices the indices read 0, 41, 40 and so on down to 1. Walking the rim backwards
    // reverses the winding, and with it the side that the triangles face.
    for (uint32_t i = 1; i < vertexCount; ++i)
        indices[i] = vertexCount - i;

    const std::size_t written =
        membrane.writeVertices(0, reinterpret_cast<float*>(data->getStreamData()));
    KORVANESH_ASSERT(written == vertexCount, "Invalid array element math in fill vertex buffer");

    bs::MeshDesc description;
    description.numVertices = vertexCount;
    description.numIndices = vertexCount;
    description.vertexDesc = VertexLayout;
    description.subMeshes.push_back(bs::SubMesh{0, vertexCount, bs::DOT_TRIANGLE_FAN});
    description.usage = bs::MU_STATIC;
    description.indexType = bs::IT_32BIT;
    membrane.mesh = bs::Mesh::create(data, description);

    if (!membrane.material.isLoaded()) {
        membrane.material = membrane.createMaterial();
        if (!membrane.material.isLoaded())
            return;
        membrane.material->setVec4("gTint", membrane.colour);
        membrane.material->setFloat("gHealthFraction", membrane.healthFraction);
    }

    // After clear the old renderable is still in place and just receives the new mesh; after
    // Release a new one is added.
    if (membrane.renderable.isDestroyed())
        membrane.renderable = node->addComponent<bs::CRenderable>();

    membrane.renderable->setMaterial(membrane.material);
    membrane.renderable->setMesh(membrane.mesh);
    membrane.renderable->setLayer(Korvanesh::SceneLayerMask(scene));
}

// ------------------------------------ //
// MembraneRecord

void MembraneRecord::Write(const MembraneComponent& membrane, sf::Packet& packet) {
    packet << static_cast<uint16_t>(membrane.membraneType);
}

bool MembraneRecord::Read(sf::Packet& packet, Values& values) {
    uint16_t type = 0;
    if (!(packet >> type))
        return false;
    // The number is not range-checked here; MembraneComponent's constructor rejects an unknown
    // type. When the packet is too short, values keeps what it held.
    values = Values(static_cast<MEMBRANE_TYPE>(type));
    return true;
}

} // namespace zovira
