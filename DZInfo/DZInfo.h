// One dropzone's settings and branding: names and contact details, upload and edit options, TV preview
// settings and the local files of its branding assets. A plain value; its JSON is the content of
// "dzinfo.json" (kept by DZInfoManager).
#pragma once

#include "RenderTypes/AudioInstruction.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/IdentityAsset.h"
#include "RenderTypes/Resolution.h"

#include <QImage>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct IdentityAssetInfo {
    std::filesystem::path path;
    // The asset's length as recorded when it was stored.
    double duration = 0;

    friend bool operator==(const IdentityAssetInfo& a, const IdentityAssetInfo& b) {
        return a.path.string() == b.path.string() && a.duration == b.duration;
    }
};

void to_json(nlohmann::json& j, const IdentityAssetInfo& v);
void from_json(const nlohmann::json& j, IdentityAssetInfo& v);

struct DZInfo {
    bool isPlaceholder = false;
    std::optional<std::string> name;
    std::optional<std::string> accountName;
    std::optional<QUrl> url;
    std::optional<QUrl> whatsappUsersGroupUrl;
    bool allowsUnpaidUploads = false;
    bool allowsVipUpgrade = false;
    bool enabledMerchStore = true;
    std::string comboDisplayName = "Combo";
    std::optional<std::string> phoneNumber;
    std::optional<std::string> contactEmail;
    bool displayEmailAddresses = true;
    bool editExpectsSelfieLanding = false;
    bool editUsesSlowmo = true;
    Resolution uploadResolution = Resolution::_720p;
    AudioMixStyle audioMixStyle = AudioMixStyle::mostlyMusic;
    bool encourage43Filming = true;
    std::optional<double> maxInterviewOverride;
    int64_t tvAutoplayVolume = 50;
    int64_t tvManualplayVolume = 100;
    TvPreviewDisplay tvPreviewDisplay = TvPreviewDisplay::wowOnly;
    std::vector<std::filesystem::path> tvAdverts;
    std::map<IdentityAsset, IdentityAssetInfo> identityAssets;
    std::optional<double> customLandscapeOutroLength;
    std::optional<double> customPortraitOutroLength;

    // Every other field at its default.
    static DZInfo make(bool isPlaceholder, std::optional<std::string> name);
    // What a manager holds before any settings were loaded or received.
    static DZInfo placeholder() { return make(true, std::nullopt); }

    // accountName, else name, else "Unknown" (an empty name is kept).
    std::string loggingName() const;
    // large -> "logo", small -> "logoSmall", preferSmall -> "logoSmall" else "logo".
    std::optional<std::filesystem::path> logoImagePath(LogoSize size) const;
    // "outroLogo", else "logo".
    std::optional<std::filesystem::path> outroLogoPath() const;
    std::optional<QImage> logoImage(LogoSize size) const;
    std::optional<QImage> outroLogoImage() const;
    std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails() const;

    nlohmann::json toJson() const;
    // Strict: a missing required key, a wrong type, a relative path, an unknown text or a malformed asset list
    // fails the whole record with a DecodeError naming the key.
    static DZInfo fromJson(const nlohmann::json& j);

    friend bool operator==(const DZInfo& a, const DZInfo& b);
};

} // namespace vlm
