// Presents the booking sheet for the window's current jump while `MainWindowVM.showBookingsSheet` is set (the
// Project menu's "Select Booking", Ctrl+B, and the editor): makes a fresh BookingSheetVM each time it opens,
// hands the chosen booking (or none, for unlink) to the booking coordinator for the jump it was opened for,
// turns a refusal into the "Doh!" alert, and clears the flag when the sheet closes. The rows are offered to
// the view as plain lists. Main thread.
#pragma once

#include "TYObserver/TYObserver.h"
#include "VLMUI/AlertMessage.h"
#include "Velmora/Features/Bookings/BookingSheetVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Project/BookingCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace vlm {

class BookingSheetHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::BookingSheetVM* sheet READ sheet NOTIFY sheetChanged)
    Q_PROPERTY(QString projectName READ projectName NOTIFY sheetChanged)
    // Without a search one section with no title; with one, a section per jump day. Each section is
    // {title, background, rows: [{name, stamp, colour, opacity, selectable}]}.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY rowsChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY rowsChanged)
    // Why no bookings can be listed ("Bookings could not be fetched: Not signed in."); "" while they can.
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY rowsChanged)
    // "Unlink Current Customer" needs a customer to unlink.
    Q_PROPERTY(bool hasCustomer READ hasCustomer NOTIFY rowsChanged)
    Q_PROPERTY(QStringList mergeTip READ mergeTip CONSTANT)
    Q_PROPERTY(vlm::AlertSlot* alert READ alert CONSTANT)

public:
    explicit BookingSheetHost(MainWindowVM* window, QObject* parent = nullptr);
    ~BookingSheetHost() override;

    // Made after the window (start-up step 13); a choice before it changes nothing.
    void setBookingCoordinator(std::shared_ptr<BookingCoordinator> coordinator) { m_coordinator = std::move(coordinator); }

    BookingSheetVM* sheet() const { return m_sheet.get(); }
    QString projectName() const;
    QVariantList sections() const;
    bool searching() const { return m_sheet && m_sheet->searching(); }
    QString statusText() const;
    QString unavailableText() const;
    bool hasCustomer() const;
    QStringList mergeTip() const;
    AlertSlot* alert() { return &m_alert; }

    // A click on row `row` of section `section`; false when that booking may not be chosen.
    Q_INVOKABLE bool choose(int section, int row);
    Q_INVOKABLE void unlink();
    Q_INVOKABLE void close();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setSearch(const QString& text);

signals:
    void sheetChanged();
    void rowsChanged();

private:
    void follow();
    void setBooking(const std::optional<Booking>& booking);
    std::vector<BookingSectionModel> currentSections() const;

    QPointer<MainWindowVM> m_window;
    std::shared_ptr<BookingCoordinator> m_coordinator;
    std::unique_ptr<BookingSheetVM> m_sheet;
    std::weak_ptr<Project> m_project;
    std::shared_ptr<TYObserver> m_fetchObserver;
    QMetaObject::Connection m_reasonWatch;
    QMetaObject::Connection m_bookingWatch;
    AlertSlot m_alert;
};

} // namespace vlm
