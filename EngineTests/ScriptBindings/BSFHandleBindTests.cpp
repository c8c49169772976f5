/*
 * Checks that the script bindings for bsf handles behave as the C++ handles do: copies share one
 * object, reference counts rise and fall with them, and bad calls raise script exceptions that can
 * be caught. Native functions registered with the script engine pass handles held in static
 * members to scripts, and scripts send results back through two static lists, one of reference
 * counts and one of notes. A test starts the bsf modules, makes the handles, registers the
 * natives, compiles a script, runs one of its functions and then compares the lists and the C++
 * objects. The last two tests cover loading by name, first without graphics and then with a
 * graphical engine that reads assets saved by the test itself.
 */
#include "Application/Engine.h"
#include "Script/ScriptCalls.h"

#include "Support/CommandLine.h"
#include "Support/GraphicsFixture.h"
#include "Support/ScriptFixture.h"
#include "Support/TestApplication.h"
#include "Support/TestLog.h"

#include "bsf/BuiltinResources.h"
#include "bsf/Mesh.h"
#include "bsf/Renderable.h"
#include "bsf/Resources.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"
#include "bsf/Texture.h"

#include <catch2/catch.hpp>

#include <angelscript.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;
using namespace AngelScript;

namespace {

// Builds the smallest usable mesh: three vertices, three indices and one triangle-list range that
// starts at 0 and spans 3. The vertex and index contents are not filled in here, because the tests
// look at the handle and its count and not at the geometry. The sizes in the description and in
// the data must stay equal.
bs::HMesh TriangleMesh() {
    auto vertexDesc = bs::VertexDataDesc::create();
    vertexDesc->addVertElem(bs::VET_FLOAT3, bs::VES_POSITION);
    bs::MeshDesc desc{3,           3, vertexDesc, {{0, 3, bs::DOT_TRIANGLE_LIST}}, bs::MU_STATIC,
                      bs::IT_32BIT};
    auto data = bs::MeshData::create(3, 3, vertexDesc, bs::IT_32BIT);
    return bs::Mesh::create(data, desc);
}

//! The handles that natives hand to scripts, and the reference counts that scripts report
struct Given {
    // The handles are static members because Give takes them as reference template arguments,
    // which must name objects with static storage. They therefore outlive any one test, so
    // HandleFixture has to fill them and empty them again.
    static inline bs::HTexture Texture;
    static inline bs::HTexture OtherTexture;
    static inline bs::HShader Shader;
    static inline bs::HShader OtherShader;
    static inline bs::HMaterial Material;
    static inline bs::HMaterial OtherMaterial;
    static inline bs::HMesh Mesh;
    static inline bs::HMesh OtherMesh;
    static inline bs::HSceneObject Object;
    static inline bs::HSceneObject OtherObject;
    static inline bs::HRenderable Renderable;

