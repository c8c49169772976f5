#pragma once
#include "Configuration/AppDefine.h"
#include "Handlers/IDFactory.h"
#include "Rendering/Graphics.h"
#include "Support/TempFolder.h"
#include "Support/WorkingFolder.h"

#include <memory>
#include <optional>
#include <string>

namespace Korvanesh {
class FileSystem;
}

namespace Korvanesh::Test {

//! Copies the engine's overlay shader into "Data/Shaders/CoreShaders" under the working folder,
//! where a graphical engine start looks for it
void CopyOverlayShader();

//! A working folder holding the engine's overlay shader under "Data/", SDL on its dummy video
//! driver (unless one was chosen), an id factory, a definition with an 800 by 600 window and a
//! Graphics object that is released with the fixture
class GraphicsFixture {
public:
    //! Without a renderAPI "RenderAPI" stays unset
    explicit GraphicsFixture(const std::optional<std::string>& renderAPI = std::nullopt);
    ~GraphicsFixture();

    //! Writes a file under the working folder
    void AddFile(const std::string& relative, const std::string& content);
    //! Indexes "./Data/" with a new FileSystem
    void IndexData();
    //! Initialises the renderer, for a window to start it
    //! \exception std::runtime_error when that fails
    Graphics* InitRenderer();

    TempFolder Folder;
    WorkingFolder Working;
    IDFactory Ids;
    AppDef Definition;
    std::unique_ptr<FileSystem> Files;
    Graphics Renderer;
};

} // namespace Korvanesh::Test
