// The one way a booking gets onto a project or off it. Finds bookings for projects by their filmer QR link
// after every bookings fetch and QR update, refreshes bookings whose customer details changed, and keeps any
// booking on one project only: projects that would share one are merged, or the assignment is refused. A new
// filmer list fills the jumps' empty filmer fields from their QR cards.
// Main thread only.
#pragma once

#include "TYObserver/TYObserver.h"
#include "VLMAPI/Booking.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectListing.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace vlm {

class BookingCoordinator : public std::enable_shared_from_this<BookingCoordinator> {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { bookingIsAlreadyTaken };
        explicit Fail(Case c) : std::runtime_error("bookingIsAlreadyTaken"), m_case(c) {}
        Case kind() const { return m_case; }
        bool operator==(const Fail& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    // The list is held weakly.
    static std::shared_ptr<BookingCoordinator> make(std::weak_ptr<ProjectListing> projectList);

    // Observes bookings fetches and QR updates (again when called again).
    void start();
    // Clears (marking it done by hand) or sets a project's booking; throws Fail when other projects carry the
    // booking and cannot be merged with this one.
    void set(const std::optional<Booking>& booking, const ProjectRef& project);
    void matchFetchedBookings();
    void refreshBooking(const ProjectRef& project);
    void findBookingByQRCode(const ProjectRef& project);
    // A QR card names its filmer by id; one read while the filmers were not known named nobody. Every jump
    // not yet approved fills its empty filmer fields again from its cards.
    void assignFilmersFromQRCodes();

private:
    explicit BookingCoordinator(std::weak_ptr<ProjectListing> projectList) : m_projectList(std::move(projectList)) {}

    std::weak_ptr<ProjectListing> m_projectList;
    std::shared_ptr<TYObserver> m_bookingObserver;
    std::shared_ptr<TYObserver> m_projectObserver;
    std::shared_ptr<TYObserver> m_filmerObserver;
};

// Posted by the find-booking step, with the project as object, once it has read the project's QR codes.
inline constexpr const char* projectDidUpdateQRCodes = "projectDidUpdateQRCodes";

} // namespace vlm