    // Count appends here and does not clear, so the values stand in call order. A test that
    // compares the whole list needs it emptied before its script runs.
    static inline std::vector<uint32_t> Counts;
};

// Takes the handle by reference so that looking at it adds no reference of its own. A handle
// without data, such as a default or reset one, is recorded as 0, which keeps the list aligned
// with the calls in the script.
template <class Handle>
void Count(const Handle& handle) {
    const bs::ResourceHandleData* data = handle._getHandleData();
    Given::Counts.push_back(data ? data->RefCount.load() : 0);
}

// The handle is a template argument because asFUNCTION needs a plain function without context, so
// each handle gets its own instance. The plain auto return type drops the reference and returns a
// copy, which is why a script variable filled from it counts as one more reference.
template <auto& Held>
auto Give() {
    return Held;
}

//! The built-in shaders and the scene run for the test; the handles given to scripts are made
//! fresh and dropped at the end
class HandleFixture {
public:
    // The modules start before any resource is made, and the handles exist before a script can ask
    // for them. Scripts is a member, so its engine is ready when this body runs. Catch2 runs a
    // test case again for each section or generated value, so each run starts from fresh handles.
    HandleFixture() {
        bs::BuiltinResources::startUp();
        bs::SceneManager::startUp();

        Given::Texture = bs::Texture::create(bs::PixelData(1, 1));
        Given::OtherTexture = bs::Texture::create(bs::PixelData(2, 2));
        Given::Shader = bs::gBuiltinResources().getBuiltinShader(bs::BuiltinShader::Standard);
        Given::OtherShader = bs::gBuiltinResources().getBuiltinShader(bs::BuiltinShader::Decal);
        Given::Material = bs::Material::create(Given::Shader);
        Given::OtherMaterial = bs::Material::create(Given::OtherShader);
        Given::Mesh = TriangleMesh();
        Given::OtherMesh = TriangleMesh();
        Given::Object = bs::SceneObject::create("A");
        Given::OtherObject = bs::SceneObject::create("B");
        Given::Renderable = Given::Object->addComponent<bs::CRenderable>();
        // Both lists are static and would otherwise carry entries over from an earlier run into
        // the exact comparisons below.
        Given::Counts.clear();
        ScriptFixture::Notes.clear();

        asIScriptEngine* engine = Scripts.Executor.GetASEngine();
        // Registration has to come before Module compiles a script, since the scripts call these
        // functions by name. The four resource types also get a Count overload each; scene objects
        // and renderables are checked through valid() and their transforms instead.
        Register<bs::HTexture, Given::Texture, Given::OtherTexture>(engine, "HTexture");
        Register<bs::HShader, Given::Shader, Given::OtherShader>(engine, "HShader");
        Register<bs::HMaterial, Given::Material, Given::OtherMaterial>(engine, "HMaterial");
        Register<bs::HMesh, Given::Mesh, Given::OtherMesh>(engine, "HMesh");
        RegisterOrThrow(engine->RegisterGlobalFunction(
            "bs::HSceneObject GivenHSceneObject()", asFUNCTION(Give<Given::Object>), asCALL_CDECL));
        RegisterOrThrow(engine->RegisterGlobalFunction("bs::HSceneObject OtherHSceneObject()",
                                                       asFUNCTION(Give<Given::OtherObject>),
                                                       asCALL_CDECL));
        RegisterOrThrow(engine->RegisterGlobalFunction("bs::HRenderable GivenHRenderable()",
                                                       asFUNCTION(Give<Given::Renderable>),
                                                       asCALL_CDECL));
    }

    // The static handles would live until the program ends, so they are emptied by hand while the
    // modules they came from are still running. The modules then stop in the reverse of their
    // starting order. Scripts is destroyed after this body, as members are.
    ~HandleFixture() {
        Given::Texture = {};
        Given::OtherTexture = {};
        Given::Shader = {};
        Given::OtherShader = {};
        Given::Material = {};
        Given::OtherMaterial = {};
        Given::Mesh = {};
        Given::OtherMesh = {};
        Given::Object = {};
        Given::OtherObject = {};
        Given::Renderable = {};
        bs::SceneManager::shutDown();
        bs::BuiltinResources::shutDown();
    }

    std::shared_ptr<ScriptModule> Module(const std::string& code) { return Scripts.Module(code); }

    template <class T>
    ScriptCallResult<T> Run(const std::shared_ptr<ScriptModule>& module,
                            const std::string& function) {
        return RunFunction<T>(Scripts, module, function);
    }

