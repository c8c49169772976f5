// The game with graphics and its page: started on SDL's dummy drivers with the browser stand-in,
// on the game's own data folder, and driven through the page's natives as the page's buttons
// drive it
#include "ZoviraGame.h"

#include "generated/cell_stage_world.h"
#include "microbe_stage/simulation_parameters.h"

#include "Addons/GameModule.h"
#include "Application/Engine.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiManager.h"
#include "GUI/GuiView.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/JSProxies.h"
#include "ObjectFiles/ObjectFileProcessor.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"
#include "Script/ScriptCalls.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptScript.h"

#include "Support/BrowserLibrary.h"
#include "Support/GameFixture.h"
#include "Support/GameScripts.h"
#include "Support/ScratchFolder.h"
#include "Support/TestLog.h"

#include "bsf/CoreThread.h"
#include "bsf/Renderable.h"
#include "bsf/Scene.h"
#include "bsf/Shader.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace zovira;

namespace {

const std::string PAGE = "Data/Scripts/gui/zovira_gui.html";
const std::vector<std::string> LAYER_PARAMETERS{"gTexLayer0", "gTexLayer1", "gTexLayer2",
                                                "gTexLayer3"};

//! The game on its own engine with graphics on SDL's dummy drivers and the browser stand-in
//! with the engine's browser application, in a scratch folder whose data folder is the game's
//! own, or a copy of it without the files left out. Start runs the game's start-up, which loads
//! its page.
class GuiGame {
public:
    explicit GuiGame(const std::vector<std::string>& leftOut = {}) {
        Test::StartWithGraphicsOnGameData(Game, Definition, leftOut);
    }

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

namespace {

struct Colour {
    double Red = 0;
    double Green = 0;
    double Blue = 0;

