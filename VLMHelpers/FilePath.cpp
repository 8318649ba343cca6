/*
 * Stateless path helpers over std::filesystem and ImageFile. The listing and canonicalPath pass an
 * error_code to the file system, so a failure there turns into an empty list or a purely lexical
 * result. Both type checks run through one template that is handed an extension array from the
 * header. The two image functions leave opening and decoding to ImageFile and pass on its absent
 * result.
 */
#include "VLMHelpers/FilePath.h"

#include "Platform/Imaging/ImageFile.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <system_error>

namespace vlm {

namespace fs = std::filesystem;

std::vector<fs::path> lsUnsorted(const fs::path& folder, std::optional<ListOption> option) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        std::cerr << "warning: could not list: " << folder.string() << "\n";
        return {};
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path entry = it->path();
        if (!option && entry.filename().string().starts_with("."))
            continue;
        out.push_back(entry);
    }
    // A failed increment turns the iterator into the end iterator, so the loop can finish normally
    // with ec as the only trace. The entries gathered so far are dropped: callers get a whole
    // listing or none.
    if (ec) {
        std::cerr << "warning: could not list: " << folder.string() << "\n";
        return {};
    }
    return out;
}

namespace {
template <std::size_t N>
bool hasExtensionIn(const fs::path& path, const std::array<std::string_view, N>& types) {
    std::string ext = path.filename().extension().string();
    // extension() includes the dot: "clip.MOV" gives ".MOV" and later "mov". A name without an
    // extension gives "" and "clip." gives ".", and both stop here.
    if (ext.size() < 2)
        return false;
    ext.erase(0, 1);
    // The unsigned char parameter matters, because std::tolower is undefined for negative char
    // values such as UTF-8 bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(types.begin(), types.end(), ext) != types.end();
}
} // namespace

bool isVideoFileType(const fs::path& path) {
    return hasExtensionIn(path, videoTypes);
}

bool isImageFileType(const fs::path& path) {
    return hasExtensionIn(path, imageTypes);
}

std::optional<Image> cgImage(const fs::path& path, double maxDimension, bool honourTransforms) {
    return ImageFile::read(path, {.maxPixelSize = maxDimension, .applyOrientation = honourTransforms});
}

std::optional<std::uint32_t> imageOrientation(const fs::path& path) {
    const auto info = ImageFile::info(path);
    if (!info)
        return std::nullopt;
    return info->orientation;
}

std::filesystem::path canonicalPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        canonical = path.lexically_normal();
    // A trailing separator leaves an empty last component, so "/a/b/" becomes "/a/b". The root "/"
    // is its own parent and stays as it is.
    if (!canonical.has_filename() && canonical.has_parent_path())
        canonical = canonical.parent_path();
    return canonical;
}

} // namespace vlm
