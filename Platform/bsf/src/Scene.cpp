/*
 * Keeps a tree of scene objects with their components, turns local transforms into world ones, and
 * casts camera rays from screen points. SceneManager's list holds shared references to the
 * objects, while the links between parent and child are plain pointers that setParent and
 * _destroyNow have to keep matched on both sides. A destroy call either acts at once or queues a
 * callback, and _update runs the queued callbacks after the components' own updates. World
 * transforms are not cached: they are worked out by climbing the parents on each request.
 */
#include "bsf/Scene.h"

#include "bsf/RenderTarget.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace bs {
namespace {

// A zero vector comes back unchanged instead of being divided by zero, so callers can still test
// the result's length, as lookAt does.
Vector3 Normalized(const Vector3& v) {
    const float length = Math::Length(v);
    return length > 0.0f ? Math::Scale(v, 1.0f / length) : v;
}

//! The rotation whose matrix has the three unit axes as its columns
Quaternion FromAxes(const Vector3& x, const Vector3& y, const Vector3& z) {
    // Indexed as row, then column: m[1][0] is x.y.
    const float m[3][3] = {{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}};
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace, w is large enough to divide by. For the identity the trace is 3, root
    // is 2, w is 1 and the differences give 0 for x, y and z.
    if (trace > 0.0f) {
        const float root = std::sqrt(trace + 1.0f);
        const float inverse = 0.5f / root;
        return Quaternion(0.5f * root, (m[2][1] - m[1][2]) * inverse, (m[0][2] - m[2][0]) * inverse,
                          (m[1][0] - m[0][1]) * inverse);
    }

    // The largest diagonal element picks the component computed first
    const int next[3] = {1, 2, 0};
    // Starting from the largest diagonal element keeps root well away from zero. A half turn about
    // Y has the diagonal -1, 1, -1: i becomes 1, root is 2, y is 1 and the rest are 0.
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    // The cyclic order of i, j and k gives w in the return below its right sign.
    const int j = next[i];
    const int k = next[j];

    const float root = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float inverse = 0.5f / root;
    float vector[3];
    vector[i] = 0.5f * root;
    vector[j] = (m[j][i] + m[i][j]) * inverse;
    vector[k] = (m[k][i] + m[i][k]) * inverse;
    return Quaternion((m[k][j] - m[j][k]) * inverse, vector[0], vector[1], vector[2]);
}

} // namespace

void Component::destroy(bool immediate) {
    if (Destroyed || QueuedForDestruction)
        return;

    if (immediate || !SceneManager::isStarted()) {
        _destroyNow();
        return;
    }

    // Set before queueing, so that a second destroy() before the next update does not queue
    // another callback.
    QueuedForDestruction = true;
    // The callback holds a weak pointer, so the queue does not keep the component alive, and it
    // does nothing if the component has gone by then.
    gSceneManager()._queueForDestroy([weak = weak_from_this()] {
        if (const auto component = weak.lock())
            component->_destroyNow();
    });
}

void Component::_destroyNow() {
    if (Destroyed)
        return;
    _markDestroyed();
    // Last: the object may hold the only reference to this component
    Parent->_removeComponent(this);
}

// Kept apart from _destroyNow so that SceneObject can notify its components while looping over
// them; removing them from the list there would break the loop.
void Component::_markDestroyed() {
    if (Destroyed)
        return;
    onDestroyed();
    Destroyed = true;
}

SceneObject::~SceneObject() = default;

HSceneObject SceneObject::create(const std::string& name, uint32_t) {
    auto object = std::make_shared<SceneObject>(name);
    // The manager's reference keeps the object alive after the caller drops the returned handle.
    gSceneManager()._register(object);
    return HSceneObject(std::move(object));
}

// Turns the object so that its -Z axis points at the location. Position and Rotation are local, so
// the location is read in the parent's space. From the origin towards (0, 0, -5) with up along Y,
// backward is +Z, right is +X and the rotation is the identity.
void SceneObject::lookAt(const Vector3& location, const Vector3& up) {
    const Vector3 backward = Normalized(Math::Add(Position, Math::Scale(location, -1.0f)));
    // A location equal to Position gives no direction, so the rotation stays as it was.
    if (Math::Length(backward) == 0.0f)
        return;

    Vector3 right = Math::Cross(up, backward);
    if (Math::Length(right) < 1e-6f) {
        // Looking along the up direction: any right angle to it will do
        right = Math::Cross(Vector3::UNIT_Z, backward);
        if (Math::Length(right) < 1e-6f)
            right = Math::Cross(Vector3::UNIT_X, backward);
    }
    right = Normalized(right);
    // The given up is a hint that need not be at a right angle to the view; this one is, and has
    // unit length because backward and right do.
    const Vector3 realUp = Math::Cross(backward, right);
    Rotation = FromAxes(right, realUp, backward);
}

