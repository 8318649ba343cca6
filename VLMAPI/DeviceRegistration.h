// The records of the device registration exchange: this computer's kind, addresses, versions and free-form
// information go up; the service's registration and, when asked for, the certificate of the local HTTPS
// server come back.
#pragma once

#include "VLMAPI/JSONValue.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class DeviceKind { edit, qr, tv };
std::string deviceKindText(DeviceKind kind);
std::optional<DeviceKind> deviceKindFromText(const std::string& text);

struct EditDeviceInfo {
    std::optional<std::int64_t> port;
    std::optional<std::int64_t> httpsPort;
    static EditDeviceInfo fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const EditDeviceInfo&) const = default;
};

struct LanCertificate {
    std::string fingerprint;
    Date expiresAt;
    std::string p12; // Base64 of a PKCS #12 bundle

    // The pass phrase of every bundle the service issues: the application property "LanCertificatePassphrase"
    // (or VLM_LAN_CERTIFICATE_PASSPHRASE); empty when not configured, and then no HTTPS server runs.
    static std::string p12Password();
    // "lanCertificate.json" in the data folder.
    static std::filesystem::path defaultFile();
    // Written whole with mode 0600; throws std::system_error.
    void save(const std::filesystem::path& file) const;
    static std::optional<LanCertificate> load(const std::filesystem::path& file);

    static LanCertificate fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const LanCertificate&) const = default;
};

struct DeviceRegistration {
    QUuid id;
    DeviceKind kind = DeviceKind::edit;
    std::vector<std::string> ips;
    std::string osVersion;
    std::string appVersion;
    std::optional<JSONValue> info;
    std::optional<Date> lastSeen;
    Date createdAt;
    Date updatedAt;

    // The information read as a record; nothing when absent or unreadable.
    template <class T>
    std::optional<T> decodedInfo() const {
        if (!info)
            return std::nullopt;
        try {
            return info->decode<T>();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    static DeviceRegistration fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct DeviceRegistrationUpsert {
    struct Params {
        DeviceKind kind = DeviceKind::edit;
        std::vector<std::string> ips;
        std::string osVersion;
        std::string appVersion;
        std::optional<JSONValue> info;
    };
    Params deviceRegistration;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct DeviceRegistrationResponse {
    static constexpr const char* typeName = "DeviceRegistrationResponse";
    DeviceRegistration deviceRegistration;
    std::optional<LanCertificate> lanCertificate;
    static DeviceRegistrationResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct DeviceRegistrationsResponse {
    static constexpr const char* typeName = "DeviceRegistrationsResponse";
    std::vector<DeviceRegistration> deviceRegistrations;
    static DeviceRegistrationsResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

} // namespace vlm
