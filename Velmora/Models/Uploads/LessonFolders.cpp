/*
 * Finds the next lesson waiting in the lessons folder and wraps it as a job for the upload queue.
 * The finder scans the folder afresh on each call and picks the loadable lesson with the fewest
 * failures. The job it returns runs the given entry, which drives a LessonUploader, tells it about
 * a failure and passes the error on to the queue.
 */
#include "Velmora/Models/Uploads/LessonFolders.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/DomainError.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/LessonUploader.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

#include <algorithm>

namespace vlm {

// Needs both the package and its record; a missing, unreadable or malformed record gives none, so
// one bad folder does not stop the scan of the others.
std::optional<Lesson> loadLesson(const std::filesystem::path& folder) {
    const auto package = folder / Lesson::packageFileName;
    const auto record = folder / Lesson::lessonFileName;
    std::error_code ec;
    if (!std::filesystem::exists(package, ec) || !std::filesystem::exists(record, ec))
        return std::nullopt;
    const auto text = readTextFile(record);
    if (!text)
        return std::nullopt;
    try {
        auto lesson = Lesson::fromJson(nlohmann::json::parse(*text), JsonCoding::plain());
        // The package address is set from the folder just read, replacing whatever the record
        // held, so it stays right when the folder has been moved.
        lesson.packageUrl = QUrl::fromLocalFile(QString::fromStdString(package.string()));
        return lesson;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<LessonInFolder> nextLessonToUpload(const std::filesystem::path& lessonsFolder) {
    std::vector<LessonInFolder> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(lessonsFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // The type check has its own error code: sharing the loop's would end the scan at the
        // first entry whose type cannot be read.
        std::error_code typeError;
        if (name.empty() || name.front() == '.' || !it->is_directory(typeError))
            continue;
        if (auto lesson = loadLesson(it->path()))
            found.push_back({it->path(), std::move(*lesson)});
    }
    // Fewest failures first, so a lesson that keeps failing does not block the others. Counts of
    // 2, none and 1 are tried as none, 1, 2, a missing count being 0.
    std::stable_sort(found.begin(), found.end(), [](const LessonInFolder& a, const LessonInFolder& b) {
        return a.lesson.failureCount.value_or(0) < b.lesson.failureCount.value_or(0);
    });
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

QCoro::Task<void> LessonUpload::upload(UploadManager&, CancellationToken token) {
    token.throwIfCancelled();
    auto uploading = m_entry(m_lesson, token);
    co_await std::move(uploading);
}

UploadSources::Finder lessonFinder(std::filesystem::path lessonsFolder, LessonUploadEntry entry) {
    return [lessonsFolder = std::move(lessonsFolder),
            entry = std::move(entry)]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        std::error_code ec;
        // An error here is ignored on purpose of the scan: a folder that cannot be opened yields
        // no lessons, and the finder returns a null job.
        std::filesystem::create_directories(lessonsFolder, ec);
        auto next = nextLessonToUpload(lessonsFolder);
        if (!next)
            co_return std::shared_ptr<Uploadable>{};
        co_return std::make_shared<LessonUpload>(std::move(*next), entry);
    };
}

LessonUploadEntry lessonUploaderEntry() {
    return [](LessonInFolder lesson, CancellationToken token) -> QCoro::Task<void> {
        LessonUploader uploader(lesson.lesson, token);
        // Pause and pre-emption are not failures of the lesson: six of them must not delete it.
        auto uploading = failureOf([&uploader] { return uploader.upload(); }, token);
        const auto outcome = co_await std::move(uploading);
        // An empty outcome means that no failure was reported, so the lesson's failure handling is
        // skipped.
        if (!outcome)
            co_return;
        const std::exception_ptr failure = *outcome;
        const auto folder = lesson.lesson.packageUrl ? lesson.lesson.packageUrl->adjusted(QUrl::RemoveFilename).toString().toStdString()
                                                     : std::string("??");
        VLM_LOGE("Failed to upload lesson. " + folder + ", " + detailedDescription(failure));
        // The uploader handles the failure before the error is rethrown, so this is done by the
        // time the queue hears of it.
        uploader.handleFailure();
        std::rethrow_exception(failure);
    };
}

} // namespace vlm
