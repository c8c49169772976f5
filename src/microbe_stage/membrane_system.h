#pragma once
// Cell membranes: an outline laid around the organelles, drawn as a flat triangle fan
#include "generated/node_cache.h"
#include "microbe_stage/membrane_type.h"

#include "Common/Types/Types.h"
#include "Entities/Component.h"
#include "Entities/Components.h"

#include "bsf/Mesh.h"
#include "bsf/Renderable.h"
#include "bsf/Shader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

namespace sf {
class Packet;
} // namespace sf

namespace zovira {

//! A cell's membrane: the organelle positions that scripts send, the closed outline built
//! around them, the type, colour and health, and the fan mesh drawn with the type's material.
//!
//! The outline is built at the first MembraneSystem update and again after clear; organelle
//! and type changes show only then. Without graphics only the outline is built. A membrane with
//! a renderable must be given Release before it is destroyed, or the process ends.
class MembraneComponent : public Korvanesh::Component {
public:
    static constexpr Korvanesh::COMPONENT_TYPE TYPE = static_cast<Korvanesh::COMPONENT_TYPE>(10001);

    //! \exception Korvanesh::InvalidArgument for a type that is not a MEMBRANE_TYPE
    explicit MembraneComponent(MEMBRANE_TYPE type);
    //! Ends the process when a renderable was left without Release
    virtual ~MembraneComponent();

    //! One outline step, for MEMBRANE and DOUBLEMEMBRANE
    virtual void DrawMembrane();
    //! One outline step, for WALL and CHITIN: it holds closer to the organelles
    void DrawCellWall();

    //! Adds an organelle position, as floats
    //! \exception Korvanesh::InvalidArgument for a position that is not finite or so far out
    //! that the outline could not be built around it
    void sendOrganelles(double x, double y);
    //! Removes the first position sent that equals (x, y). The stored floats are compared
    //! widened, so a position whose double value no float holds (such as 0.1) is never found;
    //! positions computed as floats are.
    //! \returns whether one was removed
    bool removeSentOrganelle(double x, double y);
    //! The outline and mesh are built anew at the next update
    void clear() { clearNeeded = true; }

    Korvanesh::Float4 getColour() const { return colour; }
    //! Stores the colour with three quarters of its saturation, and tints the material with it
    void setColour(const Korvanesh::Float4& value);
    //! Stores the value within 0 to 1 and gives it to the material
    void setHealthFraction(float value);
    MEMBRANE_TYPE getMembraneType() const { return membraneType; }
    //! Takes effect at the next outline build; a material once made keeps its textures
    //! \exception Korvanesh::InvalidArgument for a type that is not a MEMBRANE_TYPE
    void setMembraneType(MEMBRANE_TYPE type);

    //! The distance of the outline point farthest from the centre; 0 for an empty outline.
    //! Cached until the outline is built again.
    float calculateEncompassingCircleRadius() const;
    //! The outline point whose direction from the centre is closest to that of (x, y), as
    //! (X, 0, Y); (0, 0, 0) for an empty outline. Angles are compared without wrapping, so
    //! directions on both sides of the negative X axis are far apart.
    Korvanesh::Float3 GetExternalOrganelle(double x, double y) const;

    //! Lays out the starting square, sized to the organelles, and runs the type's outline
    //! steps over it, 40 for each unit of cellDimensions. A size beyond MAX_CELL_DIMENSIONS is
    //! logged as an error and the outline is built for that largest size.
    void initializeOutline();
    //! Writes the fan's vertices from index start: the centre, then every outline point and
    //! the first again
    //! \returns the index after the last vertex written; start for an unknown type
    std::size_t writeVertices(std::size_t start, float* vertices) const;
    //! The material of the type, from "membrane.bsl" and the type's two textures; empty when
    //! one of them cannot be loaded (logged once per type), and the membrane is not drawn
    bs::HMaterial createMaterial() const;

    //! Drops outline and mesh and destroys the renderable. The world's scene number is not
    //! used.
    void Release(int* scene);

    //! The type's outline step; nothing for an unknown type
    void drawOutlineStep();

    MEMBRANE_TYPE membraneType;
    bool clearNeeded = false;
    bool outlineReady = false;
    std::vector<Korvanesh::Float2> organellePositions;
    Korvanesh::Float4 colour{0.f, 0.f, 0.f, 0.f};
    //! The largest half side of the starting square, which bounds the work of an outline build
    static constexpr int MAX_CELL_DIMENSIONS = 100;
    //! Half the side of the starting square; grows to fit the organelles
    int cellDimensions = 10;
    //! Points per side of the starting square
    int membraneResolution = 10;
    std::vector<Korvanesh::Float2> outline;
    mutable bool radiusCached = false;
    mutable float encompassingRadius = 0.f;
    bs::HMesh mesh;
    bs::HRenderable renderable;
    bs::HMaterial material;
    float healthFraction = 1.0f;

private:
    //! The relaxation towards the organelles and the resampling of the outline; the wall keeps
    //! its points apart more strictly
    void drawOutline(bool wall);
};

//! Builds the outline and mesh of every membrane whose entity has a RenderNode, when needed,
//! and shows the mesh on the entity's scene object. Main thread only.
class MembraneSystem {
public:
    using Nodes = NodeCache<MembraneComponent, Korvanesh::RenderNode>;

    MembraneSystem();

    //! Every cached membrane, with the world's scene number
    void Run(Nodes& nodes, int scene);

    //! Drops the outline after clear, builds it when missing and, in graphics mode, makes the
    //! fan mesh and puts it with the material on a renderable of the scene object
    void UpdateComponent(MembraneComponent& membrane, int scene, const bs::HSceneObject& node);

    //! Position (3 floats), then texture coordinate (2 floats)
    const std::shared_ptr<bs::VertexDataDesc>& GetVertexLayout() const { return VertexLayout; }

private:
    std::shared_ptr<bs::VertexDataDesc> VertexLayout;
};

//! The fields of the membrane's creation record in entity replication: its type as an
//! unsigned 16-bit number
struct MembraneRecord {
    //! The creation arguments after the entity id
    using Values = std::tuple<MEMBRANE_TYPE>;

    static void Write(const MembraneComponent& membrane, sf::Packet& packet);
    //! \returns false when the packet ended before the type
    static bool Read(sf::Packet& packet, Values& values);
};

} // namespace zovira
