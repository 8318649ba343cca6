// Where the web service lives: the site root (pages for people) and the API site root (the JSON API). The live
// provider reads the application property "ServerURL"; release builds reach the API at the host prefixed
// "api.", debug builds at the site's own host.
#pragma once

#include "TYHelpers/Bundle.h"

#include <QUrl>

#include <memory>

namespace vlm {

class ServerLocationProvider {
public:
    virtual ~ServerLocationProvider() = default;
    virtual QUrl siteRoot() const = 0;
    virtual QUrl apiSiteRoot() const = 0;
};

// The API site root of a site root: "api." before the host unless debug; all else unchanged.
QUrl apiSiteRootFor(const QUrl& siteRoot, bool isDebug);

class PListServerLocationProvider final : public ServerLocationProvider {
public:
    // Stops the process when "ServerURL" is missing, not text or not a valid absolute URL.
    explicit PListServerLocationProvider(const Bundle& bundle, bool isDebug);
    PListServerLocationProvider();
    QUrl siteRoot() const override { return m_siteRoot; }
    QUrl apiSiteRoot() const override { return apiSiteRootFor(m_siteRoot, m_isDebug); }

private:
    QUrl m_siteRoot;
    bool m_isDebug;
};

class TestingServerLocationProvider final : public ServerLocationProvider {
public:
    TestingServerLocationProvider(QUrl siteRoot, QUrl apiSiteRoot)
        : m_siteRoot(std::move(siteRoot)), m_apiSiteRoot(std::move(apiSiteRoot)) {}
    // Plain-HTTP hosts on this machine.
    static constexpr const char* defaultSiteRoot = "http://127.0.0.1:3000";
    static constexpr const char* defaultApiSiteRoot = "http://127.0.0.1:3000";
    QUrl siteRoot() const override { return m_siteRoot; }
    QUrl apiSiteRoot() const override { return m_apiSiteRoot; }

private:
    QUrl m_siteRoot;
    QUrl m_apiSiteRoot;
};

struct ServerLocationProviderKey {
    using Value = std::shared_ptr<const ServerLocationProvider>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
