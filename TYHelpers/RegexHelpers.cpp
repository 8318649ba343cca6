/*
 * Turns QRegularExpression searches into plain lists, optionals and ranges; counting builds on
 * matches, and the range lookup on firstMatch.
 */
#include "TYHelpers/RegexHelpers.h"

namespace vlm {

std::vector<QRegularExpressionMatch> matches(const QRegularExpression& re, const QString& text) {
    std::vector<QRegularExpressionMatch> out;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out.push_back(it.next());
    return out;
}

qsizetype numberOfMatches(const QRegularExpression& re, const QString& text) {
    return qsizetype(matches(re, text).size());
}

std::optional<QRegularExpressionMatch> firstMatch(const QRegularExpression& re, const QString& text) {
    auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m;
}

TextRange rangeOfFirstMatch(const QRegularExpression& re, const QString& text) {
    const auto m = firstMatch(re, text);
    if (!m)
        return {};
    return {m->capturedStart(0), m->capturedLength(0)};
}

QStringList groups(const QRegularExpressionMatch& match) {
    QStringList out;
    // lastCapturedIndex ends at the last group that took part, so captureCount carries the loop on
    // to trailing unused groups: (a)|(b) on "a" gives "a", "a" and an empty text.
    for (int i = 0; i <= match.lastCapturedIndex() || i <= match.regularExpression().captureCount(); ++i)
        out << match.captured(i);
    return out;
}

} // namespace vlm
