#pragma once
// Turns source assets (textures, shaders, models) into the renderer's ".asset" files
#include <string>

namespace Korvanesh {

//! The kind of a source file, by its extension
enum class ImportFileType {
    //! "png", "jpg"; written under "Textures"
    Texture = 0,
    //! "bsl"; written under "Shaders"
    Shader = 1,
    //! "fbx"; written under "Models"
    Model = 2
};

//! One import asked for on the command line: a file or a folder (walked recursively) into a
//! target folder, or a single file into the target file. A target newer than its source is left
//! alone. Runs on the main thread with the renderer running.
class Importer {
public:
    //! destination is a folder, or the target file when its last path component has an
    //! extension
    Importer(const std::string& source, const std::string& destination);

    //! Imports everything the source holds; only lower-case "png", "jpg", "bsl" and "fbx" files
    //! are imported, others are skipped
    //! \returns true when every texture import succeeded (failed shader and model imports are
    //! not counted)
    //! \exception InvalidArgument "cannot make target folder" when a target's folder cannot be
    //! made
    //! \exception InvalidState when the renderer does not run
    //! \exception Exception when the file system cannot be read
    bool Run();

    //! One source file, by its extension
    bool ImportFile(const std::string& file);
    //! Imports the file when its target is older or missing
    bool ImportWithType(const std::string& file, ImportFileType type);
    //! The target of a file, making its folders. Outside a single-file import: the destination,
    //! the type's folder unless the path below the source names it already, the path below the
    //! source (or, for a single source file, its file name) and ".asset".
    std::string GetTargetPath(const std::string& file, ImportFileType type);
    //! True when the target is missing or older than the file
    bool ShouldImport(const std::string& file, const std::string& target);

    const std::string& GetSource() const { return Source; }
    const std::string& GetDestination() const { return Destination; }

private:
    //! Imports the source as a resource of type T and saves it to the target
    //! \returns false when the renderer could not import the source
    template <class T>
    static bool ImportTypedResource(const std::string& source, const std::string& target,
                                    bool compress);

    std::string Source;
    std::string Destination;
    bool TargetIsSingleFile = false;
    bool Compress = true;
};

} // namespace Korvanesh