    [[nodiscard]] double DistanceTo(const Colour& other) const {
        return std::abs(Red - other.Red) + std::abs(Green - other.Green) +
               std::abs(Blue - other.Blue);
    }
};

//! The mean colour of the pixels whose distance from the point lies between the two radii
Colour MeanColour(const bs::PixelData& pixels, int x, int y, double inner, double outer) {
    Colour sum;
    int count = 0;
    const int reach = static_cast<int>(outer) + 1;
    for (int row = y - reach; row <= y + reach; ++row) {
        for (int column = x - reach; column <= x + reach; ++column) {
            const double distance = std::hypot(column - x, row - y);
            if (distance < inner || distance > outer)
                continue;
            const uint32_t rgba = pixels.getColorAt(column, row);
            sum.Red += rgba >> 24;
            sum.Green += (rgba >> 16) & 0xFF;
            sum.Blue += (rgba >> 8) & 0xFF;
            ++count;
        }
    }
    REQUIRE(count > 0);
    return {sum.Red / count, sum.Green / count, sum.Blue / count};
}

} // namespace

TEST_CASE("Chunks placed in the stage's view are drawn where they lie, as wide as their bodies, "
          "in their colours",
          "[game][gui][graphics][chunks]") {
    struct Kind {
        const char* Name;
        //! The radius of its body, in its data
        float Radius;
        //! The colour of what it holds
        Colour Tint;
        //! Where it is placed, from the point below the camera
        Korvanesh::Float3 Offset;
    };
    // Driftwood holds glucose; a sharp shell holds nothing and has the plain colour
    const Kind kinds[] = {
        {"Sunken Driftwood", 2.f, {217, 217, 242}, Korvanesh::Float3(-8.f, 0.f, -3.f)},
        {"Sharp Shell", 1.f, {204, 194, 158}, Korvanesh::Float3(8.f, 0.f, 3.f)},
    };

    GuiGame gui;
    gui.Start();
    gui.Click("MainMenuNewGameClicked");
    CellStageWorld* world = gui.Game.getCellStage();
    REQUIRE(world);
    Korvanesh::Window& window = gui.MainWindow();
    Korvanesh::Graphics& graphics = *gui.Game.GetEngine()->GetGraphics();

    // The camera held where it starts, 15 above the player's cell: a unit is 640 / 15 pixels
    gui.Game.zoomCamera(-25.f);
    const auto frame = [&] {
        world->Tick(world->GetTickNumber() + 1);
        window.Render(0, world->GetTickNumber(), 0);
        graphics.Frame();
        bs::gCoreThread().submitAll(true);
        return graphics.ReadWindowPixels(*window.GetBSFWindow());
    };
    // What the game placed around the player's cell goes, so that the water shows where the
    // chunks are to lie, far enough from the cell that its membrane keeps clear of them and of
    // the rings looked at around them
    for (const auto& [entity, spawned] : world->GetComponentIndex_SpawnedComponent())
        world->QueueDestroyEntity(entity);
    frame();
    const bs::Vector3 camera = world->GetCameraSceneObject()->getPosition();
    REQUIRE(camera.y == Approx(15.f));
    const float pixelsPerUnit = 640.f / camera.y;
    const std::shared_ptr<bs::PixelData> before = frame();

    const auto biome =
        static_cast<int>(SimulationParameters::biomeRegistry.getTypeId("shallowShelf"));
    const auto& chunks = SimulationParameters::biomeRegistry.getTypeData(biome).chunks;
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    for (const Kind& kind : kinds) {
        CAPTURE(kind.Name);
        const auto chunk = std::find_if(chunks.begin(), chunks.end(), [&](const auto& entry) {
            return entry.second.name == kind.Name;
        });
        REQUIRE(chunk != chunks.end());
        REQUIRE(chunk->second.radius == kind.Radius);

        const Korvanesh::Float3 place = Korvanesh::Float3(camera.x, 0.f, camera.z) + kind.Offset;
        for (const auto& [entity, position] : world->GetComponentIndex_Position()) {
            if (position->_Position.Y == 0.f)
                REQUIRE((position->_Position - place).Length() > 3.f + kind.Radius * 1.8f);
        }
        Korvanesh::ScriptRunningSetup setup("spawnChunkOfKind");
        const auto spawned = Korvanesh::ScriptExecutor::Get()->RunScript<Korvanesh::ObjectID>(
            gui.Game.getMicrobeScripts()->GetScript()->GetModuleSafe(), setup, world, place, biome,
            chunk->first);
        REQUIRE(spawned.Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
        REQUIRE(spawned.Value != Korvanesh::NULL_OBJECT);
    }
    frame();
    const std::shared_ptr<bs::PixelData> after = frame();
    CHECK(Test::ErrorsSince(mark).empty());

    for (const Kind& kind : kinds) {
        CAPTURE(kind.Name);
        const int x = static_cast<int>(640.f + kind.Offset.X * pixelsPerUnit);
        const int y = static_cast<int>(360.f + kind.Offset.Z * pixelsPerUnit);
        const double radius = kind.Radius * pixelsPerUnit;

        // Within its body the water gave way to the chunk's colour, full in the middle and
        // darker towards its rim
        const Colour water = MeanColour(*before, x, y, 0, radius * 0.8);
        const Colour middle = MeanColour(*after, x, y, 0, radius * 0.3);
        const Colour body = MeanColour(*after, x, y, 0, radius * 0.9);
        CAPTURE(water.Red, water.Green, water.Blue, middle.Red, middle.Green, middle.Blue);
        CHECK(middle.DistanceTo(water) > 150);
        CHECK(middle.DistanceTo(kind.Tint) < 45);
        CHECK(body.DistanceTo(water) > 120);
        CHECK(body.Red + body.Green + body.Blue < middle.Red + middle.Green + middle.Blue);
        // Beyond its reach the picture is as it was
        const Colour around = MeanColour(*before, x, y, radius * 1.4, radius * 1.8);
        const Colour aroundNow = MeanColour(*after, x, y, radius * 1.4, radius * 1.8);
        CAPTURE(around.Red, around.Green, around.Blue, aroundNow.Red, aroundNow.Green,
                aroundNow.Blue);
        CHECK(aroundNow.DistanceTo(around) < 15);
    }
}

TEST_CASE("Without the chunks' shader no chunk is made, and that is said once",
          "[game][gui][graphics][chunks]") {
    // A damaged install: the data folder lacks the chunks' shader
    GuiGame gui({"Shaders/chunk.bsl.asset"});
    gui.Start();
    const size_t mark = Korvanesh::Test::TestLog().Mark();
    gui.Click("MainMenuNewGameClicked");
    CellStageWorld* world = gui.Game.getCellStage();
    REQUIRE(world);

    // The new game placed its cells, and no chunk: no body that gives off compounds or hurts
    CHECK(world->GetComponentCount_MembraneComponent() >= 3);
    CHECK(world->GetComponentCount_CompoundVenterComponent() == 0);
    CHECK(world->GetComponentCount_DamageOnTouchComponent() == 0);

    // Nor is one made later, and nothing more is said
    const auto biome =
        static_cast<int>(SimulationParameters::biomeRegistry.getTypeId("shallowShelf"));
    for (const auto& [number, chunk] :
         SimulationParameters::biomeRegistry.getTypeData(biome).chunks) {
        CAPTURE(chunk.name);
        Korvanesh::ScriptRunningSetup setup("spawnChunkOfKind");
        const auto spawned = Korvanesh::ScriptExecutor::Get()->RunScript<Korvanesh::ObjectID>(
            gui.Game.getMicrobeScripts()->GetScript()->GetModuleSafe(), setup, world,
            Korvanesh::Float3(5.f, 0.f, 5.f), biome, number);
        REQUIRE(spawned.Status == Korvanesh::SCRIPT_CALL_STATUS::Success);
        CHECK(spawned.Value == Korvanesh::NULL_OBJECT);
    }
    const std::vector<std::string> errors = Test::ErrorsSince(mark);
    const auto said = [&errors](const std::string& text) {
        return std::count_if(errors.begin(), errors.end(), [&text](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    CAPTURE(errors);
    CHECK(said("Chunks cannot be drawn without their shader chunk.bsl, so none are spawned") == 1);
    CHECK(said("could not find resource with name: chunk.bsl") == 1);
}
