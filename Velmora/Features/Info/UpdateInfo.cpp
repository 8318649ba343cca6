#include "Velmora/Features/Info/UpdateInfo.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/StringHelpers.h"
#include "TYHelpers/URLHelpers.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIError.h"
#include "VLMHelpers/Defaults.h"

#include <QDesktopServices>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace vlm {

namespace {
constexpr std::int64_t kMaxLoggedFailure = 200;
} // namespace

namespace updateFeed {

std::optional<std::vector<unsigned>> parseVersion(std::string_view text) {
    std::vector<unsigned> parts;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
    auto left = parseVersion(a);
    auto right = parseVersion(b);
    if (!left || !right)
        return std::nullopt;
    const auto size = std::max(left->size(), right->size());
    left->resize(size, 0);
    right->resize(size, 0);
    return *left < *right ? -1 : (*left == *right ? 0 : 1);
}

std::optional<std::string> addressProblem(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        !(url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopbackHost(url))))
        return std::string("is not https");
    // A page named "https://bank.example@elsewhere" reads as another site; a feed's credentials would sit
    // in the settings and the log.
    if (!url.userInfo().isEmpty())
        return std::string("carries a user name or password");
    return std::nullopt;
}

std::variant<UpdateFeedItem, std::string> parse(const QByteArray& body) {
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::string("the feed is not a JSON object");
    const auto version = json.find("version");
    const auto url = json.find("url");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string())
        return std::string("the feed has no \"version\" and \"url\" texts");
    UpdateFeedItem item{version->get<std::string>(), QUrl(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode)};
    if (item.version.size() > kMaxVersionLength)
        return "the feed's version is longer than " + std::to_string(kMaxVersionLength) + " characters";
    if (!parseVersion(item.version))
        return std::string("the feed's version is not a dotted number");
    if (const auto problem = addressProblem(item.page))
        return "the feed's page " + *problem;
    return item;
}

} // namespace updateFeed

std::string applicationVersion() {
    const auto version = Bundle::application()[Bundle::Key::shortVersionString];
    return version && version->is_string() ? version->get<std::string>() : std::string("0");
}

void UpdateInfo::updaterDidFindValidUpdate(UpdateFeedUpdater* updater) {
    const bool changed = !m_updateAvailable;
    m_updateAvailable = true;
    m_updater = updater;
    if (changed)
        emit updateAvailableChanged();
}

void UpdateInfo::checkForUpdates() {
    if (m_updater)
        m_updater->checkForUpdates();
}

UpdateFeedUpdater::UpdateFeedUpdater(UpdateInfo* delegate, Options options, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_options(std::move(options)) {
    if (!m_options.openPage)
        m_options.openPage = [](const QUrl& page) { QDesktopServices::openUrl(page); };
}

void UpdateFeedUpdater::startAutomaticChecks(double interval) {
    checkForUpdateInformation();
    QPointer<UpdateFeedUpdater> self(this);
    m_timer = WeakTimer::scheduledTimer(interval, true, std::function<void()>([self] {
        if (self)
            self->checkForUpdateInformation();
    }), Dependencies::get<ClockKey>());
}

QCoro::Task<void> UpdateFeedUpdater::checkForUpdateInformation() {
    const auto address = Defaults::updateFeedUrl.read();
    if (address.empty() || m_checking)
        return []() -> QCoro::Task<void> { co_return; }();
    return check(QPointer<UpdateFeedUpdater>(this), QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

QCoro::Task<void> UpdateFeedUpdater::check(QPointer<UpdateFeedUpdater> self, QUrl feed) {
    self->m_checking = true;
    ++self->m_checksRun;
    // The address without query or credentials: a feed may carry a token there.
    const auto shown = feed.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString().toStdString();
    std::optional<std::string> failure;
    std::optional<UpdateFeedItem> offered;
    if (const auto problem = updateFeed::addressProblem(feed)) {
        failure = "the address " + *problem;
    } else {
        detail::ClientCore client(RequestTimeout::short_);
        URLRequest request;
        request.url = feed;
        request.cachePolicy = URLRequest::CachePolicy::reloadIgnoringLocalCache;
        request.redirectAllowed = [](const QUrl& next) { return !updateFeed::addressProblem(next); };
        try {
            auto transfer = client.transfer(std::move(request), {});
            const detail::HTTPResult result = co_await std::move(transfer);
            if (result.status != 200) {
                failure = "the server answered " + std::to_string(result.status);
            } else {
                auto parsed = updateFeed::parse(result.body);
                if (auto* reason = std::get_if<std::string>(&parsed))
                    failure = *reason;
                else
                    offered = std::get<UpdateFeedItem>(std::move(parsed));
            }
        } catch (const APIError& e) {
            failure = e.underlying() && e.underlying()->code == TransportError::Code::insecureRedirect
                          ? std::string("the feed redirects to an address it may not use")
                          : std::string(e.what());
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // The platform's sentences may quote what the server sent.
    if (failure)
        text::truncate(*failure, kMaxLoggedFailure, std::string("..."));
    if (!self)
        co_return;
    self->m_checking = false;
    if (failure) {
        VLM_LOGW("Update check of " + shown + " failed: " + *failure);
    } else {
        const auto current = self->m_options.currentVersion;
        const auto order = updateFeed::compareVersions(offered->version, current);
        if (order && *order > 0) {
            VLM_LOGI("Update available: " + offered->version + " (this build " + current + ")");
            self->m_found = std::move(offered);
            if (self->m_delegate)
                self->m_delegate->updaterDidFindValidUpdate(self.data());
        } else {
            VLM_LOGI("No update: the feed offers " + offered->version + ", this build is " + current);
            self->m_found.reset();
        }
    }
    emit self->checkFinished();
}

void UpdateFeedUpdater::checkForUpdates() {
    if (m_found)
        m_options.openPage(m_found->page);
}

} // namespace vlm
