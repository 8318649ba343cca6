/*
 * Finds the resource bundle relative to the running program and serves paths and the logo from it.
 * bundle() searches on its first call and keeps the result; url, extensionMovie and productLogo
 * build on it, so a first call to one of them can stop the process. Both cached values are
 * function-local statics, which C++ initialises once even when threads race.
 */
#include "RenderComposition/CompositionResources.h"

#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/LogFatalError.h"

namespace vlm {

namespace fs = std::filesystem;

// For /opt/app/bin/tool this gives /opt/app/share/velmora, then /opt/app/bin.
std::vector<fs::path> CompositionResources::candidateFolders(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    return {folder.parent_path() / "share" / "velmora", folder};
}

std::optional<fs::path> CompositionResources::findBundle(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        // With an error_code, a missing or unreadable candidate counts as no match instead of
        // throwing.
        std::error_code error;
        const fs::path bundle = candidate / bundleName;
        if (fs::is_directory(bundle, error))
            return bundle;
    }
    return std::nullopt;
}

const fs::path& CompositionResources::bundle() {
    static const fs::path found = [] {
        std::error_code error;
        const auto executable = fs::read_symlink("/proc/self/exe", error);
        const auto bundle = findBundle(candidateFolders(executable));
        if (!bundle)
            logFatalError("unable to find bundle named RenderComposition_RenderComposition");
        return *bundle;
    }();
    return found;
}

std::optional<fs::path> CompositionResources::url(const std::string& name, const std::string& extension,
                                                  const std::string& subdirectory) {
    fs::path path = bundle();
    if (!subdirectory.empty())
        path /= subdirectory;
    path /= extension.empty() ? name : name + "." + extension;
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    return path;
}

// Joined without a look at the disk, unlike url, so a path comes back whether or not the file
// exists.
fs::path CompositionResources::extensionMovie() {
    return bundle() / "ResourceVideos" / "extensionMovie.mp4";
}

const Image& CompositionResources::productLogo() {
    static const Image logo = [] {
        const auto path = url("VLMLogoTransp", "png");
        auto image = path ? ImageFile::read(*path) : std::nullopt;
        if (!image)
            logFatalError("unable to load VLMLogoTransp");
        return *image;
    }();
    return logo;
}

} // namespace vlm
