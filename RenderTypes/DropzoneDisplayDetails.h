// What a render needs to know about its dropzone: name, contact lines and the local logo files. Immutable;
// shared by reference between a plan and its readers.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ModelJSON.h"

#include <QImage>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

// The image in an existing regular file, or nothing (missing, a folder, not an image).
std::optional<QImage> loadImageFile(const std::optional<std::filesystem::path>& path);

class DropzoneDisplayDetails {
public:
    DropzoneDisplayDetails(std::optional<std::string> name, std::optional<QUrl> url,
                           std::optional<std::string> phoneNumber, std::optional<std::string> contactEmail,
                           std::optional<std::filesystem::path> largeImagePath,
                           std::optional<std::filesystem::path> smallImagePath,
                           std::optional<std::filesystem::path> outroImagePath);

    const std::optional<std::string>& name() const { return m_name; }
    const std::optional<QUrl>& url() const { return m_url; }
    const std::optional<std::string>& phoneNumber() const { return m_phoneNumber; }
    const std::optional<std::string>& contactEmail() const { return m_contactEmail; }
    const std::optional<std::filesystem::path>& largeImagePath() const { return m_largeImagePath; }
    const std::optional<std::filesystem::path>& smallImagePath() const { return m_smallImagePath; }
    const std::optional<std::filesystem::path>& outroImagePath() const { return m_outroImagePath; }

    // large -> the large logo, small -> the small one, preferSmall -> small else large. Read from disk each call.
    std::optional<QImage> logoImage(LogoSize size) const;
    // The outro logo, else the large logo.
    std::optional<QImage> outroLogoImage() const;

    nlohmann::json toJson() const;
    static std::shared_ptr<DropzoneDisplayDetails> fromJson(const nlohmann::json& j);

private:
    std::optional<std::string> m_name;
    std::optional<QUrl> m_url;
    std::optional<std::string> m_phoneNumber;
    std::optional<std::string> m_contactEmail;
    std::optional<std::filesystem::path> m_largeImagePath;
    std::optional<std::filesystem::path> m_smallImagePath;
    std::optional<std::filesystem::path> m_outroImagePath;
};

} // namespace vlm
