// Locations and their query: query items read and replaced by name (the web-service client sets its request
// parameters this way), appending items, plus-sign fixes, building a location from its parts, and folder
// bookmarks that a later run can reopen. Stateless; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace vlm {

struct QueryItem {
    QString name;
    std::optional<QString> value; // "k" has none, "k=" has the empty text
    bool operator==(const QueryItem&) const = default;
};

// A location split into its parts, with the query kept in its percent-encoded form.
class URLComponents {
public:
    URLComponents() = default;
    // Absent for an invalid location.
    static std::optional<URLComponents> fromUrl(const QUrl& url);
    // Scheme, host, optional port; the path only when given and not empty, with a leading "/" put in front.
    URLComponents(const QString& scheme, const QString& host, std::optional<int> port = std::nullopt,
                  const std::optional<QString>& path = std::nullopt);

    QString scheme() const { return m_base.scheme(); }
    QString host() const { return m_base.host(); }
    std::optional<int> port() const;
    QString path() const { return m_base.path(); }

    std::optional<QString> percentEncodedQuery() const { return m_query; }
    void setPercentEncodedQuery(const std::optional<QString>& query) { m_query = query; }
    // Absent when there is no query at all.
    std::optional<std::vector<QueryItem>> queryItems() const;
    // Absent removes the query and its "?".
    void setQueryItems(const std::optional<std::vector<QueryItem>>& items);

    // The value of the first item with exactly this name; absent when none, or when that first item has no value.
    std::optional<QString> queryValue(const QString& name) const;
    // Removes every item of the name, then appends one with the value when present; no items left = no query.
    void setQueryValue(const QString& name, const std::optional<QString>& value);

    // "+" becomes "%2B" in the encoded query, so that servers that read "+" as a blank keep the plus.
    void encodePlusses();
    // "+" becomes "%20".
    void treatUnencodedPlussesAsSpaces();

    std::optional<QUrl> url() const;

private:
    QUrl m_base; // everything but the query
    std::optional<QString> m_query;
};

// Whether the location's host is this machine's loopback (127.0.0.1, ::1, localhost).
bool isLoopbackHost(const QUrl& url);

// The location itself when its path ends with "/", else the location without its last component.
QUrl directory(const QUrl& url);
// The existing query items, then the given ones (nothing replaced); absent when the location cannot be rebuilt.
std::optional<QUrl> appendingQueryItems(const QUrl& url, const std::vector<QueryItem>& items);
inline std::optional<QUrl> appendingQueryItem(const QUrl& url, const QueryItem& item) {
    return appendingQueryItems(url, {item});
}

// A bookmark of a local file or folder: it resolves to the same location while the same file system object
// is there, and to nothing once it is gone or replaced (a stale bookmark). On failure prints
// "error making bookmark: <reason>" on stdout.
std::optional<QByteArray> bookmark(const QUrl& url);
std::optional<QUrl> urlFromBookmark(const std::optional<QByteArray>& data);
// Runs fn with the location. (There is no sandbox access to ask for here; the call keeps callers uniform.)
template <class Fn>
auto accessSecurityScopedResource(const QUrl& url, Fn&& fn) {
    return std::forward<Fn>(fn)(url);
}

} // namespace vlm
