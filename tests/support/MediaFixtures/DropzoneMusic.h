// The dropzone's music as the library keeps it (a sidecar and its sound): one track, two minutes unless told, so
// that an edit whose sound is music alone has something to play. For the road test and the road bench.
#pragma once

#include "Music/MusicStore.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vlm::test {

// A playable piece of music at `file`, sound only, as the library's audio files are.
inline void writeMusicAudio(const std::filesystem::path& file, int seconds = 1, FixtureAudio sound = {}) {
    MediaFixtureSpec audio;
    audio.withVideo = false;
    audio.durationSeconds = seconds;
    audio.audio = sound;
    writeMediaFixture(file, audio);
}

// The bytes of a playable piece of music `seconds` long, as a download serves them: made once per length.
inline std::string musicBytes(int seconds = 1) {
    static TempDir folder;
    static std::map<int, std::string> made;
    auto& bytes = made[seconds];
    if (bytes.empty()) {
        const auto file = folder / (std::to_string(seconds) + ".m4a");
        writeMusicAudio(file, seconds);
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
}

// A track of another length is another variant of the same song (its own key), its crescendo at 20 s or, when
// shorter than 40 s, halfway.
inline void writeDropzoneMusic(const MusicStore& music, FixtureAudio sound = {}, int seconds = 120) {
    const bool standard = seconds == 120;
    MusicVariant variant;
    variant.id = standard ? 1 : 1000 + seconds;
    variant.slug = "road";
    variant.name = "road-" + std::to_string(seconds);
    variant.title = "Road";
    variant.durationMs = seconds * 1000;
    variant.crescendosMs = {std::min(20000, seconds * 500)};
    variant.checksum = standard ? "road-sum" : "road-" + std::to_string(seconds) + "-sum";
    music.writeSidecar(variant);
    writeMusicAudio(music.audioURL(*variant.fileKey()), seconds, sound);
}

} // namespace vlm::test
