/*
 * Reads the text of a QR card and converts the result to and from JSON. A text is cut at its
 * colons and accepted by its prefix and number of parts; the filmer number is then parsed on its
 * own, and a bad one leaves that field empty without rejecting the card.
 */
#include "Velmora/Models/Components/QRInfo.h"

#include <charconv>
#include <vector>

namespace vlm {

namespace {

// Keeps empty parts, also at the end: "f:::" gives "f" and three empty strings, and an empty text
// gives one empty part.
std::vector<std::string> splitAtColons(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        if (colon == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

// Decimal digits with at most one leading sign, fitting 64 bits; nothing otherwise.
std::optional<std::int64_t> parseFilmer(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        // The sign is taken off by hand because from_chars accepts a minus but not a plus.
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Parse with the sign so the most negative value fits.
    const std::string signedText = std::string(negative ? "-" : "").append(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QRInfo> QRInfo::fromCode(const std::string& code) {
    if (!code.starts_with("f:"))
        return std::nullopt;
    const auto parts = splitAtColons(code);
    // Exactly four parts, the first being the "f" checked above. A link that contains a colon
    // makes five and is refused.
    if (parts.size() != 4)
        return std::nullopt;
    QRInfo info;
    info.link = parts[1];
    info.filmerId = parseFilmer(parts[2]);
    // Only a lower-case "v" means videographer; an empty part or any other text falls to handcam.
    info.cameraType = parts[3] == "v" ? CameraType::videographer : CameraType::handcam;
    return info;
}

void to_json(nlohmann::json& json, const QRInfo& info) {
    json = nlohmann::json::object();
    json["cameraType"] = info.cameraType;
    if (info.filmerId)
        json["filmerId"] = *info.filmerId;
    json["link"] = info.link;
}

void from_json(const nlohmann::json& json, QRInfo& info) {
    QRInfo decoded;
    // at() throws when the key is missing, which is what makes it required; the caller's record is
    // then untouched.
    json.at("cameraType").get_to(decoded.cameraType);
    if (json.contains("filmerId") && !json.at("filmerId").is_null())
        decoded.filmerId = json.at("filmerId").get<std::int64_t>();
    decoded.link = json.at("link").get<std::string>();
    info = std::move(decoded);
}

} // namespace vlm
