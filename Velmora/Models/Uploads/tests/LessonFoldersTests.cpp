#include "Velmora/Models/Uploads/LessonFolders.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vlm;

namespace {

void put(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void lessonFolder(const std::filesystem::path& folder, const std::string& record, bool package = true) {
    put(folder / "lesson.json", record);
    if (package)
        put(folder / "package.zip", "PK");
}

} // namespace

TEST(LessonFolders, LoadsOnlyCompleteFoldersAndTrustsNoStoredAddress) {
    test::TempDir dir;
    const std::string record = R"({"title":"Tandem 7","kind":"project","packageUrl":"https://elsewhere.example/p.zip"})";
    lessonFolder(dir.path() / "good", record);
    lessonFolder(dir.path() / "no-package", record, false);
    lessonFolder(dir.path() / "empty", "");
    lessonFolder(dir.path() / "not-json", "{\"kind\":");

    const auto lesson = loadLesson(dir.path() / "good");
    ASSERT_TRUE(lesson);
    EXPECT_EQ(lesson->title, "Tandem 7");
    EXPECT_EQ(lesson->packageUrl, QUrl::fromLocalFile(QString::fromStdString((dir.path() / "good" / "package.zip").string())));
    for (const char* name : {"no-package", "empty", "not-json", "missing"})
        EXPECT_FALSE(loadLesson(dir.path() / name)) << name;
}

TEST(LessonFolders, FewestFailuresFirstAndHiddenFoldersSkipped) {
    test::TempDir dir;
    lessonFolder(dir.path() / "one-failure", R"({"kind":"project","failureCount":1})");
    lessonFolder(dir.path() / ".hidden", R"({"kind":"project","failureCount":0})");
    lessonFolder(dir.path() / "broken", "nope");
    EXPECT_EQ(nextLessonToUpload(dir.path())->folder.filename(), "one-failure");
    lessonFolder(dir.path() / "no-count", R"({"kind":"thumbnails"})");
    EXPECT_EQ(nextLessonToUpload(dir.path())->folder.filename(), "no-count");
    EXPECT_FALSE(nextLessonToUpload(dir.path() / "absent"));

    int uploads = 0;
    auto finder = lessonFinder(dir.path(), [&](LessonInFolder lesson, CancellationToken) -> QCoro::Task<void> {
        EXPECT_EQ(lesson.folder.filename(), "no-count");
        ++uploads;
        co_return;
    });
    auto next = test::run(finder());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->priority(), UploadPriority::low);
    auto manager = UploadManager::make({});
    test::run(next->upload(*manager, {}));
    EXPECT_EQ(uploads, 1);
}
