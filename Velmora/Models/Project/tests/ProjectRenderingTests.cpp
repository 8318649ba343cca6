/*
 * Takes projects through their render generations against the fakes of a ProjectEnv and checks
 * what is kept, saved, logged and announced. fetchRenderedInfo gives the generation: with false it
 * reuses the one there is, with true it makes a new one. The renders and photos folders, the music
 * allocations and the marks for movies made without music belong to a generation, so tests fetch
 * one before they write files or expect a record to stick. Some saves wait for the fake clock, so
 * tests that count them advance it before and after the step in question.
 */
#include "ProjectFakes.h"

#include "Music/MusicStore.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/JsonCoding.h"
#include "TYHelpers/Bundle.h"

#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

// The smallest project the tests here share: one videographer source and no stills. The tests make
// their ProjectEnv before calling it.
ProjectRef videographerProject() {
    return Project::make(videoSources({{CameraType::videographer, std::nullopt}}), nullptr, std::string("Import"),
                         std::nullopt);
}

// A movie that reads whole, padded to the size with a trailing "free" box.
void sizedFile(const std::filesystem::path& path, std::uintmax_t size) {
    // The small movie is written once, on the first call, and copied from then on. Its folder is
    // static too, so the file is still there for later tests.
    static TempDir dir;
    static const auto movie = [] {
        const auto file = dir / "small.mp4";
        MediaFixtureSpec spec;
        spec.width = 64;
        spec.height = 36;
        spec.durationSeconds = 1;
        writeMediaFixture(file, spec);
        return file;
    }();
    std::filesystem::create_directories(path.parent_path());
    // Without the overwrite option copy_file fails when the movie already exists.
    std::filesystem::copy_file(movie, path, std::filesystem::copy_options::overwrite_existing);
    const auto used = std::filesystem::file_size(path);
    // The padding counts its own 8-byte header, so the size asked for must be at least 8 bytes
    // above the small movie's, and the difference must fit in 32 bits.
    const auto pad = size - used;
    // An MP4 box starts with its length, highest byte first, and then its four-letter type. A
    // padding of 5000 bytes, 0x1388, is written as 00 00 13 88 and "free", which readers skip.
    const unsigned char header[8] = {static_cast<unsigned char>(pad >> 24), static_cast<unsigned char>(pad >> 16),
                                     static_cast<unsigned char>(pad >> 8), static_cast<unsigned char>(pad), 'f', 'r', 'e', 'e'};
    // The stream is a temporary and closes at the end of this statement, so the header is in the
    // file before the resize. Appending keeps the movie in front of it.
    std::ofstream(path, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(header), 8);
    // Growing the file fills the rest of the box with zeros, so hundreds of megabytes need not be
    // written out here.
    std::filesystem::resize_file(path, size);
}

} // namespace

TEST(ProjectRendering, InitialCreationMakesOneGenerationAndThenOnlyReads) {
    ProjectEnv env;
    auto p = videographerProject();
    // Drops the lines logged while the project was made.
    env.logger->take();
    const auto first = run(p->fetchRenderedInfo(false, "initial creation"));
    const auto lines = env.logger->take();
    // Nothing came before the first generation, so the line ends in "Previous: none".
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Resetting renderedInfo for " + uuidText(p->id()) + ". Reason: initial creation. Previous: none"),
              lines.end());
    EXPECT_EQ(first.projectId, p->id());
    // An assertion that stops the test, because the next line reads through the value.
    ASSERT_TRUE(p->initialRenderedInfo());
    EXPECT_EQ(p->initialRenderedInfo()->uuid, first.uuid);
    // The same call again must hand back the generation made above; neither its uuid nor the log
    // may show a reset.
    const auto second = run(p->fetchRenderedInfo(false, "initial creation"));
    EXPECT_EQ(second.uuid, first.uuid);
    for (const auto& line : env.logger->take())
        EXPECT_EQ(line.find("Resetting"), std::string::npos);
}

