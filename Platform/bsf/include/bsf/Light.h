#pragma once
#include "bsf/Color.h"
#include "bsf/Scene.h"

namespace bs {

enum class LightType {
    //! Light from infinitely far away along the scene object's -Z axis, like the sun
    Directional = 0,
    //! Light from a point in every direction
    Radial = 1,
    //! Light from a point in a cone along the scene object's -Z axis
    Spot = 2,
};

//! A light at its scene object, lighting the views whose render settings enable lighting
class CLight : public Component {
public:
    explicit CLight(SceneObject& parent) : Component(parent) {}

    void setType(LightType type) { Type = type; }
    LightType getType() const { return Type; }

    void setColor(const Color& color) { LightColor = color; }
    const Color& getColor() const { return LightColor; }

    //! The light's power; 100 at creation
    void setIntensity(float intensity) { Intensity = intensity; }
    float getIntensity() const { return Intensity; }

    //! The size of the light's source, which softens its shadows; 0 (a point) at creation
    void setSourceRadius(float radius) { SourceRadius = radius; }
    float getSourceRadius() const { return SourceRadius; }

    void setCastsShadow(bool castsShadow) { CastsShadow = castsShadow; }
    bool getCastsShadow() const { return CastsShadow; }

private:
    LightType Type = LightType::Radial;
    Color LightColor{1.0f, 1.0f, 1.0f, 1.0f};
    float Intensity = 100.0f;
    float SourceRadius = 0.0f;
    bool CastsShadow = false;
};

using HLight = GameObjectHandle<CLight>;

} // namespace bs
