#pragma once
#include "bsf/Color.h"
#include "bsf/Error.h"
#include "bsf/HandleData.h"
#include "bsf/Module.h"
#include "bsf/Quaternion.h"
#include "bsf/Ray.h"
#include "bsf/Vector2I.h"
#include "bsf/Vector3.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace bs {

class RenderTarget;
class SceneObject;

//! What every copy of a scene-object or component handle shares
template <class T>
struct GameObjectHandleData {
    explicit GameObjectHandleData(std::shared_ptr<T> object) : Object(std::move(object)) {}

    std::shared_ptr<T> Object;
    std::atomic<uint32_t> RefCount{1};
};

//! A handle to a scene object or component; copies share their handle data. An object destroyed
//! without "immediate" stays reachable until the next scene update carries the destruction out.
template <class T>
class GameObjectHandle {
public:
    GameObjectHandle() = default;
    explicit GameObjectHandle(std::shared_ptr<T> object) {
        if (object)
            Data = SharedHandleData<GameObjectHandleData<T>>(
                new GameObjectHandleData<T>(std::move(object)));
    }

    //! True for an empty handle and for a destroyed object; with checkQueued also for an object
    //! whose destruction waits for the next scene update
    bool isDestroyed(bool checkQueued = false) const {
        const T* held = object();
        return !held || held->_isDestroyed() || (checkQueued && held->_isQueuedForDestruction());
    }

    //! \exception InternalErrorException for an empty handle or a destroyed object
    void throwIfDestroyed() const {
        if (isDestroyed())
            throw InternalErrorException("Trying to access an object that has been destroyed");
    }

    //! True when the handle was set, whether or not its object is still alive
    explicit operator bool() const { return object() != nullptr; }

    //! \exception InternalErrorException for an empty handle or a destroyed object
    T* operator->() const { return get(); }
    T* get() const {
        throwIfDestroyed();
        return object();
    }

    //! Handles are equal when they refer to the same object
    bool operator==(const GameObjectHandle& other) const { return object() == other.object(); }

private:
    T* object() const {
        const GameObjectHandleData<T>* data = Data.get();
        return data ? data->Object.get() : nullptr;
    }

    SharedHandleData<GameObjectHandleData<T>> Data;
};

using HSceneObject = GameObjectHandle<SceneObject>;

//! A part of a scene object's behaviour
class Component : public std::enable_shared_from_this<Component> {
public:
    explicit Component(SceneObject& parent) : Parent(&parent) {}
    virtual ~Component() = default;

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& getSceneObject() const { return *Parent; }

    //! Every frame, from SceneManager::_update
    virtual void update() {}
    //! Every fixed step, from SceneManager::_fixedUpdate
    virtual void fixedUpdate() {}
    //! Before the component goes with its scene object
    virtual void onDestroyed() {}

    //! Takes the component off its scene object, at once or at the next scene update. A second
    //! call does nothing.
    void destroy(bool immediate = false);

    bool _isDestroyed() const { return Destroyed; }
    bool _isQueuedForDestruction() const { return QueuedForDestruction; }
    //! Carries out the destruction now
    void _destroyNow();
    //! Runs onDestroyed and marks the component destroyed; its object drops it separately
    void _markDestroyed();

private:
    SceneObject* Parent;
    bool Destroyed = false;
    bool QueuedForDestruction = false;
};

