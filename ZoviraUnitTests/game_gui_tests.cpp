// The game with graphics and its page: started on SDL's dummy drivers with the browser stand-in,
// on the game's own data folder, and driven through the page's natives as the page's buttons
// drive it
#include "ZoviraGame.h"

#include "generated/cell_stage_world.h"

#include "Application/Engine.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiManager.h"
#include "GUI/GuiView.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/JSProxies.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Window.h"

#include "Support/BrowserLibrary.h"
#include "Support/GameFixture.h"
#include "Support/GameScripts.h"
#include "Support/ScratchFolder.h"
#include "Support/TestLog.h"

#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

using namespace zovira;

namespace {

const std::string PAGE = "Data/Scripts/gui/zovira_gui.html";
const std::vector<std::string> LAYER_PARAMETERS{"gTexLayer0", "gTexLayer1", "gTexLayer2",
                                                "gTexLayer3"};

//! The game on its own engine with graphics on SDL's dummy drivers and the browser stand-in
//! with the engine's browser application, in a scratch folder whose data folder is the game's
//! own. Start runs the game's start-up, which loads its page.
class GuiGame {
public:
    GuiGame() { Test::StartWithGraphicsOnGameData(Game, Definition); }

    //! Releases the engine, and registers the object-file values that its release emptied
    ~GuiGame() {
        Game.ForceRelease();
        CefDoMessageLoopWork();
        Korvanesh::ObjectFileProcessor::Initialize();
    }

    //! The game's start-up, then the browser's work until the page has loaded
    void Start() {
        Game.CustomizeEnginePostLoad();
        CefDoMessageLoopWork();
    }

    Korvanesh::Window& MainWindow() {
        Korvanesh::Window* window = Game.GetEngine()->GetWindowEntity();
        REQUIRE(window);
        return *window;
    }

    //! The page's View, the first layer of the main window's GUI
    Korvanesh::GUI::View& Page() {
        auto* view = dynamic_cast<Korvanesh::GUI::View*>(MainWindow().GetGui()->GetLayerByIndex(0));
        REQUIRE(view);
        return *view;
    }

    //! The script context of the page's main frame
    CefRefPtr<CefV8Context> PageContext() {
        const auto context = CefStandIn::GetMainFrameContext(Page().GetBrowserHost()->GetBrowser());
        REQUIRE(context);
        return context;
    }

    //! Calls one of the page API's natives as the page's script does, then lets the browser
    //! deliver what it sent
    void CallNative(const std::string& function, const CefV8ValueList& arguments) {
        const CefStandIn::NativeCall call = CefStandIn::CallNativeFunction(
            PageContext(), Korvanesh::GUI::JSNativeCoreAPI::EXTENSION_NAME, function, arguments);
        REQUIRE(call.Handled);
        REQUIRE(call.Exception.empty());
        CefDoMessageLoopWork();
    }

    //! The page's own generic event, as its button sends it
    void Click(const std::string& event) {
        CallNative("CallGenericEvent", {CefV8Value::CreateString(event)});
    }

    //! A page listener for the engine's generic event that counts the times it heard it
    void Listen(const std::string& event, int& heard) {
        const auto count = [&heard](const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
                                    CefRefPtr<CefV8Value>&, CefString&) {
            ++heard;
            return true;
        };
        const CefRefPtr<CefV8Value> listener =
            CefV8Value::CreateFunction(event, new Korvanesh::GUI::JSLambdaFunction(count));
        CallNative("LOnGeneric", {CefV8Value::CreateString(event), listener});
    }

    Test::ScratchFolder Folder;
    Korvanesh::Test::BrowserLibrarySession Library{new Korvanesh::GUI::CefApplication()};
    Korvanesh::AppDef Definition;
    Test::TestGame Game{Definition};
};

//! The scene objects of that name among the object's children
std::vector<bs::SceneObject*> ChildrenNamed(const bs::SceneObject& parent,
                                            const std::string& name) {
    std::vector<bs::SceneObject*> found;
    for (bs::SceneObject* child : parent.getChildren()) {
        if (child->getName() == name)
            found.push_back(child);
    }
    return found;
}

//! The cell-stage background: the one child "microbe background" of the world's camera
bs::SceneObject& CellStageBackground(CellStageWorld& world) {
    const bs::HSceneObject camera = world.GetCameraSceneObject();
    REQUIRE_FALSE(camera.isDestroyed());
    const std::vector<bs::SceneObject*> backgrounds =
        ChildrenNamed(*camera.get(), "microbe background");
    REQUIRE(backgrounds.size() == 1);
    return *backgrounds.front();
}

//! The renderables of the scene whose objects are named as the game's backgrounds
std::vector<bs::HRenderable> BackgroundRenderables() {
    std::vector<bs::HRenderable> found;
    for (const bs::HRenderable& renderable :
         bs::gSceneManager().findComponents<bs::CRenderable>()) {
        const std::string& name = renderable->getSceneObject().getName();
        if (name == "microbe background" || name == "microbe editor background")
            found.push_back(renderable);
    }
    return found;
}

//! The one renderable whose object has the name
bs::HRenderable RenderableOf(const std::vector<bs::HRenderable>& renderables,
                             const std::string& name) {
    std::vector<bs::HRenderable> named;
    for (const bs::HRenderable& renderable : renderables) {
        if (renderable->getSceneObject().getName() == name)
            named.push_back(renderable);
    }
    REQUIRE(named.size() == 1);
    return named.front();
}

} // namespace

