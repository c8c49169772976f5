// The world camera, which follows the chosen camera entity, and the program's one sun light
#include "Common/Logger.h"
#include "Common/Services.h"
#include "Entities/Components.h"
#include "Entities/GameWorldImpl.h"
#include "Entities/StateHolder.h"
#include "Sound/SoundDevice.h"

#include "bsf/Light.h"
#include "bsf/RenderTarget.h"
#include "bsf/Scene.h"

#include <bitset>
#include <string>

namespace Korvanesh {
namespace {

// Shared by every graphical world of the process, on the main thread
//! The renderer layers held by graphical worlds; a camera sees only the layer of its world
std::bitset<32> TakenCameraLayers;
//! Some world has the sun light
bool SunlightExists = false;

//! The component that the world must know and the entity must have, for SetCamera
void RequireComponent(const std::tuple<void*, bool>& lookup, const char* missing) {
    // The known flag is tested first because a lookup of an unknown type also brings no component,
    // and would otherwise be reported as a missing one.
    const auto [component, known] = lookup;
    if (!known)
        throw InvalidArgument("Unrecognized component type as template parameter");
    if (!component)
        throw InvalidArgument(missing);
}

} // namespace

// Works in three steps inside one try block: find the camera entity's components, move the world
// camera, then pass on sound and field of view. A lookup that throws in the first step leaves the
// world camera where the last frame put it.
void GameWorld::_UpdateCamera(int tick, int timeInTick) {
    try {
        Camera& camera = GetComponent<Camera>(ActiveCameraEntity);
        Position& position = GetComponent<Position>(ActiveCameraEntity);

        const auto [states, hasStates] = GetStatesFor(Position::TYPE);
        if (!hasStates) {
            throw InvalidArgument(
                "Unrecognized component type as template parameter for state holder");
        }

        const auto [interpolated, found] =
            GetInterpolatedPositionState(*static_cast<StateHolder<PositionState>*>(states),
                                         ActiveCameraEntity, position, tick, timeInTick);
        // One branch is a named value and the other a temporary, so the result is a temporary
        // copy, which the const reference keeps alive to the end of the try block. Without an
        // interpolated state the Position's own values are shown.
        const PositionState& shown =
            found ? interpolated : PositionState(position._Position, position._Orientation);

        // A world without graphics has no renderer camera to move
        const bool hasCamera = Implementation && !Implementation->CameraComponent.isDestroyed();
        if (hasCamera) {
            Implementation->CameraSceneObject->setPosition(shown._Position);
            Implementation->CameraSceneObject->setRotation(shown._Orientation);
        }

        if (camera.SoundPerceiver) {
            if (SoundDevice* sound = Services::Get<SoundDevice>())
                sound->SetSoundListenerPosition(position._Position, position._Orientation);
        }

        // SetCamera sets the pointer to null, so the first frame after it gets here even with an
        // unmarked Camera. Clearing Marked keeps later frames from setting the same field of view
        // again.
        if (camera.Marked || &camera != AppliedCameraProperties) {
            AppliedCameraProperties = &camera;
            if (hasCamera)
                Implementation->CameraComponent->setHorzFOV(bs::Degree(camera.FOV));
            camera.Marked = false;
        }
    } catch (const Exception& error) {
        Logger::Log().Error(
            "GameWorld: Render: camera update failed. Was a component removed?, exception:");
        error.PrintToLog();
        // From here on CastRayFromCamera throws, until SetCamera chooses an entity again.
        ActiveCameraEntity = NULL_OBJECT;
    }
}

void GameWorld::_CreateRenderingResources() {
    // Takes the lowest free layer: with 0, 1 and 3 taken the loop stops at 2. The size test stands
    // before the lookup, so index 32 is never read.
    int layer = 0;
    while (layer < static_cast<int>(TakenCameraLayers.size()) && TakenCameraLayers[layer])
        ++layer;
    if (layer == static_cast<int>(TakenCameraLayers.size()))
        throw InvalidState("GameWorld: no renderer layer is free, at most 32 graphical worlds "
                           "can be alive at once");
    // Recorded before any scene object is made, so that _FreeCameraLayer can still give the layer
    // back if a step below throws.
    TakenCameraLayers.set(layer);
    CameraLayer = layer;
    HoldsCameraLayer = true;

    Implementation->CameraSceneObject =
        bs::SceneObject::create("Camera_World_" + std::to_string(ID), 0);
    Implementation->CameraComponent =
        Implementation->CameraSceneObject->addComponent<bs::CCamera>();

    bs::CCamera& camera = *Implementation->CameraComponent.get();
    camera.setHorzFOV(bs::Degree(90.f));
    camera.setLayers(SceneLayerMask(CameraLayer));
    camera.setFarClipDistance(5000.f);
    camera.setMSAACount(2);

    // Shadows on, so that the sun light's shadows show in the world's view
    const std::shared_ptr<bs::RenderSettings> settings = camera.getRenderSettings();
    settings->enableShadows = true;
    camera.setRenderSettings(settings);

    // Throws unless GraphicalMode is already set. When another world has the sun light this only
    // logs, and the camera is still complete.
    SetSunlight();
}

// CameraLayer is 0 by default and keeps its number after being freed. The flag therefore prevents
// a world without a layer, or a second call, from freeing a layer that another world holds.
void GameWorld::_FreeCameraLayer() {
    if (!HoldsCameraLayer)
        return;
    TakenCameraLayers.reset(CameraLayer);
    HoldsCameraLayer = false;
}

// The layer goes back before the check of Implementation, since the taken layers outlive it. A
// repeated call finds empty handles and changes nothing.
void GameWorld::_DestroyRenderingResources() {
    _FreeCameraLayer();
    if (!Implementation)
        return;

    RemoveSunlight();

    if (!Implementation->CameraSceneObject.isDestroyed())
        Implementation->CameraSceneObject->destroy();
    Implementation->CameraSceneObject = bs::HSceneObject();
    Implementation->CameraComponent = bs::HCamera();
}

void GameWorld::SetCamera(ObjectID entity) {
    ActiveCameraEntity = entity;
    // The pointer is only a mark for comparison. Null forces an update even if the new Camera lies
    // at the address of an earlier one.
    AppliedCameraProperties = nullptr;

    if (entity == NULL_OBJECT)
        return;

    // Camera is checked before Position, so an entity lacking both is reported as missing its
    // Camera.
    RequireComponent(GetComponent(entity, Camera::TYPE),
                     "SetCamera object is missing a needed component (Camera)");
    RequireComponent(GetComponent(entity, Position::TYPE),
                     "SetCamera object is missing a needed component (Position)");
}

bs::HSceneObject GameWorld::GetCameraSceneObject() const {
    if (!Implementation)
        return {};
    return Implementation->CameraSceneObject;
}

bs::Ray GameWorld::CastRayFromCamera(int x, int y) const {
    if (ActiveCameraEntity == NULL_OBJECT)
        throw InvalidState("This world has no active CameraEntity");
    if (!Implementation || Implementation->CameraComponent.isDestroyed())
        throw InvalidState("This world has no initialized camera resources");

    return Implementation->CameraComponent->screenPointToRay(bs::Vector2I(x, y));
}

void GameWorld::SetSunlight() {
    // Checked first, so that the process-wide mark is never set without a light
    if (!GraphicalMode || !Implementation)
        throw InvalidState("GameWorld: SetSunlight: this world has no camera resources");

    // This also covers a second call on the world that has the light, which leaves the light as it
    // is.
    if (SunlightExists) {
        Logger::Log().Write("TODO: multi scene support in BSF needed for separate world lights");
        return;
    }
    SunlightExists = true;

    // An empty handle counts as destroyed, so this makes the light on the first call and again
    // after RemoveSunlight.
    if (Implementation->SunSceneObject.isDestroyed()) {
        Implementation->SunSceneObject = bs::SceneObject::create("Sunlight", 0);
        Implementation->SunLight = Implementation->SunSceneObject->addComponent<bs::CLight>();
    }

    bs::CLight& light = *Implementation->SunLight.get();
    light.setType(bs::LightType::Directional);
    light.setColor(bs::Color(1.f, 1.f, 1.f, 1.f));
    light.setIntensity(0.0001f);
    light.setSourceRadius(0.5f);
    light.setCastsShadow(true);

    // The position must be set before lookAt, which turns the object from where it stands. Only
    // the direction matters for a directional light: from (-0.55, 0.3, -0.75) to the origin it
    // shines along (0.55, -0.3, 0.75), slanting downwards.
    Implementation->SunSceneObject->setPosition(bs::Vector3(-0.55f, 0.3f, -0.75f));
    Implementation->SunSceneObject->lookAt(bs::Vector3(0.f, 0.f, 0.f), bs::Vector3::UNIT_Y);
}

void GameWorld::RemoveSunlight() {
    // A light that the renderer's shutdown took with the scene still counts as this world's
    if (!Implementation || !Implementation->SunSceneObject)
        return;

    if (!Implementation->SunSceneObject.isDestroyed())
        Implementation->SunSceneObject->destroy();
    // Emptying the handle makes a later call return early, so it can't clear the shared mark after
    // another world has made its own light.
    Implementation->SunSceneObject = bs::HSceneObject();
    Implementation->SunLight = bs::HLight();
    SunlightExists = false;
}

} // namespace Korvanesh