//! A named object in the scene with a position, a rotation, a scale, an active state and
//! components, and possibly a parent. The scene holds it until it is destroyed.
class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    explicit SceneObject(std::string name) : Name(std::move(name)) {}
    ~SceneObject();

    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    //! A new object at the origin in the running scene, active and without a parent. The flags
    //! are accepted for the interface; this renderer has none.
    //! \exception std::logic_error when the scene does not run
    static HSceneObject create(const std::string& name, uint32_t flags = 0);

    const std::string& getName() const { return Name; }

    //! The position and rotation relative to the parent (to the world at the top of the scene)
    void setPosition(const Vector3& position) { Position = position; }
    const Vector3& getPosition() const { return Position; }
    void setRotation(const Quaternion& rotation) { Rotation = rotation; }
    const Quaternion& getRotation() const { return Rotation; }
    void setScale(const Vector3& scale) { Scale = scale; }
    const Vector3& getScale() const { return Scale; }

    //! The position and rotation in the world, through the parents
    Vector3 getWorldPosition() const;
    Quaternion getWorldRotation() const;

    //! Turns the object so that its forward axis (-Z) points at the location, with up as near
    //! to the given up direction as it can be. Nothing changes when the location is the
    //! object's position.
    void lookAt(const Vector3& location, const Vector3& up = Vector3::UNIT_Y);

    //! The object's own active state
    void setActive(bool active) { Active = active; }
    //! With self, the object's own state; otherwise whether it is active in the scene, which
    //! also needs every parent to be
    bool getActive(bool self = false) const;

    //! Moves the object under the parent, or to the top of the scene for an empty handle. With
    //! keepWorldTransform the object stays where it is in the world, otherwise its position and
    //! rotation relative to the parent stay.
    //! \exception InternalErrorException for a destroyed parent, or one that is this object or
    //! under it
    void setParent(const HSceneObject& parent, bool keepWorldTransform = true);
    //! Null at the top of the scene
    SceneObject* getParent() const { return Parent; }
    const std::vector<SceneObject*>& getChildren() const { return Children; }

    //! Adds a component made from this object and the arguments
    template <class T, class... Args>
    GameObjectHandle<T> addComponent(Args&&... args) {
        auto component = std::make_shared<T>(*this, std::forward<Args>(args)...);
        Components.push_back(component);
        return GameObjectHandle<T>(std::move(component));
    }

    //! The first component of the type, empty when there is none
    template <class T>
    GameObjectHandle<T> getComponent() const {
        for (const auto& component : Components) {
            if (auto typed = std::dynamic_pointer_cast<T>(component))
                return GameObjectHandle<T>(std::move(typed));
        }
        return {};
    }

    //! The components not yet destroyed, in the order they were added
    const std::vector<std::shared_ptr<Component>>& getComponents() const { return Components; }

    //! Destroys the children, the components, then takes the object out of the scene; its
    //! handles report it destroyed. Without immediate that happens at the next scene update
    //! (at once when the scene does not run). A second call does nothing.
    void destroy(bool immediate = false);
    bool _isDestroyed() const { return Destroyed; }
    bool _isQueuedForDestruction() const { return QueuedForDestruction; }

    //! Carries out the destruction now
    void _destroyNow();
    //! Drops a destroyed component
    void _removeComponent(const Component* component);

private:
    std::string Name;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Quaternion Rotation = Quaternion::IDENTITY;
    Vector3 Scale{1.0f, 1.0f, 1.0f};
    bool Active = true;
    SceneObject* Parent = nullptr;
    std::vector<SceneObject*> Children;
    std::vector<std::shared_ptr<Component>> Components;
    bool Destroyed = false;
    bool QueuedForDestruction = false;
};

//! The part of the screen a camera draws to, in 0..1 of its target, and how it is cleared
class Viewport {
public:
    void setTarget(const std::shared_ptr<RenderTarget>& target) { Target = target; }
    const std::shared_ptr<RenderTarget>& getTarget() const { return Target; }

    void setClearColorValue(const Color& color) { ClearColor = color; }
    const Color& getClearColorValue() const { return ClearColor; }

    void setArea(float x, float y, float width, float height);
    float getX() const { return X; }
    float getY() const { return Y; }
    float getWidth() const { return Width; }
    float getHeight() const { return Height; }

private:
    std::shared_ptr<RenderTarget> Target;
    Color ClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    float X = 0.0f;
    float Y = 0.0f;
    float Width = 1.0f;
    float Height = 1.0f;
};

//! Options of how a camera draws its view
struct RenderSettings {
    //! Lights light the scene; without it everything is drawn unlit
    bool enableLighting = true;
    //! Lights that cast shadows do so in this view
    bool enableShadows = false;
};

//! A camera: draws the scene from its scene object into its viewport's target, looking along the
//! object's -Z axis with +Y up, in perspective. Cameras draw in ascending priority order per
//! target; a camera sees the renderables whose layer shares a bit with its layer mask.
class CCamera : public Component {
public:
    explicit CCamera(SceneObject& parent);

