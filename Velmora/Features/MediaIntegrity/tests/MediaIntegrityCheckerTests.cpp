// The check over generated clips decoded by the real reader: damaged copies give the regions and reasons, the
// censor ranges land in the clips, and the approval of a jump is taken back once for new damage.
#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"
#include "Velmora/Features/MediaIntegrity/tests/ScanTestSupport.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
using Reason = CorruptRegion::Reason;

namespace {

namespace fs = std::filesystem;

// Used both for the folder on disk and for the import files, so that the clips resolve to the
// copies written there.
constexpr const char* kFolder = "2024_0511_0839#A";

// At 4 s the track is long enough that readable samples remain after damage near the middle and
// the 1 s skipped past it.
MediaFixtureSpec clipSpec() {
    MediaFixtureSpec spec;
    spec.width = 256;
    spec.height = 144;
    spec.frameRateNum = 30;
    spec.durationSeconds = 4.0;
    spec.audio = FixtureAudio{};
    return spec;
}

// Clean, truncated, corrupted and garbage-filled copies of one clip, in an imports folder.
struct Footage {
    // The order of the members matters: the provider and the folder path are built from the
    // directory, which therefore comes first and is destroyed last.
    TempDir dir;
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(dir.path())};
    fs::path folder = dir / kFolder;
    // Times of the damaged samples as the writers return them; the smallest and the largest
    // bracket the region a scan has to find.
    std::vector<double> corruptVideo, garbageVideo, corruptAudio;

    Footage() {
        fs::create_directories(folder);
        // Has to be written first, as the other four files are made from it.
        writeMediaFixture(folder / "GX010001.MP4", clipSpec());
        writeTruncatedCopy(folder / "GX010001.MP4", folder / "GX010002.MP4", 0.6);
        corruptVideo = writeCorruptedCopy(folder / "GX010001.MP4", folder / "GX010003.MP4", 2.0, 3);
        // A run of garbage samples in the middle of the video.
        garbageVideo = writeCorruptedCopy(folder / "GX010001.MP4", folder / "GX010004.MP4", 1.2, 20, 7);
        corruptAudio = writeCorruptedCopy(folder / "GX010001.MP4", folder / "GX010005.MP4", 1.0, 4, 3,
                                          FixtureTrackKind::audio);
    }
    fs::path path(const std::string& name) const { return folder / name; }
    ClipRef clip(const std::string& name) const {
        // The 4 s and 256x144 repeat the values of clipSpec(), so the two places have to change
        // together.
        return Clip::make(ImportFile::make(kFolder, name), MediaTime::seconds(4), CGSize{256, 144});
    }
};

// Keeps the scanner's default limits, so each failure skips 1 s and regions within 1 s of each
// other merge. The expected region ends below rest on that.
std::vector<CorruptRegion> scanTrack(const fs::path& path, MediaType type) {
    const TrackScanner scanner(path, type);
    return run(scanner.scan());
}

// All clips go into a single source in the given order, which the progress and damaged-clip
// expectations rely on.
ProjectRef projectOf(const ClipList& clips) {
    return Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips)}), nullptr,
                         std::string("Import"), std::nullopt);
}

ClipList check(ProjectRef project, MediaIntegrityChecker::Progress progress = {}) {
    return run(MediaIntegrityChecker().validateTracks(std::move(project), std::move(progress)));
}

// Reads of damaged files log DecodeSession warnings of their own, so an exact comparison of
// warnings works only on the lines with the check's prefix.
std::vector<std::string> validationWarnings(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.texts(log::Warning))
        if (line.rfind("Track validation: ", 0) == 0)
            out.push_back(line);
    return out;
}

// Turns the ranges, which are held by pointer, into plain pairs that compare by value.
std::vector<std::pair<double, double>> ranges(const ClipRef& clip) {
    std::vector<std::pair<double, double>> out;
    for (const auto& r : clip->censorRanges())
        out.emplace_back(r->start(), r->end());
    return out;
}

} // namespace

