/*
 * Checks which path each key gives in live, preview and test use, that the container hands out the
 * test value here, and that an override lasts only for its scope.
 */
#include "Velmora/Models/Folders/FolderProvider.h"

#include "TYHelpers/Bundle.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

TEST(FolderProvider, LiveFoldersSitUnderTheDataFolder) {
    const auto data = folders::dataFolder();
    EXPECT_EQ(data, DataFolderKey::liveValue());
    EXPECT_EQ(ProjectFolderProviderKey::liveValue()->path(), data / "projects2");
    EXPECT_EQ(ImportFolderProviderKey::liveValue()->path(), data / "imports");
    EXPECT_EQ(RawFootageUploadsFolderProviderKey::liveValue()->path(), data / "raw_footage_uploads");
}

TEST(FolderProvider, PreviewAndTestValuesAreTheShippedFolders) {
    const auto preview = folders::previewProjectsFolder();
    EXPECT_EQ(preview.filename(), "PreviewProjects");
    EXPECT_TRUE(std::filesystem::is_directory(preview));
    for (const auto& value : {ProjectFolderProviderKey::previewValue(), ImportFolderProviderKey::previewValue(),
                              RawFootageUploadsFolderProviderKey::previewValue(),
                              ProjectFolderProviderKey::testValue(), RawFootageUploadsFolderProviderKey::testValue()})
        EXPECT_EQ(value->path(), preview);
    // Imports are left out of the list above because their test value is the clips folder, checked
    // here by its name, its parent and its presence on disk.
    const auto clips = ImportFolderProviderKey::testValue()->path();
    EXPECT_EQ(clips.filename(), "Clips");
    EXPECT_EQ(clips.parent_path().filename(), "Folders");
    EXPECT_TRUE(std::filesystem::is_directory(clips));
}

TEST(FolderProvider, TwoReadsInOneContextAgree) {
    EXPECT_EQ(importsFolder()->path(), importsFolder()->path());
    // Shows that the container picks testValue() in a test run: the live value would end in
    // "imports".
    EXPECT_EQ(importsFolder()->path(), folders::testClipsFolder());
}

TEST(FolderProvider, AnOverrideRedirectsEveryLaterReader) {
    // Read before the override, to compare with once the block has ended.
    const auto before = importsFolder()->path();
    {
        // Lives until the end of the inner block; its destruction brings the earlier provider
        // back.
        Dependencies::Override<ImportFolderProviderKey> use(std::make_shared<FixedFolderProvider>("/srv/elsewhere"));
        EXPECT_EQ(importsFolder()->path(), "/srv/elsewhere");
        EXPECT_EQ(importsFolder()->path() / "2026_1216_2040" / "GX010001.MP4",
                  std::filesystem::path("/srv/elsewhere/2026_1216_2040/GX010001.MP4"));
    }
    EXPECT_EQ(importsFolder()->path(), before);
}

TEST(FolderProviderDeathTest, ThrowingProviderStopsTheProcess) {
    // This style runs the test again in a fresh process instead of continuing in a fork, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThrowingFolderProvider provider;
    // The text is matched against what the dying process writes to standard error.
    EXPECT_DEATH((void)provider.path(), "FolderProvider Not implemented");
}

} // namespace
} // namespace vlm