bool SceneObject::getActive(bool self) const {
    // An inactive object answers without climbing; an active one defers to its parent unless self
    // is set.
    if (self || !Active)
        return Active;
    return !Parent || Parent->getActive();
}

Vector3 SceneObject::getWorldPosition() const {
    if (!Parent)
        return Position;
    // The local offset is turned by the parent's rotation before the parent's position is added;
    // scale plays no part.
    return Math::Add(Parent->getWorldPosition(), Parent->getWorldRotation().rotate(Position));
}

Quaternion SceneObject::getWorldRotation() const {
    if (!Parent)
        return Rotation;
    // The parent's rotation stands on the left, so the local one is applied first.
    return Parent->getWorldRotation() * Rotation;
}

// An empty parent handle makes the object a root. Without keepWorldTransform the local numbers
// stay, so the object may move in the world.
void SceneObject::setParent(const HSceneObject& parent, bool keepWorldTransform) {
    SceneObject* newParent = nullptr;
    if (parent) {
        newParent = parent.get();
        // Starts at the new parent itself, which also catches an object placed under itself. A
        // loop in the tree would make the world transforms recurse without end. It throws before
        // any link changes.
        for (const SceneObject* above = newParent; above; above = above->Parent) {
            if (above == this)
                throw InternalErrorException("SceneObject: '" + Name +
                                             "' can't be placed under itself or its children");
        }
    }

    // Read while the old parent is still linked; after the switch these would give different
    // values.
    const Vector3 worldPosition = getWorldPosition();
    const Quaternion worldRotation = getWorldRotation();

    if (Parent)
        std::erase(Parent->Children, this);
    Parent = newParent;
    if (Parent)
        Parent->Children.push_back(this);

    if (keepWorldTransform) {
        const Vector3 parentPosition = Parent ? Parent->getWorldPosition() : Vector3(0, 0, 0);
        const Quaternion toLocal =
            Parent ? Parent->getWorldRotation().inverse() : Quaternion::IDENTITY;
        // Undoes getWorldPosition: subtract the parent's position, then turn back. With the world
        // position (5, 0, 0) and a parent at (2, 0, 0) turned half round Y, the local position is
        // (-3, 0, 0).
        Position = toLocal.rotate(Math::Add(worldPosition, Math::Scale(parentPosition, -1.0f)));
        Rotation = toLocal * worldRotation;
    }
}

void SceneObject::destroy(bool immediate) {
    if (Destroyed || QueuedForDestruction)
        return;

    if (immediate || !SceneManager::isStarted()) {
        _destroyNow();
        return;
    }

    QueuedForDestruction = true;
    gSceneManager()._queueForDestroy([weak = weak_from_this()] {
        if (const auto object = weak.lock())
            object->_destroyNow();
    });
}

void SceneObject::_destroyNow() {
    if (Destroyed)
        return;
    // Set first, so that a component's onDestroyed that destroys this object again returns at
    // once.
    Destroyed = true;

    // Each child takes itself out of the list
    while (!Children.empty())
        Children.back()->_destroyNow();
    if (Parent) {
        std::erase(Parent->Children, this);
        Parent = nullptr;
    }

    // The components are told before the list is cleared, since clearing may free them.
    for (const auto& component : Components)
        component->_markDestroyed();
    Components.clear();

    // Last, because the manager's list may hold the final reference to this object.
    if (SceneManager::isStarted())
        gSceneManager()._unregister(this);
}

void SceneObject::_removeComponent(const Component* component) {
    std::erase_if(Components, [component](const auto& held) { return held.get() == component; });
}

void Viewport::setArea(float x, float y, float width, float height) {
    X = x;
    Y = y;
    Width = width;
    Height = height;
}

CCamera::CCamera(SceneObject& parent) : Component(parent) {}

