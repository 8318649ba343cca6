// Regular-expression conveniences that always search the whole text. Ranges are in UTF-16 code units, as the
// text's QString form counts them. Stateless; any thread.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vlm {

struct TextRange {
    static constexpr qsizetype notFound = -1;
    qsizetype location = notFound;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

std::vector<QRegularExpressionMatch> matches(const QRegularExpression& re, const QString& text);
qsizetype numberOfMatches(const QRegularExpression& re, const QString& text);
std::optional<QRegularExpressionMatch> firstMatch(const QRegularExpression& re, const QString& text);
// The range of the first match; {notFound, 0} when there is none.
TextRange rangeOfFirstMatch(const QRegularExpression& re, const QString& text);
// The whole match, then each capture group in order; a group that took no part gives an empty text.
QStringList groups(const QRegularExpressionMatch& match);

} // namespace vlm
