// Every address of the web service, built from the two roots of a ServerLocationProvider. The process-wide
// table is fixed at its first use (EndpointsKey's live value); tests hand a table of their own through the key.
// Path components from outside (links, upload ids) are percent-encoded as one path segment, and "." and ".."
// are refused with APIError::invalidURL.
#pragma once

#include "VLMAPI/ServerLocationProvider.h"

#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <string>

namespace vlm {


struct SearchConfig {
    static constexpr int daysToSearchBookings = 60;
};

class Endpoints {
public:
    explicit Endpoints(const ServerLocationProvider& location);

    const QUrl& siteRoot() const { return m_siteRoot; }
    // The API site root with "api/f1" appended.
    const QUrl& apiRoot() const { return m_apiRoot; }

    QUrl loginTokens() const { return site("login_tokens"); }
    QUrl bookingsManagement() const { return site("bookings"); }
    QUrl docs() const { return site("docs"); }
    QUrl viewJump(const std::string& link) const;
    QUrl dropzoneManagement() const { return site("dropzone/settings"); }

    QUrl bookings() const { return api("bookings"); }
    QUrl manipulateBooking(const QUuid& uuid) const;
    QUrl filmers() const { return api("filmers"); }
    QUrl dropzone() const { return api("dropzone"); }
    QUrl jumps() const { return api("jumps"); }
    QUrl manipulateJump(const QUuid& claimId) const;
    QUrl cameraInfos(const QUuid& claimId) const;
    QUrl videoEdits() const { return api("video_edits"); }
    QUrl manipulateVideoEdit(std::int64_t id) const;
    QUrl photos() const { return api("photos"); }
    QUrl manipulatePhoto(std::int64_t id) const;
    QUrl lessons() const { return api("lessons"); }
    QUrl directUploads() const { return api("direct_uploads"); }
    QUrl multipartUploads() const { return api("multipart_uploads"); }
    QUrl completeMultipartUpload(const std::string& uploadId) const;
    QUrl deleteMultipartUpload(const std::string& uploadId) const;
    QUrl dropzoneTasks() const { return api("dropzone_tasks"); }
    QUrl manipulateDropzoneTask(std::int64_t id) const;
    QUrl rawFootages() const { return api("raw_footages"); }
    QUrl manipulateRawFootage(std::int64_t id) const;
    QUrl deviceRegistrations() const { return api("device_registrations"); }
    QUrl manipulateDeviceRegistration(const QUuid& id) const;
    // device_registrations?kind=<edit|qr|tv>
    QUrl listDeviceRegistrations(const std::string& kind) const;
    QUrl musicTracks() const { return api("music_tracks"); }

    // Help pages outside the site.
    static QUrl filmingHelp();
    static QUrl videoTutorials();
    static QUrl storyboards();
    static QUrl aspectRatioInfo();

    // The table of the serverLocationProvider current at the first call, kept for the process.
    static std::shared_ptr<const Endpoints> shared();

    // Appends literal segments ("a/b" adds two).
    static QUrl appending(const QUrl& base, const std::string& literalPath);
    // Appends one segment from outside, percent-encoded; throws APIError::invalidURL for "", "." and "..".
    static QUrl appendingSegment(const QUrl& base, const std::string& segment);

private:
    QUrl site(const std::string& path) const { return appending(m_siteRoot, path); }
    QUrl api(const std::string& path) const { return appending(m_apiRoot, path); }

    QUrl m_siteRoot;
    QUrl m_apiRoot;
};

struct EndpointsKey {
    using Value = std::shared_ptr<const Endpoints>;
    static Value liveValue() { return Endpoints::shared(); }
    static Value previewValue() { return Endpoints::shared(); }
    static Value testValue() { return Endpoints::shared(); }
};

} // namespace vlm
