/*
 * Turns three notifications into booking and filmer updates on the listed projects. Nothing is
 * observed until start is called; from then on the handlers post their work to the main thread,
 * where a project with a booking goes to refreshBooking and one without goes to
 * findBookingByQRCode. Both end in set, which decides between assigning, merging first and
 * refusing. They swallow its Fail, while a direct caller of set receives it.
 */
#include "Velmora/Models/Project/BookingCoordinator.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "VLMAPI/BookingsProvider.h"

namespace vlm {

std::shared_ptr<BookingCoordinator> BookingCoordinator::make(std::weak_ptr<ProjectListing> projectList) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is needed
    // because start relies on weak_from_this.
    return std::shared_ptr<BookingCoordinator>(new BookingCoordinator(std::move(projectList)));
}

void BookingCoordinator::start() {
    // The observers are members, so a strong pointer in their handlers would keep this object
    // alive through its own fields.
    std::weak_ptr<BookingCoordinator> weak = weak_from_this();
    m_bookingObserver = TYObserver::make(BookingsNotif::fetched, nullptr, [weak](const Notification&) {
        postToMain([weak] {
            if (auto self = weak.lock())
                self->matchFetchedBookings();
        });
    });
    m_filmerObserver = TYObserver::make(BookingsNotif::filmersChanged, nullptr, [weak](const Notification&) {
        postToMain([weak] {
            if (auto self = weak.lock())
                self->assignFilmersFromQRCodes();
        });
    });
    m_projectObserver = TYObserver::make(projectDidUpdateQRCodes, nullptr, [weak](const Notification& note) {
        // Only senders that are loaded projects count; the object is matched by identity.
        auto self = weak.lock();
        auto list = self ? self->m_projectList.lock() : nullptr;
        if (!list)
            return;
        ProjectRef project;
        for (const auto& p : list->projects())
            if (p.get() == note.object)
                project = p;
        if (!project)
            return;
        postToMain([weak, project] {
            auto self = weak.lock();
            if (!self)
                return;
            // Asked only once this runs on the main thread, as the booking may have changed since
            // the notification.
            if (project->booking())
                self->refreshBooking(project);
            else
                self->findBookingByQRCode(project);
        });
    });
}

void BookingCoordinator::set(const std::optional<Booking>& booking, const ProjectRef& project) {
    if (!booking) {
        // Without this flag findBookingByQRCode would put the booking back at the next fetch.
        project->setDidManuallyClearBooking(true);
        project->fromBookingCoordinatorSet(std::nullopt);
        return;
    }
    if (auto list = m_projectList.lock()) {
        std::vector<ProjectRef> others;
        // The project itself is left out by id, since on a refresh it already carries this
        // booking.
        for (const auto& p : list->projects())
            if (p->id() != project->id() && p->booking() && p->booking()->id == booking->id)
                others.push_back(p);
        if (!others.empty()) {
            // Checked before anything changes, so a refusal leaves the projects as they were. With
            // the booking on A and B and C as the target, others is A, B and the merge gets A, B,
            // C.
            if (!list->canMerge(others, project))
                throw Fail(Fail::Case::bookingIsAlreadyTaken);
            auto all = others;
            all.push_back(project);
            list->merge(all);
        }
    }
    project->fromBookingCoordinatorSet(booking);
}

void BookingCoordinator::matchFetchedBookings() {
    auto list = m_projectList.lock();
    if (!list)
        return;
    for (const auto& project : list->projects()) {
        if (project->booking())
            refreshBooking(project);
        else
            findBookingByQRCode(project);
    }
}

void BookingCoordinator::assignFilmersFromQRCodes() {
    auto list = m_projectList.lock();
    if (!list)
        return;
    for (const auto& project : list->projects())
        if (!project->approved() && !project->deleted())
            project->assignFilmersFromQRCodes();
}

void BookingCoordinator::refreshBooking(const ProjectRef& project) {
    if (!project->booking())
        return;
    const auto provider = Dependencies::get<BookingsProviderKey>();
    const auto fetched = provider->bookingLookup(project->booking()->id);
    // A booking the provider does not return leaves the project's own copy in place.
    if (!fetched || !fetched->hasDifferentCustomerDetails(*project->booking()))
        return;
    try {
        set(fetched, project);
    } catch (const Fail&) {
    }
}

void BookingCoordinator::findBookingByQRCode(const ProjectRef& project) {
    if (project->booking() || project->didManuallyClearBooking())
        return;
    const auto qr = project->qrInfo();
    if (!qr)
        return;
    const auto provider = Dependencies::get<BookingsProviderKey>();
    const auto found = provider->booking(qr->link, true);
    if (!found)
        return;
    // On a refusal the project stays without a booking and is tried again at the next fetch.
    try {
        set(found, project);
    } catch (const Fail&) {
    }
}

} // namespace vlm
