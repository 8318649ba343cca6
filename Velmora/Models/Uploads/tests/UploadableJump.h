// What the upload step checks before it sends a jump, made for tests: renders that are complete movies above
// 5,000,000 bytes and a photos folder of more than 19 pictures.
#pragma once

#include "Platform/Imaging/ImageFile.h"
#include "Velmora/Models/Project/Project.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <cstdint>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm::test {

// A movie the upload step takes: three seconds of 320x180 with sound, made larger than 5,000,000 bytes by a
// top-level "free" box after it (readers skip it), so that it stays quick to write and to play on a loaded
// machine.
inline void writeUploadableMovie(const std::filesystem::path& movie) {
    MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = 3;
    spec.audio = FixtureAudio{};
    writeMediaFixture(movie, spec);
    const std::uint32_t padding = 5'100'000;
    std::ofstream out(movie, std::ios::binary | std::ios::app);
    const char header[8] = {char(padding >> 24), char(padding >> 16), char(padding >> 8), char(padding), 'f', 'r', 'e', 'e'};
    out.write(header, sizeof header);
    const std::string zeros(padding - sizeof header, '\0');
    out.write(zeros.data(), std::streamsize(zeros.size()));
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
