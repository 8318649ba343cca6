/*
 * Decodes UTF-8 into QString, splits it into grapheme clusters, selects by cluster index and joins
 * the chosen parts back into UTF-8. Positions, counts and affix tests rest on that one split, so
 * they agree with each other, and a call costs time in proportion to the whole text. Comparisons
 * normalize copies to NFC, while results are cut from the text as written. Number parsing, Base64
 * and MD5 work on bytes instead, and the ordering of names walks UTF-16 units.
 */
#include "TYHelpers/StringHelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace vlm::text {

namespace {
QString q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string u(const QString& s) {
    return s.toUtf8().toStdString();
}
QString nfc(const std::string& s) {
    return q(s).normalized(QString::NormalizationForm_C);
}
// Each boundary closes the cluster opened at the previous one, so the pieces cover s without gaps.
// "e" followed by U+0301 gives one entry; an empty text gives none.
std::vector<QString> clusters(const QString& s) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(s.mid(start, end - start));
        start = end;
    }
    return out;
}
std::string join(const std::vector<QString>& parts, std::size_t from, std::size_t to) {
    QString out;
    for (std::size_t i = from; i < to && i < parts.size(); ++i)
        out += parts[i];
    return u(out);
}
// The characters of s, kept as written (q) but compared in NFC.
bool clustersEqual(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}
} // namespace

std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (const auto& c : clusters(q(s)))
        out.push_back(u(c));
    return out;
}

std::size_t count(const std::string& s) {
    return clusters(q(s)).size();
}

std::string at(const std::string& s, std::int64_t i) {
    const auto cs = clusters(q(s));
    // The sign is tested first, since a negative i cast to size_t would become a huge index.
    if (i < 0 || std::size_t(i) >= cs.size())
        return {};
    return u(cs[std::size_t(i)]);
}

std::string slice(const std::string& s, std::int64_t lower, std::int64_t upper) {
    const auto cs = clusters(q(s));
    // The cut lies after upper characters and take counts back from it: "hello" with 1 and 3 gives
    // first 3, take 2 and "el". When upper passes the end, the count runs back from the end:
    // "abcde" with 2 and 6 gives first 5, take 4 and "bcde".
    const std::size_t first = std::min<std::size_t>(cs.size(), std::size_t(std::max<std::int64_t>(0, upper)));
    const std::size_t take = std::min<std::size_t>(first, std::size_t(std::max<std::int64_t>(0, upper - lower)));
    return join(cs, first - take, first);
}

std::string sliceThrough(const std::string& s, std::int64_t lower, std::int64_t upper) {
    return slice(s, lower, upper + 1);
}

std::string prefixThrough(const std::string& s, std::int64_t upper) {
    return prefixUpTo(s, upper + 1);
}

std::string prefixUpTo(const std::string& s, std::int64_t upper) {
    const auto cs = clusters(q(s));
    return join(cs, 0, std::size_t(std::max<std::int64_t>(0, upper)));
}

std::string suffixFrom(const std::string& s, std::int64_t lower) {
    const auto cs = clusters(q(s));
    const std::size_t from = std::size_t(std::clamp<std::int64_t>(lower, 0, std::int64_t(cs.size())));
    return join(cs, from, cs.size());
}

std::optional<std::string> nilIfEmpty(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    return s;
}

std::string capitalizingFirstLetter(const std::string& s) {
    const auto cs = clusters(q(s));
    if (cs.empty())
        return s;
    // Only the first code point of the cluster changes, so combining marks after it stay. UCS-4
    // keeps a letter whole where UTF-16 would need a surrogate pair.
    auto ucs4 = cs.front().toUcs4();
    QString first = cs.front();
    if (!ucs4.isEmpty()) {
        // Title case where a letter has one (dž becomes Dž), else the upper case.
        const char32_t title = QChar::toTitleCase(ucs4.front());
        ucs4.front() = title != ucs4.front() ? title : QChar::toUpper(ucs4.front());
        first = QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), ucs4.size());
    }
    return u(first) + join(cs, 1, cs.size());
}

// Matches whole clusters, so "e" is not a prefix of a text starting with "é", even one written as
// "e" plus a mark. An empty prefix matches every text.
bool hasPrefix(const std::string& s, const std::string& prefix) {
    const auto cs = clusters(q(s));
    const auto ps = clusters(q(prefix));
    if (ps.size() > cs.size())
        return false;
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (!clustersEqual(cs[i], ps[i]))
            return false;
    return true;
}

bool hasSuffix(const std::string& s, const std::string& suffix) {
    const auto cs = clusters(q(s));
    const auto ss = clusters(q(suffix));
    if (ss.size() > cs.size())
        return false;
    const std::size_t offset = cs.size() - ss.size();
    for (std::size_t i = 0; i < ss.size(); ++i)
        if (!clustersEqual(cs[offset + i], ss[i]))
            return false;
    return true;
}

std::string deletingPrefix(const std::string& s, const std::string& prefix) {
    if (!hasPrefix(s, prefix))
        return s;
    const auto cs = clusters(q(s));
    // A match pairs clusters one to one, so the prefix's own count is right for s even where the
    // two spell a character with different bytes.
    return join(cs, count(prefix), cs.size());
}

std::string deletingSuffix(const std::string& s, const std::string& suffix) {
    if (!hasSuffix(s, suffix))
        return s;
    const auto cs = clusters(q(s));
    return join(cs, 0, cs.size() - count(suffix));
}

bool contains(const std::string& s, const std::string& other) {
    // Searches code units and not clusters, so unlike hasPrefix a match may end inside a cluster.
    return nfc(s).contains(nfc(other), Qt::CaseSensitive);
}

