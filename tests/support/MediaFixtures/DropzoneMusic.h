// The dropzone's music as the library keeps it (a sidecar and its sound): one two-minute track, so that an edit
// whose sound is music alone has something to play. For the road test and the road bench.
#pragma once

#include "Music/MusicStore.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

namespace vlm::test {

inline void writeDropzoneMusic(const MusicStore& music, FixtureAudio sound = {}) {
    MusicVariant variant;
    variant.id = 1;
    variant.slug = "road";
    variant.name = "road-120";
    variant.title = "Road";
    variant.durationMs = 120000;
    variant.crescendosMs = {20000};
    variant.checksum = "road-sum";
    music.writeSidecar(variant);
    MediaFixtureSpec audio;
    audio.withVideo = false;
    audio.durationSeconds = 120;
    audio.audio = sound;
    writeMediaFixture(music.audioURL("road-sum"), audio);
}

} // namespace vlm::test