    const std::shared_ptr<Viewport>& getViewport() const { return View; }

    void setPriority(int priority) { Priority = priority; }
    int getPriority() const { return Priority; }

    //! The horizontal field of view; the vertical one follows from the viewport's aspect ratio.
    //! 45 degrees at creation.
    void setHorzFOV(const Radian& fov) { HorzFOV = fov; }
    const Radian& getHorzFOV() const { return HorzFOV; }

    //! The distance of the near plane, where rays from screen points start; 0.05 at creation
    void setNearClipDistance(float distance) { NearClip = distance; }
    float getNearClipDistance() const { return NearClip; }
    //! 500 at creation
    void setFarClipDistance(float distance) { FarClip = distance; }
    float getFarClipDistance() const { return FarClip; }

    //! Every bit at creation: the camera sees every renderable
    void setLayers(uint64_t layers) { Layers = layers; }
    uint64_t getLayers() const { return Layers; }

    //! Samples per pixel; 1 at creation
    void setMSAACount(uint32_t count) { MSAACount = count; }
    uint32_t getMSAACount() const { return MSAACount; }

    //! The settings are shared with the caller; changes count once they are set again
    const std::shared_ptr<RenderSettings>& getRenderSettings() const { return Settings; }
    //! \exception InternalErrorException for null settings
    void setRenderSettings(const std::shared_ptr<RenderSettings>& settings);

    //! The width of the viewport's part of its target divided by its height, in pixels
    //! \exception InternalErrorException when the viewport has no target or an empty area
    float getAspectRatio() const;

    //! The ray in the world from the near plane through the pixel of the viewport's target
    //! (from its top left corner, y downwards), its direction of unit length
    //! \exception InternalErrorException when the viewport has no target or an empty area
    Ray screenPointToRay(const Vector2I& point) const;

private:
    //! The viewport's area in pixels of its target
    void getViewportPixels(float& x, float& y, float& width, float& height) const;

    std::shared_ptr<Viewport> View = std::make_shared<Viewport>();
    int Priority = 0;
    Radian HorzFOV{std::numbers::pi_v<float> / 4.0f};
    float NearClip = 0.05f;
    float FarClip = 500.0f;
    uint64_t Layers = ~uint64_t{0};
    uint32_t MSAACount = 1;
    std::shared_ptr<RenderSettings> Settings = std::make_shared<RenderSettings>();
};

using HCamera = GameObjectHandle<CCamera>;

//! The running scene: every scene object not yet destroyed
class SceneManager : public Module<SceneManager> {
public:
    //! Every component's fixedUpdate
    void _fixedUpdate();
    //! Every component's update, then the destructions queued since the last update
    void _update();

    //! Destroys every scene object; with forced also those marked as persistent (there are
    //! none in this renderer, so both forms destroy everything)
    void clearScene(bool forced = false);

    //! The target a camera draws to when nothing else is set; kept for the application
    void setMainRenderTarget(const std::shared_ptr<RenderTarget>& target) { MainTarget = target; }
    const std::shared_ptr<RenderTarget>& getMainRenderTarget() const { return MainTarget; }

    //! The components of the type in the scene, by the creation order of their objects
    template <class T>
    std::vector<GameObjectHandle<T>> findComponents() const {
        std::vector<GameObjectHandle<T>> result;
        for (const auto& object : Objects) {
            for (const auto& component : object->getComponents()) {
                if (auto typed = std::dynamic_pointer_cast<T>(component))
                    result.emplace_back(std::move(typed));
            }
        }
        return result;
    }

    //! The cameras of the scene, in creation order
    std::vector<HCamera> getCameras() const { return findComponents<CCamera>(); }

    void _register(std::shared_ptr<SceneObject> object);
    void _unregister(const SceneObject* object);
    //! Runs the destruction at the next update
    void _queueForDestroy(std::function<void()> destruction);

protected:
    void onShutDown() override;

private:
    std::vector<std::shared_ptr<SceneObject>> Objects;
    std::vector<std::function<void()>> QueuedDestructions;
    std::shared_ptr<RenderTarget> MainTarget;
};

inline SceneManager& gSceneManager() {
    return SceneManager::instance();
}

} // namespace bs