TEST(ProjectRendering, ResetMakesANewGenerationAndDropsOlderFolders) {
    ProjectEnv env;
    auto p = videographerProject();
    const auto first = run(p->fetchRenderedInfo(false, "initial creation"));
    // Files in both folders of the first generation, so that there is something for the reset to
    // clean up.
    writeFile(*p->rendersFolder() / "main_videographer.mp4", "old");
    writeFile(*p->photosFolder() / "a.jpg", "old");
    // A plain file directly under renders, beside the generation folders. The clean-up must leave
    // it alone.
    writeFile(p->projectPath() / "renders" / ".DS_Store", "");
    env.logger->take();
    const auto second = run(p->fetchRenderedInfo(true, "manual: generate"));
    EXPECT_NE(second.uuid, first.uuid);
    // The initial generation is set once and stays the first one, while renderedInfo moves on.
    EXPECT_EQ(p->initialRenderedInfo()->uuid, first.uuid);
    const auto lines = env.logger->take();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Resetting renderedInfo for " + uuidText(p->id()) +
                            ". Reason: manual: generate. Previous: " + uuidText(first.uuid)),
              lines.end());
    // Lists what the reset left directly under renders and photos. Both parent folders must still
    // exist, as directory_iterator throws on a missing one. Only .DS_Store may remain, so the
    // first generation's folders are gone and the second's are not there yet.
    std::vector<std::string> left;
    for (const auto* folder : {"renders", "photos"})
        for (const auto& e : std::filesystem::directory_iterator(p->projectPath() / folder))
            left.push_back(std::string(folder) + "/" + e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"renders/.DS_Store"});
    // The current generation's folder, once written, survives the next clean-up.
    writeFile(*p->rendersFolder() / "main_videographer.mp4", "new");
    // Run directly this time, with no reset, so the generation stays current and its movie must
    // stay.
    run(p->deleteOutdatedPhotoAndRenderDirectories());
    EXPECT_TRUE(std::filesystem::exists(*p->rendersFolder() / "main_videographer.mp4"));
    // The file follows the generation.
    env.settle();
    // Read back from disk after settling, which shows that the reset reached the file and not only
    // the project in memory.
    EXPECT_EQ(nlohmann::json::parse(readText(p->projectPath() / "project2.json"))["renderedInfo"]["uuid"],
              uuidText(second.uuid));
}

TEST(ProjectRendering, ConcurrentResetsRunOneAfterTheOther) {
    ProjectEnv env;
    auto p = videographerProject();
    std::vector<QUuid> ids;
    // The lambda captures nothing and takes its arguments as parameters: those are kept in the
    // coroutine's frame, while captures would live in the lambda object. The list is passed by
    // reference and has to outlive both tasks.
    auto reset = [](ProjectRef p, std::vector<QUuid>& ids) -> QCoro::Task<void> {
        auto fetch = p->fetchRenderedInfo(true, "manual: full reset");
        auto info = co_await std::move(fetch);
        ids.push_back(info.uuid);
    };
    // QCoro tasks start running when they are called, so both resets have been asked for before
    // the test waits for either.
    auto a = reset(p, ids);
    auto b = reset(p, ids);
    spinUntil([&] { return ids.size() == 2; });
    // Stops the test if waiting ended early, before ids[1] is read.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    // The reset that finishes last supplies the current generation, so the two must not overwrite
    // each other out of order.
    EXPECT_EQ(p->renderedInfo()->uuid, ids[1]);
}

