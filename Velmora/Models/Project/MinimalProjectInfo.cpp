/*
 * Reads a few keys of a project's JSON file and writes the same keys back. The read function opens
 * and parses the file, then hands the tree to fromJson; a standard exception on the way, be it
 * from a failed open, bad JSON or a missing key, ends in one log line and an empty result. A
 * direct caller of fromJson gets the exception instead.
 */
#include "Velmora/Models/Project/MinimalProjectInfo.h"

#include "Platform/Log/Log.h"
#include "Velmora/Models/Project/ProjectDate.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace vlm {

namespace {
const JsonCoding coding = JsonCoding::plain();
}

std::optional<MinimalProjectInfo> MinimalProjectInfo::read(const std::filesystem::path& path) {
    try {
        QFile file(QString::fromStdString(path.string()));
        std::error_code ec;
        // The error_code overload does not throw: a path that does not exist counts as no
        // directory and fails at open, which supplies the reason for the log.
        if (std::filesystem::is_directory(path, ec))
            throw std::runtime_error("Is a directory");
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        return fromJson(nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size()));
    } catch (const std::exception& e) {
        VLM_LOGE("Unable to load ProjectBackupInfo from " + path.string() + ", " + e.what());
        return std::nullopt;
    }
}

MinimalProjectInfo MinimalProjectInfo::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        throw DecodingError("Expected an object");
    JsonReader r(json, coding, "MinimalProjectInfo");
    MinimalProjectInfo info;
    if (const auto* v = r.find("booking"))
        info.booking = Booking::fromJson(*v, coding);
    info.created = projectDate::required(r, "created");
    info.approved = r.required<bool>("approved");
    info.uploadFinishedAt = projectDate::optional(r, "uploadFinishedAt");
    return info;
}

nlohmann::json MinimalProjectInfo::toJson() const {
    JsonWriter w(coding);
    if (booking)
        w.set("booking", booking->toJson(coding));
    projectDate::write(w, "created", created);
    w.set("approved", approved);
    projectDate::write(w, "uploadFinishedAt", uploadFinishedAt);
    return w.take();
}

} // namespace vlm
