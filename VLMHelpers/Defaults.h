// The application's table of typed settings: every user setting that the rest of the application reads, with
// its default. Keys read from the suites in Dependencies (UserDefaultsKey, DefaultsProviderKey), so a test
// overrides the suite and never touches the user's file. Records of other packages ("dropzoneDetails") are
// declared beside their type with DefaultsKey<std::optional<Record>> and DefaultsSuite::provider.
#pragma once

#include "VLMHelpers/DefaultsKey.h"

#include <QUuid>

namespace vlm {

// What an automatic drive import does with the card's DCIM folder afterwards.
enum class DriveDeleteMode { none, trim, delete_ };
template <>
struct RawText<DriveDeleteMode> {
    static std::string raw(DriveDeleteMode mode);
    static std::optional<DriveDeleteMode> parse(const std::string& text);
};

// How short a freefall may be before the project warns about it.
enum class ShortFreefallLevel { regular, lower };
template <>
struct RawText<ShortFreefallLevel> {
    static std::string raw(ShortFreefallLevel level);
    static std::optional<ShortFreefallLevel> parse(const std::string& text);
};

namespace Defaults {

// Colour adjustments of rendered video and of photos.
inline const DefaultsKey<double> vidPreprocessVibrance{"vidPreprocessVibrance", 0.8};
inline const DefaultsKey<double> vidPreprocessBrightness{"vidPreprocessBrightness", 0.0};
inline const DefaultsKey<double> vidPreprocessContrast{"vidPreprocessContrast", 1.0};
inline const DefaultsKey<double> vidPreprocessSaturation{"vidPreprocessSaturation", 1.0};
inline const DefaultsKey<double> picPreprocessVibrance{"picPreprocessVibrance", 0.0};
inline const DefaultsKey<double> picPreprocessBrightness{"picPreprocessBrightness", 0.06};
inline const DefaultsKey<double> picPreprocessContrast{"picPreprocessContrast", 1.13};
inline const DefaultsKey<double> picPreprocessSaturation{"picPreprocessSaturation", 1.45};

// Legacy switch, superseded by deleteModeAfterImport (see migrateDeleteAfterImport).
inline const DefaultsKey<bool> deleteAfterImport{"deleteAfterImport", false};
inline const DefaultsKey<DriveDeleteMode> deleteModeAfterImport{"deleteModeAfterImport", DriveDeleteMode::none};
inline const DefaultsKey<bool> vidServerEnabled{"vidServerEnabled", true};
// This computer's identity towards the web service and the local network: made once, then kept.
inline const DefaultsKey<QUuid> computerId{"computerId", std::function<QUuid()>([] { return QUuid::createUuid(); }),
                                           DefaultsKeyOptions{.keepFirstDefault = true}};
inline const DefaultsKey<ShortFreefallLevel> shortFreefallWarning{"shortFreefallWarning",
                                                                  ShortFreefallLevel::regular};
inline const DefaultsKey<bool> showLogoWatermarkOnEdit{"showLogoWatermarkOnEdit", true};
inline const DefaultsKey<bool> showLogoWatermarkOnPhotos{"showLogoWatermarkOnPhotos", true};
inline const DefaultsKey<bool> allowLargeImport{"allowLargeImport", false};
inline const DefaultsKey<bool> allowExtraTellTheStoryClips{"allowExtraTellTheStoryClips", false};
inline const DefaultsKey<bool> pauseUploads{"pauseUploads", false};
inline const DefaultsKey<bool> writePhotosAsAVIF{"writePhotosAsAVIF", false};

// Declared by the features that use them.
inline const DefaultsKey<bool> showInterestPointDebugInfo{"showInterestPointDebugInfo", false};
inline const DefaultsKey<float> editPlayerVolume{"editPlayerVolume", 1.0f};
inline const DefaultsKey<bool> editPlayerMuted{"editPlayerMuted", false};
inline const DefaultsKey<float> reviewPlayerVolume{"reviewPlayerVolume", 1.0f};
inline const DefaultsKey<bool> reviewPlayerMuted{"reviewPlayerMuted", false};
// The address of the application's update feed; empty: no update checks.
inline const DefaultsKey<std::string> updateFeedUrl{"updateFeedUrl", std::string()};

// The picture settings of renders and photos, read afresh at every call (never cached): the two watermark
// switches, the four video and the four photo colour values, in the order of ImageRenderConfig's fields.
// Header-only so that this package does not link the render model: Defaults::currentImageRenderConfig<ImageRenderConfig>().
template <class Config>
Config currentImageRenderConfig() {
    return Config{showLogoWatermarkOnEdit.read(), showLogoWatermarkOnPhotos.read(), vidPreprocessVibrance.read(),
                  vidPreprocessBrightness.read(),  vidPreprocessContrast.read(),     vidPreprocessSaturation.read(),
                  picPreprocessVibrance.read(),    picPreprocessBrightness.read(),   picPreprocessContrast.read(),
                  picPreprocessSaturation.read()};
}

// Start-up: a legacy "delete after import" that is still on becomes the delete mode, once.
void migrateDeleteAfterImport();

} // namespace Defaults

} // namespace vlm
