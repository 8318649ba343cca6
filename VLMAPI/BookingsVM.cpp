#include "VLMAPI/BookingsVM.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/URLHelpers.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/AccountVM.h"

#include <algorithm>

namespace vlm {

namespace {

std::string describe(const std::exception& e) {
    if (const auto* api = dynamic_cast<const APIError*>(&e))
        return api->errorDescription();
    return e.what();
}

// Keeps the model alive while its refresh runs.
QCoro::Task<void> runRefresh(std::shared_ptr<BookingsVM> model) { co_await model->refreshTask(); }

} // namespace

BookingsVM::BookingsVM(double)
    : m_clock(Dependencies::get<ClockKey>()), m_tokenProvider(Dependencies::get<TokenProviderKey>()),
      m_endpoints(Dependencies::get<EndpointsKey>()) {}

std::shared_ptr<BookingsVM> BookingsVM::make(double refreshInterval) {
    auto model = std::make_shared<BookingsVM>(refreshInterval);
    model->start(refreshInterval);
    return model;
}

BookingsVM::~BookingsVM() = default;

void BookingsVM::start(double refreshInterval) {
    if (Build::isPreview())
        return;
    std::weak_ptr<BookingsVM> weak = weak_from_this();
    auto clock = m_clock;
    postToMain([weak, refreshInterval, clock] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_updateTimer = WeakTimer::scheduledTimer(
            refreshInterval, true,
            [weak] {
                if (auto model = weak.lock())
                    runRefresh(model);
            },
            clock);
    });
    m_apiKeyChange = TYObserver::make(AccountVM::apiKeyDidChange, nullptr, [weak](const Notification&) {
        postToMain([weak] {
            if (auto model = weak.lock())
                model->apiKeyChanged();
        });
    });
}

void BookingsVM::update() { runRefresh(shared_from_this()); }

QCoro::Task<void> BookingsVM::refreshTask() {
    setUpdateInProgress(true);
    co_await fetchBookings();
    co_await fetchFilmers();
    setUpdateInProgress(false);
}

std::optional<std::string> BookingsVM::unavailableReason() const {
    if (!m_tokenProvider->token())
        return std::string(notSignedIn);
    return m_errorMessage;
}

void BookingsVM::apiKeyChanged() {
    setBookings({});
    setFilmers({});
    emit unavailableReasonChanged();
    runRefresh(shared_from_this());
}

QUrl BookingsVM::activeRecentBookingsURL() const {
    auto now = m_clock->now();
    auto from = now - std::chrono::seconds(static_cast<long long>(SearchConfig::daysToSearchBookings) * 86400);
    // Each item set by name: one already in the address is replaced, and the window's two end the query.
    std::optional<QUrl> url;
    if (auto components = URLComponents::fromUrl(m_endpoints->bookings())) {
        components->setQueryValue(fromQueryItem, QString::fromStdString(utcDayText(from)));
        components->setQueryValue(untilQueryItem, QString::fromStdString(utcDayText(now)));
        url = components->url();
    }
    if (!url) {
        VLM_LOGE("activeRecentBookingsURL fail");
        logFatalError("");
    }
    return *url;
}

void BookingsVM::noteFailure(const std::string& line) {
    // Within five minutes of the last good read the sheet keeps what it shows.
    if (!m_lastUpdated || m_clock->now() - *m_lastUpdated > std::chrono::seconds(300))
        setErrorMessage(line.substr(line.find(": ") + 2));
    VLM_LOGE(line);
}

template <class Response, class Apply>
QCoro::Task<void> BookingsVM::fetchAndApply(APIRequest request, std::string failurePrefix, Apply apply) {
    std::weak_ptr<TokenProvider> tokens = m_tokenProvider;
    std::optional<std::string> failure;
    try {
        APIClient<Response> client(RequestTimeout::regular);
        std::function<void()> signOut = [tokens] {
            if (auto t = tokens.lock())
                t->signOut();
        };
        auto fetching = client.fetch(request, false, std::move(signOut));
        auto reply = co_await std::move(fetching);
        setErrorMessage(std::nullopt);
        apply(std::move(reply));
    } catch (const std::exception& e) {
        failure = failurePrefix + describe(e);
    }
    if (failure)
        noteFailure(*failure);
}

QCoro::Task<void> BookingsVM::fetchBookings() {
    auto token = m_tokenProvider->token();
    if (!token)
        co_return;
    auto self = shared_from_this();
    // The request, prefix and callback are made outside the co_await expression: GCC 12 destroys such
    // temporaries twice.
    auto request = APIRequest::authorized(HTTPMethod::get, activeRecentBookingsURL(), *token);
    auto fetching = fetchAndApply<BookingsResponse>(std::move(request), "Failed fetching bookings: ",
                                                    [this](BookingsResponse reply) {
                                                        setBookings(sortedByName(std::move(reply.bookings)));
                                                        setLastUpdated(m_clock->now());
                                                    });
    co_await std::move(fetching);
}

QCoro::Task<void> BookingsVM::fetchFilmers() {
    auto token = m_tokenProvider->token();
    if (!token)
        co_return;
    auto self = shared_from_this();
    auto request = APIRequest::authorized(HTTPMethod::get, m_endpoints->filmers(), *token);
    auto fetching = fetchAndApply<FilmersResponse>(std::move(request), "Failed fetching filmers: ",
                                                   [this](FilmersResponse reply) { setFilmers(std::move(reply.filmers)); });
    co_await std::move(fetching);
}

