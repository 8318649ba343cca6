// Sources that are not regular files: a FIFO (also one renamed over a file that was checked before) or a folder
// under a media file's name. Every reader refuses them at once with a clear error; none waits in open() for a
// writer that never comes.
#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaInput.h"
#include "Platform/Media/TrackReader.h"
#include "Platform/Media/VideoFrameReader.h"

#include "Platform/Media/tests/MediaTestFiles.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;

namespace {

struct Opener {
    const char* name;
    std::function<void(const fs::path&)> open;
};

const std::vector<Opener>& openers() {
    static const std::vector<Opener> all{
        {"asset", [](const fs::path& p) { MediaAsset::load(p); }},
        {"orientation", [](const fs::path& p) { MediaAsset::readOrientation(p); }},
        {"video frame reader", [](const fs::path& p) { VideoFrameReader reader(p); }},
        {"audio sample reader", [](const fs::path& p) { AudioSampleReader reader(p); }},
        {"frame grabber", [](const fs::path& p) { FrameGrabber grabber(p); }},
        {"track reader", [](const fs::path& p) { TrackReader reader(p, 0); }},
    };
    return all;
}

// The error `open` ends with on `path`; fails the test when it waited on the FIFO instead.
std::string errorOf(const Opener& opener, const fs::path& path, const Fifo& fifo) {
    std::string error = "(opened)";
    const bool ended = fifo.endsWithin([&] {
        try {
            opener.open(path);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    EXPECT_TRUE(ended) << opener.name << " waited in open() for a writer";
    return error;
}

TEST(NonRegularSources, AFifoOrAFolderIsRefusedAtOnceByEveryReader) {
    TempDir dir;
    const Fifo fifo(dir / "GX010001.MP4");
    fs::create_directory(dir / "GX010002.MP4");
    for (const auto& opener : openers()) {
        SCOPED_TRACE(opener.name);
        EXPECT_NE(errorOf(opener, fifo.path(), fifo).find("GX010001.MP4: not a regular file"), std::string::npos);
        EXPECT_NE(errorOf(opener, dir / "GX010002.MP4", fifo).find("GX010002.MP4: not a regular file"), std::string::npos);
    }
    EXPECT_FALSE(media::topLevelBoxesComplete(fifo.path()));
    int error = 0;
    EXPECT_FALSE(ff::openInput(fifo.path().string(), error));
    EXPECT_EQ(error, ff::notRegularFile);
    EXPECT_EQ(ff::errorText(error), "not a regular file");
}

// A file that was fine when it was checked and is a FIFO when a reader opens it: the reader checks what it
// opened, not what was checked.
TEST(NonRegularSources, AFifoRenamedOverACheckedClipIsRefused) {
    TempDir dir;
    MediaFixtureSpec spec;
    spec.durationSeconds = 1;
    const auto clip = dir / "canopy.mp4";
    writeMediaFixture(clip, spec);
    ASSERT_TRUE(MediaAsset::load(clip).firstTrack(MediaType::video));
    Fifo fifo(dir / "pipe");
    fifo.renameOver(clip);
    for (const auto& opener : openers()) {
        SCOPED_TRACE(opener.name);
        EXPECT_NE(errorOf(opener, clip, fifo).find("canopy.mp4: not a regular file"), std::string::npos);
    }
}

} // namespace
