// What the upload step checks before it sends a jump, made for tests: renders that are complete movies above
// 5,000,000 bytes and a photos folder of more than 19 pictures.
#pragma once

#include "Platform/Imaging/ImageFile.h"
#include "Velmora/Models/Project/Project.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::test {

// A movie the upload step takes: two seconds of 720p noise, every frame a key frame, so that it is large enough.
inline void writeUploadableMovie(const std::filesystem::path& movie) {
    MediaFixtureSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.durationSeconds = 2;
    spec.keyFrameInterval = 1;
    spec.drawFrame = [](std::vector<uint8_t>& rgba, int width, int height, int64_t n) {
        rgba.resize(std::size_t(width) * height * 4);
        std::uint32_t x = 2463534242u + std::uint32_t(n);
        for (auto& b : rgba) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = std::uint8_t(x);
        }
    };
    writeMediaFixture(movie, spec);
}

// That movie as every render of the project's current generation (written once, copied), and 20 more photos.
inline void writeUploadableRendersAndPhotos(const Project& project, const std::filesystem::path& scratch) {
    const auto movie = scratch / "uploadable.mp4";
    if (!std::filesystem::exists(movie))
        writeUploadableMovie(movie);
    std::filesystem::create_directories(*project.rendersFolder());
    for (const auto& type : project.renderTypes().value_or(std::vector<RenderType>{}))
        std::filesystem::copy_file(movie, *project.rendersFolder() / (type.id() + ".mp4"),
                                   std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(*project.photosFolder());
    for (int i = 0; i < 20; ++i)
        ImageFile::write(Image::filled(64, 48, {10, 20, 30, 255}),
                         *project.photosFolder() / ("1_Freefall_0002" + std::to_string(10 + i) + "_80_v.jpg"),
                         ImageCodec::jpeg, 0.8);
}

} // namespace vlm::test
