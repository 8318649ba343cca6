// What a filmer's QR card tells about footage: the camera role, the filmer and the link that ties one jump's
// footage together. Import folders keep the records read from their files; sources keep the one that applies.
#pragma once

#include "RenderTypes/CameraType.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

struct QRInfo {
    CameraType cameraType = CameraType::handcam;
    std::optional<std::int64_t> filmerId;
    std::string link;

    // "f:" link ":" filmer number ":" camera letter; nothing for any other text.
    static std::optional<QRInfo> fromCode(const std::string& code);

    bool operator==(const QRInfo&) const = default;
};

// {"cameraType", "filmerId" (only when present), "link"}; cameraType and link are required.
void to_json(nlohmann::json& json, const QRInfo& info);
void from_json(const nlohmann::json& json, QRInfo& info);

// Sources that search their footage for a QR card and keep what they found.
class HandlesQRInfo {
public:
    virtual ~HandlesQRInfo() = default;
    virtual QCoro::Task<void> findQRInfo() = 0;
    virtual std::optional<QRInfo> qrInfo() const = 0;
};

} // namespace vlm
