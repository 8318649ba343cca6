// The system's one source of the dropzone's recent bookings and its filmers, and the lookups through which a
// jump finds its booking. BookingsVM is the live one; DummyBookingsProvider serves previews and tests.
#pragma once

#include "VLMAPI/Booking.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct BookingsNotif {
    static constexpr const char* fetched = "BookingsManagerDidFetchBookings";
    // Posted when a read brings a filmer list that differs from the one held.
    static constexpr const char* filmersChanged = "BookingsManagerFilmersChanged";
};

class BookingsProvider {
public:
    virtual ~BookingsProvider() = default;
    virtual std::optional<Date> lastUpdated() const = 0;
    virtual std::vector<Filmer> filmers() const = 0;
    virtual std::optional<Filmer> filmer(std::int64_t id) const = 0;
    virtual std::string searchString() const = 0;
    virtual void setSearchString(const std::string& text) = 0;
    virtual std::optional<std::string> errorMessage() const = 0;
    // Why the bookings and filmers cannot be had now, for the places that show them: "Not signed in." without
    // an API key, else the last failure's text; none while nothing stands in the way.
    virtual std::optional<std::string> unavailableReason() const { return errorMessage(); }
    virtual bool updateInProgress() const = 0;
    // Starts a refresh and returns at once.
    virtual void update() = 0;
    // What the booking sheet shows; the flag admits bookings without a product.
    virtual std::vector<Booking> bookingList(bool includeUnpaid) const = 0;
    // The booking of a QR code's link; onlyUnlinked limits the search to bookings without a jump.
    virtual std::optional<Booking> booking(const std::string& link, bool onlyUnlinked) const = 0;
    virtual std::optional<Booking> bookingLookup(std::int64_t id) const = 0;

    void set(const std::string& search) { setSearchString(search); }
};

class DummyBookingsProvider final : public BookingsProvider {
public:
    DummyBookingsProvider();
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    std::vector<Filmer> filmers() const override { return {}; }
    std::optional<Filmer> filmer(std::int64_t) const override { return std::nullopt; }
    std::string searchString() const override { return m_searchString; }
    void setSearchString(const std::string& text) override { m_searchString = text; }
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    bool updateInProgress() const override { return false; }
    void update() override {}
    std::vector<Booking> bookingList(bool) const override { return m_bookings; }
    std::optional<Booking> booking(const std::string&, bool) const override { return std::nullopt; }
    std::optional<Booking> bookingLookup(std::int64_t id) const override;

private:
    std::vector<Booking> m_bookings;
    std::string m_searchString;
};

// What a place that shows the provider's lists says while they cannot be had: "<what> could not be fetched: "
// and the reason ("Bookings", "Filmers"); none while nothing stands in the way.
inline std::optional<std::string> unavailableText(const BookingsProvider& provider, const std::string& what) {
    const auto reason = provider.unavailableReason();
    if (!reason)
        return std::nullopt;
    return what + " could not be fetched: " + *reason;
}

// The bookings of one day of the booking sheet, newest day first.
struct DayOfBookings {
    QUuid id;
    Date date; // midnight UTC of the day
    std::vector<Booking> bookings;

    // "Today", "Yesterday" or the medium date of the day, against `now`.
    std::string sectionTitle(Date now) const;
    bool isToday(Date now) const;

    // Days by jumpOnDate (UTC); bookings whose day cannot be read come last under the distant past.
    static std::vector<DayOfBookings> bookingsByDay(const std::vector<Booking>& bookings);
    static Date distantPast();
    bool operator==(const DayOfBookings&) const = default;
};

struct BookingsProviderKey {
    using Value = std::shared_ptr<BookingsProvider>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
