/*
 * Reads a JSON feed, compares its version with the running one and reports the result. A check,
 * whether started by the timer or by a person, runs through the same coroutine: test the address,
 * fetch, parse, compare, then tell the delegate. The delegate keeps the availability and version
 * that the interface shows. Checks do not overlap, and a flag set by a person's request decides
 * whether the result is also given as a message.
 */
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
// Caps the failure text, which goes into the message for the person as well as the log.
constexpr std::int64_t kMaxLoggedFailure = 200;
} // namespace

namespace updateFeed {

// Strict on purpose of comparison: "1.2.3" gives 1, 2, 3, while an empty text, "1..2", "1.", "-1",
// "1.2b" and a part too large for unsigned all give nothing.
std::optional<std::vector<unsigned>> parseVersion(std::string_view text) {
    std::vector<unsigned> parts;
    while (true) {
        const auto dot = text.find('.');
        const auto part = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars stops quietly at the first character that is not a digit, so the end must be
        // compared too; otherwise "2b" would pass as 2.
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
    // The shorter version is filled with zeros, so "1.2" equals "1.2.0". Parts compare as numbers
    // from the left: "1.10" is newer than "1.9", where a text comparison would say the opposite.
    const auto size = std::max(left->size(), right->size());
    left->resize(size, 0);
    right->resize(size, 0);
    return *left < *right ? -1 : (*left == *right ? 0 : 1);
}

// Empty means the address may be used. The same rule serves the feed's address, its redirects and
// the download page: https with a host, or plain http to this machine itself.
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
    // The last argument turns exceptions off: malformed input comes back as a discarded value,
    // tested next.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::string("the feed is not a JSON object");
    const auto version = json.find("version");
    const auto url = json.find("url");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string())
        return std::string("the feed has no \"version\" and \"url\" texts");
    // StrictMode leaves a malformed address invalid instead of repairing it, so addressProblem
    // refuses it.
    UpdateFeedItem item{version->get<std::string>(), QUrl(QString::fromStdString(url->get<std::string>()), QUrl::StrictMode)};
    // Length comes before syntax because a long run of digits and dots would otherwise pass, and
    // the version is later put into messages.
    if (item.version.size() > kMaxVersionLength)
        return "the feed's version is longer than " + std::to_string(kMaxVersionLength) + " characters";
    if (!parseVersion(item.version))
        return std::string("the feed's version is not a dotted number");
    if (const auto problem = addressProblem(item.page))
        return "the feed's page " + *problem;
    return item;
}

} // namespace updateFeed

// The fallback "0" is still a readable version; against it any version with a part above zero
// compares as newer.
std::string applicationVersion() {
    const auto version = Bundle::application()[Bundle::Key::shortVersionString];
    return version && version->is_string() ? version->get<std::string>() : std::string("0");
}

// Expects the updater to have stored its found item already. Finding the same version again
// signals nothing, and the version is announced before the availability, so a listener of the
// latter reads the matching version.
void UpdateInfo::updaterDidFindValidUpdate(UpdateFeedUpdater* updater) {
    const bool changed = !m_updateAvailable;
    m_updateAvailable = true;
    m_updater = updater;
    const auto version = updater && updater->found() ? QString::fromStdString(updater->found()->version) : QString();
    if (!version.isEmpty() && version != m_offeredVersion) {
        m_offeredVersion = version;
        emit offeredVersionChanged();
    }
    if (changed)
        emit updateAvailableChanged();
}

// Not called for a failed check, so an offer found earlier stands through a network failure. The
// updater is kept as well.
void UpdateInfo::updaterFoundNothingNewer() {
    if (!m_offeredVersion.isEmpty()) {
        m_offeredVersion.clear();
        emit offeredVersionChanged();
    }
    if (m_updateAvailable) {
        m_updateAvailable = false;
        emit updateAvailableChanged();
    }
}

void UpdateInfo::checkForUpdates() {
    // The updater becomes known with the first update found; until then this does nothing.
    if (m_updater)
        m_updater->checkForUpdates();
}

