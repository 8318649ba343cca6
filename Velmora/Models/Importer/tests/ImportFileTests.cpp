/*
 * Checks one imported file as an object: its path and JSON form, its identity, and the two states
 * it carries, for the QR code and for the analysis. Each test writes a small file into the imports
 * folder, builds the object from folder and file name, and drives its coroutines against a fake
 * provider, detector and clock. Time moves only when a test or its driver advances that clock, so
 * retries and delays are exact and cost no real waiting. Call counts on the fakes show whether an
 * answer came from the object or was asked for again.
 */
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include "ImporterTestSupport.h"

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace vlm {
namespace test {
namespace {

using QrKind = ImportFile::QrState::Kind;
using AnalysisKind = ImportFile::AnalysisState::Kind;

class ImportFileTest : public ImportTest {
protected:
    // The contents are a stub, since the analysis and QR answers come from fakes; the default
    // folder lets most tests give just a file name.
    ImportFileRef make(const std::string& name, const std::string& folder = "2026_1216_2040#A") {
        writeFile(imports() / folder / name, "footage");
        return ImportFile::make(folder, name);
    }
    std::filesystem::path sidecar(const ImportFileRef& f) { return importpaths::qrCodeFile(f->path()); }
};

TEST_F(ImportFileTest, PathAndSidecarFollowTheImportsFolder) {
    auto file = make("GX010123.MP4");
    EXPECT_EQ(file->path(), imports() / "2026_1216_2040#A" / "GX010123.MP4");
    EXPECT_EQ(sidecar(file), imports() / "2026_1216_2040#A" / "GX010123.qr.txt");
    EXPECT_TRUE(file->isVideo());
}

// The expected value is what std::filesystem's own operator/ yields, odd cases included: an
// absolute right side replaces everything before it, so the folder "/elsewhere" gives
// "/elsewhere/GX010123.MP4", and an empty file name leaves a separator at the end.
TEST_F(ImportFileTest, PathIsTheImportsFolderJoinedWithTheNamesWhateverTheNames) {
    const struct {
        std::filesystem::path imports;
        const char* folder;
        const char* file;
    } cases[] = {
        {imports(), "2026_1216_2040#A", "GX010123.MP4"},
        {imports() / "", "2026_1216_2040#A", "GX010123.MP4"}, // the folder given with a separator at the end
        {imports(), "../projects2/6A4C2E10", "photo.jpg"},
        {imports(), "folder/", "GX010123.MP4"},
        {imports(), "/elsewhere", "GX010123.MP4"},
        {imports(), "2026_1216_2040#A", "/elsewhere.mp4"},
        {imports(), "", "GX010123.MP4"},
        {imports(), "2026_1216_2040#A", ""},
        {"/", "2026_1216_2040#A", "GX010123.MP4"},
        {"", "2026_1216_2040#A", "GX010123.MP4"},
        {"relative/imports", "caf\xc3\xa9", "a b.MP4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imports.string() + " | " + c.folder + " | " + c.file);
        // Replaces the imports folder for one case; it has to be in force before the file is made
        // and while its path is read.
        Dependencies::Override<ImportFolderProviderKey> folder(std::make_shared<FixedFolderProvider>(c.imports));
        const auto file = ImportFile::make(c.folder, c.file);
        const auto expected = c.imports / c.folder / c.file;
        // Compares the text as well, because path equality works by component and would accept a
        // doubled separator.
        EXPECT_EQ(file->path().native(), expected.native());
        EXPECT_EQ(file->path(), expected);
        EXPECT_EQ(file->pathText(), expected.native());
    }
}

TEST_F(ImportFileTest, JsonHoldsExactlyTheTwoNames) {
    auto file = make("GX010123.MP4");
    // Set so that the comparison below proves the state stays out of the JSON; the object read
    // back starts with both states undetermined.
    file->setQrState(ImportFile::QrState::qr("f:a:1:v"));
    EXPECT_EQ(file->toJson().dump(), R"({"fileName":"GX010123.MP4","folderName":"2026_1216_2040#A"})");
    auto back = ImportFile::fromJson(file->toJson());
    EXPECT_TRUE(back->sameFile(*file));
    EXPECT_EQ(back->qrState().kind, QrKind::undetermined);
    EXPECT_EQ(back->analysisState().kind, AnalysisKind::undetermined);

    const char* broken[] = {
        R"({"folderName":"2026_1216_2040#A"})",
        R"({"fileName":"GX010123.MP4"})",
        R"({"folderName":"..","fileName":"GX010123.MP4"})",
        R"({"folderName":"2026_1216_2040#A","fileName":"../../etc/passwd"})",
        R"({"folderName":"2026_1216_2040#A","fileName":"a\u0000b.mp4"})",
        R"({"folderName":"2026_1216_2040#A","fileName":7})",
        R"([])",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ImportFile::fromJson(nlohmann::json::parse(text)), ImportFile::DecodingError);
    }
}

// The same accented name can reach the program in either Unicode form, so both must count as one
// file. Equal files must also hash alike, or a hash set would hold the file twice.
TEST_F(ImportFileTest, IdentityIsTheNamesUpToCanonicalEquivalence) {
    auto a = ImportFile::make("F", "Caf\xC3\xA9.mp4");   // precomposed é
    auto b = ImportFile::make("F", "Cafe\xCC\x81.mp4");  // e + combining accent
    auto c = ImportFile::make("F", "cafe.mp4");
    // Gives the two objects different states, which shows that state plays no part in identity.
    b->setAnalysisState(ImportFile::AnalysisState::failed());
    EXPECT_TRUE(a->sameFile(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->sameFile(*c));
    EXPECT_FALSE(ImportFile::make("G", "Caf\xC3\xA9.mp4")->sameFile(*a));
}

// The sources are tried in order: a result already held, then the sidecar, then the detector, and
// the last only when analysing is asked for. An empty sidecar is an answer too, namely that the
// file has no code, so the detector is not called again.
TEST_F(ImportFileTest, LoadQrCodeFromStateSidecarOrDetector) {
    struct Case {
        const char* name;
        ImportFile::QrState start;
        std::optional<std::string> sidecar;
        // Two levels of optional keep two cases apart: {} leaves the outer one unset, while an
        // empty std::optional<std::string> sets it and stands for a detector that ran and found
        // nothing.
        std::optional<std::optional<std::string>> detector; // unset: no code mapping; "!" throws
        bool analyse;
        QrKind expectedKind;
        std::optional<std::string> expectedResult;
        int detectorCalls;
        std::optional<std::string> expectedSidecar; // nothing: no sidecar file
    };
    // Made by the factory, not by {}: GCC 12's optimiser took {}-made states' text for uninitialised.
    const auto fresh = ImportFile::QrState::undetermined();
    const Case cases[] = {
        {"fresh, no sidecar, not analysing", fresh, {}, {}, false, QrKind::undetermined, {}, 0, {}},
        {"empty sidecar", fresh, "", {}, false, QrKind::none, {}, 0, ""},
        {"sidecar with text", fresh, "f:j:1:v", {}, true, QrKind::qr, "f:j:1:v", 0, "f:j:1:v"},
        {"failed goes back to undetermined", ImportFile::QrState::failed(), {}, {}, false, QrKind::undetermined, {}, 0,
         {}},
        {"detector finds a code", fresh, {}, std::optional<std::string>("f:k:2:h"), true, QrKind::qr, "f:k:2:h",
         1, "f:k:2:h"},
        {"detector finds none", fresh, {}, std::optional<std::string>(), true, QrKind::none, {}, 1, ""},
        {"detector throws", fresh, {}, std::optional<std::string>("!"), true, QrKind::failed, {}, 1, {}},
        {"qr stays", ImportFile::QrState::qr("f:x:3:v"), {}, std::optional<std::string>("f:y:4:v"), true, QrKind::qr,
         "f:x:3:v", 0, "f:x:3:v"},
        {"none stays", ImportFile::QrState::none(), {}, std::optional<std::string>("f:y:4:v"), true, QrKind::none, {},
         0, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case (GX01.MP4, GX02.MP4) keeps one case's sidecar from
        // answering for the next.
        const std::string name = "GX0" + std::to_string(++n) + ".MP4";
        auto file = make(name);
        // Setting a state writes the sidecar as well, which is where the "qr stays" and "none
        // stays" cases get the file they expect.
        if (c.start.kind != QrKind::undetermined)
            file->setQrState(c.start);
        if (c.sidecar)
            writeFile(sidecar(file), *c.sidecar);
        qr.codes.erase(name);
        if (c.detector)
            qr.codes[name] = *c.detector;
        // The detector fake is shared by the cases, so its count starts again for each.
        qr.calls = 0;
        LogRecorder log;
        const auto result = vlm::test::run(file->loadQrCode(c.analyse));
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(file->qrState().kind, c.expectedKind);
        EXPECT_EQ(qr.calls, c.detectorCalls);
        // A detector that threw must leave no sidecar, since an empty one would record "no code"
        // for good.
        EXPECT_EQ(std::filesystem::exists(sidecar(file)), c.expectedSidecar.has_value());
        if (c.expectedSidecar && std::filesystem::exists(sidecar(file))) {
            EXPECT_EQ(readText(sidecar(file)), *c.expectedSidecar);
        }
        EXPECT_EQ(log.count("Failed to load QR Code"), c.expectedKind == QrKind::failed ? 1 : 0);
    }
}

TEST_F(ImportFileTest, AssigningTheSameQrStateRewritesTheSidecarButNotifiesOnce) {
    auto file = make("GX010001.MP4");
    QSignalSpy spy(file.get(), &ImportFile::qrStateChanged);
    file->setQrState(ImportFile::QrState::qr("f:j:1:v"));
    // Deleted behind the object's back: the equal assignment that follows must write it again,
    // though it sends no signal.
    std::filesystem::remove(sidecar(file));
    file->setQrState(ImportFile::QrState::qr("f:j:1:v"));
    EXPECT_EQ(readText(sidecar(file)), "f:j:1:v");
    EXPECT_EQ(spy.count(), 1);
    file->setQrState(ImportFile::QrState::failed());
    // A failed state has no result to keep, so the sidecar goes.
    EXPECT_FALSE(std::filesystem::exists(sidecar(file)));
    EXPECT_EQ(spy.count(), 2);
}

// Three attempts at most, with the expected time growing by one second for each failure. Two
// failures then a success make 3 requests in 2 s; a provider that keeps failing, marked by -1,
// also gets 3 requests and takes 3 s.
TEST_F(ImportFileTest, AnalysisRetriesThreeTimesOnTheClock) {
    struct Case {
        const char* name;
        int failures;
        AnalysisKind expected;
        int attemptLines;
        int givingUp;
        int finalLine;
        std::chrono::seconds delays;
    };
    const Case cases[] = {
        {"succeeds at once", 0, AnalysisKind::loadedClip, 0, 0, 0, std::chrono::seconds(0)},
        {"fails twice, then succeeds", 2, AnalysisKind::loadedClip, 2, 0, 0, std::chrono::seconds(2)},
        {"always fails", -1, AnalysisKind::failed, 3, 1, 1, std::chrono::seconds(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeAnalysisProvider>();
        fake->failuresBeforeSuccess = c.failures;
        // A new fake for each case, so that requests and remaining failures start afresh.
        Dependencies::Override<AnalysisProviderKey> use(fake);
        auto file = make("GX010001.MP4");
        const std::string path = file->path().string();
        LogRecorder log;
        const auto started = clock->now();
        auto analysis = drive(file->loadClipAnalysis(), *clock);
        // Measured on the fake clock, so a slow machine can't stretch it.
        const auto spent = clock->now() - started;
        EXPECT_EQ(file->analysisState().kind, c.expected);
        EXPECT_EQ(analysis != nullptr, c.expected == AnalysisKind::loadedClip);
        EXPECT_EQ(fake->requests, c.failures < 0 ? 3 : c.failures + 1);
        // The delays are whole seconds; the driver may overshoot by one step.
        EXPECT_GE(spent, c.delays);
        EXPECT_LT(spent, c.delays + std::chrono::milliseconds(200));
        for (int attempt = 1; attempt <= c.attemptLines; ++attempt)
            EXPECT_EQ(log.count("Failed loadClipAnalysis for " + path + ". Attempt " + std::to_string(attempt) +
                                "/3, error: analysis failed"),
                      1);
        // The loop above looks only for lines that should be there; this also proves that no third
        // line appears when two attempts failed.
        EXPECT_EQ(log.count("Failed loadClipAnalysis for " + path + ". Attempt 3/3, error: analysis failed"),
                  c.attemptLines >= 3 ? 1 : 0);
        EXPECT_EQ(log.count("All attempts failed loadClipAnalysis for " + path + ". Giving up"), c.givingUp);
        EXPECT_EQ(log.count("Failed loading analysis for " + path + ". Error: analysis failed"), c.finalLine);
    }
}

TEST_F(ImportFileTest, ALoadedAnalysisAnswersWithoutTheProvider) {
    auto file = make("GX010001.MP4");
    auto first = drive(file->loadClipAnalysis(), *clock);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source, "GX010001.MP4");
    // Compares shared pointers, so the second call must return the very same object, not an equal
    // one.
    EXPECT_EQ(drive(file->loadClipAnalysis(), *clock), first);
    EXPECT_EQ(file->clipAnalysis(), first);
    // Asking a clip for an image analysis gives null at once: the request count below stays at 1.
    EXPECT_EQ(drive(file->loadImageAnalysis(), *clock), nullptr);
    EXPECT_EQ(provider->requests, 1);
    EXPECT_EQ(file->analysisState().kind, AnalysisKind::loadedClip);

    auto photo = make("IMG_0001.JPG");
    ASSERT_TRUE(drive(photo->loadImageAnalysis(), *clock));
    EXPECT_EQ(drive(photo->loadClipAnalysis(), *clock), nullptr);
    EXPECT_EQ(provider->requests, 2);
}

TEST_F(ImportFileTest, AnalysisStateAnnouncesRealChangesOnly) {
    auto file = make("GX010001.MP4");
    QSignalSpy spy(file.get(), &ImportFile::analysisStateChanged);
    auto analysis = std::make_shared<ClipAnalysis>("a");
    file->setAnalysisState(ImportFile::AnalysisState::loadedClip(analysis));
    file->setAnalysisState(ImportFile::AnalysisState::loadedClip(analysis));
    EXPECT_EQ(spy.count(), 1);
    // A new object with the same text is still a change, because loaded states are compared by
    // pointer.
    file->setAnalysisState(ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>("a")));
    EXPECT_EQ(spy.count(), 2);
    file->setAnalysisState(ImportFile::AnalysisState::failed());
    file->setAnalysisState(ImportFile::AnalysisState::failed());
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ImportFileTest, ClipAnalysisNeverLoads) {
    auto file = make("GX010001.MP4");
    LogRecorder log;
    EXPECT_EQ(file->clipAnalysis(), nullptr);
    EXPECT_EQ(log.count("returning empty clip analysis for " + file->path().string()), 1);
    EXPECT_EQ(provider->requests, 0);
}

// Discarding resets the analysis state and has the provider remove its own result, so the next
// load makes a second request. The QR state is kept.
TEST_F(ImportFileTest, DiscardingAsksTheProviderAgain) {
    auto file = make("GX010001.MP4");
    drive(file->loadClipAnalysis(), *clock);
    file->setQrState(ImportFile::QrState::qr("f:j:1:v"));
    drive(file->discardAnalysis(), *clock);
    EXPECT_EQ(file->analysisState().kind, AnalysisKind::undetermined);
    EXPECT_EQ(provider->removed, std::vector<std::string>{"video:GX010001.MP4"});
    EXPECT_EQ(file->qrState().kind, QrKind::qr);
    drive(file->loadClipAnalysis(), *clock);
    EXPECT_EQ(provider->requests, 2);
}

TEST_F(ImportFileTest, BackgroundAnalysisPostsOnceWhateverTheOutcome) {
    provider->failuresBeforeSuccess = -1;
    auto video = make("GX010001.MP4");
    auto other = make("NOTES.TXT");
    NotificationRecorder posted;
    drive(video->runBackgroundAnalysis(), *clock);
    EXPECT_EQ(posted.count(), 1);
    EXPECT_TRUE(posted.bare());
    EXPECT_EQ(video->analysisState().kind, AnalysisKind::failed);
    // The QR step ran even though the analysis failed, as the state is no longer undetermined.
    EXPECT_EQ(video->qrState().kind, QrKind::none);

    provider->failuresBeforeSuccess = 0;
    auto fresh = std::make_shared<FakeAnalysisProvider>();
    // From here on the new fake answers in place of the fixture's provider.
    Dependencies::Override<AnalysisProviderKey> use(fresh);
    auto text = make("NOTES2.TXT");
    drive(text->runBackgroundAnalysis(), *clock);
    EXPECT_EQ(posted.count(), 2);
    EXPECT_EQ(text->analysisState().kind, AnalysisKind::loadedImage); // neither type: analysed as an image
    (void)other;
}

TEST_F(ImportFileTest, AtMostFourBackgroundAnalysesAtOnce) {
    // Five seconds on the fake clock: no analysis can finish before the loop below advances it, so
    // the counts of 4 running and 3 waiting hold still while they are checked.
    provider->delay = std::chrono::seconds(5);
    std::vector<ImportFileRef> files;
    for (int i = 0; i < 7; ++i) {
        files.push_back(make("GX01000" + std::to_string(i) + ".MP4"));
        files.back()->startBackgroundAnalysis();
    }
    NotificationRecorder posted;
    ASSERT_TRUE(spinUntil([&] { return provider->inFlight == 4; }));
    EXPECT_EQ(ImportFile::importAnalysisSemaphore().waiting(), 3u);
    // Events come first in each turn, so finished analyses can hand their places to waiting ones
    // before time moves on. The deadline turns a hang into a failed count.
    for (const Deadline deadline; posted.count() < 7 && !deadline.passed();) {
        processEvents();
        clock->advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(posted.count(), 7);
    EXPECT_EQ(provider->maxInFlight, 4);
    // The semaphore is reached through the class, not through a file, so a place that was not
    // given back would be lost to later analyses as well.
    EXPECT_EQ(ImportFile::importAnalysisSemaphore().available(), 4);
}

// Both requests are started before the clock moves, so the second is made while the first is still
// pending. It has to wait its turn, yet it is still carried out: two requests in total, with at
// most one in flight.
TEST_F(ImportFileTest, OneRequestPerFileAtATime) {
    provider->delay = std::chrono::seconds(2);
    auto file = make("GX010001.MP4");
    // Declared before the tasks that write into them, so they outlive those tasks.
    auto a = detail::Outcome<ClipAnalysisRef>();
    auto b = detail::Outcome<FrameAnalysisRef>();
    auto first = detail::capture(file->fetchClipAnalysis(), &a);
    auto second = detail::capture(file->fetchImageAnalysis(), &b);
    for (const Deadline deadline; !(a.done && b.done) && !deadline.passed();) {
        processEvents();
        EXPECT_LE(provider->inFlight, 1);
        clock->advance(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(a.done && b.done);
    EXPECT_EQ(provider->maxInFlight, 1);
    EXPECT_EQ(provider->requests, 2);
}

} // namespace
} // namespace test
} // namespace vlm
