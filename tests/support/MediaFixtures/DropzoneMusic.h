// The dropzone's music as the library keeps it (a sidecar and its sound): one track, two minutes unless told, so
// that an edit whose sound is music alone has something to play. For the road test and the road bench.
#pragma once

#include "Music/MusicStore.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <algorithm>
#include <string>

namespace vlm::test {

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
    MediaFixtureSpec audio;
    audio.withVideo = false;
    audio.durationSeconds = seconds;
    audio.audio = sound;
    writeMediaFixture(music.audioURL(*variant.fileKey()), audio);
}

} // namespace vlm::test
