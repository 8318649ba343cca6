// The web service's settings record of the dropzone account, and the loader that keeps the latest one: cached
// under "dropzoneDetails" in the defaults suite, refreshed every 900 s and on every key change, announced with
// "DropzoneLoader.dzUpdated" on the main thread after the new value is in place.
#pragma once

#include "DZInfo/DZInfo.h"
#include "TYHelpers/Clock.h"
#include "VLMAPI/JsonCoding.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class TYObserver;
class UserDefaults;
class WeakTimer;

struct Dropzone {
    std::int64_t id = 0;
    std::string name;
    std::string accountName; // the name when the service sends none
    QUrl url;
    std::optional<QUrl> whatsappUsersGroupUrl;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> contactEmail;
    bool allowUploadUnpaid = false;
    bool allowVipUpgrade = false;
    bool allowAutoApprove = false;
    bool enabledMerchStore = false;
    std::string comboDisplayName;
    std::optional<QUrl> logoUrl;
    std::optional<QUrl> watermarkLogoUrl;
    std::optional<QUrl> outroLogoUrl;
    std::optional<QUrl> introClipUrl;
    std::optional<QUrl> outroClipUrl;
    std::optional<QUrl> introPortraitClipUrl;
    bool displayEmailAddresses = false;
    bool editExpectsSelfieLanding = false;
    bool editUsesSlowmo = false;
    Resolution uploadResolution = Resolution::_1080p;
    AudioMixStyle audioMixStyle = AudioMixStyle::mostlyMusic;
    bool encourage43Filming = true;
    std::optional<double> maxInterviewOverride;
    TvPreviewDisplay tvPreviewDisplay = TvPreviewDisplay::wowOnly;
    std::int64_t tvAutoplayVolume = 0;
    std::int64_t tvManualplayVolume = 0;
    std::vector<QUrl> tvAdvertUrls;
    Date createdAt;
    Date updatedAt;

    // The system's settings value from this record alone (no branding files; the merchandise store follows
    // the record).
    DZInfo basicDZInfo() const;

    static Dropzone fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const Dropzone&) const = default;
};

struct DropzoneResponse {
    static constexpr const char* typeName = "DropzoneResponse";
    Dropzone dropzone;
    static DropzoneResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

class DropzoneLoader : public std::enable_shared_from_this<DropzoneLoader> {
public:
    static constexpr const char* dzUpdated = "DropzoneLoader.dzUpdated";
    // Posted on the main thread when any download ends, after lastFailure() holds its outcome.
    static constexpr const char* downloadFinished = "DropzoneLoader.downloadFinished";
    static constexpr const char* defaultsKey = "dropzoneDetails";

    class Fail : public std::exception {
    public:
        enum class Case { noToken };
        explicit Fail(Case c) : m_case(c) {}
        Case kind() const { return m_case; }
        const char* what() const noexcept override { return "No API token."; }
        bool operator==(const Fail& o) const { return m_case == o.m_case; }

    private:
        Case m_case;
    };

    // Starts from the cached record; sends nothing until a trigger comes. Call on the main thread.
    static std::shared_ptr<DropzoneLoader> make();
    DropzoneLoader();
    virtual ~DropzoneLoader();

    std::optional<Dropzone> dropzone() const { return m_dropzone; }
    // Stores the value (or removes it) and posts dzUpdated; the notification's object is the loader.
    void setDropzone(std::optional<Dropzone> dropzone);

    // Fails with Fail(noToken) or the client's APIError; an unforced download of an unchanged record changes
    // nothing and posts nothing.
    QCoro::Task<void> downloadInfo(bool force);
    // Why the last download that ended failed ("No API token.", the client's sentence); none after one that
    // worked. Downloads started by sign-in and the timer discard their errors: this is where they show.
    const std::optional<std::string>& lastFailure() const { return m_lastFailure; }

private:
    void start();
    void apiKeyChanged();
    QCoro::Task<void> download(bool force);

    std::optional<Dropzone> m_dropzone;
    std::shared_ptr<UserDefaults> m_suite;
    std::shared_ptr<TYObserver> m_apiKeyObserver;
    std::shared_ptr<WeakTimer> m_dzUpdateTimer;
    std::optional<std::string> m_lastFailure;
};

} // namespace vlm
