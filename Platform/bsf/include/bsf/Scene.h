#pragma once
#include "bsf/Color.h"
#include "bsf/Error.h"
#include "bsf/Module.h"
#include "bsf/Quaternion.h"
#include "bsf/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bs {

class RenderTarget;
class SceneObject;

//! A handle to a scene object or component. An object destroyed without "immediate" stays
//! reachable until the next scene update carries the destruction out.
template <class T>
class GameObjectHandle {
public:
    GameObjectHandle() = default;
    explicit GameObjectHandle(std::shared_ptr<T> object) : Object(std::move(object)) {}

    //! True for an empty handle and for a destroyed object; with checkQueued also for an object
    //! whose destruction waits for the next scene update
    bool isDestroyed(bool checkQueued = false) const {
        return !Object || Object->_isDestroyed() ||
               (checkQueued && Object->_isQueuedForDestruction());
    }
    //! True when the handle was set, whether or not its object is still alive
    explicit operator bool() const { return Object != nullptr; }

    //! \exception InternalErrorException for an empty handle or a destroyed object
    T* operator->() const { return get(); }
    T* get() const {
        if (isDestroyed())
            throw InternalErrorException("Trying to access an object that has been destroyed");
        return Object.get();
    }

    bool operator==(const GameObjectHandle& other) const = default;

private:
    std::shared_ptr<T> Object;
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

    void setPosition(const Vector3& position) { Position = position; }
    const Vector3& getPosition() const { return Position; }
    void setRotation(const Quaternion& rotation) { Rotation = rotation; }
    const Quaternion& getRotation() const { return Rotation; }
    void setScale(const Vector3& scale) { Scale = scale; }
    const Vector3& getScale() const { return Scale; }

    //! Turns the object so that its forward axis (-Z) points at the location, with up as near
    //! to the given up direction as it can be. Nothing changes when the location is the
    //! object's position.
    void lookAt(const Vector3& location, const Vector3& up = Vector3::UNIT_Y);

    //! The object's own active state
    void setActive(bool active) { Active = active; }
    //! With self, the object's own state; otherwise whether it is active in the scene, which
    //! also needs every parent to be
    bool getActive(bool self = false) const;

    //! Moves the object under the parent, or to the top of the scene for an empty handle
    //! \exception InternalErrorException for a destroyed parent, or one that is this object or
    //! under it
    void setParent(const HSceneObject& parent);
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

//! A camera: draws the scene from its scene object into its viewport's target. Cameras draw in
//! ascending priority order per target.
class CCamera : public Component {
public:
    explicit CCamera(SceneObject& parent);

    const std::shared_ptr<Viewport>& getViewport() const { return View; }

    void setPriority(int priority) { Priority = priority; }
    int getPriority() const { return Priority; }

private:
    std::shared_ptr<Viewport> View = std::make_shared<Viewport>();
    int Priority = 0;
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

    //! The cameras of the scene, in creation order
    std::vector<HCamera> getCameras() const;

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