TEST(ProjectRendering, RestartSignalsTheRenderSteps) {
    ProjectEnv env;
    auto p = videographerProject();
    int announced = 0;
    // Connected before the restart, so the count covers just the signal that the restart sends.
    QObject::connect(p.get(), &Project::renderStepObservableChanged, [&] { ++announced; });
    run(p->restartProcessing(ProcessStepType::analyse, "manual: reset clips"));
    EXPECT_EQ(announced, 1);
    // The step and the reason must reach the processor unchanged, as the last restart it noted.
    EXPECT_EQ(env.services->processorLog->restarts.back(),
              std::make_pair(ProcessStepType::analyse, std::string("manual: reset clips")));
    // No generation was fetched in this test, so the restart itself has to have made one.
    EXPECT_TRUE(p->renderedInfo());
}

// Both limits are outside the accepted range: 5,000,000 bytes is still too short and 500,000,000
// already too large, while one byte inside either limit is fine.
TEST(ProjectRendering, RenderedVideosCheckBounds) {
    struct Case {
        const char* name;
        // No value means that no movie is written at all.
        std::optional<std::uintmax_t> size;
        RenderedVideosStatus expected;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, RenderedVideosStatus::notReady},
        {"exactly 5,000,000", 5'000'000, RenderedVideosStatus::tooShort},
        {"5,000,001", 5'000'001, RenderedVideosStatus::ok},
        {"499,999,999", 499'999'999, RenderedVideosStatus::ok},
        {"exactly 500,000,000", 500'000'000, RenderedVideosStatus::tooLarge},
    };
    for (const auto& c : cases) {
        ProjectEnv env;
        auto p = videographerProject();
        // Checked before the booking and the generation are there, so the answer must be notReady
        // whatever the size of the case.
        EXPECT_EQ(p->renderedVideosCheck(), RenderedVideosStatus::notReady) << "no booking";
        p->fromBookingCoordinatorSet(booking(1));
        run(p->fetchRenderedInfo(false, "initial creation"));
        // Taken after the booking is set and the generation fetched. An empty list would leave the
        // loop below without files, hence the assertion.
        const auto types = *p->renderTypes();
        ASSERT_FALSE(types.empty());
        // Each render type gets a file of the same size under its id, so no movie that is missing
        // or of another size can decide the result.
        if (c.size)
            for (const auto& type : types)
                sizedFile(*p->rendersFolder() / (type.id() + ".mp4"), *c.size);
        EXPECT_EQ(p->renderedVideosCheck(), c.expected) << c.name;
    }
}

TEST(ProjectRendering, HasEnoughPhotos) {
    ProjectEnv env;
    auto p = videographerProject();
    // Without a generation there are no photos to count, and the answer is false, not an error.
    EXPECT_FALSE(p->hasEnoughPhotos());
    run(p->fetchRenderedInfo(false, "initial creation"));
    // Numbers 0 to 18 give nineteen photos, ten .avif and nine .jpg. Both kinds count, so the
    // limit of twenty is missed by one.
    for (int i = 0; i < 19; ++i)
        writeFile(*p->photosFolder() / (std::to_string(i) + (i % 2 ? ".jpg" : ".avif")), "x");
    // The twentieth file is a .png and does not count, so the check below stays false even though
    // the step is done.
    writeFile(*p->photosFolder() / "note.png", "x");
    p->photosStep()->setStatus(StepStatus::done(), std::nullopt);
    EXPECT_FALSE(p->hasEnoughPhotos());
    writeFile(*p->photosFolder() / "19.jpg", "x");
    EXPECT_TRUE(p->hasEnoughPhotos());
    // The twenty photos are still there; the step not being done is enough to turn the answer back
    // to false.
    p->photosStep()->setStatus(StepStatus::running(), std::nullopt);
    EXPECT_FALSE(p->hasEnoughPhotos());
}

