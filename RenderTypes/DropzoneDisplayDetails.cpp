/*
 * Carries a dropzone's optional details to and from JSON and loads its logos on request. Only
 * paths are stored; each image request goes through loadImageFile, so a logo file replaced on disk
 * shows up at the next call. A missing path and an unreadable file both end as an empty result,
 * which callers have to expect.
 */
#include "RenderTypes/DropzoneDisplayDetails.h"

#include <QString>

#include <system_error>

namespace vlm {

std::optional<QImage> loadImageFile(const std::optional<std::filesystem::path>& path) {
    if (!path)
        return std::nullopt;
    // The error_code overload reports a failed file query as "not a regular file" instead of
    // throwing, so a missing or unreachable path ends in the empty result.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
        return std::nullopt;
    QImage image;
    if (!image.load(QString::fromStdString(path->string())))
        return std::nullopt;
    return image;
}

DropzoneDisplayDetails::DropzoneDisplayDetails(std::optional<std::string> name, std::optional<QUrl> url,
                                               std::optional<std::string> phoneNumber,
                                               std::optional<std::string> contactEmail,
                                               std::optional<std::filesystem::path> largeImagePath,
                                               std::optional<std::filesystem::path> smallImagePath,
                                               std::optional<std::filesystem::path> outroImagePath)
    : m_name(std::move(name)), m_url(std::move(url)), m_phoneNumber(std::move(phoneNumber)),
      m_contactEmail(std::move(contactEmail)), m_largeImagePath(std::move(largeImagePath)),
      m_smallImagePath(std::move(smallImagePath)), m_outroImagePath(std::move(outroImagePath)) {}

std::optional<QImage> DropzoneDisplayDetails::logoImage(LogoSize size) const {
    switch (size) {
    case LogoSize::large: return loadImageFile(m_largeImagePath);
    case LogoSize::small: return loadImageFile(m_smallImagePath);
    // The choice depends on which path is set, not on whether its file loads. With both paths set
    // and the small file missing, the result is empty and the large logo is not tried.
    case LogoSize::preferSmall: return loadImageFile(m_smallImagePath ? m_smallImagePath : m_largeImagePath);
    }
    return std::nullopt;
}

// Here the fallback follows the load itself: the large logo is used when the outro path is unset
// and also when its file is missing or is not an image.
std::optional<QImage> DropzoneDisplayDetails::outroLogoImage() const {
    if (auto image = loadImageFile(m_outroImagePath))
        return image;
    return loadImageFile(m_largeImagePath);
}

// Details that are not set leave their key out altogether, so a dropzone with just a name gives an
// object with one entry.
nlohmann::json DropzoneDisplayDetails::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    if (m_name)
        j["name"] = *m_name;
    if (m_url)
        j["url"] = json::url(*m_url);
    if (m_phoneNumber)
        j["phoneNumber"] = *m_phoneNumber;
    if (m_contactEmail)
        j["contactEmail"] = *m_contactEmail;
    if (m_largeImagePath)
        j["largeImagePath"] = json::path(*m_largeImagePath);
    if (m_smallImagePath)
        j["smallImagePath"] = json::path(*m_smallImagePath);
    if (m_outroImagePath)
        j["outroImagePath"] = json::path(*m_outroImagePath);
    return j;
}

std::shared_ptr<DropzoneDisplayDetails> DropzoneDisplayDetails::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "DropzoneDisplayDetails");
    return std::make_shared<DropzoneDisplayDetails>(
        json::optional(j, "name", json::toString), json::optional(j, "url", json::toUrl),
        json::optional(j, "phoneNumber", json::toString), json::optional(j, "contactEmail", json::toString),
        json::optional(j, "largeImagePath", json::toPath), json::optional(j, "smallImagePath", json::toPath),
        json::optional(j, "outroImagePath", json::toPath));
}

} // namespace vlm
