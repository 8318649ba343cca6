// Lessons waiting in the lessons folder: each a folder with "package.zip" and "lesson.json".
#pragma once

#include "VLMAPI/Lesson.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace vlm {

// The lesson of one folder, its package address always the folder's own "package.zip" (the stored one is not
// trusted); none when either file is missing or the record does not decode. Never throws, logs nothing.
std::optional<Lesson> loadLesson(const std::filesystem::path& folder);

struct LessonInFolder {
    std::filesystem::path folder;
    Lesson lesson;
};

// The lesson to upload next: fewest failures first (none counts as 0), ties in listing order. Names that begin
// with "." and folders that do not load are skipped.
std::optional<LessonInFolder> nextLessonToUpload(const std::filesystem::path& lessonsFolder);

// Uploads one lesson; throws on failure.
using LessonUploadEntry = std::function<QCoro::Task<void>(LessonInFolder lesson, CancellationToken token)>;

class LessonUpload final : public Uploadable {
public:
    LessonUpload(LessonInFolder lesson, LessonUploadEntry entry) : m_lesson(std::move(lesson)), m_entry(std::move(entry)) {}
    UploadPriority priority() const override { return UploadPriority::low; }
    bool resumable() const override { return true; }
    std::string key() const override { return "lesson " + m_lesson.folder.string(); }
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;
    const LessonInFolder& lesson() const { return m_lesson; }

private:
    LessonInFolder m_lesson;
    LessonUploadEntry m_entry;
};

UploadSources::Finder lessonFinder(std::filesystem::path lessonsFolder, LessonUploadEntry entry);

// The lesson uploader as the queue's entry: a failure is logged and counted in the lesson's record (the sixth
// gives it up); a lesson that cannot be uploaded at all (no package address) and a cancelled attempt are not
// counted.
LessonUploadEntry lessonUploaderEntry();

} // namespace vlm