// The whole table of kind, source and the many flag. The flag is varied only for movies from both
// sources: a freefall movie changes from the videographer's exit window to the handcam's freefall,
// and an insta movie changes camera, while main and highlights keep theirs.
TEST(ProjectRendering, ThumbnailCriteria) {
    using K = ThumbnailCriteria::ClipKind;
    const auto v = CameraType::videographer;
    const auto h = CameraType::handcam;
    struct Case {
        RenderKind kind;
        RenderSource source;
        bool many;
        K clip;
        CameraType camera;
    };
    const std::vector<Case> cases = {
        {RenderKind::main, RenderSource::videographer, false, K::canopy, v},
        {RenderKind::freefall, RenderSource::videographer, false, K::freefall, v},
        {RenderKind::highlights, RenderSource::videographer, false, K::exitWindow, v},
        {RenderKind::insta, RenderSource::videographer, false, K::freefall, v},
        {RenderKind::main, RenderSource::selfie, false, K::canopy, h},
        {RenderKind::freefall, RenderSource::selfie, false, K::freefall, h},
        {RenderKind::highlights, RenderSource::selfie, false, K::freefall, h},
        {RenderKind::insta, RenderSource::selfie, false, K::freefall, h},
        {RenderKind::main, RenderSource::both, false, K::canopy, h},
        {RenderKind::freefall, RenderSource::both, false, K::exitWindow, v},
        {RenderKind::highlights, RenderSource::both, false, K::canopy, h},
        {RenderKind::insta, RenderSource::both, false, K::freefall, v},
        {RenderKind::main, RenderSource::both, true, K::canopy, h},
        {RenderKind::freefall, RenderSource::both, true, K::freefall, h},
        {RenderKind::highlights, RenderSource::both, true, K::canopy, h},
        {RenderKind::insta, RenderSource::both, true, K::freefall, h},
    };
    for (const auto& c : cases) {
        const RenderType type{c.kind, c.source};
        // Called on the class, so this test needs neither an environment nor a project.
        const auto criteria = Project::thumbnailCriteria(type, c.many);
        // The second member is true for insta alone, the third for every type. The extra
        // parentheses keep the macro from splitting its arguments at the commas in the braces.
        EXPECT_EQ(criteria, (ThumbnailCriteria{c.clip, c.kind == RenderKind::insta, true, c.camera}))
            << type.id() << " many " << c.many;
    }
}

TEST(ProjectRendering, SourcesChangedSinceRender) {
    ProjectEnv env;
    auto p = Project::make(videoSources({{CameraType::videographer, std::nullopt}, {CameraType::handcam, std::nullopt}}),
                           nullptr, std::string("Import"), std::nullopt);
    // With no generation there is nothing to compare with, so nothing counts as changed.
    EXPECT_FALSE(p->sourcesChangedSinceRender());
    run(p->fetchRenderedInfo(false, "initial creation"));
    EXPECT_FALSE(p->sourcesChangedSinceRender());
    ASSERT_TRUE(p->renderedInfo());
    ASSERT_TRUE(p->renderedInfo()->videoSources);
    // The generation carries its own record of both sources, and that is what later changes are
    // measured against.
    EXPECT_EQ(p->renderedInfo()->videoSources->sources().size(), 2u);
    auto swapped = p->videoSources()->sources();
    // The same two sources in another order already count as a change.
    std::swap(swapped[0], swapped[1]);
    p->videoSources()->setSources(swapped);
    EXPECT_TRUE(p->sourcesChangedSinceRender());
    // One source fewer counts too. The generation keeps its two, though the project's own list was
    // replaced.
    p->videoSources()->setSources({swapped[0]});
    EXPECT_TRUE(p->sourcesChangedSinceRender());
}

TEST(ProjectRendering, StartProcessingOnlyFromIdleAndNotWhenDeleted) {
    ProjectEnv env;
    auto p = videographerProject();
    auto& calls = env.services->processorLog->calls;
    p->startProcessingIfNeeded();
    p->startProcessingIfNeeded();
    // The second call finds the processor running and must not start it again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
    // Set idle by hand, so that the deletion is the only thing left that can stop the next start.
    env.processor().running = false;
    p->deleteProject(false);
    p->startProcessingIfNeeded();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
}

