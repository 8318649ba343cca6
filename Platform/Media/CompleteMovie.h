// Whether a render's output is a finished movie: asked by the render client after every success and by the
// start-up scan of the renders folder.
#pragma once

#include <filesystem>

namespace vlm {

// A non-empty regular file that loads whole (MediaAsset::load) and has a picture.
bool isCompleteMovie(const std::filesystem::path& path);

} // namespace vlm
