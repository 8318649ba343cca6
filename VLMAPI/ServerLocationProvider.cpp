#include "VLMAPI/ServerLocationProvider.h"

#include "TYHelpers/Build.h"
#include "TYHelpers/LogFatalError.h"

namespace vlm {

QUrl apiSiteRootFor(const QUrl& siteRoot, bool isDebug) {
    QUrl api = siteRoot;
    if (!isDebug)
        api.setHost("api." + siteRoot.host());
    if (!api.isValid())
        logFatalError("The API site root cannot be formed from " + siteRoot.toString().toStdString());
    return api;
}

PListServerLocationProvider::PListServerLocationProvider(const Bundle& bundle, bool isDebug) : m_isDebug(isDebug) {
    auto text = bundle.string("ServerURL");
    if (!text)
        logFatalError("ServerURL missing from the application properties");
    m_siteRoot = QUrl(QString::fromStdString(*text), QUrl::StrictMode);
    if (!m_siteRoot.isValid() || m_siteRoot.isRelative())
        logFatalError("ServerURL is not a valid URL: " + *text);
}

PListServerLocationProvider::PListServerLocationProvider()
    : PListServerLocationProvider(Bundle::application(), Build::isDebug) {}

ServerLocationProviderKey::Value ServerLocationProviderKey::liveValue() {
    static auto value = std::make_shared<const PListServerLocationProvider>();
    return value;
}

ServerLocationProviderKey::Value ServerLocationProviderKey::previewValue() {
    static auto value = std::make_shared<const PListServerLocationProvider>();
    return value;
}

ServerLocationProviderKey::Value ServerLocationProviderKey::testValue() {
    static auto value = std::make_shared<const TestingServerLocationProvider>(
        QUrl(TestingServerLocationProvider::defaultSiteRoot), QUrl(TestingServerLocationProvider::defaultApiSiteRoot));
    return value;
}

} // namespace vlm