TEST(ProjectRendering, MusicAllocationIsRecordedOnceAndThenChangesNothing) {
    ProjectEnv env;
    auto p = videographerProject();
    MusicSource music;
    music.music.file = "track7.m4a";
    music.music.slug = "track7";
    const RenderType type{RenderKind::main, RenderSource::videographer};
    // A plan in which only the music and the render type matter here; the other parts are empty.
    auto plan = [&](std::optional<MusicSource> m) {
        return RenderPlan({}, std::nullopt, MediaTime(), MediaTime(), std::move(m), std::nullopt, {}, nullptr, type);
    };
    p->recordMusicAllocation(plan(music));
    // Recording before any generation exists is dropped and does not make one.
    EXPECT_FALSE(p->renderedInfo()) << "no generation yet";
    run(p->fetchRenderedInfo(false, "initial creation"));
    // Lets saves still waiting from the fetch go through, so the count taken next is a steady
    // starting point.
    env.clock->advance(1s);
    const auto saves = p->saveCount();
    p->recordMusicAllocation(plan(music));
    env.clock->advance(1s);
    EXPECT_EQ(p->saveCount(), saves + 1);
    ASSERT_EQ(p->renderedInfo()->musicAllocations.allocations.size(), 1u);
    EXPECT_EQ(p->renderedInfo()->musicAllocations.allocations[0].music.file, "track7.m4a");
    // The same music again, and then a plan without music: neither may add an allocation or cause
    // a save, so the count stays at one above the start.
    p->recordMusicAllocation(plan(music));
    p->recordMusicAllocation(plan(std::nullopt));
    env.clock->advance(1s);
    EXPECT_EQ(p->saveCount(), saves + 1);
}

// The movies made without music are kept with their generation: marked once, saved, read back from JSON (an
// unreadable list reads empty), and gone with a new generation.
TEST(ProjectRendering, MoviesMadeWithoutMusicAreKeptWithTheirGeneration) {
    ProjectEnv env;
    auto p = videographerProject();
    const RenderType main{RenderKind::main, RenderSource::videographer};
    const RenderType freefall{RenderKind::freefall, RenderSource::videographer};
    // With no generation to hold it, the mark is dropped and none is made for it.
    p->recordRenderedWithoutMusic(main, true);
    EXPECT_FALSE(p->renderedInfo()) << "no generation yet";
    run(p->fetchRenderedInfo(false, "initial creation"));
    env.clock->advance(1s);
    const auto saves = p->saveCount();
    // One save is expected for the three calls: the first sets the mark, the second repeats it,
    // and the third clears a mark that freefall never had.
    p->recordRenderedWithoutMusic(main, true);
    p->recordRenderedWithoutMusic(main, true);
    p->recordRenderedWithoutMusic(freefall, false);
    env.clock->advance(1s);
    EXPECT_EQ(p->saveCount(), saves + 1);
    EXPECT_TRUE(p->renderedInfo()->madeWithoutMusic(main));
    EXPECT_FALSE(p->renderedInfo()->madeWithoutMusic(freefall));
    EXPECT_EQ(p->withoutMusicLine(), "Made without music: " + main.headline("combo"));

    const auto json = p->renderedInfo()->toJson();
    // The list is written in the JSON form of RenderType itself, here with one element.
    EXPECT_EQ(json.at("rendersWithoutMusic"), nlohmann::json::array({main}));
    EXPECT_EQ(RenderedInfo::fromJson(json), *p->renderedInfo());
    auto damaged = json;
    // A text where a list belongs. Reading must carry on with no marks instead of refusing the
    // whole generation.
    damaged["rendersWithoutMusic"] = "main";
    EXPECT_TRUE(RenderedInfo::fromJson(damaged).rendersWithoutMusic.empty());

    // When the last mark goes, the key is left out of the JSON; no empty list is written.
    p->recordRenderedWithoutMusic(main, false);
    EXPECT_FALSE(p->withoutMusicLine());
    EXPECT_FALSE(p->renderedInfo()->toJson().contains("rendersWithoutMusic"));
    // Marked again, so that the reset below has something to leave behind.
    p->recordRenderedWithoutMusic(main, true);
    run(p->fetchRenderedInfo(true, "new sources"));
    EXPECT_TRUE(p->renderedInfo()->rendersWithoutMusic.empty());
}