TEST(MediaIntegrity, DamagedCopiesGiveTheirRegions) {
    Footage footage;
    const double duration = 4.0;
    {
        SCOPED_TRACE("clean");
        EXPECT_TRUE(scanTrack(footage.path("GX010001.MP4"), MediaType::video).empty());
        EXPECT_TRUE(scanTrack(footage.path("GX010001.MP4"), MediaType::audio).empty());
    }
    {
        SCOPED_TRACE("cut short: video and audio both lose their ends");
        for (const auto type : {MediaType::video, MediaType::audio}) {
            const auto regions = scanTrack(footage.path("GX010002.MP4"), type);
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_EQ(regions[0].reason, Reason::decodeFailed);
            EXPECT_GT(regions[0].start, 1.0);
            EXPECT_LT(regions[0].start, 0.8 * duration);
            // A region of just the 1 s skip means that no later failure was merged into it, which
            // would have pushed the end on. A start at 2.4 s gives an end at 3.4 s; one at 3.1 s
            // would be capped at the track's 4 s.
            EXPECT_NEAR(regions[0].end, std::min(duration, regions[0].start + 1), 1e-9);
        }
    }
    struct Case {
        const char* name;
        std::string file;
        MediaType damagedType;
        std::vector<double> damagedTimes;
    };
    const Case cases[] = {
        {"corrupted samples", "GX010003.MP4", MediaType::video, footage.corruptVideo},
        {"garbage in the middle of the video", "GX010004.MP4", MediaType::video, footage.garbageVideo},
        {"corrupted audio", "GX010005.MP4", MediaType::audio, footage.corruptAudio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.damagedTimes.empty());
        const auto first = *std::min_element(c.damagedTimes.begin(), c.damagedTimes.end());
        const auto last = *std::max_element(c.damagedTimes.begin(), c.damagedTimes.end());
        const auto regions = scanTrack(footage.path(c.file), c.damagedType);
        // Several damaged samples still make one region, because the stretches skipped at each
        // failure lie close enough to merge.
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0].reason, Reason::decodeFailed);
        // From the last good sample before the damage to past it, and not over the rest of the track.
        EXPECT_LE(regions[0].start, first);
        EXPECT_GT(regions[0].start, first - 1.0);
        EXPECT_GT(regions[0].end, last);
        // Ending before 4 s shows that the scan resumed and found good samples again; giving up
        // would have put the end at the full duration.
        EXPECT_LT(regions[0].end, duration);
        // The same file is scanned for its undamaged track as well, since damage in one track must
        // not be reported for the other.
        const auto other = c.damagedType == MediaType::video ? MediaType::audio : MediaType::video;
        EXPECT_TRUE(scanTrack(footage.path(c.file), other).empty());
    }
}

TEST(MediaIntegrity, TheCheckCensorsDamageAndTakesTheApprovalBackOnce) {
    Footage footage;
    ProjectEnv env;
    LogCapture log;
    const ClipList clips = {footage.clip("GX010001.MP4"), footage.clip("GX010003.MP4"),
                            footage.clip("GX010005.MP4")};
    auto project = projectOf(clips);
    // validateTracks() asks for a save only on a project that did init, so without this the save
    // count further down could not be expected to rise.
    ASSERT_TRUE(project->didInit());
    project->setApproved(true);
    env.settle();
    // Read after settling, so that saves brought on by creating and approving the project are not
    // taken for the check's own.
    const auto savesBefore = project->saveCount();
    log.clear();

    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const auto damaged = check(project, [&](const ClipRef&, std::size_t i, std::size_t n) {
        progress.emplace_back(i, n);
    });
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}}));
    // The first clip was scanned and got a report too, but only clips with regions are returned.
    EXPECT_EQ(damaged, (ClipList{clips[1], clips[2]}));

    // Reports on every clip; ranges only where the damage is.
    ASSERT_TRUE(clips[0]->integrityReport());
    EXPECT_TRUE(clips[0]->integrityReport()->isClean());
    EXPECT_TRUE(clips[0]->censorRanges().empty());
    const auto& video = clips[1]->integrityReport()->videoRegions;
    ASSERT_EQ(video.size(), 1u);
    EXPECT_TRUE(clips[1]->integrityReport()->audioRegions.empty());
    // With damage in a single track there is nothing to join, so the censor range has to equal the
    // reported region exactly.
    EXPECT_EQ(ranges(clips[1]), (std::vector<std::pair<double, double>>{{video[0].start, video[0].end}}));
    const auto& audio = clips[2]->integrityReport()->audioRegions;
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(ranges(clips[2]), (std::vector<std::pair<double, double>>{{audio[0].start, audio[0].end}}));

    // One line per damaged clip, then the approval goes, with its reason.
    const auto errors = log.texts(log::Error);
    // The line carries the file's stem without its extension, and the summary names only the track
    // that has regions.
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "Track validation: GX010003\nvideo: " + video[0].text() + "\ncensored 1 new range(s)"),
              1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         "Track validation: GX010005\naudio: " + audio[0].text() + "\ncensored 1 new range(s)"),
              1);
    EXPECT_EQ(validationWarnings(log), (std::vector<std::string>{"Track validation: un-approving " +
                                                                  project->name() +
                                                                  " - damaged media found after approval"}));
    EXPECT_FALSE(project->approved());
    env.clock->advance(1s); // past the save throttle
    env.settle();
    EXPECT_GT(project->saveCount(), savesBefore);

    // Approved again over the censored damage: a second run finds it again, adds nothing and leaves the
    // approval alone.
    project->setApproved(true);
    env.settle();
    log.clear();
    // The files are decoded afresh, so both clips count as damaged again. The ranges are already
    // on the clips, so addCensorRanges() returns none, newRanges stays 0 and the un-approving
    // branch is not entered.
    EXPECT_EQ(check(project), (ClipList{clips[1], clips[2]}));
    EXPECT_TRUE(project->approved());
    EXPECT_EQ(ranges(clips[1]).size(), 1u);
    EXPECT_EQ(ranges(clips[2]).size(), 1u);
    EXPECT_EQ(log.count("Track validation: GX010003\nvideo: " + video[0].text() + "\ncensored 0 new range(s)"), 1u);
    EXPECT_TRUE(validationWarnings(log).empty());
    // The second run found damage and so asked for a save as well; moving the clock on lets it
    // come due while the fixtures still exist.
    env.clock->advance(30s);
    processEvents();
}

