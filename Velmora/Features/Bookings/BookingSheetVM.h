// The model of the booking sheet, in which staff link the current jump to a booking or unlink it. With an
// empty search it lists today's bookings without a jump; with a search text, the matching bookings without a
// jump grouped by jump day, newest first. Each row carries a PAID or UNPAID stamp; unpaid bookings cannot be
// chosen when the dropzone does not allow unpaid uploads. The search text is the bookings provider's, so it
// outlives the sheet. Main thread.
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "TYHelpers/Clock.h"
#include "VLMAPI/BookingsProvider.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct PaidStamp {
    std::string text;   // "PAID" or "UNPAID"
    std::string colour; // "green" or "red"
    static PaidStamp of(bool paid);
    // Text size s: padding 0.35 s on all sides, a bar 0.25 s high along the top and the bottom edge.
    static double padding(double size) { return 0.35 * size; }
    static double barHeight(double size) { return 0.25 * size; }
};

struct BookingRowModel {
    Booking booking;
    PaidStamp stamp;
    double opacity = 1;      // 0.5 for an unpaid booking that cannot be chosen
    bool selectable = true;
};

struct BookingSectionModel {
    std::string title;      // "Today", "Yesterday" or the day's medium date
    Date date;
    std::string rowBackground; // "white" for today, "#33FF0000" (red at 20 %) for any other day
    std::vector<BookingRowModel> rows;
};

class BookingSheetVM final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchString READ qmlSearchString WRITE qmlSetSearchString NOTIFY searchStringChanged)
    Q_PROPERTY(bool showMergePopover READ showMergePopover WRITE setShowMergePopover NOTIFY showMergePopoverChanged)
    Q_PROPERTY(QString searchPrompt READ searchPrompt CONSTANT)

public:
    static constexpr double stampSize = 10;
    static constexpr double stampColumnWidth = 40;
    static constexpr double minimumWidth = 600;
    static constexpr double minimumHeight = 400;
    static constexpr double searchFieldMaxWidth = 200;

    // `didSelect` gets the chosen booking, or none for unlink, just before `dismiss` closes the sheet.
    BookingSheetVM(std::function<void(std::optional<Booking>)> didSelect, std::function<void()> dismiss,
                   QObject* parent = nullptr);

    // The sheet became visible: the popover starts closed and the bookings are refreshed once.
    void shown();
    // "Update"
    void refresh();

    // The search field's placeholder: "Search last 60 days", the bookings' search window in whole days.
    static QString searchPrompt();
    std::string searchString() const { return m_bookings->searchString(); }
    void setSearchString(const std::string& text);
    bool searching() const { return !searchString().empty(); }

    // Without a search: one row per booking, in the provider's order.
    std::vector<BookingRowModel> rows() const;
    // With a search: the rows grouped by jump day.
    std::vector<BookingSectionModel> sections() const;

    // A click on a row: false (the sheet stays) for an unpaid booking that may not be chosen.
    bool choose(const Booking& booking);
    // "Unlink Current Customer"
    void unlink();
    // The close button (Command-Return): closes without a selection.
    void close();

    // "Never updated", or "Updated: <time since the last fetch> ago".
    std::string statusText() const;
    static std::string relativeTime(std::chrono::seconds elapsed);

    bool showMergePopover() const { return m_showMergePopover; }
    void setShowMergePopover(bool show);
    // The merge tip: a headline, a line, and the last line in two pieces with the merge symbol between them.
    static std::vector<std::string> mergeTipLines();

signals:
    void searchStringChanged();
    void showMergePopoverChanged();

private:
    bool canSelectUnpaid() const { return m_dzInfo->info().allowsUnpaidUploads; }
    BookingRowModel row(const Booking& booking) const;
    QString qmlSearchString() const { return QString::fromStdString(searchString()); }
    void qmlSetSearchString(const QString& text) { setSearchString(text.toStdString()); }

    std::function<void(std::optional<Booking>)> m_didSelect;
    std::function<void()> m_dismiss;
    std::shared_ptr<BookingsProvider> m_bookings;
    std::shared_ptr<DZInfoProvider> m_dzInfo;
    std::shared_ptr<Clock> m_clock;
    bool m_showMergePopover = false;
};

} // namespace vlm
