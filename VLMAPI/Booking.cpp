#include "VLMAPI/Booking.h"

#include "Platform/Log/Log.h"
#include "VLMAPI/Platform.h"
#include "VLMAPI/WebEnum.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

namespace vlm {

std::string utcDayText(Date date) {
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd(days);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::string asYYYYMMDD(Date date) {
    auto t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string presentableMediumUTCDate(Date date) {
    std::chrono::year_month_day ymd(std::chrono::floor<std::chrono::days>(date));
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return std::string(months[static_cast<unsigned>(ymd.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(ymd.day())) + ", " + std::to_string(static_cast<int>(ymd.year()));
}

std::optional<Date> dateFromUtcDayText(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    int y = std::stoi(text.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!ymd.ok())
        return std::nullopt;
    return Date(std::chrono::sys_days(ymd));
}

std::optional<CameraType> Product::expectedCameraType() const {
    if (videographer && !selfie)
        return CameraType::videographer;
    if (selfie && !videographer)
        return CameraType::handcam;
    return std::nullopt;
}

Product Product::dummy() {
    return Product{"Paid", 1, true, false, false, true, false, false,
                   {RenderKind::main, RenderKind::freefall, RenderKind::highlights, RenderKind::insta}};
}

Product Product::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Product");
    Product p;
    p.name = r.shownText("name");
    p.id = r.required<std::int64_t>("id");
    p.eitherVideo = r.required<bool>("eitherVideo");
    p.selfie = r.required<bool>("selfie");
    p.videographer = r.required<bool>("videographer");
    p.socials = r.lenient<bool>("socials").value_or(true);
    p.expectManualStills = r.lenient<bool>("expectManualStills").value_or(false);
    p.expectSelfie = r.lenient<bool>("expectSelfie").value_or(false);
    std::optional<std::vector<RenderKind>> entitled;
    if (const auto* list = r.find("entitledVideos"); list && list->is_array()) {
        try {
            std::vector<RenderKind> kinds;
            for (const auto& e : *list)
                kinds.push_back(enumFromJson<RenderKind>(e, "entitledVideos"));
            entitled = std::move(kinds);
        } catch (const DecodingError&) {
        }
    }
    if (entitled) {
        p.entitledVideos = std::move(*entitled);
    } else {
        if (p.isEntitledToVideo())
            p.entitledVideos.push_back(RenderKind::main);
        if (p.socials)
            p.entitledVideos.insert(p.entitledVideos.end(), {RenderKind::insta, RenderKind::highlights, RenderKind::freefall});
    }
    return p;
}

nlohmann::json Product::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("name", name);
    w.set("id", id);
    w.set("eitherVideo", eitherVideo);
    w.set("selfie", selfie);
    w.set("videographer", videographer);
    w.set("socials", socials);
    w.set("expectManualStills", expectManualStills);
    w.set("expectSelfie", expectSelfie);
    auto kinds = nlohmann::json::array();
    for (auto k : entitledVideos)
        kinds.push_back(enumString(k));
    w.set("entitledVideos", kinds);
    return w.take();
}

std::optional<Date> Booking::jumpOnDate() const {
    auto d = dateFromUtcDayText(jumpOn);
    if (!d)
        VLM_LOGE("Unable to format " + jumpOn);
    return d;
}

std::string Booking::jumpOnPresentableDateString() const {
    auto d = jumpOnDate();
    return d ? presentableMediumUTCDate(*d) : jumpOn;
}

bool Booking::matches(const std::string& search) const {
    QString needle = QString::fromStdString(search).toLower();
    if (needle.isEmpty())
        return false;
    if (QString::fromStdString(name).toLower().contains(needle, Qt::CaseSensitive))
        return true;
    return email && QString::fromStdString(*email).toLower().contains(needle, Qt::CaseSensitive);
}

bool Booking::hasDifferentCustomerDetails(const Booking& other) const {
    return email != other.email || emailMissing != other.emailMissing || name != other.name ||
           product != other.product || showPublicly != other.showPublicly;
}

namespace {
Booking makeDummy(const char* link, const char* name, const char* email) {
    static std::mt19937_64 random{std::random_device{}()};
    Booking b;
    b.id = static_cast<std::int64_t>(random() >> 1);
    b.uuid = QUuid::createUuid();
    b.email = email;
    b.name = name;
    b.jumpOn = utcDayText(std::chrono::system_clock::now());
    b.link = link;
    b.createdAt = b.updatedAt = std::chrono::system_clock::now();
    return b;
}
} // namespace

const Booking& Booking::dummy() {
    static const Booking b = makeDummy("abcde", "Alex Sample", "alex@example.com");
    return b;
}

const Booking& Booking::dummy2() {
    static const Booking b = makeDummy("fghij", "Sam Example", "sam@example.com");
    return b;
}

Booking Booking::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Booking");
    Booking b;
    b.id = r.required<std::int64_t>("id");
    b.jumpId = r.optional<std::int64_t>("jumpId");
    b.uuid = r.required<QUuid>("uuid");
    b.email = r.optionalShownText("email");
    b.emailMissing = r.optional<bool>("emailMissing").value_or(false);
    b.reference = r.optionalShownText("reference");
    b.mobile = r.optionalShownText("mobile");
    b.name = r.shownText("name");
    b.jumpOn = r.required<std::string>("jumpOn");
    b.link = r.required<std::string>("link");
    b.product = r.optional<Product>("product");
    b.showPublicly = r.optional<bool>("showPublicly").value_or(true);
    b.createdAt = r.required<Date>("createdAt");
    b.updatedAt = r.required<Date>("updatedAt");
    return b;
}

nlohmann::json Booking::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.setOptional("jumpId", jumpId);
    w.set("uuid", uuidText(uuid));
    w.setOptional("email", email);
    w.set("emailMissing", emailMissing);
    w.setOptional("reference", reference);
    w.setOptional("mobile", mobile);
    w.set("name", name);
    w.set("jumpOn", jumpOn);
    w.set("link", link);
    if (product)
        w.set("product", product->toJson(coding));
    w.set("showPublicly", showPublicly);
    w.setDate("createdAt", createdAt);
    w.setDate("updatedAt", updatedAt);
    return w.take();
}

bool bookingNameLess(const Booking& a, const Booking& b) {
    static thread_local QCollator collator = [] {
        QCollator c{QLocale(QLocale::English)};
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
}

std::vector<Booking> sortedByName(std::vector<Booking> bookings) {
    std::stable_sort(bookings.begin(), bookings.end(), bookingNameLess);
    return bookings;
}

std::vector<Booking> sortedByCreatedAt(const std::vector<Booking>& bookings) {
    auto copy = bookings;
    std::stable_sort(copy.begin(), copy.end(), [](const Booking& a, const Booking& b) { return a.createdAt > b.createdAt; });
    return copy;
}

const std::vector<Filmer>& Filmer::dummies() {
    static const std::vector<Filmer> list{{1, "Tom", true, false}, {2, "Vera", false, true}, {3, "Kai", true, true}};
    return list;
}

Filmer Filmer::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "Filmer");
    return {r.required<std::int64_t>("id"), r.shownText("name"), r.required<bool>("tandemInstructor"),
            r.required<bool>("videographer")};
}

