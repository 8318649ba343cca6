// The Clip Corruption window's model over generated clips: no open jump, progress clip by clip, the damaged
// clips in the file manager's order with their reports, the headlines, and the jump marked as scanned.
#include "Velmora/Features/Diagnostics/MediaIntegrityVM.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;
// The folder on disk and the ImportFile both use this name. They have to agree for a clip to be
// found under the overridden import folder.
constexpr const char* kFolder = "2024_0511_0839#A";

// Each test gets a fresh import folder holding one generated clean clip, from which clip() derives
// the others. The member order matters: the override and the folder path are both built from env,
// and the constructor body needs the folder path to be set already.
class MediaIntegrityVMTest : public ::testing::Test {
protected:
    MediaIntegrityVMTest() {
        fs::create_directories(folder);
        MediaFixtureSpec spec;
        spec.width = 128;
        spec.height = 72;
        // This length matches the three seconds that clip() gives each Clip.
        spec.durationSeconds = 3.0;
        spec.audio = FixtureAudio{};
        writeMediaFixture(folder / "clean.MP4", spec);
    }
    // Writes the file and returns the model object that refers to it. The damaged variant is made
    // from the same clean clip, so the damage is the only intended difference between them.
    ClipRef clip(const std::string& name, bool damaged) {
        if (damaged)
            writeCorruptedCopy(folder / "clean.MP4", folder / name, 1.0, 3);
        else
            fs::copy_file(folder / "clean.MP4", folder / name);
        return Clip::make(ImportFile::make(kFolder, name), MediaTime::seconds(3), CGSize{128, 72});
    }
    // Puts all clips into a single handcam source, so a test's clip total is the size of its list.
    static ProjectRef jumpOf(const ClipList& clips) {
        return Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, clips)}), nullptr,
                             std::string("Import"), std::nullopt);
    }

    ProjectEnv env;
    Dependencies::Override<ImportFolderProviderKey> imports{std::make_shared<FixedFolderProvider>(env.dir.path() / "imports")};
    fs::path folder = env.dir.path() / "imports" / kFolder;
};

TEST_F(MediaIntegrityVMTest, WithoutAnOpenJumpNothingIsScanned) {
    MediaIntegrityVM vm([] { return ProjectRef(); });
    // The state is read before run() on purpose: a new model already reports scanning, and only
    // the run finds out that no jump is open.
    EXPECT_EQ(vm.state(), MediaIntegrityVM::State::scanning) << "the first frame shows the scanning form";
    EXPECT_EQ(vm.scanningText(), "Starting");
    run(vm.run());
    EXPECT_EQ(vm.state(), MediaIntegrityVM::State::noProject);
    EXPECT_EQ(vm.total(), 0);
}

TEST_F(MediaIntegrityVMTest, ScansClipByClipAndListsTheDamagedInFinderOrder) {
    // The names separate number order from text order. Plain text comparison would put clip10
    // before clip2, while the list is expected to start with clip2.
    auto jump = jumpOf({clip("clip10.MP4", true), clip("GX010042.MP4", false), clip("clip2.MP4", true)});
    MediaIntegrityVM vm([&] { return jump; });
    std::vector<std::pair<QString, double>> seen;
    // The steps in between are recorded as they are signalled, because after the run only the
    // final state can be read.
    QObject::connect(&vm, &MediaIntegrityVM::progressChanged, [&] { seen.emplace_back(vm.scanningText(), vm.progress()); });
    run(vm.run());
    // At least three entries are needed before the first two are indexed. Further signals are
    // allowed.
    ASSERT_GE(seen.size(), 3u);
    // The source keeps its clips in its own order: the second scanned is named whatever it is.
    EXPECT_TRUE(seen[0].first.endsWith(" - 1 of 3")) << seen[0].first.toStdString();
    EXPECT_TRUE(seen[1].first.endsWith(" - 2 of 3")) << seen[1].first.toStdString();
    EXPECT_FALSE(seen[1].first.contains(".MP4"));
    // The text counts the clip being scanned and the progress counts those already done, so "2 of
    // 3" goes with 1/3.
    EXPECT_DOUBLE_EQ(seen[1].second, 1.0 / 3);
    EXPECT_EQ(vm.state(), MediaIntegrityVM::State::finished);
    EXPECT_DOUBLE_EQ(vm.progress(), 1.0);
    EXPECT_FALSE(vm.currentClip());
    EXPECT_EQ(vm.finishedText(), "Damaged tracks in 2 of 3 clips");
    const auto entries = vm.damagedEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap()["name"].toString(), "clip2");
    EXPECT_EQ(entries[1].toMap()["name"].toString(), "clip10");
    EXPECT_FALSE(entries[0].toMap()["report"].toString().isEmpty());
    EXPECT_TRUE(jump->integrityCheckStarted()) << "a failed render does not scan it again";
}

TEST_F(MediaIntegrityVMTest, ACleanJumpSaysSo) {
    ClipList clips;
    for (int i = 0; i < 2; ++i)
        clips.push_back(clip("GX01000" + std::to_string(i) + ".MP4", false));
    auto jump = jumpOf(clips);
    MediaIntegrityVM vm([&] { return jump; });
    // The spy is attached before the run. The model starts out as scanning, so the one change it
    // sees is the one at the end.
    QSignalSpy state(&vm, &MediaIntegrityVM::stateChanged);
    run(vm.run());
    EXPECT_EQ(vm.finishedText(), "All 2 clips decoded cleanly.");
    EXPECT_EQ(vm.projectName(), QString::fromStdString(jump->name()));
    EXPECT_TRUE(vm.damagedEntries().isEmpty());
    EXPECT_EQ(state.count(), 1);
}

TEST(MediaIntegrityVMNames, FileNamesWithoutTheirExtension) {
    EXPECT_EQ(MediaIntegrityVM::clipFileName(*Clip::make(ImportFile::make("f", "GX010042.MP4"), MediaTime::seconds(1),
                                                         CGSize{1, 1})),
              "GX010042");
    // As shown: without control characters (an override would turn the name around), the file's own name kept.
    const auto file = ImportFile::make("f", "GX01\t\xE2\x80\xAE" "0042.MP4");
    // The tab and the three-byte override character are dropped from the shown name together with
    // the extension.
    EXPECT_EQ(MediaIntegrityVM::clipFileName(*Clip::make(file, MediaTime::seconds(1), CGSize{1, 1})), "GX010042");
    // The literal is split after \xAE because a hex escape takes in all the hex digits that
    // follow, so the zeros and digits of "0042" would become part of it.
    EXPECT_EQ(file->fileName(), "GX01\t\xE2\x80\xAE" "0042.MP4");
}

} // namespace
} // namespace test
} // namespace vlm