// The seconds of music a movie made without music needed are kept with its mark: saved, read back (unreadable,
// they are not known), changed by a later movie, gone with the mark and with a new generation.
TEST(ProjectRendering, TheMusicAMovieMadeWithoutMusicNeededIsKeptWithIt) {
    ProjectEnv env;
    auto p = videographerProject();
    const RenderType main{RenderKind::main, RenderSource::videographer};
    run(p->fetchRenderedInfo(false, "initial creation"));
    // The third argument is the seconds of music needed, kept under the render type's id.
    p->recordRenderedWithoutMusic(main, true, 35.5);
    EXPECT_EQ(p->renderedInfo()->musicSecondsNeeded(main), 35.5);
    const auto json = p->renderedInfo()->toJson();
    // The inner braces make one member, the id with 35.5. The parentheses around the value keep
    // its comma from being taken as a macro argument.
    EXPECT_EQ(json.at("musicSecondsWithoutMusic"), (nlohmann::json{{main.id(), 35.5}}));
    EXPECT_EQ(RenderedInfo::fromJson(json), *p->renderedInfo());
    auto damaged = json;
    // A text in place of the object loses the seconds only. The mark is read from its own key, so
    // madeWithoutMusic still answers true.
    damaged["musicSecondsWithoutMusic"] = "35";
    const auto read = RenderedInfo::fromJson(damaged);
    EXPECT_TRUE(read.madeWithoutMusic(main));
    EXPECT_FALSE(read.musicSecondsNeeded(main));

    p->recordRenderedWithoutMusic(main, true, 20);
    // Marking a movie that is already marked still takes the new seconds, 20 in place of 35.5.
    EXPECT_EQ(p->renderedInfo()->musicSecondsNeeded(main), 20);
    // Seconds given while the mark is cleared are not kept: they exist only together with the
    // mark.
    p->recordRenderedWithoutMusic(main, false, 20);
    EXPECT_FALSE(p->renderedInfo()->musicSecondsNeeded(main));
    EXPECT_FALSE(p->renderedInfo()->toJson().contains("musicSecondsWithoutMusic"));
    p->recordRenderedWithoutMusic(main, true, 20);
    run(p->fetchRenderedInfo(true, "new sources"));
    EXPECT_FALSE(p->renderedInfo()->musicSecondsNeeded(main));
}

