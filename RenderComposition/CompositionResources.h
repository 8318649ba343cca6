// The composition module's resources, shipped in "RenderComposition_RenderComposition.bundle" beside the
// programs (made at build time): the product logo "VLMLogoTransp.png" drawn over the end of every render, and
// "ResourceVideos/extensionMovie.mp4" played under the end title. The bundle is located once, on first use,
// in <program folder>/../share/velmora, then the program's own folder; without it the process stops (a
// packaging fault). Any thread.
#pragma once

#include "Platform/Imaging/Image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct CompositionResources {
    CompositionResources() = delete;

    static constexpr const char* bundleName = "RenderComposition_RenderComposition.bundle";

    // The folders looked in, in order, for a program at `executable`.
    static std::vector<std::filesystem::path> candidateFolders(const std::filesystem::path& executable);
    // The first candidate holding the bundle folder; none when no candidate does.
    static std::optional<std::filesystem::path> findBundle(const std::vector<std::filesystem::path>& candidates);

    // The bundle of this process; stops the process with "unable to find bundle named
    // RenderComposition_RenderComposition" when there is none.
    static const std::filesystem::path& bundle();
    // A resource by name, extension and subfolder; none when the file is not there.
    static std::optional<std::filesystem::path> url(const std::string& name, const std::string& extension,
                                                    const std::string& subdirectory = {});

    static std::filesystem::path extensionMovie();
    // The product logo; stops the process when it cannot be read.
    static const Image& productLogo();
};

} // namespace vlm
