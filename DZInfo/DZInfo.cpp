/*
 * Converts a dropzone record to and from JSON, compares two records, and chooses which stored
 * asset serves as a logo. Writing and reading mirror each other by key name: unset optionals are
 * left out on the way out and accepted as missing on the way in, while the remaining keys must be
 * present. Asset lookups go through one helper, and the fallbacks between kinds are layered on top
 * of it. Equality decides whether DZInfoManager treats a record as new, so a field has to be
 * handled in writing, reading and comparing alike.
 */
#include "DZInfo/DZInfo.h"

namespace vlm {

// Found by nlohmann::json through argument-dependent lookup, so it must stay in the namespace of
// IdentityAssetInfo. toJson relies on it when it pushes an asset into the array.
void to_json(nlohmann::json& j, const IdentityAssetInfo& v) {
    j = nlohmann::json::object();
    j["path"] = json::path(v.path);
    j["duration"] = json::number(v.duration, "duration");
}

void from_json(const nlohmann::json& j, IdentityAssetInfo& v) {
    json::requireObject(j, "IdentityAssetInfo");
    // Filled in a local first, so a member that fails to decode leaves v as it was.
    IdentityAssetInfo out;
    out.path = json::required(j, "path", json::toPath);
    out.duration = json::required(j, "duration", json::toDouble);
    v = out;
}

DZInfo DZInfo::make(bool isPlaceholder, std::optional<std::string> name) {
    DZInfo info;
    info.isPlaceholder = isPlaceholder;
    info.name = std::move(name);
    return info;
}

// Only an unset optional falls through: with accountName unset and name "North" the result is
// "North".
std::string DZInfo::loggingName() const {
    if (accountName)
        return *accountName;
    if (name)
        return *name;
    return "Unknown";
}

namespace {

// Gives the recorded path for one kind, or nullopt when the record has none. It does not look at
// the disk, so a returned path may name a file that is gone.
std::optional<std::filesystem::path> assetPath(const DZInfo& info, IdentityAsset asset) {
    const auto it = info.identityAssets.find(asset);
    if (it == info.identityAssets.end())
        return std::nullopt;
    return it->second.path;
}

} // namespace

// Only preferSmall falls back. With just a "logo" asset recorded, small gives nullopt while
// preferSmall gives the logo's path.
std::optional<std::filesystem::path> DZInfo::logoImagePath(LogoSize size) const {
    switch (size) {
    case LogoSize::large: return assetPath(*this, IdentityAsset::logo);
    case LogoSize::small: return assetPath(*this, IdentityAsset::logoSmall);
    case LogoSize::preferSmall:
        if (auto small = assetPath(*this, IdentityAsset::logoSmall))
            return small;
        return assetPath(*this, IdentityAsset::logo);
    }
    // Reached only for a value outside the three enumerators.
    return std::nullopt;
}

std::optional<std::filesystem::path> DZInfo::outroLogoPath() const {
    if (auto outro = assetPath(*this, IdentityAsset::outroLogo))
        return outro;
    return assetPath(*this, IdentityAsset::logo);
}

// The optional path is handed on as it is, so a record without a logo reaches loadImageFile as
// nullopt.
std::optional<QImage> DZInfo::logoImage(LogoSize size) const { return loadImageFile(logoImagePath(size)); }

std::optional<QImage> DZInfo::outroLogoImage() const { return loadImageFile(outroLogoPath()); }

// Builds a new object from the current values, so later changes to this record do not reach
// details already handed out. The small logo is passed without a fallback, whereas the outro logo
// has already fallen back to "logo" if needed.
std::shared_ptr<DropzoneDisplayDetails> DZInfo::dropzoneDisplayDetails() const {
    return std::make_shared<DropzoneDisplayDetails>(name, url, phoneNumber, contactEmail,
                                                    assetPath(*this, IdentityAsset::logo),
                                                    assetPath(*this, IdentityAsset::logoSmall), outroLogoPath());
}

// Unset optionals are omitted, not written as null. The default nlohmann object sorts its keys, so
// the text does not depend on the order of the assignments here, and equal records dump to equal
// text.
nlohmann::json DZInfo::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["isPlaceholder"] = isPlaceholder;
    if (name)
        j["name"] = *name;
    if (accountName)
        j["accountName"] = *accountName;
    if (url)
        j["url"] = json::url(*url);
    if (whatsappUsersGroupUrl)
        j["whatsappUsersGroupUrl"] = json::url(*whatsappUsersGroupUrl);
    j["allowsUnpaidUploads"] = allowsUnpaidUploads;
    j["allowsVipUpgrade"] = allowsVipUpgrade;
    j["enabledMerchStore"] = enabledMerchStore;
    j["comboDisplayName"] = comboDisplayName;
    if (phoneNumber)
        j["phoneNumber"] = *phoneNumber;
    if (contactEmail)
        j["contactEmail"] = *contactEmail;
    j["displayEmailAddresses"] = displayEmailAddresses;
    j["editExpectsSelfieLanding"] = editExpectsSelfieLanding;
    j["editUsesSlowmo"] = editUsesSlowmo;
    j["uploadResolution"] = uploadResolution;
    j["audioMixStyle"] = audioMixStyle;
    j["encourage43Filming"] = encourage43Filming;
    if (maxInterviewOverride)
        j["maxInterviewOverride"] = json::number(*maxInterviewOverride, "maxInterviewOverride");
    j["tvAutoplayVolume"] = tvAutoplayVolume;
    j["tvManualplayVolume"] = tvManualplayVolume;
    j["tvPreviewDisplay"] = tvPreviewDisplay;
    nlohmann::json adverts = nlohmann::json::array();
    for (const auto& p : tvAdverts)
        adverts.push_back(json::path(p));
    j["tvAdverts"] = adverts;
    // A flat array of alternating kind and asset, not an object.
    nlohmann::json assets = nlohmann::json::array();
    // The map iterates in key order, which keeps the array stable however the assets were
    // inserted. Two assets give four elements: kind, asset, kind, asset.
    for (const auto& [kind, asset] : identityAssets) {
        assets.push_back(kind);
        assets.push_back(asset);
    }
    j["identityAssets"] = assets;
    if (customLandscapeOutroLength)
        j["customLandscapeOutroLength"] = json::number(*customLandscapeOutroLength, "customLandscapeOutroLength");
    if (customPortraitOutroLength)
        j["customPortraitOutroLength"] = json::number(*customPortraitOutroLength, "customPortraitOutroLength");
    return j;
}

