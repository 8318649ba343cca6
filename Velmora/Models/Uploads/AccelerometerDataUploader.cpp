/*
 * Runs one attempt at sending a capture folder, from the queue's question for work to the removal
 * of the folder. The finder wraps a pending folder in an AccelerometerDataUpload, whose upload()
 * creates the uploader and waits for it. The uploader collects a signed id from each ZIP transfer,
 * and the closing PUT refers to the ZIPs by these ids, so the transfers have to come first.
 * Success removes the folder inside the uploader; after a failure the queue item does it through
 * handleFailure() and passes the error on.
 */
#include "Velmora/Models/Uploads/AccelerometerDataUploader.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/WebEnum.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

namespace vlm {

namespace fs = std::filesystem;

namespace {

// One record of the PUT body. The signed id is what the ZIP's transfer returned and is the only
// link between the record and the uploaded data.
struct CameraInfoAttachParams {
    CameraType camera = CameraType::videographer;
    std::int64_t schemaVersion = 0;
    std::string detectorVersion;
    std::string trainingDataSignedId;
};

struct CameraInfosAttachWrapper {
    std::vector<CameraInfoAttachParams> cameraInfos;
    nlohmann::json toJson(const JsonCoding& coding) const {
        // Created as an array explicitly: a default json value is null, and with no records the
        // body would then carry null instead of [].
        auto list = nlohmann::json::array();
        for (const auto& info : cameraInfos) {
            JsonWriter w(coding);
            w.set("camera", enumString(info.camera));
            w.set("schemaVersion", info.schemaVersion);
            w.set("detectorVersion", info.detectorVersion);
            w.set("trainingDataSignedId", info.trainingDataSignedId);
            list.push_back(w.take());
        }
        JsonWriter w(coding);
        w.set("cameraInfos", std::move(list));
        return w.take();
    }
};

struct CameraInfosResponse {
    static constexpr const char* typeName = "CameraInfosResponse";
    struct Item {
        std::int64_t id = 0;
        std::string camera;
    };
    std::vector<Item> cameraInfos;
    // Throws if the list or one of an entry's two values is missing or has the wrong type. The
    // decoded items serve only the log line at the end of upload().
    static CameraInfosResponse fromJson(const nlohmann::json& json, const JsonCoding& coding) {
        JsonReader r(json, coding, typeName);
        CameraInfosResponse out;
        const auto& list = r.requiredValue("cameraInfos");
        if (!list.is_array())
            throw DecodingError("camera_infos is not a list");
        for (const auto& element : list) {
            JsonReader item(element, coding, typeName);
            out.cameraInfos.push_back({item.required<std::int64_t>("id"), item.required<std::string>("camera")});
        }
        return out;
    }
};

// The error_code overload reports file system errors without throwing, so a failed removal does
// not replace the result or the error being handled. A folder that is already gone is no error
// either, which allows a second call after upload() has deleted it.
void removeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

AccelerometerDataUploader::AccelerometerDataUploader(fs::path folder, CancellationToken token)
    : m_folder(std::move(folder)), m_token(std::move(token)) {}

QCoro::Task<void> AccelerometerDataUploader::upload() {
    const auto pending = PendingAccelerometerData::load(m_folder);
    if (!pending) {
        VLM_LOGE("AccelerometerData: cannot load pending folder, deleting: " + m_folder.string());
        removeFolder(m_folder);
        throw AccelerometerDataUploaderFail(AccelerometerDataUploaderFail::Case::cannotLoadPending);
    }
    // Checked before the first transfer, so that no ZIP is sent when there is no key for the
    // request that would attach it.
    const auto key = storedApiKey();
    if (!key)
        throw AccelerometerDataUploaderFail(AccelerometerDataUploaderFail::Case::notAuthed);
    const auto jump = uuidText(pending->jumpUuid);
    CameraInfosAttachWrapper body;
    for (const auto& perspective : pending->perspectives) {
        VLM_LOGI("AccelerometerData: uploading " + perspective.zipFileName + " for jump " + jump);
        MultipartDirectUpload transfer(m_folder / perspective.zipFileName, MimeType::zip,
                                       MultipartDirectUpload::kPartSize, MultipartDirectUpload::Service::amazon);
        auto uploading = transfer.upload(false, {}, m_token);
        std::string signedId = co_await std::move(uploading);
        // Records keep the order of the perspectives. If a later transfer throws, the body is
        // dropped with the coroutine and nothing has been attached.
        body.cameraInfos.push_back({perspective.camera, perspective.schemaVersion, perspective.detectorVersion,
                                    std::move(signedId)});
    }
    auto request = APIRequest::withBody(HTTPMethod::put, Dependencies::get<EndpointsKey>()->cameraInfos(pending->jumpUuid),
                                        *key, body);
    APIClient<CameraInfosResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    const auto answer = co_await std::move(sending);
    std::string items;
    // Builds a list such as "a: #12, b: #13"; the separator is left out before the first item.
    for (const auto& item : answer.cameraInfos)
        items += (items.empty() ? "" : ", ") + item.camera + ": #" + std::to_string(item.id);
    VLM_LOGI("AccelerometerData: attached " + std::to_string(body.cameraInfos.size()) + " zip(s) for jump " + jump +
             " (" + items + ")");
    // The folder that was read, not one named by its contents.
    removeFolder(m_folder);
}

// Not called by upload() itself: only the caller can tell a real failure from a cancelled attempt,
// whose folder must stay.
void AccelerometerDataUploader::handleFailure() {
    VLM_LOGE("AccelerometerData: upload failed - discarding " + m_folder.string());
    removeFolder(m_folder);
}

QCoro::Task<void> AccelerometerDataUpload::upload(UploadManager&, CancellationToken token) {
    token.throwIfCancelled();
    AccelerometerDataUploader uploader(m_folder, token);
    // The lambda holds the uploader by reference. That works because the uploader lives in this
    // coroutine's frame until the await below has finished.
    auto uploading = failureOf([&uploader] { return uploader.upload(); }, token);
    const auto outcome = co_await std::move(uploading);
    // No failure, so there is nothing to discard here; a finished upload has removed its folder
    // itself.
    if (!outcome)
        co_return;
    const std::exception_ptr failure = *outcome;
    VLM_LOGE("Failed to upload accelerometer data. " + m_folder.string() + ", " + detailedDescription(failure));
    uploader.handleFailure();
    // Rethrown last, after logging and discarding, so that the manager still gets the original
    // error.
    std::rethrow_exception(failure);
}

// Offers one folder per call, or a null pointer when none is pending. The next folder gets its
// turn once the one in front has been removed.
UploadSources::Finder accelerometerDataFinder() {
    return []() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        auto found = PendingAccelerometerData::allPendingFolders();
        if (found.empty())
            co_return std::shared_ptr<Uploadable>{};
        co_return std::make_shared<AccelerometerDataUpload>(found.front().folder);
    };
}

} // namespace vlm