UpdateFeedUpdater::UpdateFeedUpdater(UpdateInfo* delegate, Options options, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_options(std::move(options)) {
    if (!m_options.openPage)
        m_options.openPage = [](const QUrl& page) { QDesktopServices::openUrl(page); };
    // Only the address's being set or not moves canCheckForUpdates; every change is told, as the menu reads it.
    Defaults::updateFeedUrl.observe(this, [this](const std::string&) { emit canCheckForUpdatesChanged(); });
}

bool UpdateFeedUpdater::canCheckForUpdates() const { return !m_checking && !Defaults::updateFeedUrl.read().empty(); }

void UpdateFeedUpdater::setChecking(bool checking) {
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit canCheckForUpdatesChanged();
}

void UpdateFeedUpdater::tell(AlertMessage message) {
    // Cleared before the answer goes out, so a new request made from within the answer is not
    // wiped afterwards.
    m_answerDue = false;
    if (m_options.answer)
        m_options.answer(std::move(message));
    else
        VLM_LOGI("Update check: " + message.message.toStdString());
}

void UpdateFeedUpdater::startAutomaticChecks(double interval) {
    // The first check runs at once; the timer brings the next after a full interval. Neither sets
    // m_answerDue, so results stay silent unless a person asks meanwhile.
    checkForUpdateInformation();
    QPointer<UpdateFeedUpdater> self(this);
    m_timer = WeakTimer::scheduledTimer(interval, true, std::function<void()>([self] {
        if (self)
            self->checkForUpdateInformation();
    }), Dependencies::get<ClockKey>());
}

QCoro::Task<void> UpdateFeedUpdater::checkForUpdateInformation() {
    const auto address = Defaults::updateFeedUrl.read();
    // With no address or a check running, the caller gets a task that is already finished and can
    // be awaited like any other.
    if (address.empty() || m_checking)
        return []() -> QCoro::Task<void> { co_return; }();
    return check(QPointer<UpdateFeedUpdater>(this), QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

QCoro::Task<void> UpdateFeedUpdater::check(QPointer<UpdateFeedUpdater> self, QUrl feed) {
    // Set before the first suspension, so a second request finds the check running. The updater
    // may be destroyed during the await, so self is used freely only up to there.
    self->setChecking(true);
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
        // A cached copy could hide a newer version.
        request.cachePolicy = URLRequest::CachePolicy::reloadIgnoringLocalCache;
        // Redirects are held to the feed's own rule, so an https feed cannot lead to plain http on
        // another host.
        request.redirectAllowed = [](const QUrl& next) { return !updateFeed::addressProblem(next); };
        try {
            auto transfer = client.transfer(std::move(request), {});
            const detail::HTTPResult result = co_await std::move(transfer);
            // Any other status, 204 included, counts as a failure and its body is not parsed.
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
    // The updater went away during the transfer: nobody is left to tell, and nothing is logged.
    if (!self)
        co_return;
    // Reset before any answer or signal below, so a listener may start the next check from there.
    self->setChecking(false);
    const auto current = self->m_options.currentVersion;
    std::optional<AlertMessage> answer;
    if (failure) {
        VLM_LOGW("Update check of " + shown + " failed: " + *failure);
        // The platform's sentences end with their own full stop.
        const bool stopped = !failure->empty() && std::string_view(".!?").find(failure->back()) != std::string_view::npos;
        answer = AlertMessage("Update Check Failed", QString::fromStdString("The update feed could not be read: " +
                                                                            *failure + (stopped ? "" : ".")));
    } else {
        // For example, 2.10 offered to a 2.9 build gives 1 and is an update; equal or older
        // versions take the other branch.
        const auto order = updateFeed::compareVersions(offered->version, current);
        if (order && *order > 0) {
            VLM_LOGI("Update available: " + offered->version + " (this build " + current + ")");
            // The button's action holds copies of the opener and the page, so it works after the
            // updater is gone. It must be built before offered is moved from below.
            answer = AlertMessage("Update Available",
                                  QString::fromStdString("Velmora " + offered->version + " is available. This is " +
                                                         current + "."),
                                  "Later", QStringLiteral("Open Download Page"),
                                  [open = self->m_options.openPage, page = offered->page] { open(page); });
            // Stored before the delegate is called, because the delegate reads the version through
            // found().
            self->m_found = std::move(offered);
            if (self->m_delegate)
                self->m_delegate->updaterDidFindValidUpdate(self.data());
        } else {
            VLM_LOGI("No update: the feed offers " + offered->version + ", this build is " + current);
            answer = AlertMessage("You're Up to Date",
                                  QString::fromStdString("This is Velmora " + current + "; the update feed offers " +
                                                         offered->version + ", nothing newer."));
            self->m_found.reset();
            if (self->m_delegate)
                self->m_delegate->updaterFoundNothingNewer();
        }
    }
    // Tested again because the delegate's signals run foreign slots that may delete the updater;
    // the same holds after tell. Both branches above have set the answer, so it can be taken
    // without a test.
    if (self && self->m_answerDue)
        self->tell(std::move(*answer));
    if (self)
        emit self->checkFinished();
}

void UpdateFeedUpdater::checkForUpdates() {
    // Set before the test for a running check: a request made during an automatic check starts no
    // second one, but that check then answers with a message.
    m_answerDue = true;
    if (m_checking)
        return;
    const auto address = Defaults::updateFeedUrl.read();
    if (address.empty()) {
        tell(AlertMessage("Update Check Failed", "No update feed is set."));
        return;
    }
    check(QPointer<UpdateFeedUpdater>(this), QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

} // namespace vlm