namespace {

// Reverses the flat list written by toJson. An empty array gives an empty map, and if a kind
// occurs twice the later asset wins.
std::map<IdentityAsset, IdentityAssetInfo> readAssets(const nlohmann::json& j) {
    if (!j.is_array())
        throw DecodeError({}, std::string("expected an array of kinds and assets, found ") + j.type_name());
    // The loop reads i and i + 1, so an odd count would index past the end: with five elements, i
    // = 4 would ask for element 5.
    if (j.size() % 2 != 0)
        throw DecodeError({}, "expected an even number of elements, found " + std::to_string(j.size()));
    std::map<IdentityAsset, IdentityAssetInfo> out;
    for (std::size_t i = 0; i < j.size(); i += 2) {
        // The position is passed along to place an error within the list: the second pair is
        // labelled "[2]" and "[3]".
        const auto kind = json::at('[' + std::to_string(i) + "]", [&] { return j[i].get<IdentityAsset>(); });
        out[kind] = json::at('[' + std::to_string(i + 1) + "]", [&] { return j[i + 1].get<IdentityAssetInfo>(); });
    }
    return out;
}

} // namespace

// Reads the keys in a fixed order and stops at the first failure, so the error concerns the
// earliest bad key in this list. The defaults in the struct do not stand in for a missing required
// key. A newly added required key would therefore make files saved before it fail to load; reading
// it as optional avoids that.
DZInfo DZInfo::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "DZInfo");
    DZInfo d;
    d.isPlaceholder = json::required(j, "isPlaceholder", json::toBool);
    d.name = json::optional(j, "name", json::toString);
    d.accountName = json::optional(j, "accountName", json::toString);
    d.url = json::optional(j, "url", json::toUrl);
    d.whatsappUsersGroupUrl = json::optional(j, "whatsappUsersGroupUrl", json::toUrl);
    d.allowsUnpaidUploads = json::required(j, "allowsUnpaidUploads", json::toBool);
    d.allowsVipUpgrade = json::required(j, "allowsVipUpgrade", json::toBool);
    d.enabledMerchStore = json::required(j, "enabledMerchStore", json::toBool);
    d.comboDisplayName = json::required(j, "comboDisplayName", json::toString);
    d.phoneNumber = json::optional(j, "phoneNumber", json::toString);
    d.contactEmail = json::optional(j, "contactEmail", json::toString);
    d.displayEmailAddresses = json::required(j, "displayEmailAddresses", json::toBool);
    d.editExpectsSelfieLanding = json::required(j, "editExpectsSelfieLanding", json::toBool);
    d.editUsesSlowmo = json::required(j, "editUsesSlowmo", json::toBool);
    d.uploadResolution = json::required(j, "uploadResolution", json::get<Resolution>);
    d.audioMixStyle = json::required(j, "audioMixStyle", json::get<AudioMixStyle>);
    d.encourage43Filming = json::required(j, "encourage43Filming", json::toBool);
    d.maxInterviewOverride = json::optional(j, "maxInterviewOverride", json::toDouble);
    d.tvAutoplayVolume = json::required(j, "tvAutoplayVolume", json::toInt64);
    d.tvManualplayVolume = json::required(j, "tvManualplayVolume", json::toInt64);
    d.tvPreviewDisplay = json::required(j, "tvPreviewDisplay", json::get<TvPreviewDisplay>);
    // Each advert goes through toPath, so one bad entry fails the whole record instead of being
    // dropped.
    d.tvAdverts = json::required(j, "tvAdverts", [](const nlohmann::json& a) { return json::array(a, json::toPath); });
    d.identityAssets = json::required(j, "identityAssets", readAssets);
    d.customLandscapeOutroLength = json::optional(j, "customLandscapeOutroLength", json::toDouble);
    d.customPortraitOutroLength = json::optional(j, "customPortraitOutroLength", json::toDouble);
    return d;
}

