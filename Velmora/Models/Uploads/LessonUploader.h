// Uploads one exported lesson: the package by multipart upload (resumed from its progress file), then the
// lesson record at the web service, then the lesson folder goes. Failed attempts are counted in "lesson.json";
// the sixth gives the lesson up. A cancelled attempt (pause, pre-emption) is not a failure and is not counted.
// One object per attempt; main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "VLMAPI/Lesson.h"

#include <QCoroTask>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vlm {

class LessonUploaderFail : public std::runtime_error {
public:
    enum class Case { notAuthed, noPackageURL };
    explicit LessonUploaderFail(Case c) : std::runtime_error(c == Case::notAuthed ? "notAuthed" : "noPackageURL"), kind(c) {}
    Case kind;
};

class LessonUploader {
public:
    static constexpr std::int64_t kMaxFailures = 5;

    // Throws noPackageURL when the record has no absolute file address for its package.
    explicit LessonUploader(Lesson lesson, CancellationToken token = {});

    // Stamps the first attempt in "lesson.json", then uploadLesson().
    QCoro::Task<void> upload();
    QCoro::Task<void> uploadLesson();
    // Counts one failed attempt: saved for a retry up to five, given up (folder deleted) at six.
    void handleFailure();

    const Lesson& lesson() const { return m_lesson; }
    std::filesystem::path folder() const { return m_package.parent_path(); }
    std::string label() const;

private:
    void save() const;

    Lesson m_lesson;
    std::filesystem::path m_package;
    CancellationToken m_token;
};

} // namespace vlm
