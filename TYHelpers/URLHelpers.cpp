/*
 * Splits a location into a base without its query and the query's encoded text, edits that text,
 * and joins the two again. Items are decoded afresh on every read and encoded on every write, so
 * the encoded text is the one state behind all query methods. Having no query and having an empty
 * one are kept apart by the optional. The bookmark functions stand alone: they record a path with
 * its file system identity and compare that identity when the path is looked up again.
 */
#include "TYHelpers/URLHelpers.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <sys/stat.h>

namespace vlm {

namespace {
// Characters left as they are in a query item; "&", "=", "#" and anything else outside the query's
// allowed set are percent-encoded. "+" stays, as the platform's components leave it.
const QByteArray kQueryItemSafe = "!$'()*+,;:@/?~-._";

// Percent-encoding yields plain ASCII, so the Latin-1 conversion loses nothing. The value "a&b"
// becomes "a%26b" and cannot be taken for two items.
QString encodeItemPart(const QString& s) {
    return QString::fromLatin1(QUrl::toPercentEncoding(s, kQueryItemSafe));
}
// Leaves "+" as a plus; a blank comes from "%20" alone.
QString decodeItemPart(const QString& s) {
    return QUrl::fromPercentEncoding(s.toUtf8());
}
} // namespace

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost");
}

std::optional<URLComponents> URLComponents::fromUrl(const QUrl& url) {
    if (!url.isValid())
        return std::nullopt;
    URLComponents c;
    // A fragment, if there is one, stays in the base and is back in place when url() joins the
    // parts.
    c.m_base = url.adjusted(QUrl::RemoveQuery);
    if (url.hasQuery())
        c.m_query = url.query(QUrl::FullyEncoded);
    return c;
}

URLComponents::URLComponents(const QString& scheme, const QString& host, std::optional<int> port,
                             const std::optional<QString>& path) {
    m_base.setScheme(scheme);
    m_base.setHost(host);
    if (port)
        m_base.setPort(*port);
    if (path && !path->isEmpty())
        m_base.setPath(path->startsWith(QLatin1Char('/')) ? *path : QLatin1Char('/') + *path);
}

std::optional<int> URLComponents::port() const {
    // Qt reports -1 when the location names no port.
    const int p = m_base.port();
    if (p < 0)
        return std::nullopt;
    return p;
}

std::optional<std::vector<QueryItem>> URLComponents::queryItems() const {
    if (!m_query)
        return std::nullopt;
    std::vector<QueryItem> items;
    // Splitting an empty text would give one empty part, and so one item with an empty name.
    if (m_query->isEmpty())
        return items;
    for (const QString& part : m_query->split(QLatin1Char('&'))) {
        // The first "=" divides the item, so "a=b=c" is the name "a" with the value "b=c".
        const auto eq = part.indexOf(QLatin1Char('='));
        if (eq < 0)
            items.push_back({decodeItemPart(part), std::nullopt});
        else
            items.push_back({decodeItemPart(part.left(eq)), decodeItemPart(part.mid(eq + 1))});
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<QueryItem>>& items) {
    if (!items) {
        m_query.reset();
        return;
    }
    QStringList parts;
    for (const auto& item : *items)
        parts << (item.value ? encodeItemPart(item.name) + QLatin1Char('=') + encodeItemPart(*item.value)
                             : encodeItemPart(item.name));
    m_query = parts.join(QLatin1Char('&'));
}

std::optional<QString> URLComponents::queryValue(const QString& name) const {
    const auto items = queryItems();
    if (!items)
        return std::nullopt;
    for (const auto& item : *items)
        if (item.name == name)
            return item.value;
    return std::nullopt;
}

void URLComponents::setQueryValue(const QString& name, const std::optional<QString>& value) {
    std::vector<QueryItem> items = queryItems().value_or(std::vector<QueryItem>{});
    // A replaced item moves to the end: setting a to 3 in "a=1&b=2" gives "b=2&a=3".
    std::erase_if(items, [&](const QueryItem& i) { return i.name == name; });
    if (value)
        items.push_back({name, *value});
    if (items.empty())
        setQueryItems(std::nullopt);
    else
        setQueryItems(items);
}

// Call this after the last setQueryItems or setQueryValue. Those write plusses bare, and
// setQueryValue also decodes an earlier "%2B" back to "+" when it rebuilds the query.
void URLComponents::encodePlusses() {
    if (m_query)
        m_query->replace(QLatin1Char('+'), QLatin1String("%2B"));
}

// Call this before reading items or calling encodePlusses: "a=1+2" then reads as "1 2", while a
// "%2B" already in the query remains a plus.
void URLComponents::treatUnencodedPlussesAsSpaces() {
    if (m_query)
        m_query->replace(QLatin1Char('+'), QLatin1String("%20"));
}

std::optional<QUrl> URLComponents::url() const {
    QUrl out = m_base;
    // StrictMode makes Qt reject malformed query text instead of repairing it, so bad text given
    // to setPercentEncodedQuery shows up here as an absent result.
    if (m_query)
        out.setQuery(*m_query, QUrl::StrictMode);
    if (!out.isValid())
        return std::nullopt;
    return out;
}

QUrl directory(const QUrl& url) {
    if (url.path().endsWith(QLatin1Char('/')))
        return url;
    return url.adjusted(QUrl::RemoveFilename);
}

std::optional<QUrl> appendingQueryItems(const QUrl& url, const std::vector<QueryItem>& items) {
    auto components = URLComponents::fromUrl(url);
    if (!components)
        return std::nullopt;
    auto all = components->queryItems().value_or(std::vector<QueryItem>{});
    // Names may repeat: adding a=2 to "a=1" gives "a=1&a=2", and queryValue still finds 1.
    all.insert(all.end(), items.begin(), items.end());
    components->setQueryItems(all);
    return components->url();
}

namespace {
// An inode number is unique within one device only, so both numbers are needed. stat follows
// symbolic links, so the identity is that of the target.
std::optional<std::pair<qint64, qint64>> identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(qint64(st.st_dev), qint64(st.st_ino));
}
} // namespace

std::optional<QByteArray> bookmark(const QUrl& url) {
    if (!url.isLocalFile()) {
        std::cout << "error making bookmark: " << url.toString().toStdString() << " is not a local file" << std::endl;
        return std::nullopt;
    }
    // An absolute path keeps its meaning when a later run starts in another working folder.
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    const auto id = identity(path);
    if (!id) {
        std::cout << "error making bookmark: " << path.toStdString() << " does not exist" << std::endl;
        return std::nullopt;
    }
    const QJsonObject object{{"path", path}, {"device", id->first}, {"inode", id->second}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QUrl> urlFromBookmark(const std::optional<QByteArray>& data) {
    if (!data)
        return std::nullopt;
    // Data that is not a JSON object gives an empty object here, hence an empty path and no
    // location.
    const QJsonObject object = QJsonDocument::fromJson(*data).object();
    const QString path = object.value("path").toString();
    if (path.isEmpty())
        return std::nullopt;
    // The recorded path is looked up again, so a moved file is not followed. A file rewritten in
    // place keeps its inode and still resolves.
    const auto id = identity(path);
    // Gone, or another object in its place: stale.
    if (!id || id->first != object.value("device").toInteger(-1) || id->second != object.value("inode").toInteger(-1))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

} // namespace vlm