// DZInfoManager::hold drops a record that compares equal, so a field left out here could be
// changed without ever being saved or announced.
bool operator==(const DZInfo& a, const DZInfo& b) {
    // Compares the spelling of the paths. The path type's own equality works element by element
    // and would take "/a//b" and "/a/b" as the same, hiding a change in the text that gets saved.
    const auto samePaths = [](const std::vector<std::filesystem::path>& x, const std::vector<std::filesystem::path>& y) {
        // Must come before the loop, which indexes y by the length of x.
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].string() != y[i].string())
                return false;
        return true;
    };
    return a.isPlaceholder == b.isPlaceholder && a.name == b.name && a.accountName == b.accountName &&
           a.url == b.url && a.whatsappUsersGroupUrl == b.whatsappUsersGroupUrl &&
           a.allowsUnpaidUploads == b.allowsUnpaidUploads && a.allowsVipUpgrade == b.allowsVipUpgrade &&
           a.enabledMerchStore == b.enabledMerchStore && a.comboDisplayName == b.comboDisplayName &&
           a.phoneNumber == b.phoneNumber && a.contactEmail == b.contactEmail &&
           a.displayEmailAddresses == b.displayEmailAddresses &&
           a.editExpectsSelfieLanding == b.editExpectsSelfieLanding && a.editUsesSlowmo == b.editUsesSlowmo &&
           a.uploadResolution == b.uploadResolution && a.audioMixStyle == b.audioMixStyle &&
           a.encourage43Filming == b.encourage43Filming && a.maxInterviewOverride == b.maxInterviewOverride &&
           a.tvAutoplayVolume == b.tvAutoplayVolume && a.tvManualplayVolume == b.tvManualplayVolume &&
           a.tvPreviewDisplay == b.tvPreviewDisplay && samePaths(a.tvAdverts, b.tvAdverts) &&
           a.identityAssets == b.identityAssets &&
           a.customLandscapeOutroLength == b.customLandscapeOutroLength &&
           a.customPortraitOutroLength == b.customPortraitOutroLength;
}

} // namespace vlm