TEST_CASE("The game's start-up loads its page on the main window", "[game][gui][graphics]") {
    GuiGame gui;
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    gui.Start();

    CHECK_FALSE(gui.Game.CloseRequested());
    CHECK(gui.Game.getMicrobeScripts() != nullptr);
    CHECK(gui.MainWindow().GetGui()->GetLayerByIndex(1) == nullptr);
    CHECK(gui.Page().GetInputMode() == Korvanesh::GUI::INPUT_MODE_ALL_INPUT);
    CHECK(Korvanesh::Test::TestLog().HasLineContaining("[INFO] GuiManager: loading GUI: http://",
                                                       mark));
    CHECK(Korvanesh::Test::TestLog().HasLineContaining("/" + PAGE, mark));
    CHECK(Test::ErrorsSince(mark).empty());
}

TEST_CASE("The page's buttons start the cell stage over the ocean background and enter the "
          "editor",
          "[game][gui][graphics]") {
    GuiGame gui;
    gui.Start();
    int editorEntered = 0;
    gui.Listen("MicrobeEditorEntered", editorEntered);

    const size_t mark = Korvanesh::Test::TestLog().Mark();
    gui.Click("MainMenuNewGameClicked");

    // The stage runs on the main window, the page taking keys only for its own input elements
    CellStageWorld* world = gui.Game.getCellStage();
    REQUIRE(world);
    CHECK(gui.MainWindow().GetLinkedWorld().get() == world);
    CHECK(gui.Page().GetInputMode() == Korvanesh::GUI::INPUT_MODE_PAGE_REQUESTED);
    CHECK(Korvanesh::Test::TestLog().HasLineContaining("[INFO] New game started", mark));

    // The background plane lies below the camera, facing it, on the world's layer
    bs::SceneObject& background = CellStageBackground(*world);
    CHECK(background.getPosition().x == 0.f);
    CHECK(background.getPosition().y == 0.f);
    CHECK(background.getPosition().z == -55.f);
    const bs::Quaternion turned =
        bs::Quaternion::fromAxisAngle(bs::Vector3::UNIT_X, bs::Degree(90.f));
    CHECK(background.getRotation().w == Approx(turned.w));
    CHECK(background.getRotation().x == Approx(turned.x));
    CHECK(background.getRotation().y == Approx(0.f));
    CHECK(background.getRotation().z == Approx(0.f));

    const auto renderable = background.getComponent<bs::CRenderable>();
    REQUIRE_FALSE(renderable.isDestroyed());
    CHECK(renderable->getLayer() == (uint64_t(1) << world->GetScene()));
    REQUIRE(renderable->getMesh());
    const bs::HMaterial material = renderable->getMaterial();
    REQUIRE(material);
    CHECK(material->getShader()->getName() == "background");
    for (const std::string& parameter : LAYER_PARAMETERS) {
        CAPTURE(parameter);
        const auto& textures = material->getParams().getTextures();
        const auto texture = textures.find(parameter);
        REQUIRE(texture != textures.end());
        CHECK(texture->second);
    }
    CHECK(Test::ErrorsSince(mark).empty());

    // The editor's button takes the game to the editor, which the page hears about
    CHECK(editorEntered == 0);
    gui.Click("EditorButtonClicked");
    CefDoMessageLoopWork();
    CHECK(editorEntered == 1);
    CHECK(gui.MainWindow().GetLinkedWorld().get() != world);
    CHECK(Test::ErrorsSince(mark).empty());
}

TEST_CASE("The background planes are made once and remade when an object was destroyed",
          "[game][gui][graphics]") {
    GuiGame gui;
    gui.Start();
    gui.Click("MainMenuNewGameClicked");
    CellStageWorld* world = gui.Game.getCellStage();
    REQUIRE(world);
    gui.Click("EditorButtonClicked");
    const auto editor = gui.MainWindow().GetLinkedWorld();
    REQUIRE(editor);
    REQUIRE(editor.get() != world);

    // The editor's background stands alone below its camera, on its world's layer
    const std::vector<bs::HRenderable> backgrounds = BackgroundRenderables();
    REQUIRE(backgrounds.size() == 2);
    const bs::HRenderable cellStage = RenderableOf(backgrounds, "microbe background");
    const bs::HRenderable editorBackground = RenderableOf(backgrounds, "microbe editor background");
    bs::SceneObject& editorObject = editorBackground->getSceneObject();
    CHECK(editorObject.getParent() == nullptr);
    CHECK(editorObject.getPosition().x == 0.f);
    CHECK(editorObject.getPosition().y == -15.f);
    CHECK(editorObject.getPosition().z == 0.f);
    CHECK(editorObject.getRotation().w == 1.f);
    CHECK(editorBackground->getLayer() == (uint64_t(1) << editor->GetScene()));
    CHECK(editorBackground->getMesh() == cellStage->getMesh());
    CHECK(editorBackground->getMaterial() == cellStage->getMaterial());

    const bs::HMesh mesh = cellStage->getMesh();
    const bs::HMaterial material = cellStage->getMaterial();

    const size_t mark = Korvanesh::Test::TestLog().Mark();
    gui.Game.createBackgroundPlane();
    CHECK(BackgroundRenderables() == backgrounds);

    // The cell stage's object destroyed: a new one under the camera, the editor's kept
    CellStageBackground(*world).destroy(true);
    gui.Game.createBackgroundPlane();
    const std::vector<bs::HRenderable> remade = BackgroundRenderables();
    REQUIRE(remade.size() == 2);
    CHECK(RenderableOf(remade, "microbe editor background") == editorBackground);
    const bs::HRenderable again = RenderableOf(remade, "microbe background");
    CHECK(again != cellStage);
    CHECK(&again->getSceneObject() == &CellStageBackground(*world));
    CHECK(again->getSceneObject().getPosition().z == -55.f);
    CHECK(again->getMesh() == mesh);
    CHECK(again->getMaterial() == material);
    CHECK(Test::ErrorsSince(mark).empty());
}
