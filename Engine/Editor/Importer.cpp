/*
 * Imports source files into renderer assets, one file or a whole folder tree at a time. Run
 * settles whether the target is one file or a folder, then hands each file to ImportFile, which
 * picks the kind by extension; ImportWithType works out the target path, skips what is up to date
 * and lets ImportTypedResource load and save the rest. Source and TargetIsSingleFile must be
 * settled before the first file, because GetTargetPath builds on both. A failed texture lowers the
 * result, while an exception ends the run.
 */
#include "Importer.h"

#include "Common/Define.h"
#include "Common/Exceptions.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"
#include "Handlers/FolderWalk.h"

#include <bsf/Importer.h>
#include <bsf/Mesh.h>
#include <bsf/Resources.h>
#include <bsf/Shader.h>
#include <bsf/Texture.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace Korvanesh {
namespace {

namespace fs = std::filesystem;

const char* TypeFolder(ImportFileType type) {
    switch (type) {
    case ImportFileType::Texture:
        return "Textures";
    case ImportFileType::Shader:
        return "Shaders";
    case ImportFileType::Model:
        return "Models";
    }
    AssertionFailed("should not get here", __FILE__, __LINE__);
}

//! The text after the last '.', empty when there is none or it ends the text
std::string Extension(const std::string& text) {
    // The whole text is searched, so "a.b/c" gives "b/c"; Run therefore cuts out the last
    // component before it asks.
    const size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == text.size())
        return {};
    return text.substr(dot + 1);
}

//! The destination's last component: the text after its last separator, or all of it when the
//! only separator starts it or there is none
std::string LastComponent(const std::string& path) {
    // "out/" gives an empty text and so counts as a folder, while "out/oak.asset" gives
    // "oak.asset" and counts as a file.
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos || separator == 0)
        return path;
    return path.substr(separator + 1);
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        // Only ASCII letters change, whatever the locale.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

Importer::Importer(const std::string& source, const std::string& destination)
    : Source(source), Destination(destination) {}

bool Importer::Run() {
    LErrorReporter& log = Logger::Log();
    log.Info("Beginning import from " + Source + " to " + Destination);

    try {
        if (!fs::exists(Source)) {
            log.Error("Importer: source does not exist: " + Source);
            return false;
        }

        // The walk starts from this absolute path, which lets GetTargetPath cut it off the front
        // of each file again.
        Source = fs::absolute(Source).string();
        TargetIsSingleFile = !Extension(LastComponent(Destination)).empty();

        if (!fs::is_directory(Source)) {
            log.Info("Importing single file");
            return ImportFile(Source);
        }

        if (TargetIsSingleFile) {
            log.Error("Importer: cannot import multiple files into a single target file");
            return false;
        }

        FolderWalkOptions options;
        options.SkipHidden = false;
        FolderWalk walk(std::move(options));
        std::vector<std::string> files;
        // After a partly failed walk the files that were found are still imported, but the run
        // counts as failed.
        bool success = walk.Walk(Source.ends_with('/') ? Source : Source + "/", files);
        if (!success)
            log.Error("Importer: some folders of " + Source + " cannot be listed");
        if (const std::string leftOut = walk.DescribeLeftOut(Source); !leftOut.empty())
            log.Warning("Importer: " + leftOut);

        for (const std::string& file : files) {
            // A link leading to a regular file counts as one
            std::error_code error;
            // A path that cannot be examined gives false here and is passed over; a failed import
            // does not stop the files after it.
            if (fs::is_regular_file(file, error) && !ImportFile(file))
                success = false;
        }

        log.Info(std::string("Finished import. Success: ") + (success ? '1' : '0'));
        return success;

    } catch (const fs::filesystem_error& error) {
        throw Exception(std::string("Importer: cannot read the files: ") + error.what());
    }
}

bool Importer::ImportFile(const std::string& file) {
    const std::string extension = Extension(file);

    if (extension == "png" || extension == "jpg") {
        if (!ImportWithType(file, ImportFileType::Texture)) {
            Logger::Log().Error("Importer: importing file '" + file + "' failed");
            return false;
        }
        return true;
    }

    // A shader or model that fails to import does not fail the run
    if (extension == "bsl") {
        ImportWithType(file, ImportFileType::Shader);
    } else if (extension == "fbx") {
        ImportWithType(file, ImportFileType::Model);
    }
    return true;
}

// Returns true for an up-to-date target as well, so true does not mean that something was written.
bool Importer::ImportWithType(const std::string& file, ImportFileType type) {
    const std::string target = GetTargetPath(file, type);
    if (!ShouldImport(file, target))
        return true;

    Logger::Log().Info("Importing '" + file + "' to '" + target + "'");

    switch (type) {
    case ImportFileType::Texture:
        return ImportTypedResource<bs::Texture>(file, target, Compress);
    case ImportFileType::Shader:
        return ImportTypedResource<bs::Shader>(file, target, Compress);
    case ImportFileType::Model:
        return ImportTypedResource<bs::Mesh>(file, target, Compress);
    }
    AssertionFailed("should not get here", __FILE__, __LINE__);
}

// With the source "/art" and the destination "out", "/art/trees/oak.png" goes to
// "out/Textures/trees/oak.png.asset", and "/art/textures/oak.png" to "out/textures/oak.png.asset",
// as its path names the type already.
std::string Importer::GetTargetPath(const std::string& file, ImportFileType type) {
    if (TargetIsSingleFile)
        return Destination;

    // Leading separators have to go: joining a folder with a path that starts at the root drops
    // the folder.
    std::string relative = file.starts_with(Source) ? file.substr(Source.size()) : file;
    while (!relative.empty() && (relative.front() == '/' || relative.front() == '\\'))
        relative.erase(0, 1);
    // A single source file goes under its own name
    if (relative.empty())
        relative = fs::path(file).filename().string();

    const std::string typeFolder = TypeFolder(type);
    fs::path folder = Destination;
    if (relative.find(typeFolder) == std::string::npos &&
        relative.find(ToLower(typeFolder)) == std::string::npos)
        folder /= typeFolder;

    // The source's extension stays in the name, so "oak.png" and "oak.jpg" do not share a target.
    const fs::path target = folder / (relative + ".asset");

    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        Logger::Log().Error("Failed to make target folder: " + target.parent_path().string() +
                            ", error: " + error.message());
        throw InvalidArgument("cannot make target folder");
    }
    return target.string();
}

// A time that cannot be read throws filesystem_error, which Run turns into an Exception.
bool Importer::ShouldImport(const std::string& file, const std::string& target) {
    if (!fs::exists(target))
        return true;
    // Equal times count as up to date
    return fs::last_write_time(target) < fs::last_write_time(file);
}

template <class T>
bool Importer::ImportTypedResource(const std::string& source, const std::string& target,
                                   bool compress) {
    // Checked first, because the two modules used below can only be reached while they are
    // started.
    if (!bs::Importer::isStarted() || !bs::Resources::isStarted())
        throw InvalidState("Importer: the renderer is not running, nothing can be imported");

    const bs::TResourceHandle<T> resource = bs::gImporter().import <T>(source);
    if (!resource || resource.getUUID().empty()) {
        Logger::Log().Error("Importer: cannot import '" + source +
                            "': " + OutsideTextForLog(bs::gImporter().getLastError()));
        return false;
    }

    // The true lets the save replace an outdated target.
    if (!bs::gResources().save(resource, target, true, compress)) {
        Logger::Log().Error("Importer: cannot write '" + target + "'");
        return false;
    }
    return true;
}

} // namespace Korvanesh
