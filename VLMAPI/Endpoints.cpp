/*
 * Builds each service address by joining path text onto one of two roots fixed in the constructor.
 * Ids and fixed names go through appending, where a slash separates segments; text from outside
 * goes through appendingSegment, where it can't.
 */
#include "VLMAPI/Endpoints.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/APIError.h"
#include "VLMAPI/JsonCoding.h"

#include <QUrlQuery>

#include <mutex>

namespace vlm {

namespace {
// Adds a slash only if the base lacks one: "/api/f1" and "/api/f1/" both give "/api/f1/jumps" for
// "jumps". A tail must not start with a slash, or the path would hold two.
QString joinPath(const QString& base, const QString& encodedTail) {
    QString path = base;
    if (!path.endsWith('/'))
        path += '/';
    return path + encodedTail;
}
} // namespace

QUrl Endpoints::appending(const QUrl& base, const std::string& literalPath) {
    QUrl url = base;
    // The base path is taken in encoded form and set in tolerant mode, so an escape already in it,
    // such as %2F, survives further appending.
    url.setPath(joinPath(base.path(QUrl::FullyEncoded), QString::fromStdString(literalPath)), QUrl::TolerantMode);
    return url;
}

QUrl Endpoints::appendingSegment(const QUrl& base, const std::string& segment) {
    // Percent-encoding leaves dots as they are, so "." and ".." would still act as path
    // navigation, and an empty segment would address the parent collection.
    if (segment.empty() || segment == "." || segment == "..")
        throw APIError::invalidURL();
    QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(segment));
    QUrl url = base;
    // Tolerant mode accepts the escapes as they stand: "a/b" becomes "a%2Fb". Decoded mode would
    // escape the percent sign again and give "a%252Fb".
    url.setPath(joinPath(base.path(QUrl::FullyEncoded), QString::fromLatin1(encoded)), QUrl::TolerantMode);
    return url;
}

Endpoints::Endpoints(const ServerLocationProvider& location)
    : m_siteRoot(location.siteRoot()), m_apiRoot(appending(location.apiSiteRoot(), "api/f1")) {}

QUrl Endpoints::viewJump(const std::string& link) const { return appendingSegment(site("j"), link); }

QUrl Endpoints::manipulateBooking(const QUuid& uuid) const { return appending(api("bookings"), uuidText(uuid)); }

QUrl Endpoints::manipulateJump(const QUuid& claimId) const { return appending(api("jumps"), uuidText(claimId)); }

QUrl Endpoints::cameraInfos(const QUuid& claimId) const {
    return appending(manipulateJump(claimId), "camera_infos");
}

QUrl Endpoints::manipulateVideoEdit(std::int64_t id) const { return appending(api("video_edits"), std::to_string(id)); }

QUrl Endpoints::manipulatePhoto(std::int64_t id) const { return appending(api("photos"), std::to_string(id)); }

QUrl Endpoints::completeMultipartUpload(const std::string& uploadId) const {
    // The id is encoded before the fixed word is added: "a/b" gives
    // multipart_uploads/a%2Fb/complete.
    return appending(appendingSegment(api("multipart_uploads"), uploadId), "complete");
}

QUrl Endpoints::deleteMultipartUpload(const std::string& uploadId) const {
    return appendingSegment(api("multipart_uploads"), uploadId);
}

QUrl Endpoints::manipulateDropzoneTask(std::int64_t id) const {
    return appending(api("dropzone_tasks"), std::to_string(id));
}

QUrl Endpoints::manipulateRawFootage(std::int64_t id) const {
    return appending(api("raw_footages"), std::to_string(id));
}

QUrl Endpoints::manipulateDeviceRegistration(const QUuid& id) const {
    return appending(api("device_registrations"), uuidText(id));
}

QUrl Endpoints::listDeviceRegistrations(const std::string& kind) const {
    QUrl url = api("device_registrations");
    QUrlQuery query;
    query.addQueryItem("kind", QString::fromStdString(kind));
    url.setQuery(query);
    return url;
}

QUrl Endpoints::filmingHelp() { return QUrl("https://help.velmora.example/filming"); }
QUrl Endpoints::videoTutorials() { return QUrl("https://help.velmora.example/tutorials"); }
QUrl Endpoints::storyboards() { return QUrl("https://help.velmora.example/storyboards"); }
QUrl Endpoints::aspectRatioInfo() { return QUrl("https://help.velmora.example/aspect-ratio"); }

std::shared_ptr<const Endpoints> Endpoints::shared() {
    static std::once_flag once;
    static std::shared_ptr<const Endpoints> table;
    // Concurrent first callers wait for one construction. If it throws, the flag stays unset and
    // the next call tries again.
    std::call_once(once, [] { table = std::make_shared<const Endpoints>(*Dependencies::get<ServerLocationProviderKey>()); });
    return table;
}

} // namespace vlm
