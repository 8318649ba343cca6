/*
 * Ties one window flag to the lifetime of one sheet: follow() compares the flag with whether a
 * sheet exists and builds or drops it. Choices made in the sheet come back through a callback to
 * setBooking(), and a close request only clears the flag, so both ways of closing end in follow().
 * The view reads everything through currentSections() and small text getters, which give empty
 * answers while no sheet is open. Two signals drive the view: sheetChanged for opening and
 * closing, rowsChanged for anything that alters the lists or texts.
 */
#include "Velmora/Features/Info/BookingSheetHost.h"

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"

#include <QQmlEngine>

namespace vlm {

BookingSheetHost::BookingSheetHost(MainWindowVM* window, QObject* parent) : QObject(parent), m_window(window) {
    if (m_window)
        connect(m_window.data(), &MainWindowVM::showBookingsSheetChanged, this, &BookingSheetHost::follow);
    m_fetchObserver = TYObserver::make(BookingsNotif::fetched, nullptr, [this](const Notification&) {
        if (m_sheet)
            emit rowsChanged();
    });
    // The flag may already be set when the host is made, and then no change signal would come to
    // open the sheet.
    follow();
}

BookingSheetHost::~BookingSheetHost() = default;

void BookingSheetHost::follow() {
    // A set flag with no current project opens nothing, since the sheet needs a jump to work for.
    const bool show = m_window && m_window->showBookingsSheet() && m_window->currentProject();
    // Sheet and flag already agree, so a repeated signal neither rebuilds an open sheet nor loses
    // its search text.
    if (show == bool(m_sheet))
        return;
    if (!show) {
        // The sheet's own button may be the caller.
        m_sheet.release()->deleteLater();
        // release() has already emptied m_sheet, so the getters answer as closed when the signals
        // below reach the view.
        m_project.reset();
        // These two connections start at the provider and the project, which outlive the sheet;
        // left in place, they would pile up with each opening.
        disconnect(m_reasonWatch);
        disconnect(m_bookingWatch);
        emit sheetChanged();
        emit rowsChanged();
        return;
    }
    m_project = m_window->currentProject();
    // The close callback does not destroy the sheet itself: it clears the window's flag, whose
    // change signal leads to follow().
    m_sheet = std::make_unique<BookingSheetVM>([this](std::optional<Booking> b) { setBooking(b); },
                                               [this] {
                                                   if (m_window)
                                                       m_window->setShowBookingsSheet(false);
                                               });
    // m_sheet owns the object, so the QML engine must not collect it as well.
    QQmlEngine::setObjectOwnership(m_sheet.get(), QQmlEngine::CppOwnership);
    connect(m_sheet.get(), &BookingSheetVM::searchStringChanged, this, &BookingSheetHost::rowsChanged);
    // The live provider tells when the reason changes (a failure, a sign-in); the fetch notification covers
    // the rest.
    if (auto* provider = dynamic_cast<QObject*>(Dependencies::get<BookingsProviderKey>().get());
        provider && provider->metaObject()->indexOfSignal("unavailableReasonChanged()") >= 0)
        m_reasonWatch = connect(provider, SIGNAL(unavailableReasonChanged()), this, SIGNAL(rowsChanged()));
    // hasCustomer is read from the project, not the sheet, so a booking change there has to
    // refresh the view too.
    if (const auto project = m_project.lock())
        m_bookingWatch =
            connect(project.get(), &Project::bookingChanged, this, &BookingSheetHost::rowsChanged);
    // Runs after the connections are made, so a change it causes already reaches the view.
    m_sheet->shown();
    emit sheetChanged();
    emit rowsChanged();
}

// The jump the sheet was opened for, even when the window has moved on meanwhile.
void BookingSheetHost::setBooking(const std::optional<Booking>& booking) {
    // The lock keeps the project alive through the call; a project that is gone or deleted makes
    // the choice a no-op.
    const auto project = m_project.lock();
    if (!project || project->deleted() || !m_coordinator)
        return;
    try {
        m_coordinator->set(booking, project);
    } catch (const std::exception&) {
        m_alert.set(AlertMessage(QStringLiteral("Doh!"), QStringLiteral("That booking is already assigned")));
    }
}

QString BookingSheetHost::projectName() const {
    const auto p = m_project.lock();
    return p ? QString::fromStdString(p->name()) : QString();
}

std::vector<BookingSectionModel> BookingSheetHost::currentSections() const {
    if (!m_sheet)
        return {};
    // A search brings the sheet's own grouping; otherwise all rows go into a single section, so
    // the view handles one shape.
    if (m_sheet->searching())
        return m_sheet->sections();
    BookingSectionModel all;
    all.rowBackground = "transparent";
    all.rows = m_sheet->rows();
    return {all};
}

QVariantList BookingSheetHost::sections() const {
    QVariantList out;
    for (const auto& s : currentSections()) {
        QVariantList rows;
        for (const auto& r : s.rows)
            rows << QVariantMap{{"name", QString::fromStdString(r.booking.name)},
                                {"stamp", QString::fromStdString(r.stamp.text)},
                                {"colour", QString::fromStdString(r.stamp.colour)},
                                {"opacity", r.opacity},
                                {"selectable", r.selectable}};
        out << QVariantMap{{"title", QString::fromStdString(s.title)},
                           {"background", QString::fromStdString(s.rowBackground)},
                           {"rows", rows}};
    }
    return out;
}

QString BookingSheetHost::statusText() const {
    return m_sheet ? QString::fromStdString(m_sheet->statusText()) : QString();
}

QString BookingSheetHost::unavailableText() const {
    // The vlm:: prefix is needed because this method hides the free function of the same name.
    const auto text =
        m_sheet ? vlm::unavailableText(*Dependencies::get<BookingsProviderKey>(), "Bookings") : std::nullopt;
    return text ? QString::fromStdString(*text) : QString();
}

bool BookingSheetHost::hasCustomer() const {
    const auto p = m_project.lock();
    return p && p->booking().has_value();
}

QStringList BookingSheetHost::mergeTip() const {
    QStringList out;
    for (const auto& line : BookingSheetVM::mergeTipLines())
        out << QString::fromStdString(line);
    return out;
}

bool BookingSheetHost::choose(int section, int row) {
    // The indices count in the same lists that sections() gives the view, taken afresh at the
    // click, so the view must have followed the latest rowsChanged. Without a search the only
    // valid section is 0.
    const auto sections = currentSections();
    if (!m_sheet || section < 0 || section >= int(sections.size()) || row < 0 ||
        row >= int(sections[section].rows.size()))
        return false;
    return m_sheet->choose(sections[section].rows[row].booking);
}

void BookingSheetHost::unlink() {
    if (m_sheet)
        m_sheet->unlink();
}

void BookingSheetHost::close() {
    if (m_sheet)
        m_sheet->close();
}

void BookingSheetHost::refresh() {
    if (m_sheet)
        m_sheet->refresh();
}

void BookingSheetHost::setSearch(const QString& text) {
    if (m_sheet)
        m_sheet->setSearchString(text.toStdString());
}

} // namespace vlm
