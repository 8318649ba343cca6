#include "VLMAPI/LogRedaction.h"

#include <QString>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

namespace vlm {

namespace {

bool isSecretKey(std::string key) {
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const words[] = {"token", "key", "password", "secret", "p12", "authorization",
                                        "email", "mobile", "phone", "certificate"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return key.find(w) != std::string::npos; });
}

// Replaces the values of secret members; true when it replaced any.
bool redactSecretMembers(nlohmann::json& v) {
    bool changed = false;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (isSecretKey(it.key()) && !it.value().is_structured() && !it.value().is_null() && !it.value().is_boolean()) {
                it.value() = "[redacted]";
                changed = true;
            } else {
                changed |= redactSecretMembers(it.value());
            }
        }
    } else if (v.is_array()) {
        for (auto& e : v)
            changed |= redactSecretMembers(e);
    }
    return changed;
}

std::string cut(const std::string& text) {
    if (text.size() <= kMaxLoggedBodyBytes)
        return text;
    std::size_t end = kMaxLoggedBodyBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "... (" + std::to_string(text.size() - end) + " more bytes)";
}

} // namespace

std::string redactText(const std::string& text) {
    static const std::regex email(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
    static const std::regex phone(R"((\+\d[\d \-]{6,}\d)|(\b\d{3}[ \-]?\d{3}[ \-]?\d{3,4}\b))");
    static const std::regex bundle(R"([A-Za-z0-9+/=]{80,})");
    std::string out = std::regex_replace(text, bundle, "[redacted]");
    out = std::regex_replace(out, email, "[email]");
    out = std::regex_replace(out, phone, "[phone]");
    return out;
}

std::string bodyTextForLog(const QByteArray& body) {
    if (body.isEmpty())
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(body);
    if (decoder.hasError())
        return "-";
    std::string text = decoded.toStdString();
    try {
        auto json = nlohmann::json::parse(text);
        if (json.is_structured() && redactSecretMembers(json))
            return cut(redactText(json.dump()));
    } catch (const nlohmann::json::exception&) {
    }
    return cut(redactText(text));
}

} // namespace vlm
