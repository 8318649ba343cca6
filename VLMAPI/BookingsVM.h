// The live bookings provider: reads the bookings of the last 60 days and the filmers from the web service on
// update(), every refresh interval and after every change of the API key, and posts
// "BookingsManagerDidFetchBookings" each time it stores the bookings. All state lives on the main thread.
#pragma once

#include "TYHelpers/Clock.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace vlm {

class APIRequest;
class TYObserver;
class WeakTimer;

class BookingsVM final : public QObject, public BookingsProvider, public std::enable_shared_from_this<BookingsVM> {
    Q_OBJECT
    Q_PROPERTY(bool updateInProgress READ updateInProgress NOTIFY updateInProgressChanged)
    Q_PROPERTY(QString searchString READ qmlSearchString WRITE qmlSetSearchString NOTIFY searchStringChanged)
public:
    // Takes its clock, token provider and endpoints from the container. Use make().
    explicit BookingsVM(double refreshInterval);
    static std::shared_ptr<BookingsVM> make(double refreshInterval);
    ~BookingsVM() override;

    std::vector<Booking> bookings() const { return m_bookings; }
    std::optional<Date> lastUpdated() const override { return m_lastUpdated; }
    std::vector<Filmer> filmers() const override { return m_filmers; }
    std::optional<Filmer> filmer(std::int64_t id) const override;
    std::string searchString() const override { return m_searchString; }
    void setSearchString(const std::string& text) override;
    std::optional<std::string> errorMessage() const override { return m_errorMessage; }
    std::optional<std::string> unavailableReason() const override;
    static constexpr const char* notSignedIn = "Not signed in.";
    bool updateInProgress() const override { return m_updateInProgress; }
    void update() override;
    std::vector<Booking> bookingList(bool includeUnpaid) const override;
    std::optional<Booking> booking(const std::string& link, bool onlyUnlinked) const override;
    std::optional<Booking> bookingLookup(std::int64_t id) const override;

    QUrl activeRecentBookingsURL() const;
    std::vector<Booking> unlinkedBookings() const;
    std::vector<Booking> todaysBookings() const;

    QCoro::Task<void> refreshTask();
    QCoro::Task<void> fetchBookings();
    QCoro::Task<void> fetchFilmers();
    void apiKeyChanged();

    QString qmlSearchString() const { return QString::fromStdString(m_searchString); }
    void qmlSetSearchString(const QString& text) { setSearchString(text.toStdString()); }

    // The second query item of the date window, the one that carries today's day.
    static constexpr const char* untilQueryItem = "q[jump_on_lteq]";
    static constexpr const char* fromQueryItem = "q[jump_on_gteq]";

signals:
    void bookingsChanged();
    void filmersChanged();
    void searchStringChanged();
    void lastUpdatedChanged();
    void updateInProgressChanged();
    void errorMessageChanged();
    // The reason may change with the message or with the API key.
    void unavailableReasonChanged();

private:
    void start(double refreshInterval);
    void setBookings(std::vector<Booking> bookings);
    void setFilmers(std::vector<Filmer> filmers);
    void setLastUpdated(std::optional<Date> date);
    void setUpdateInProgress(bool value);
    void setErrorMessage(std::optional<std::string> message);
    void noteFailure(const std::string& line);
    // Reads one reply; success clears the error message and hands the reply to apply, a failure is noted
    // as failurePrefix followed by the error.
    template <class Response, class Apply>
    QCoro::Task<void> fetchAndApply(APIRequest request, std::string failurePrefix, Apply apply);

    std::vector<Booking> m_bookings;
    std::vector<Filmer> m_filmers;
    std::string m_searchString;
    std::optional<Date> m_lastUpdated;
    bool m_updateInProgress = false;
    std::optional<std::string> m_errorMessage;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TokenProvider> m_tokenProvider;
    std::shared_ptr<const Endpoints> m_endpoints;
    std::shared_ptr<WeakTimer> m_updateTimer;
    std::shared_ptr<TYObserver> m_apiKeyChange;
};

} // namespace vlm