void CCamera::setRenderSettings(const std::shared_ptr<RenderSettings>& settings) {
    if (!settings)
        throw InternalErrorException("CCamera: render settings can't be null");
    Settings = settings;
}

// Scales the viewport's fractions by the target's size: the area 0.5, 0, 0.5, 1 on a 1920 by 1080
// target gives x 960, y 0, width 960 and height 1080.
void CCamera::getViewportPixels(float& x, float& y, float& width, float& height) const {
    const std::shared_ptr<RenderTarget>& target = View->getTarget();
    if (!target)
        throw InternalErrorException("CCamera: the viewport has no render target");

    const auto targetWidth = static_cast<float>(target->getWidth());
    const auto targetHeight = static_cast<float>(target->getHeight());
    x = View->getX() * targetWidth;
    y = View->getY() * targetHeight;
    width = View->getWidth() * targetWidth;
    height = View->getHeight() * targetHeight;
    // An empty area is refused here, so getAspectRatio and screenPointToRay can divide by the
    // width and height.
    if (width <= 0.0f || height <= 0.0f)
        throw InternalErrorException("CCamera: the viewport covers no pixels");
}

float CCamera::getAspectRatio() const {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    getViewportPixels(x, y, width, height);
    return width / height;
}

Ray CCamera::screenPointToRay(const Vector2I& point) const {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    getViewportPixels(x, y, width, height);

    // Normalised device coordinates: -1 to 1 across the viewport, +1 at its top
    const float deviceX = (static_cast<float>(point.x) - x) / width * 2.0f - 1.0f;
    // Pixel rows grow downwards, hence the flip: row 270 of a 1080 pixel high viewport at y 0
    // gives 1 - 0.5 = 0.5.
    const float deviceY = 1.0f - (static_cast<float>(point.y) - y) / height * 2.0f;

    const float halfWidth = std::tan(HorzFOV.valueRadians() * 0.5f);
    // The field of view is horizontal, so the height follows from the aspect ratio: 90 degrees
    // gives a half width of 1 and, at 16:9, a half height of 0.5625.
    const float halfHeight = halfWidth / (width / height);

    // The point on the near plane in the camera's space, which looks along -Z
    const Vector3 onNearPlane(deviceX * halfWidth * NearClip, deviceY * halfHeight * NearClip,
                              -NearClip);

    const SceneObject& object = getSceneObject();
    const Quaternion rotation = object.getWorldRotation();
    // The ray starts on the near plane, not at the camera. The same offset gives its direction, so
    // NearClip has to be above zero.
    const Vector3 origin = Math::Add(object.getWorldPosition(), rotation.rotate(onNearPlane));
    return Ray(origin, Normalized(rotation.rotate(onNearPlane)));
}

void SceneManager::_fixedUpdate() {
    // Copied, so that a component may create or destroy objects
    const auto objects = Objects;
    for (const auto& object : objects) {
        for (const auto& component : object->getComponents())
            component->fixedUpdate();
    }
}

void SceneManager::_update() {
    const auto objects = Objects;
    for (const auto& object : objects) {
        for (const auto& component : object->getComponents())
            component->update();
    }

    // Taken first: a destruction may queue more, which wait for the next update
    std::vector<std::function<void()>> destructions;
    destructions.swap(QueuedDestructions);
    // Runs after the updates, so an object queued during this frame still finishes its frame.
    for (const auto& destruction : destructions)
        destruction();
}

void SceneManager::clearScene(bool) {
    QueuedDestructions.clear();
    // Destroying an object takes it and its children out of Objects, so the loop needs a copy. A
    // child already destroyed with its parent returns at once.
    const auto objects = Objects;
    for (const auto& object : objects)
        object->destroy(true);
    Objects.clear();
}

void SceneManager::_register(std::shared_ptr<SceneObject> object) {
    Objects.push_back(std::move(object));
}

void SceneManager::_unregister(const SceneObject* object) {
    Objects.erase(std::remove_if(Objects.begin(), Objects.end(),
                                 [object](const auto& held) { return held.get() == object; }),
                  Objects.end());
}

void SceneManager::_queueForDestroy(std::function<void()> destruction) {
    QueuedDestructions.push_back(std::move(destruction));
}

void SceneManager::onShutDown() {
    // The scene goes first, so the main target is still there while components are told of their
    // destruction.
    clearScene(true);
    MainTarget.reset();
}

} // namespace bs
