#include "Velmora/Features/Bookings/BookingSheetVM.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/Endpoints.h"

#include <QLocale>

namespace vlm {

PaidStamp PaidStamp::of(bool paid) { return paid ? PaidStamp{"PAID", "green"} : PaidStamp{"UNPAID", "red"}; }

BookingSheetVM::BookingSheetVM(std::function<void(std::optional<Booking>)> didSelect, std::function<void()> dismiss,
                               QObject* parent)
    : QObject(parent), m_didSelect(std::move(didSelect)), m_dismiss(std::move(dismiss)),
      m_bookings(Dependencies::get<BookingsProviderKey>()), m_dzInfo(Dependencies::get<DZInfoProviderKey>()),
      m_clock(Dependencies::get<ClockKey>()) {}

QString BookingSheetVM::searchPrompt() {
    return QStringLiteral("Search last %1 days").arg(QLocale().toString(SearchConfig::daysToSearchBookings));
}

void BookingSheetVM::shown() {
    setShowMergePopover(false);
    refresh();
}

void BookingSheetVM::refresh() { m_bookings->update(); }

void BookingSheetVM::setSearchString(const std::string& text) {
    if (text == searchString())
        return;
    m_bookings->setSearchString(text);
    emit searchStringChanged();
}

BookingRowModel BookingSheetVM::row(const Booking& booking) const {
    BookingRowModel r{booking, PaidStamp::of(booking.paid())};
    r.selectable = booking.paid() || canSelectUnpaid();
    r.opacity = r.selectable ? 1.0 : 0.5;
    return r;
}

std::vector<BookingRowModel> BookingSheetVM::rows() const {
    std::vector<BookingRowModel> out;
    for (const auto& b : m_bookings->bookingList(true))
        out.push_back(row(b));
    return out;
}

std::vector<BookingSectionModel> BookingSheetVM::sections() const {
    std::vector<BookingSectionModel> out;
    const auto now = m_clock->now();
    for (const auto& day : DayOfBookings::bookingsByDay(m_bookings->bookingList(true))) {
        BookingSectionModel section{day.sectionTitle(now), day.date, day.isToday(now) ? "white" : "#33FF0000", {}};
        for (const auto& b : day.bookings)
            section.rows.push_back(row(b));
        out.push_back(std::move(section));
    }
    return out;
}

bool BookingSheetVM::choose(const Booking& booking) {
    if (!booking.paid() && !canSelectUnpaid())
        return false;
    if (m_didSelect)
        m_didSelect(booking);
    if (m_dismiss)
        m_dismiss();
    return true;
}

void BookingSheetVM::unlink() {
    if (m_didSelect)
        m_didSelect(std::nullopt);
    if (m_dismiss)
        m_dismiss();
}

void BookingSheetVM::close() {
    if (m_dismiss)
        m_dismiss();
}

std::string BookingSheetVM::relativeTime(std::chrono::seconds elapsed) {
    const auto s = std::max<std::int64_t>(0, elapsed.count());
    auto unit = [](std::int64_t n, const char* one) {
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    if (s < 60)
        return unit(s, "second");
    if (s < 3600)
        return unit(s / 60, "minute");
    if (s < 86400)
        return unit(s / 3600, "hour");
    return unit(s / 86400, "day");
}

std::string BookingSheetVM::statusText() const {
    const auto last = m_bookings->lastUpdated();
    if (!last)
        return "Never updated";
    return "Updated: " + relativeTime(std::chrono::duration_cast<std::chrono::seconds>(m_clock->now() - *last)) + " ago";
}

void BookingSheetVM::setShowMergePopover(bool show) {
    if (m_showMergePopover == show)
        return;
    m_showMergePopover = show;
    emit showMergePopoverChanged();
}

std::vector<std::string> BookingSheetVM::mergeTipLines() {
    return {"To merge with another project", "1) Select the projects you want to merge in the project list",
            "2) Click on the 'Merge' ", " button"};
}

} // namespace vlm