nlohmann::json Filmer::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("id", id);
    w.set("name", name);
    w.set("tandemInstructor", tandemInstructor);
    w.set("videographer", videographer);
    return w.take();
}

std::vector<Filmer> tandemInstructors(const std::vector<Filmer>& filmers) {
    std::vector<Filmer> out;
    std::copy_if(filmers.begin(), filmers.end(), std::back_inserter(out), [](const Filmer& f) { return f.tandemInstructor; });
    return out;
}

std::vector<Filmer> videographers(const std::vector<Filmer>& filmers) {
    std::vector<Filmer> out;
    std::copy_if(filmers.begin(), filmers.end(), std::back_inserter(out), [](const Filmer& f) { return f.videographer; });
    return out;
}

BookingsResponse BookingsResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<std::vector<Booking>>("bookings")};
}

BookingResponse BookingResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<Booking>("booking")};
}

FilmersResponse FilmersResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<std::vector<Filmer>>("filmers")};
}

UpdateBooking::UpdateBooking(std::string name, std::string email, std::optional<std::string> mobile)
    : name(std::move(name)), email(std::move(email)), mobile(std::move(mobile)), creatorVersion(Platform::identifier()),
      creatorOs(Platform::osVersion()) {}

UpdateBooking UpdateBooking::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "UpdateBooking");
    UpdateBooking u;
    u.name = r.required<std::string>("name");
    u.email = r.required<std::string>("email");
    u.mobile = r.optional<std::string>("mobile");
    u.creatorVersion = r.required<std::string>("creatorVersion");
    u.creatorOs = r.required<std::string>("creatorOs");
    return u;
}

nlohmann::json UpdateBooking::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("name", name);
    w.set("email", email);
    if (mobile && !mobile->empty())
        w.set("mobile", *mobile);
    w.set("creatorVersion", creatorVersion);
    w.set("creatorOs", creatorOs);
    return w.take();
}

} // namespace vlm
