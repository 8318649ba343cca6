#include "TYHelpers/ShownText.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Utf8.h"

#include <algorithm>

namespace vlm::text {

namespace {

// U+202A-U+202E are E2 80 AA-AE, U+2066-U+2069 are E2 81 A6-A9.
bool isBidiControl(std::string_view text, std::size_t at) {
    if (at + 3 > text.size() || static_cast<unsigned char>(text[at]) != 0xE2)
        return false;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

} // namespace

std::string shownText(std::string_view text, std::string_view what, std::size_t limit) {
    std::string shown;
    shown.reserve(std::min(text.size(), limit));
    // No byte of a longer UTF-8 sequence is below 0x20, so dropping such bytes splits no character.
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x20)
            ++at;
        else if (isBidiControl(text, at))
            at += 3;
        else
            shown += text[at++];
    }
    if (const auto end = utf8CutPoint(shown, limit); end < shown.size()) {
        VLM_LOGW(std::string(what) + " of " + std::to_string(shown.size()) + " bytes cut to " + std::to_string(end) +
                 " bytes");
        shown.resize(end);
    }
    return shown;
}

QString shownText(const QString& text) {
    return QString::fromStdString(shownText(text.toStdString()));
}

} // namespace vlm::text