    ScriptFixture Scripts;

private:
    //! "Given<type>()", "Other<type>()" and "Count(const <type> &in)"
    template <class Handle, auto& First, auto& Second>
    static void Register(asIScriptEngine* engine, const std::string& type) {
        // The type name appears in both the return type and the function name, because script
        // functions cannot be overloaded by return type alone. With "HMesh" the declaration
        // becomes "bs::HMesh GivenHMesh()". Count can keep one name, as its parameter type tells
        // the overloads apart.
        RegisterOrThrow(
            engine->RegisterGlobalFunction(("bs::" + type + " Given" + type + "()").c_str(),
                                           asFUNCTION(Give<First>), asCALL_CDECL));
        RegisterOrThrow(
            engine->RegisterGlobalFunction(("bs::" + type + " Other" + type + "()").c_str(),
                                           asFUNCTION(Give<Second>), asCALL_CDECL));
        RegisterOrThrow(engine->RegisterGlobalFunction(
            ("void Count(const bs::" + type + " &in handle)").c_str(), asFUNCTION(Count<Handle>),
            asCALL_CDECL));
    }
};

// Searching resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. With "TYPE" and "HMesh", "GivenTYPE" becomes "GivenHMesh" and the search
// goes on five characters past the match. The searched text must not be empty, since it would
// match again after each insertion and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Compares each component with an absolute tolerance, which suits the small coordinates used here.
// A NaN component makes the result false.
bool Near(const bs::Vector3& a, const bs::Vector3& b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f &&
           std::abs(a.z - b.z) < 1e-5f;
}

// Compares components and not rotations: a quaternion and its negation turn alike but are not near
// each other here.
bool Near(const bs::Quaternion& a, const bs::Quaternion& b) {
    return std::abs(a.x - b.x) < 1e-5f && std::abs(a.y - b.y) < 1e-5f &&
           std::abs(a.z - b.z) < 1e-5f && std::abs(a.w - b.w) < 1e-5f;
}

// The exact count matters as much as the text: an extra note from a failed check inside a script
// makes this false even if the expected messages are there too. A count of 0 with an empty list
// gives true.
bool AllContain(const std::vector<std::string>& texts, size_t count, const std::string& part) {
    if (texts.size() != count)
        return false;
    for (const std::string& text : texts) {
        if (text.find(part) == std::string::npos)
            return false;
    }
    return true;
}

} // namespace

TEST_CASE("Resource handles share their handle data and move the reference counts",
          "[script][bindings][bsf]") {
    HandleFixture fixture;
    // Catch2 runs the test body once for each name, with a new fixture each time. The name selects
    // both the script text and the handle pair in the map below.
    const std::string type = GENERATE("HTexture", "HShader", "HMaterial", "HMesh");
    CAPTURE(type);

    // Taking g and o as the starting counts, the script records 0 for empty, g+1 for a and g+2
    // once b copies it. Resetting a gives 0 for a and g+1 for b. The second object goes to o+1,
    // then o+2 with c. Assigning b to c moves one reference across, giving o+1 and g+2. Assigning
    // b to a gives g+3, and empty takes a reference and gives it back, so the last count stays
    // g+3.
    auto module = fixture.Module(Replace(R"(
        void f() {
            bs::TYPE empty; Count(empty);
            bs::TYPE a = GivenTYPE(); Count(a);
            bs::TYPE b = a; Count(a);
            a.reset(); Count(a); Count(b);
            bs::TYPE other = OtherTYPE(); Count(other);
            bs::TYPE c = other; Count(other);
            c = b; Count(other); Count(b);
            a = b; Count(b);
            empty = b; empty.reset(); Count(b);
        })",
                                         "TYPE", type));
    // The counts the test's own handles start from: the renderer, materials and the test hold
    // references too
    const std::map<std::string,
                   std::pair<const bs::TResourceHandleBase*, const bs::TResourceHandleBase*>>
        held{
            {"HTexture", {&Given::Texture, &Given::OtherTexture}},
            {"HShader", {&Given::Shader, &Given::OtherShader}},
            {"HMaterial", {&Given::Material, &Given::OtherMaterial}},
            {"HMesh", {&Given::Mesh, &Given::OtherMesh}},
        };
    const auto [given, other] = held.at(type);
    // Read before the script runs, so the expected values follow from whatever is already held. If
    // g were 2, the first three entries would be 0, 3 and 4.
    const uint32_t g = given->_getHandleData()->RefCount;
    const uint32_t o = other->_getHandleData()->RefCount;

    REQUIRE(fixture.Run<void>(module, "f").Status == SCRIPT_CALL_STATUS::Success);
    CHECK(Given::Counts == std::vector<uint32_t>{0, g + 1, g + 2, 0, g + 1, o + 1, o + 2, o + 1,
                                                 g + 2, g + 3, g + 3});
    // The script's local handles are gone once f returns, so a count still above its start would
    // mean that a binding kept a reference.
    CHECK(given->_getHandleData()->RefCount == g);
    CHECK(other->_getHandleData()->RefCount == o);
}