TEST(MediaIntegrity, OverlappingVideoAndAudioDamageIsOneRange) {
    // The joining step on its own: video 10-11 s and audio 10.5-12 s make one censor range.
    const auto merged = CorruptRegion::merged({{10, 11, Reason::decodeFailed}, {10.5, 12, Reason::stalled}}, 0);
    ASSERT_EQ(merged.size(), 1u);
    const auto range = CorruptRegion::censorRanges(merged);
    EXPECT_EQ(range[0]->start(), 10);
    EXPECT_EQ(range[0]->end(), 12);
}

// A clip whose file is gone is reported as missing, never as clean, and is not scanned.
TEST(MediaIntegrity, AMissingFileIsNotClean) {
    Footage footage;
    ProjectEnv env;
    LogCapture log;
    auto gone = footage.clip("GX010001.MP4");
    // Removed only after the clip was made, so it is the check's own existence test that has to
    // notice.
    fs::remove(footage.path("GX010001.MP4"));
    auto project = projectOf({gone});
    // Approved beforehand so that the expectation at the end can show that a missing file leaves
    // the approval in place.
    project->setApproved(true);
    env.settle();
    log.clear();
    EXPECT_TRUE(check(project).empty());
    ASSERT_TRUE(gone->integrityReport());
    EXPECT_TRUE(gone->integrityReport()->fileMissing);
    EXPECT_FALSE(gone->integrityReport()->isClean());
    EXPECT_EQ(gone->integrityReport()->summary(), "file missing");
    EXPECT_EQ(log.texts(log::Error), (std::vector<std::string>{"Track validation: GX010001 - file missing, not scanned"}));
    // The list of damaged clips is empty, so the whole block that handles approval and saving is
    // passed over.
    EXPECT_TRUE(project->approved());
    env.clock->advance(30s);
    processEvents();
}

TEST(MediaIntegrity, NothingToCheckOrNothingFound) {
    Footage footage;
    ProjectEnv env;
    LogCapture log;
    // The null video sources take the branch in validateTracks() that falls back to an empty clip
    // list.
    auto stills = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Stills"), std::nullopt);
    env.settle();
    auto clean = projectOf({footage.clip("GX010001.MP4")});
    clean->setApproved(true);
    env.settle();
    const auto saves = clean->saveCount();
    log.clear();
    int calls = 0;
    EXPECT_TRUE(check(stills, [&](const ClipRef&, std::size_t, std::size_t) { ++calls; }).empty());
    // Progress is reported from inside the loop over the clips, so without clips it is not called
    // at all.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(check(clean).empty());
    env.settle();
    // A clean clip still gets its report, but the check asks for a save only when damage was
    // found, so the count must not move.
    EXPECT_EQ(clean->saveCount(), saves);
    EXPECT_TRUE(clean->approved());
    EXPECT_TRUE(log.texts(log::Error).empty());
    EXPECT_TRUE(log.texts(log::Warning).empty());
    env.clock->advance(30s);
    processEvents();
}