// A render noted under way is in the project's file before the service has it. A start settles what the service
// left under the movie's name after the application ended: a new whole movie is the render's, with or without
// music as noted; the movie made before, none, or one that does not read whole changes nothing. A note of another
// generation, or one that cannot be read, names no movie.
TEST(ProjectRendering, AStartKnowsAMovieTheServiceFinishedAfterTheApplicationEnded) {
    // Three things are varied on their own: what the movie was before the render, what lies under
    // its name at the start, and whether the saved note still fits the generation.
    enum class Before { none, withoutMusic, withMusic };
    enum class After { untouched, newMovie, cutShort };
    enum class Note { asWritten, otherGeneration, unreadable };
    struct Case {
        const char* name;
        Before before;
        bool notedWithoutMusic;
        After after;
        Note note;
        bool withoutMusic; // what the start records
    };
    // The last column follows the note only where a new whole movie meets a readable note of the
    // current generation. With an older movie untouched, the earlier mark stands, even when the
    // note says otherwise.
    const Case cases[] = {
        {"a first movie finished without music", Before::none, true, After::newMovie, Note::asWritten, true},
        {"a movie made again with music", Before::withoutMusic, false, After::newMovie, Note::asWritten, false},
        {"a movie made again without music", Before::withMusic, true, After::newMovie, Note::asWritten, true},
        {"the movie made before still there", Before::withMusic, true, After::untouched, Note::asWritten, false},
        {"the movie made before without music still there", Before::withoutMusic, false, After::untouched, Note::asWritten, true},
        {"nothing finished", Before::none, true, After::untouched, Note::asWritten, false},
        {"a movie cut short", Before::none, true, After::cutShort, Note::asWritten, false},
        {"a note of another generation", Before::none, true, After::newMovie, Note::otherGeneration, false},
        {"a note that cannot be read", Before::none, true, After::newMovie, Note::unreadable, false},
    };
    const RenderType main{RenderKind::main, RenderSource::videographer};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectEnv env;
        auto p = videographerProject();
        run(p->fetchRenderedInfo(false, "initial creation"));
        const auto movie = *p->rendersFolder() / (main.id() + ".mp4");
        // The older movie needs 20 seconds of music and the note below says 35, so the value read
        // after the start tells which of them it came from.
        if (c.before != Before::none) {
            sizedFile(movie, 100'000);
            p->recordRenderedWithoutMusic(main, c.before == Before::withoutMusic, 20);
        }
        p->noteRenderUnderWay(main, c.notedWithoutMusic, 35);
        EXPECT_EQ(p->rendersUnderWay(), std::vector<RenderType>{main});
        // In the file at once, without a turn of the clock.
        auto saved = nlohmann::json::parse(readText(p->projectPath() / Project::fileName));
        ASSERT_EQ(saved.at("rendersUnderWay").size(), 1u);
        EXPECT_EQ(saved["rendersUnderWay"][0].at("withoutMusic"), c.notedWithoutMusic);
        // A uuid made just now cannot be that of the project's generation.
        if (c.note == Note::otherGeneration)
            saved["rendersUnderWay"][0]["generation"] = uuidText(QUuid::createUuid());
        if (c.note == Note::unreadable)
            saved["rendersUnderWay"][0]["generation"] = "not a generation";
        if (c.after != After::untouched) {
            // The service renames its temporary into place: another file under the name.
            std::filesystem::remove(movie);
            // With no earlier movie the renders folder may not exist yet.
            std::filesystem::create_directories(movie.parent_path());
            if (c.after == After::newMovie)
                sizedFile(movie, 120'000);
            else {
                // The whole movie is built elsewhere, so only its shortened copy ever stands under
                // the movie's name.
                sizedFile(env.dir.path() / "whole.mp4", 120'000);
                writeTruncatedCopy(env.dir.path() / "whole.mp4", movie, 0.5);
            }
        }

        // Making a second project from the saved JSON acts as the start. The files are already in
        // their final state by now, since this is when the note is settled.
        const auto started = Project::fromJson(saved);
        ASSERT_TRUE(started->renderedInfo());
        EXPECT_EQ(started->renderedInfo()->madeWithoutMusic(main), c.withoutMusic);
        // The render counts as finished only if the movie is new and whole and the note names this
        // generation. The log line must appear in those cases and in no other.
        const bool settledNow = c.after == After::newMovie && c.note == Note::asWritten;
        if (settledNow && c.withoutMusic) {
            // The 35 seconds come from the note, not the 20 recorded for an older movie.
            EXPECT_EQ(started->renderedInfo()->musicSecondsNeeded(main), 35);
        }
        EXPECT_EQ(env.logger->contains("Start: " + main.headline("combo") + " of " + uuidText(p->id()) +
                                       " was finished by the render service after the application ended: made " +
                                       (c.notedWithoutMusic ? "without music" : "with music")),
                  settledNow);
        // The note is gone after every start, also when it named no movie, so a later start does
        // not meet it again.
        EXPECT_TRUE(started->rendersUnderWay().empty());
        EXPECT_FALSE(started->toJson().contains("rendersUnderWay"));
    }
}

TEST(ProjectRendering, EachGenerationRecordHasAMusicProviderBuiltFromItsAllocations) {
    ProjectEnv env;
    // Put in place before the store asks for the music folder, so the track is written and looked
    // up under the test's own folder.
    Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
    // One track in the music folder.
    MusicVariant variant;
    // The track lasts 90,000 ms, which is 90 seconds: enough for the 60-second range asked for
    // below, too short for the later one of 500.
    variant.id = 1;
    variant.slug = "dawn";
    variant.name = "dawn-90";
    variant.title = "Dawn";
    variant.durationMs = 90000;
    variant.crescendosMs = {30000};
    variant.checksum = "dawn-sum";
    const MusicStore store(DataFolders::music());
    store.writeSidecar(variant);
    // The audio is stored under the same checksum as the sidecar's variant, which is how the two
    // are matched.
    writeMusicAudio(store.audioURL("dawn-sum"));

    auto p = videographerProject();
    const auto fresh = run(p->fetchRenderedInfo(false, "initial creation"));
    ASSERT_TRUE(fresh.musicProvider);
    const RenderType type{RenderKind::main, RenderSource::videographer};
    const auto range = MediaTimeRange::secondsFromTo(0, 60);
    // Asked of the fresh record, before any allocation exists, so the track is chosen from the
    // music folder.
    const auto source = run(fresh.musicPicker()->musicSource(std::nullopt, range, type));
    EXPECT_EQ(source.music.slug, "dawn");
    EXPECT_EQ(source.url, QUrl::fromLocalFile(QString::fromStdString(store.audioURL("dawn-sum").string())));
    // The project now holds the allocation from which the records read back further down build
    // their providers.
    p->recordMusicAllocation(RenderPlan({}, std::nullopt, MediaTime(), MediaTime(), source, std::nullopt, {}, nullptr, type));
    EXPECT_EQ(p->renderedInfo()->musicProvider, fresh.musicProvider) << "copies of a record share its provider";

    // Written without the provider; read back (and reused) with a new one that knows the allocation: the
    // track stays while its file does, even for a range it would not be chosen for now.
    const auto json = p->renderedInfo()->toJson();
    EXPECT_FALSE(json.contains("musicProvider"));
    const auto read = RenderedInfo::fromJson(json);
    const auto reused = RenderedInfo::reusing(read);
    // Both ways of getting a record again, reading it and reusing it, must come with a provider of
    // their own.
    for (const auto* info : {&read, &reused}) {
        ASSERT_TRUE(info->musicProvider);
        EXPECT_NE(info->musicProvider, fresh.musicProvider);
        // 500 seconds is far more than the track's 90, so the answer can only come from the
        // recorded allocation.
        EXPECT_EQ(info->musicProvider->suitableTrack(type, std::nullopt, MediaTimeRange::secondsFromTo(0, 500)),
                  source.music);
    }
    // The two records have different providers and are still equal, so the provider takes no part
    // in the comparison.
    EXPECT_EQ(read, *p->renderedInfo());
}

TEST(ProjectRendering, NewVideoSourcesStartAnIdlePipeline) {
    ProjectEnv env;
    // The project starts out with stills only and no video sources, which is not enough to start
    // the pipeline.
    auto p = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Stills"), std::nullopt);
    auto& calls = env.services->processorLog->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 0) << "not before the project is complete";
    // The first video sources complete the project, and setting them starts the processor without
    // a separate call.
    p->setVideoSources(videoSources({{CameraType::handcam, std::nullopt}}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
    // The sources are replaced while the processor runs: the new camera type must show, but no
    // second start may follow.
    p->setVideoSources(videoSources({{CameraType::videographer, std::nullopt}}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1) << "already running";
    EXPECT_EQ(p->sourceTypes().cameraTypes, std::set<CameraType>{CameraType::videographer});
}
