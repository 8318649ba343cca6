/*
 * Sends one lesson in two stages: the zip goes up as a multipart transfer that yields a signed id,
 * then a create request ties that id to the lesson's title and kind. The local folder goes once
 * the request succeeds or its answer merely fails to decode, so an exception from either stage
 * leaves the files for another attempt. Neither upload() nor uploadLesson() counts failures; the
 * caller has to call handleFailure() for that.
 */
#include "Velmora/Models/Uploads/LessonUploader.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

namespace vlm {

namespace fs = std::filesystem;

LessonUploader::LessonUploader(Lesson lesson, CancellationToken token)
    : m_lesson(std::move(lesson)), m_token(std::move(token)) {
    // folder() is the parent of this path and is later deleted recursively, so a missing or remote
    // address stops construction here and a relative path is refused just below.
    if (!m_lesson.packageUrl || !m_lesson.packageUrl->isLocalFile())
        throw LessonUploaderFail(LessonUploaderFail::Case::noPackageURL);
    m_package = m_lesson.packageUrl->toLocalFile().toStdString();
    if (!m_package.is_absolute())
        throw LessonUploaderFail(LessonUploaderFail::Case::noPackageURL);
}

std::string LessonUploader::label() const {
    return m_lesson.title.value_or("") + " - " + Lesson::kindText(m_lesson.kind);
}

void LessonUploader::save() const {
    // A failed write is swallowed so that the upload can carry on. The new stamp or count then
    // exists in this object alone, and a later load sees what the file held before.
    try {
        const auto text = m_lesson.toJson(JsonCoding::plain()).dump();
        writeFileAtomically(folder() / Lesson::lessonFileName, QByteArray::fromStdString(text), 0644);
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> LessonUploader::upload() {
    // A stamp read back from the record is kept, so a retry does not move the time of the first
    // attempt.
    if (!m_lesson.firstUploadAttempt) {
        m_lesson.firstUploadAttempt = Dependencies::get<ClockKey>()->now();
        save();
    }
    auto uploading = uploadLesson();
    co_await std::move(uploading);
}

QCoro::Task<void> LessonUploader::uploadLesson() {
    VLM_LOGI("Starting upload: " + label());
    // Checked before the transfer, so a signed-out user does not send the whole package for a
    // request that needs the key.
    const auto key = storedApiKey();
    if (!key)
        throw LessonUploaderFail(LessonUploaderFail::Case::notAuthed);
    VLM_LOGI("Uploading package for " + label());
    MultipartDirectUpload transfer(m_package, MimeType::zip, MultipartDirectUpload::kPartSize,
                                   MultipartDirectUpload::Service::amazon);
    auto uploading = transfer.upload(false, fractionLogger(label()), m_token);
    const std::string signedId = co_await std::move(uploading);
    VLM_LOGI("File uploaded successfully, " + m_package.string());
    VLM_LOGI("Creating lesson: " + label());
    const LessonCreateRequestWrapper body(m_lesson.title, m_lesson.kind, signedId);
    auto request = APIRequest::withBody(HTTPMethod::post, Dependencies::get<EndpointsKey>()->lessons(), *key, body);
    APIClient<LessonResponse> client(RequestTimeout::regular);
    // Held instead of leaving the catch blocks at once: the decoding case leaves it null and falls
    // through to the folder's removal, while other errors are logged and rethrown before it.
    std::exception_ptr failure;
    try {
        auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
        co_await std::move(sending);
    } catch (const APIError& e) {
        // A success status whose answer does not read: the service made the lesson. Sending it again would
        // make a second one.
        if (e.kind() != APIError::Case::decodingFailure)
            failure = std::current_exception();
        else
            VLM_LOGW("Lesson created, but its answer could not be read: " + label());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The blob's signed id lets anyone attach the package: it stays out of the log.
        VLM_LOGE("Failed to create lesson after successful file upload: " + label());
        std::rethrow_exception(failure);
    }
    VLM_LOGI("Lesson created successfully: " + label());
    VLM_LOGI("Upload complete, deleting local files: " + folder().string());
    // With the error_code overload, a removal error does not turn a created lesson into a failed
    // upload.
    std::error_code ec;
    fs::remove_all(folder(), ec);
}

void LessonUploader::handleFailure() {
    // A missing count reads as 0, so the first failure gives 1. Counts 1 to 5 pass the test below
    // and are saved; a stored 5 becomes 6, which skips it and deletes the folder.
    const std::int64_t n = m_lesson.failureCount.value_or(0) + 1;
    m_lesson.failureCount = n;
    const auto count = std::to_string(n);
    VLM_LOGE("Failed upload attempt " + count + " for " + label() + " - " + folder().string());
    if (n <= kMaxFailures) {
        VLM_LOGE("Saving lesson " + label() + " for retry (attempt " + count + " of 5)");
        save();
        return;
    }
    VLM_LOGE("GIVING UP: Lesson " + label() + " failed " + count + " times. Deleting local files at " +
             folder().string());
    std::error_code ec;
    fs::remove_all(folder(), ec);
    VLM_LOGE("DELETED: Lesson files for " + label() + " have been permanently deleted after " + count +
             " failed attempts");
}

} // namespace vlm
