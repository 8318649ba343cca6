// A bookings provider with a fixed list (the booking sheet's rows), for the sheet's tests and the window's.
#pragma once

#include "VLMAPI/BookingsProvider.h"

#include <string>
#include <vector>

namespace vlm::test {

// Today's bookings without a jump, as the sheet lists them, or the failure that keeps them away; counts refreshes.
class ListedBookings final : public BookingsProvider {
public:
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    std::vector<Filmer> filmers() const override { return {}; }
    std::optional<Filmer> filmer(std::int64_t) const override { return std::nullopt; }
    std::string searchString() const override { return search; }
    void setSearchString(const std::string& text) override { search = text; }
    std::optional<std::string> errorMessage() const override { return failure; }
    bool updateInProgress() const override { return false; }
    void update() override { ++updates; }
    std::vector<Booking> bookingList(bool) const override { return bookings; }
    std::optional<Booking> booking(const std::string&, bool) const override { return std::nullopt; }
    std::optional<Booking> bookingLookup(std::int64_t) const override { return std::nullopt; }

    std::vector<Booking> bookings;
    // Why the list cannot be had; none while it can.
    std::optional<std::string> failure;
    std::string search;
    int updates = 0;
};

} // namespace vlm::test
