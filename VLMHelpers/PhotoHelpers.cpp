/*
 * Independent helpers for geometry, file names, colours and number texts. Apart from randomColor,
 * which draws from Qt's global generator, each result depends on the arguments alone.
 */
#include "VLMHelpers/PhotoHelpers.h"

#include <QLocale>
#include <QRandomGenerator>

namespace vlm {

// A 1920x1080 frame gives 9720 / 30720, about 0.316, and a 1080x1920 frame gives exactly 1. A
// frame narrower than 9:16 gives more than 1. The width must not be zero.
double PortraitWidth::portion(CGSize frame) {
    return frame.height * 9.0 / (frame.width * 16.0);
}

std::string safeFilename(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-') {
            out += char(c);
            ++i;
            continue;
        }
        // One "_" per code point: skip the continuation bytes of a UTF-8 sequence (a stray byte counts alone).
        std::size_t length = 1;
        if (c >= 0xF0 && c < 0xF8)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        std::size_t used = 1;
        // Stops at the first byte that is not a continuation byte, so a cut-off sequence never
        // swallows the next character: E2 followed by "a" becomes "_a", while the complete pair C3
        // A9 becomes a single "_".
        while (used < length && i + used < text.size() && (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80)
            ++used;
        out += '_';
        i += used;
    }
    return out;
}

QColor randomColor() {
    auto* rng = QRandomGenerator::global();
    // Dividing by the largest 32-bit value makes both 0 and 1 possible.
    auto unit = [rng] { return double(rng->generate()) / double(std::numeric_limits<quint32>::max()); };
    return QColor::fromRgbF(float(unit()), float(unit()), float(unit()), 1.0f);
}

std::string decimals(double value, int maxFractionDigits) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text = english.toString(double(static_cast<float>(value)), 'f', std::max(0, maxFractionDigits));
    // Zeros may go only behind a decimal point: "1,234.50" becomes "1,234.5" and "2.00" becomes
    // "2", but "100" has to keep its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative value can round to nothing: -0.001 with two digits is "-0.00", trimmed to
    // "-0" above.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.toStdString();
}

} // namespace vlm