TEST_CASE("Scene-object handles", "[script][bindings][bsf]") {
    HandleFixture fixture;
    // These functions report by exception: Note is reached when an expectation inside the script
    // fails, and NoteException records a raised error. Each failing call has its own try block, so
    // one exception does not keep the next call from being tested. An empty list therefore means
    // success for turn and copies, while unset and destroyed must leave an exact number of
    // messages.
    auto module = fixture.Module(R"(
        void unset() {
            bs::HSceneObject none;
            if (none.valid()) Note("valid");
            try { none.setParent(none, false); } catch { NoteException(); }
            try { none.removeFromParent(); } catch { NoteException(); }
            try { none.setPosition(bs::Vector3(1, 2, 3)); } catch { NoteException(); }
            try { bs::Vector3 at = none.getPosition(); } catch { NoteException(); }
            try { none.setOrientation(bs::Quaternion::IDENTITY); } catch { NoteException(); }
            try { none.setRotation(bs::Quaternion::IDENTITY); } catch { NoteException(); }
        }
        void turn() {
            bs::Quaternion q(bs::Vector3(0, 1, 0), bs::Radian(0.5f));
            GivenHSceneObject().setOrientation(q);
            OtherHSceneObject().setRotation(q);
            bs::HSceneObject moved = GivenHSceneObject();
            moved.setPosition(bs::Vector3(1, 2, 3));
            if (moved.getPosition().z != 3) Note("position");
        }
        void detach() {
            GivenHSceneObject().setParent(bs::HSceneObject(), false);
            OtherHSceneObject().removeFromParent();
        }
        void attach() { GivenHSceneObject().setParent(OtherHSceneObject(), true); }
        void copies() {
            bs::HSceneObject a = GivenHSceneObject();
            bs::HSceneObject b = a;
            a.reset();
            if (a.valid() || !b.valid()) Note("reset");
            b.setPosition(bs::Vector3(4, 5, 6));
            bs::HSceneObject c;
            c = b;
            if (!c.valid()) Note("assign");
            bs::HRenderable none;
            bs::HRenderable renderable = GivenHRenderable();
            bs::HRenderable copy = renderable;
            renderable.reset();
            if (none.valid() || renderable.valid() || !copy.valid()) Note("renderable");
        }
        void destroyed() {
            bs::HSceneObject gone = GivenHSceneObject();
            if (gone.valid() || GivenHRenderable().valid()) Note("valid");
            try { gone.setPosition(bs::Vector3(1, 2, 3)); } catch { NoteException(); }
        }
    )");

    SECTION("an unset handle raises InvalidState from all six methods, but valid answers") {
        REQUIRE(fixture.Run<void>(module, "unset").Status == SCRIPT_CALL_STATUS::Success);
        INFO(Catch::Detail::stringify(ScriptFixture::Notes));
        // Six notes and no more also shows that valid() returned false without raising, because a
        // true result would have added a seventh note.
        CHECK(AllContain(ScriptFixture::Notes, 6, "InvalidState"));
        CHECK(AllContain(ScriptFixture::Notes, 6, "Invalid bsf object handle"));
    }

    SECTION("setOrientation and setRotation turn alike; getPosition reads setPosition") {
        REQUIRE(fixture.Run<void>(module, "turn").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes.empty());
        // The script builds its quaternion from an axis and an angle with a constructor, and this
        // uses the named function. For 0.5 radians about y both should give y near 0.247 and w
        // near 0.969.
        const bs::Quaternion expected =
            bs::Quaternion::fromAxisAngle(bs::Vector3(0, 1, 0), bs::Radian(0.5f));
        CHECK(Near(Given::Object->getRotation(), expected));
        CHECK(Near(Given::OtherObject->getRotation(), expected));
    }

    SECTION("setParent with an empty parent and removeFromParent both keep the local transform") {
        // The parent is moved and turned so that keeping the local transform and keeping the world
        // transform give different answers. A child at local (1, 0, 0) stands at about (10.54,
        // 0.84, 0) in the world while attached.
        const bs::HSceneObject parent = bs::SceneObject::create("Parent");
        parent->setPosition(bs::Vector3(10, 0, 0));
        parent->setRotation(bs::Quaternion::fromAxisAngle(bs::Vector3(0, 0, 1), bs::Radian(1.0f)));
        for (const bs::HSceneObject& child : {Given::Object, Given::OtherObject}) {
            // Attaching comes first, so the position set next is relative to the parent.
            child->setParent(parent, false);
            child->setPosition(bs::Vector3(1, 0, 0));
        }

        REQUIRE(fixture.Run<void>(module, "detach").Status == SCRIPT_CALL_STATUS::Success);
        for (const bs::HSceneObject& child : {Given::Object, Given::OtherObject}) {
            CHECK(child->getParent() == nullptr);
            CHECK(Near(child->getPosition(), bs::Vector3(1, 0, 0)));
            // Without a parent the local and world positions agree, so (1, 0, 0) here shows that
            // the local value was kept. Keeping the world transform would have left the child near
            // (10.54, 0.84, 0).
            CHECK(Near(child->getWorldPosition(), bs::Vector3(1, 0, 0)));
        }
        CHECK(parent->getChildren().empty());
    }

    SECTION("setParent keeping the world transform") {
        // The new parent is offset and turned so that the child's local transform has to change if
        // its world transform is to stay. Keeping the local values instead would put the child at
        // world height 5 + 2 = 7, not 2.
        Given::OtherObject->setPosition(bs::Vector3(0, 5, 0));
        Given::OtherObject->setRotation(
            bs::Quaternion::fromAxisAngle(bs::Vector3(0, 1, 0), bs::Radian(1.0f)));
        Given::Object->setPosition(bs::Vector3(1, 2, 3));

        REQUIRE(fixture.Run<void>(module, "attach").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(Given::Object->getParent() == Given::OtherObject.get());
        CHECK(Near(Given::Object->getWorldPosition(), bs::Vector3(1, 2, 3)));
        CHECK(Near(Given::Object->getWorldRotation(), bs::Quaternion::IDENTITY));
    }

    SECTION("copies outlive a reset, and assignment shares the object") {
        REQUIRE(fixture.Run<void>(module, "copies").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes.empty());
        // The script set this position through b after a was reset, so it shows that the copy
        // still led to the same object that C++ holds.
        CHECK(Near(Given::Object->getPosition(), bs::Vector3(4, 5, 6)));
    }

    SECTION("a destroyed object stops at the renderer's check") {
        // The static handles still refer to the object, so the script receives handles that are
        // set but no longer valid. Their error differs from the one for a handle that was never
        // set. A single note also shows that valid() was false for the object and for the
        // renderable attached to it.
        Given::Object->destroy(true);
        REQUIRE(fixture.Run<void>(module, "destroyed").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(AllContain(ScriptFixture::Notes, 1,
                         "Trying to access an object that has been destroyed"));
    }
}

TEST_CASE("Shaders and materials in scripts", "[script][bindings][bsf]") {
    HandleFixture fixture;
    // In builtin the shader variable ends with each pass of the loop, so no count includes a
    // handle from an earlier pass. The numbers 7 and 0 lie just outside the accepted range of 1 to
    // 6. In unsetShader the second material is made after the caught exception, which shows that
    // the script can carry on.
    auto module = fixture.Module(R"(
        void builtin() {
            for (int number = 1; number <= 6; ++number) {
                bs::HShader shader(bs::BuiltinShader(number));
                Count(shader);
            }
            try { bs::HShader shader(bs::BuiltinShader(7)); } catch { NoteException(); }
            try { bs::HShader shader(bs::BuiltinShader(0)); } catch { NoteException(); }
        }
        void unsetShader() {
            try { bs::HMaterial material(bs::HShader()); } catch { NoteException(); }
            bs::HMaterial made(GivenHShader());
            Count(made);
        }
        void unsetMaterial() {
            bs::HMaterial none;
            try { none.setTexture("gAlbedoTex", GivenHTexture()); } catch { NoteException(); }
            try { none.setVec4("gTint", bs::Vector4(1, 2, 3, 4)); } catch { NoteException(); }
        }
        void set() {
            bs::HMaterial material = GivenHMaterial();
            material.setTexture("gAlbedoTex", GivenHTexture());
            material.setVec4("gTint", bs::Vector4(1, 2, 3, 4));
        }
        void clear() { GivenHMaterial().setTexture("gAlbedoTex", bs::HTexture()); }
        void destroyed() {
            try { GivenHMaterial().setVec4("gTint", bs::Vector4(5, 6, 7, 8)); }
            catch { NoteException(); }
            try { GivenHMaterial().setTexture("gAlbedoTex", bs::HTexture()); }
            catch { NoteException(); }
        }
        void unknown() {
            try { GivenHMaterial().setVec4("gNothing", bs::Vector4(5, 6, 7, 8)); }
            catch { NoteException(); }
        }
    )");

    SECTION("the six built-in shaders, and none for other numbers") {
        // Each script handle adds one to the references of the renderer and the test
        std::vector<uint32_t> expected;
        for (uint32_t number = 1; number <= 6; ++number) {
            const bs::HShader shader =
                bs::gBuiltinResources().getBuiltinShader(static_cast<bs::BuiltinShader>(number));
            // The local handle is itself one reference, just as the script's variable will be, so
            // the stored count is compared as it is, without adding one. The order of the loop
            // matches the order in which the script counts.
            expected.push_back(shader._getHandleData()->RefCount);
        }
        REQUIRE(fixture.Run<void>(module, "builtin").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(Given::Counts == expected);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{"invalid inbuilt shader", "invalid inbuilt shader"});
    }

    SECTION("a material from an unset shader raises") {
        REQUIRE(fixture.Run<void>(module, "unsetShader").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{"failed to create a material from the shader"});
        // The script's variable is the sole owner of the new material, hence 1. A failed creation
        // adds no count, as the script does not call Count for it.
        CHECK(Given::Counts == std::vector<uint32_t>{1});
    }

    SECTION("the setters of an unset material raise and change nothing") {
        REQUIRE(fixture.Run<void>(module, "unsetMaterial").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>(2, "method called on invalid HMaterial instance"));
    }

    SECTION("the setters reach the material, and an empty texture clears its parameter") {
        REQUIRE(fixture.Run<void>(module, "set").Status == SCRIPT_CALL_STATUS::Success);
        // Bound as a reference so that the checks after the second script call see the change made
        // by clear.
        const bs::MaterialParams& params = Given::Material->getParams();
        CHECK(params.getTexture("gAlbedoTex") == Given::Texture->getCore());
        const bs::Vector4 tint = params.getVec4("gTint");
        CHECK((tint.x == 1 && tint.y == 2 && tint.z == 3 && tint.w == 4));
        // One setTexture and one setVec4 make two changes, and an untouched material stands at 0,
        // as the destroyed-material section expects. Reading the core side shows that the values
        // have arrived there by the time the script call returns. It has to be checked before
        // clear makes another change.
        CHECK(Given::Material->getCore()->getParams().getVersion() == 2);

        REQUIRE(fixture.Run<void>(module, "clear").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(params.getTexture("gAlbedoTex") == nullptr);
        // Clearing keeps the parameter's entry and leaves it without a texture, so the name is
        // still found once in the map.
        CHECK(params.getTextures().count("gAlbedoTex") == 1);
    }

    SECTION("a destroyed material raises and keeps its values") {
        // The handle keeps its data after this, so the parameters can still be read below, yet
        // scripts get the same message as for a handle that was never set.
        Given::Material->destroy();
        REQUIRE(fixture.Run<void>(module, "destroyed").Status == SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>(2, "method called on invalid HMaterial instance"));
        // Version 0 shows that neither setter reached the parameters before raising.
        CHECK(Given::Material->getParams().getVersion() == 0);
    }

    SECTION("a parameter the shader lacks is the renderer's error") {
        REQUIRE(fixture.Run<void>(module, "unknown").Status == SCRIPT_CALL_STATUS::Success);
        // The handle is valid here, so the call passes the binding's own check and the script
        // catches an error that names the missing parameter.
        CHECK(AllContain(ScriptFixture::Notes, 1, "the shader has no data parameter 'gNothing'"));
    }
}

TEST_CASE("Textures and shaders by name need a running engine with graphics",
          "[script][bindings][bsf]") {
    // Both sections run the same script and expect the same two messages, texture first. Having no
    // engine and having one without graphics must look alike to a script.
    const char* const byName = R"(
        void f() {
            try { bs::HTexture texture("Dirt"); } catch { NoteException(); }
            try { bs::HShader shader("Glow"); } catch { NoteException(); }
        })";
    const std::vector<std::string> raised{"no texture could be loaded with the specified name",
                                          "no shader could be loaded with the specified name"};

    SECTION("no engine") {
        ScriptFixture fixture;
        REQUIRE(RunFunction<void>(fixture, fixture.Module(byName), "f").Status ==
                SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == raised);
    }

    SECTION("an engine without graphics") {
        // Declared before the fixture, so the engine exists while the script runs and is destroyed
        // after the fixture.
        Engine engine(nullptr);
        ScriptFixture fixture;
        REQUIRE(RunFunction<void>(fixture, fixture.Module(byName), "f").Status ==
                SCRIPT_CALL_STATUS::Success);
        CHECK(ScriptFixture::Notes == raised);
    }
}

TEST_CASE("A graphical engine loads textures and shaders by name for scripts",
          "[script][bindings][bsf][engine][graphics]") {
    // The final 0 leaves a driver already chosen in the environment in place; otherwise the dummy
    // driver lets the test run without a display.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    EngineFolder folder("BSFBindByName");
    StandardInput input(StandardInput::Kind::Terminal);
    CopyOverlayShader();
    boost::filesystem::create_directories("Data/Textures");
    {
        // The modules run here just long enough to write the two assets and are shut down in
        // reverse order, so this block leaves neither running when the application initializes.
        // The paths are relative to the working directory.
        bs::Resources::startUp();
        bs::BuiltinResources::startUp();
        REQUIRE(bs::gResources().save(bs::Texture::create(bs::PixelData(2, 2)),
                                      "Data/Textures/Dirt.asset"));
        REQUIRE(bs::gResources().save(
            bs::gBuiltinResources().getBuiltinShader(bs::BuiltinShader::Standard),
            "Data/Shaders/Glow.asset"));
        bs::BuiltinResources::shutDown();
        bs::Resources::shutDown();
    }

    AppDef definition;
    definition.FillDefaultEngineConf(*definition.GetValues());
    definition.StoreWindowDetails("Loads by name", false, nullptr, nullptr);
    TestApplication app;
    REQUIRE(PassArguments(app, {"--nocin"}));
    REQUIRE(app.Initialize(&definition));
    REQUIRE(app.GetEngine()->GetGraphics());

    {
        // The inner block ends the fixture, its module and its script engine before the
        // application is released at the end of the test.
        ScriptFixture fixture;
        // HandleFixture is not used here, so Count is registered by hand for the two types that f
        // counts.
        RegisterOrThrow(fixture.Executor.GetASEngine()->RegisterGlobalFunction(
            "void Count(const bs::HTexture &in handle)", asFUNCTION(Count<bs::HTexture>),
            asCALL_CDECL));
        RegisterOrThrow(fixture.Executor.GetASEngine()->RegisterGlobalFunction(
            "void Count(const bs::HShader &in handle)", asFUNCTION(Count<bs::HShader>),
            asCALL_CDECL));
        Given::Counts.clear();
        // The texture name includes its folder, so "Textures/Dirt" leads to
        // Data/Textures/Dirt.asset, while "Glow" is found in Data/Shaders without one. Both
        // handles are counted before the material is made, since the material takes references of
        // its own.
        auto module = fixture.Module(R"(
            void f() {
                bs::HTexture texture("Textures/Dirt");
                Count(texture);
                bs::HShader shader("Glow");
                Count(shader);
                bs::HMaterial material(shader);
                material.setTexture("gAlbedoTex", texture);
                try { bs::HTexture missing("Grass"); } catch { NoteException(); }
            })");

        // Taken right before the run, so that the search below ignores earlier log lines.
        const size_t mark = TestLog().Mark();
        REQUIRE(RunFunction<void>(fixture, module, "f").Status == SCRIPT_CALL_STATUS::Success);
        // A count of 1 means that the script's handle is the sole counted reference and that
        // loading by name leaves no other behind.
        CHECK(Given::Counts == std::vector<uint32_t>{1, 1});
        CHECK(ScriptFixture::Notes ==
              std::vector<std::string>{"no texture could be loaded with the specified name"});
        CHECK(TestLog().HasLineContaining(
            "Graphics: LoadTextureByName: could not find resource with name: Grass", mark));
    }
    app.ForceRelease();
}
