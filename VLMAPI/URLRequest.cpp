/*
 * Edits and reads a request's header list, matching field names without regard to letter case and
 * keeping the order in which the fields were first added.
 */
#include "VLMAPI/URLRequest.h"

#include <QString>

namespace vlm {

namespace {
bool sameField(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
} // namespace

void URLRequest::addValue(const std::string& value, const std::string& field) {
    for (auto& h : headers)
        if (sameField(h.field, field)) {
            // The first spelling stays: "a" under "accept", then "b" under "Accept", leaves one
            // header, accept, with the value a,b.
            h.value += "," + value;
            return;
        }
    headers.push_back({field, value});
}

std::optional<std::string> URLRequest::value(const std::string& field) const {
    for (const auto& h : headers)
        if (sameField(h.field, field))
            return h.value;
    return std::nullopt;
}

void URLRequest::removeValue(const std::string& field) {
    std::erase_if(headers, [&](const HTTPHeader& h) { return sameField(h.field, field); });
}

} // namespace vlm
