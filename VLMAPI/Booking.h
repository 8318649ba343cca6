// A customer's booking as the web service delivers it, with its optional product, and the dropzone's filmers.
// Booking days are "yyyy-MM-dd" texts of the UTC calendar, so a day never shifts with the machine's zone.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/RenderType.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct Product {
    std::string name;
    std::int64_t id = 0;
    bool eitherVideo = false;
    bool selfie = false;
    bool videographer = false;
    bool socials = true;
    bool expectManualStills = false;
    bool expectSelfie = false;
    std::vector<RenderKind> entitledVideos;

    bool isEntitledToVideo() const { return eitherVideo || videographer || selfie; }
    bool vip() const { return selfie && videographer; }
    std::optional<CameraType> expectedCameraType() const;
    static Product dummy();

    // Tolerant: socials, expectations and the entitled list fall back as the service's older answers need.
    static Product fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const Product&) const = default;
};

struct Booking {
    std::int64_t id = 0;
    std::optional<std::int64_t> jumpId;
    QUuid uuid;
    std::optional<std::string> email;
    bool emailMissing = false;
    std::optional<std::string> reference;
    std::optional<std::string> mobile;
    std::string name;
    std::string jumpOn; // "yyyy-MM-dd"
    std::string link;
    std::optional<Product> product;
    bool showPublicly = true;
    Date createdAt;
    Date updatedAt;

    // Midnight UTC of jumpOn; absent (with an error line "Unable to format <jumpOn>") when it is no such day.
    std::optional<Date> jumpOnDate() const;
    // The jump day for display ("May 1, 2024"), or jumpOn unchanged when it cannot be read.
    std::string jumpOnPresentableDateString() const;
    bool paid() const { return product.has_value(); }
    bool hasPaidVideo() const { return product && (product->eitherVideo || product->selfie || product->videographer); }
    // Name, then e-mail address, contain the text, letter case ignored; an empty text matches nothing.
    bool matches(const std::string& search) const;
    bool hasDifferentCustomerDetails(const Booking& other) const;

    static const Booking& dummy();
    static const Booking& dummy2();

    static Booking fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const Booking&) const = default;
};

// Customer names in the order a file browser shows them: letter case ignored, digit runs by value.
bool bookingNameLess(const Booking& a, const Booking& b);
// A stable sort by name.
std::vector<Booking> sortedByName(std::vector<Booking> bookings);
// Latest createdAt first; equal times keep their order.
std::vector<Booking> sortedByCreatedAt(const std::vector<Booking>& bookings);

struct Filmer {
    std::int64_t id = 0;
    std::string name;
    bool tandemInstructor = false;
    bool videographer = false;

    static const std::vector<Filmer>& dummies();
    static Filmer fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const Filmer&) const = default;
};

std::vector<Filmer> tandemInstructors(const std::vector<Filmer>& filmers);
std::vector<Filmer> videographers(const std::vector<Filmer>& filmers);

struct BookingsResponse {
    static constexpr const char* typeName = "BookingsResponse";
    std::vector<Booking> bookings;
    static BookingsResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct BookingResponse {
    static constexpr const char* typeName = "BookingResponse";
    Booking booking;
    static BookingResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct FilmersResponse {
    static constexpr const char* typeName = "FilmersResponse";
    std::vector<Filmer> filmers;
    static FilmersResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

// Corrected customer details, sent with the build and system that sent them.
struct UpdateBooking {
    std::string name;
    std::string email;
    std::optional<std::string> mobile; // left out when empty
    std::string creatorVersion;
    std::string creatorOs;

    UpdateBooking(std::string name, std::string email, std::optional<std::string> mobile);
    UpdateBooking() = default;
    static UpdateBooking fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// "yyyy-MM-dd" of the UTC calendar day of a moment.
std::string utcDayText(Date date);
// "yyyy-MM-dd" in the machine's time zone.
std::string asYYYYMMDD(Date date);
// Medium English date of the UTC day, without time: "May 1, 2024".
std::string presentableMediumUTCDate(Date date);
// Midnight UTC of a "yyyy-MM-dd" text (the whole text must match).
std::optional<Date> dateFromUtcDayText(const std::string& text);

} // namespace vlm
