/*
 * Prepares a folder, a definition and a renderer for graphics tests. The constructor leaves the
 * renderer uninitialised: a test first adds files and indexes them if it needs to, then calls
 * InitRenderer or, as GuiFixture does, Renderer.Init.
 */
#include "Support/GraphicsFixture.h"

#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Common/Logger.h"
#include "Handlers/FileSystem.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <stdexcept>

namespace Korvanesh::Test {
namespace {

//! Chooses SDL's dummy video driver before the folder changes, unless one was chosen already
std::string PrepareVideo(const std::string& name) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return name;
}

} // namespace

void CopyOverlayShader() {
    boost::filesystem::create_directories("Data/Shaders/CoreShaders");
    // The target path is relative, so the working folder must be set before this call. copy_file
    // throws when the target exists, which allows one call per folder.
    boost::filesystem::copy_file(KORVANESH_SOURCE_DATA "/Shaders/CoreShaders/ScreenSpaceGUI.bsl",
                                 "Data/Shaders/CoreShaders/ScreenSpaceGUI.bsl");
}

GraphicsFixture::GraphicsFixture(const std::optional<std::string>& renderAPI)
    : Folder(PrepareVideo("Graphics")), Working(Folder.Path().string()) {
    CopyOverlayShader();

    if (renderAPI) {
        Definition.GetValues()->AddVar("RenderAPI",
                                       new VariableBlock(new DataBlock<std::string>(*renderAPI)));
    }
    Definition.FillDefaultEngineConf(*Definition.GetValues());
    Definition.StoreWindowDetails("Graphics test", false, nullptr, nullptr);
    Definition.GetWindowDetails().Width = 800;
    Definition.GetWindowDetails().Height = 600;
}

GraphicsFixture::~GraphicsFixture() {
    // Runs before any member is destroyed, so the Definition handed to Init still exists, while
    // GuiFixture's window is already gone.
    Renderer.Release();
}

void GraphicsFixture::AddFile(const std::string& relative, const std::string& content) {
    const boost::filesystem::path path(relative);
    // A bare file name such as "a.txt" has no parent, so there is no folder to create.
    if (path.has_parent_path())
        boost::filesystem::create_directories(path.parent_path());
    WriteWholeFile(relative, content);
}

void GraphicsFixture::IndexData() {
    // A repeated call replaces the earlier index, which ends pointers to it.
    Files = std::make_unique<FileSystem>();
    if (!Files->Init(&Logger::Log()))
        throw std::runtime_error("GraphicsFixture: the data folder could not be indexed");
}

Graphics* GraphicsFixture::InitRenderer() {
    if (!Renderer.Init(&Definition))
        throw std::runtime_error("GraphicsFixture: the renderer did not initialise");
    return &Renderer;
}

} // namespace Korvanesh::Test