std::int64_t occurences(const std::string& s, const std::string& of) {
    const std::int64_t needle = std::int64_t(count(of));
    if (needle == 0)
        return 0;
    QString rest = nfc(s);
    const std::int64_t before = std::int64_t(clusters(rest).size());
    // Counts by removal: "banana" has 6 characters, taking out "an" leaves "ba" with 2, and (6 -
    // 2) / 2 gives 2.
    rest.remove(nfc(of), Qt::CaseSensitive);
    return (before - std::int64_t(clusters(rest).size())) / needle;
}

void truncate(std::string& s, std::int64_t limit, const std::optional<std::string>& trailing) {
    const auto cs = clusters(q(s));
    if (limit < 0 || std::size_t(limit) >= cs.size())
        return;
    // The trailing text comes on top of the limit: "hello" with 3 and "..." becomes "hel...".
    s = join(cs, 0, std::size_t(limit)) + trailing.value_or("");
}

Range fullRange(const std::string& s) {
    return {0, std::int64_t(count(s))};
}

std::string random(std::int64_t length) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    // The bound is exclusive, so 62 leaves out the array's closing zero byte. A length of zero or
    // less gives an empty text.
    for (std::int64_t i = 0; i < length; ++i)
        out += alphabet[QRandomGenerator::system()->bounded(62u)];
    return out;
}

std::string md5String(const std::string& s) {
    return QCryptographicHash::hash(QByteArray::fromStdString(s), QCryptographicHash::Md5).toHex().toStdString();
}

std::optional<std::string> toBase64(const std::string& s) {
    return QByteArray::fromStdString(s).toBase64().toStdString();
}

std::optional<std::string> fromBase64(const std::string& s) {
    // Padded Base64 comes in groups of four: "TWE" is refused here, while "TWE=" goes on to
    // decode.
    if (s.size() % 4 != 0)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(s), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs on this conversion to QString, so hasError() is meaningful only after it.
    // Stateless makes a sequence cut off at the end an error. The QString is dropped; the decoded
    // bytes are what is returned.
    const QString checked = utf8(decoded.decoded);
    if (utf8.hasError())
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::optional<std::int64_t> parseInt(const std::string& s) {
    std::size_t start = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    if (start == s.size())
        return std::nullopt;
    // Also refuses a second sign: from_chars would read "+-5" as -5.
    if (!std::all_of(s.begin() + std::ptrdiff_t(start), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a leading "-" but no "+".
    const char* first = s.data() + (negative ? 0 : start);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

bool isInteger(const std::string& s) {
    const auto v = parseInt(s);
    return v && std::to_string(*v) == s;
}

std::optional<float> parseFloat(const std::string& s) {
    // On an empty text the end test below would hold and the result would be 0.
    if (s.empty())
        return std::nullopt;
    const char c0 = s[0];
    if (c0 == ' ' || c0 == '\t' || c0 == '\n' || c0 == '\v' || c0 == '\f' || c0 == '\r' || c0 == '\0')
        return std::nullopt;
    if (s.find('\0') != std::string::npos)
        return std::nullopt;
    // The process locale may use a decimal comma (Qt sets it from the environment); parse in "C".
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const float v = strtof_l(s.c_str(), &end, cLocale);
    // Text without a number leaves end at the start, and "1.5x" leaves it at the x; both give
    // nothing.
    if (end != s.c_str() + s.size())
        return std::nullopt;
    return v;
}

std::string description(bool v) {
    return v ? "true" : "false";
}

namespace {
template <class F>
std::string floatingDescription(F v) {
    // Special values come first, because "nan" and "inf" contain neither "." nor "e" and would get
    // ".0" appended.
    if (v != v)
        return "nan";
    if (v == std::numeric_limits<F>::infinity())
        return "inf";
    if (v == -std::numeric_limits<F>::infinity())
        return "-inf";
    char buf[64];
    // Writes the shortest text that reads back as the same F, so 0.1f gives "0.1"; widened to
    // double it would show more digits.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string out(buf, ec == std::errc() ? end : buf);
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}
} // namespace

std::string description(double v) {
    return floatingDescription(v);
}

std::string description(float v) {
    return floatingDescription(v);
}

std::string description(std::int64_t v) {
    return std::to_string(v);
}

std::string localizedString(const std::string& key) {
    return QCoreApplication::translate("Localizable", key.c_str()).toStdString();
}

// Walks both names in step until something differs. "Card 01" and "card 1" are not less in either
// direction, so a sort treats names differing only in case or leading zeros as equal.
bool finderLess(const std::string& a, const std::string& b) {
    const QString left = QString::fromStdString(a);
    const QString right = QString::fromStdString(b);
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (left[i].isDigit() && right[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < left.size() && left[ei].isDigit())
                ++ei;
            while (ej < right.size() && right[ej].isDigit())
                ++ej;
            // Compare the runs as numbers: skip leading zeros, then longer is larger, then digit by digit.
            qsizetype si = i;
            qsizetype sj = j;
            // Stops before the last digit of the run, so "000" keeps one "0" to compare.
            while (si + 1 < ei && left[si] == u'0')
                ++si;
            while (sj + 1 < ej && right[sj] == u'0')
                ++sj;
            // Comparing lengths avoids converting to an integer, so long runs cannot overflow: 2
            // against 10 is settled by 1 < 2.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            const int c = QStringView(left).mid(si, ei - si).compare(QStringView(right).mid(sj, ej - sj));
            if (c != 0)
                return c < 0;
            // Equal numbers may differ in width, as 007 and 7 do, so each side skips its own run.
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = left[i].toCaseFolded();
        const QChar y = right[j].toCaseFolded();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    return (left.size() - i) < (right.size() - j);
}

} // namespace vlm::text