std::vector<Booking> BookingsVM::unlinkedBookings() const {
    std::vector<Booking> out;
    std::copy_if(m_bookings.begin(), m_bookings.end(), std::back_inserter(out), [](const Booking& b) { return !b.jumpId; });
    return out;
}

std::vector<Booking> BookingsVM::todaysBookings() const {
    auto today = utcDayText(m_clock->now());
    std::vector<Booking> out;
    for (auto& b : unlinkedBookings())
        if (b.jumpOn == today)
            out.push_back(b);
    return out;
}

std::vector<Booking> BookingsVM::bookingList(bool includeUnpaid) const {
    std::vector<Booking> candidates;
    if (m_searchString.empty()) {
        candidates = todaysBookings();
    } else {
        for (auto& b : unlinkedBookings())
            if (b.matches(m_searchString))
                candidates.push_back(b);
    }
    std::vector<Booking> out;
    for (auto& b : candidates)
        if (includeUnpaid || b.paid())
            out.push_back(b);
    return out;
}

std::optional<Booking> BookingsVM::booking(const std::string& link, bool onlyUnlinked) const {
    auto candidates = onlyUnlinked ? unlinkedBookings() : m_bookings;
    for (auto& b : candidates)
        if (b.link == link)
            return b;
    auto byCreation = sortedByCreatedAt(candidates);
    for (auto it = byCreation.rbegin(); it != byCreation.rend(); ++it)
        if (it->reference && *it->reference == "demo:" + link)
            return *it;
    return std::nullopt;
}

std::optional<Booking> BookingsVM::bookingLookup(std::int64_t id) const {
    for (auto& b : m_bookings)
        if (b.id == id)
            return b;
    return std::nullopt;
}

std::optional<Filmer> BookingsVM::filmer(std::int64_t id) const {
    for (auto& f : m_filmers)
        if (f.id == id)
            return f;
    return std::nullopt;
}

void BookingsVM::setSearchString(const std::string& text) {
    if (m_searchString == text)
        return;
    m_searchString = text;
    emit searchStringChanged();
}

void BookingsVM::setBookings(std::vector<Booking> bookings) {
    bool changed = bookings != m_bookings;
    m_bookings = std::move(bookings);
    if (changed)
        emit bookingsChanged();
    postNotification(BookingsNotif::fetched);
}

void BookingsVM::setFilmers(std::vector<Filmer> filmers) {
    if (filmers == m_filmers)
        return;
    m_filmers = std::move(filmers);
    emit filmersChanged();
    postNotification(BookingsNotif::filmersChanged);
}

void BookingsVM::setLastUpdated(std::optional<Date> date) {
    if (date == m_lastUpdated)
        return;
    m_lastUpdated = date;
    emit lastUpdatedChanged();
}

void BookingsVM::setUpdateInProgress(bool value) {
    if (value == m_updateInProgress)
        return;
    m_updateInProgress = value;
    emit updateInProgressChanged();
}

void BookingsVM::setErrorMessage(std::optional<std::string> message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
    emit unavailableReasonChanged();
}

DummyBookingsProvider::DummyBookingsProvider() : m_bookings(5, Booking::dummy()) {}

std::optional<Booking> DummyBookingsProvider::bookingLookup(std::int64_t id) const {
    for (auto& b : m_bookings)
        if (b.id == id)
            return b;
    return std::nullopt;
}

Date DayOfBookings::distantPast() {
    // Early enough for any booking, late enough for the nanosecond clock.
    return Date(std::chrono::sys_days(std::chrono::year(1700) / 1 / 1));
}

std::vector<DayOfBookings> DayOfBookings::bookingsByDay(const std::vector<Booking>& bookings) {
    std::map<Date, std::vector<Booking>> byDay;
    for (const auto& b : bookings) {
        auto day = b.jumpOnDate().value_or(distantPast());
        byDay[std::chrono::floor<std::chrono::days>(day)].push_back(b);
    }
    std::vector<DayOfBookings> out;
    for (auto it = byDay.rbegin(); it != byDay.rend(); ++it)
        out.push_back({QUuid::createUuid(), it->first, sortedByName(it->second)});
    return out;
}

bool DayOfBookings::isToday(Date now) const {
    return std::chrono::floor<std::chrono::days>(date) == std::chrono::floor<std::chrono::days>(now);
}

std::string DayOfBookings::sectionTitle(Date now) const {
    auto day = std::chrono::floor<std::chrono::days>(date);
    auto today = std::chrono::floor<std::chrono::days>(now);
    if (day == today)
        return "Today";
    if (day == today - std::chrono::days(1))
        return "Yesterday";
    return presentableMediumUTCDate(date);
}

BookingsProviderKey::Value BookingsProviderKey::liveValue() {
    static auto value = BookingsVM::make(60);
    return value;
}

BookingsProviderKey::Value BookingsProviderKey::previewValue() {
    static auto value = std::make_shared<DummyBookingsProvider>();
    return value;
}

BookingsProviderKey::Value BookingsProviderKey::testValue() { return std::make_shared<DummyBookingsProvider>(); }

} // namespace vlm
