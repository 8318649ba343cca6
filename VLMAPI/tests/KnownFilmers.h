// A bookings provider for tests that knows a fixed list of filmers and no bookings.
#pragma once

#include "VLMAPI/BookingsProvider.h"

#include <utility>
#include <vector>

namespace vlm::test {

class KnownFilmers : public BookingsProvider {
public:
    KnownFilmers() = default;
    explicit KnownFilmers(std::vector<Filmer> filmers) : known(std::move(filmers)) {}

    std::vector<Filmer> known;
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    std::vector<Filmer> filmers() const override { return known; }
    std::optional<Filmer> filmer(std::int64_t id) const override {
        for (const auto& f : known)
            if (f.id == id)
                return f;
        return std::nullopt;
    }
    std::string searchString() const override { return {}; }
    void setSearchString(const std::string&) override {}
    std::optional<std::string> errorMessage() const override { return failure; }
    // What a failed read left to say; none by default.
    std::optional<std::string> failure;
    bool updateInProgress() const override { return false; }
    void update() override {}
    std::vector<Booking> bookingList(bool) const override { return {}; }
    std::optional<Booking> booking(const std::string&, bool) const override { return std::nullopt; }
    std::optional<Booking> bookingLookup(std::int64_t) const override { return std::nullopt; }
};

} // namespace vlm::test
