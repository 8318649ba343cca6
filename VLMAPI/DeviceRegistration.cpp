#include "VLMAPI/DeviceRegistration.h"

#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/DataHelpers.h"
#include "VLMAPI/DataFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vlm {

std::string deviceKindText(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::edit:
        return "edit";
    case DeviceKind::qr:
        return "qr";
    case DeviceKind::tv:
        return "tv";
    }
    return "edit";
}

std::optional<DeviceKind> deviceKindFromText(const std::string& text) {
    for (auto k : {DeviceKind::edit, DeviceKind::qr, DeviceKind::tv})
        if (deviceKindText(k) == text)
            return k;
    return std::nullopt;
}

namespace {
DeviceKind readKind(const JsonReader& r) {
    auto text = r.required<std::string>("kind");
    auto kind = deviceKindFromText(text);
    if (!kind)
        throw DecodingError("Cannot initialize DeviceKind from invalid String value " + text);
    return *kind;
}
} // namespace

EditDeviceInfo EditDeviceInfo::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "EditDeviceInfo");
    return {r.optional<std::int64_t>("port"), r.optional<std::int64_t>("httpsPort")};
}

nlohmann::json EditDeviceInfo::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.setOptional("port", port);
    w.setOptional("httpsPort", httpsPort);
    return w.take();
}

std::string LanCertificate::p12Password() {
    if (const char* env = std::getenv("VLM_LAN_CERTIFICATE_PASSPHRASE"); env && *env)
        return env;
    return Bundle::application().string("LanCertificatePassphrase").value_or("");
}

std::filesystem::path LanCertificate::defaultFile() { return DataFolders::velmora() / "lanCertificate.json"; }

void LanCertificate::save(const std::filesystem::path& file) const {
    std::filesystem::create_directories(file.parent_path());
    auto text = toJson(JsonCoding::plain()).dump();
    try {
        writeFileWhole(file, text, {0600, std::nullopt});
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "Cannot write the LAN certificate");
    }
}

std::optional<LanCertificate> LanCertificate::load(const std::filesystem::path& file) {
    const auto text = readTextFile(file);
    if (!text)
        return std::nullopt;
    try {
        return fromJson(nlohmann::json::parse(*text), JsonCoding::plain());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LanCertificate LanCertificate::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "LanCertificate");
    return {r.required<std::string>("fingerprint"), r.required<Date>("expiresAt"), r.required<std::string>("p12")};
}

nlohmann::json LanCertificate::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("fingerprint", fingerprint);
    w.setDate("expiresAt", expiresAt);
    w.set("p12", p12);
    return w.take();
}

DeviceRegistration DeviceRegistration::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "DeviceRegistration");
    DeviceRegistration d;
    d.id = r.required<QUuid>("id");
    d.kind = readKind(r);
    d.ips = r.required<std::vector<std::string>>("ips");
    d.osVersion = r.required<std::string>("osVersion");
    d.appVersion = r.required<std::string>("appVersion");
    if (const auto* info = r.find("info"))
        d.info = JSONValue::fromJson(*info);
    d.lastSeen = r.optional<Date>("lastSeen");
    d.createdAt = r.required<Date>("createdAt");
    d.updatedAt = r.required<Date>("updatedAt");
    return d;
}

nlohmann::json DeviceRegistration::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", uuidText(id));
    w.set("kind", deviceKindText(kind));
    w.set("ips", ips);
    w.set("osVersion", osVersion);
    w.set("appVersion", appVersion);
    if (info)
        w.set("info", info->toJson());
    w.setDate("lastSeen", lastSeen);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    return w.take();
}

nlohmann::json DeviceRegistrationUpsert::toJson(const JsonCoding& coding) const {
    JsonWriter params(coding);
    params.set("kind", deviceKindText(deviceRegistration.kind));
    params.set("ips", deviceRegistration.ips);
    params.set("osVersion", deviceRegistration.osVersion);
    params.set("appVersion", deviceRegistration.appVersion);
    if (deviceRegistration.info)
        params.set("info", deviceRegistration.info->toJson());
    JsonWriter w(coding);
    w.set("deviceRegistration", params.take());
    return w.take();
}

DeviceRegistrationResponse DeviceRegistrationResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<DeviceRegistration>("deviceRegistration"), r.optional<LanCertificate>("lanCertificate")};
}

DeviceRegistrationsResponse DeviceRegistrationsResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<std::vector<DeviceRegistration>>("deviceRegistrations")};
}

} // namespace vlm
