#include "VLMAPI/BookingsVM.h"

#include "TYHelpers/URLHelpers.h"
#include "TYHelpers/Utf8.h"
#include "VLMAPI/Dropzone.h"
#include "VLMAPI/Lesson.h"
#include "VLMAPI/MusicVariant.h"
#include "tests/support/LogCapture.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "VLMAPI/tests/RepeatedText.h"

#include <QSignalSpy>

#include <cstdlib>
#include <ctime>

using namespace vlm;
using namespace std::chrono_literals;
using test::WebReply;
using test::repeated;

namespace {

// Shared by the decoding helpers and tests, so that every record here is read with the web
// service's conventions, such as show_publicly filling showPublicly.
const auto kWeb = JsonCoding::webResponse();

Booking booking(const nlohmann::json& j) { return Booking::fromJson(j, kWeb); }

// A product that decodes as it stands. It leaves out socials, expect_selfie and entitled_videos,
// so a test can add them and see what their absence means.
nlohmann::json productJson() {
    return {{"name", "Video"}, {"id", 5}, {"either_video", true}, {"selfie", false}, {"videographer", false}};
}

nlohmann::json musicJson() {
    return {{"id", 3}, {"slug", "sky"}, {"name", "Sky (short)"}, {"title", "Sky"}, {"duration_ms", 1500},
            {"crescendos_ms", nlohmann::json::array()}};
}

// Separates what decoding forgives from what it refuses. A null show_publicly falls back to true,
// but a text where email_missing needs a boolean, or a missing name, throws.
TEST(Booking, DefaultsAndFailures) {
    auto plain = booking(test::bookingJson(1, "Ada Lovelace", "2024-05-01", "abcde"));
    EXPECT_FALSE(plain.emailMissing);
    EXPECT_TRUE(plain.showPublicly);
    auto j = test::bookingJson(1, "Ada", "2024-05-01", "abcde");
    j["show_publicly"] = nullptr;
    EXPECT_TRUE(booking(j).showPublicly);
    j["email_missing"] = "yes";
    EXPECT_THROW(booking(j), DecodingError);
    // j still carries the bad email_missing from above. One bad booking fails the whole list,
    // although the one before it is fine.
    EXPECT_THROW(BookingsResponse::fromJson({{"bookings", {test::bookingJson(2, "B", "2024-05-01", "x"), j}}}, kWeb),
                 DecodingError);
    auto noName = test::bookingJson(1, "Ada", "2024-05-01", "abcde");
    noName.erase("name");
    EXPECT_THROW(booking(noName), DecodingError);
}

// What the web service names (a customer, an e-mail, a product, a filmer, the dropzone) is kept to a bound, cut
// on a character boundary with a line saying so: a 1 MB name held the window for seconds.
TEST(OutsideTexts, AreKeptWithinTheirBound) {
    const std::string megabyte = repeated("éA", 1 << 20); // three bytes a turn: the bound falls inside an "é"
    const std::string tags = repeated("<b>", 50'000 * 3);
    struct Case {
        const char* name;
        // Decoding is put off into a function so that it runs inside the loop, after that case's
        // LogCapture exists; otherwise the line about the cut would be missed.
        std::function<std::string()> decode;
        std::string sent;
        std::string line;
    };
    const auto withMember = [](nlohmann::json j, const char* member, const std::string& value) {
        j[member] = value;
        return j;
    };
    const auto bookingWith = [&](const char* member, const std::string& value) {
        return booking(withMember(test::bookingJson(1, "Ada", "2024-05-01", "abcde"), member, value));
    };
    // The expected sizes follow from the texts. In "éA" 85 turns fill 255 bytes and byte 256 would
    // be the first half of an "é", so the cut falls back to 255. The tags are plain ASCII, where
    // any byte is a boundary, so they are cut at the full 256, even inside a tag.
    const Case cases[] = {
        {"customer name", [&] { return bookingWith("name", megabyte).name; }, megabyte,
         "Booking: name of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
        {"e-mail", [&] { return *bookingWith("email", megabyte).email; }, megabyte,
         "Booking: email of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
        {"mobile", [&] { return *bookingWith("mobile", tags).mobile; }, tags,
         "Booking: mobile of 150000 bytes cut to 256 bytes"},
        {"product name",
         [&] { return Product::fromJson(withMember(productJson(), "name", tags), kWeb).name; }, tags,
         "Product: name of 150000 bytes cut to 256 bytes"},
        {"filmer name",
         [&] { return Filmer::fromJson(withMember(test::filmerJson(3, "Bo", true, false), "name", megabyte), kWeb).name; },
         megabyte, "Filmer: name of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
        {"dropzone name",
         [&] { return Dropzone::fromJson(withMember(test::dropzoneJson(), "name", tags), kWeb).name; }, tags,
         "Dropzone: name of 150000 bytes cut to 256 bytes"},
        {"dropzone combo name",
         [&] { return Dropzone::fromJson(withMember(test::dropzoneJson(), "combo_display_name", megabyte), kWeb).comboDisplayName; },
         megabyte, "Dropzone: comboDisplayName of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
        {"music title", [&] { return MusicVariant::fromJson(withMember(musicJson(), "title", tags), kWeb).title; }, tags,
         "MusicVariant: title of 150000 bytes cut to 256 bytes"},
        {"music variant name",
         [&] { return MusicVariant::fromJson(withMember(musicJson(), "name", megabyte), kWeb).name; }, megabyte,
         "MusicVariant: name of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
        {"music author", [&] { return *MusicVariant::fromJson(withMember(musicJson(), "author", tags), kWeb).author; },
         tags, "MusicVariant: author of 150000 bytes cut to 256 bytes"},
        {"lesson title",
         [&] { return *Lesson::fromJson(withMember({{"kind", "project"}}, "title", megabyte), kWeb).title; }, megabyte,
         "Lesson: title of " + std::to_string(megabyte.size()) + " bytes cut to 255 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const auto kept = c.decode();
        EXPECT_LE(kept.size(), JsonReader::maxOutsideTextBytes);
        // A UTF-8 character has at most four bytes, so stepping back to a boundary gives up three
        // at most. A result shorter than that would mean too much was cut.
        EXPECT_GT(kept.size(), JsonReader::maxOutsideTextBytes - 4);
        // What is kept must be the untouched beginning of the text, with no mark added to show the
        // cut.
        EXPECT_EQ(kept, c.sent.substr(0, kept.size()));
        EXPECT_TRUE(isValidUtf8(std::string_view(kept)));
        const auto lines = log.texts();
        // Counts the exact line and prints the whole log on failure, so other lines may be present
        // but this one may not be repeated.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << testing::PrintToString(lines);
    }
    // Within the bound, kept whole and not logged.
    test::LogCapture quiet;
    // An "é" takes two bytes, so this text can fill the bound exactly. A text of just the
    // permitted length must pass unchanged.
    const std::string longest = repeated("é", JsonReader::maxOutsideTextBytes);
    EXPECT_EQ(bookingWith("name", longest).name, longest);
    EXPECT_TRUE(quiet.texts().empty());
}

// The texts read for showing lose their control characters: a NUL ends a name for some readers, and a
// right-to-left override turns "photo<RLO>gpj.exe" into "photoexe.jpg" on the screen.
TEST(OutsideTexts, LoseTheirControlCharacters) {
    // The length 6 is given because the literal contains a NUL, at which the string would
    // otherwise end after "Ann". The two three-byte sequences are the direction controls U+202E
    // and U+2066.
    const std::string sent = std::string("Ann\0\x01\t", 6) + "\xE2\x80\xAE" + "gpj.exe" + "\xE2\x81\xA6" + "\n";
    // The visible letters stay in the order they were sent; only the controls are gone.
    const std::string shown = "Anngpj.exe";
    const auto withMember = [](nlohmann::json j, const char* member, const std::string& value) {
        j[member] = value;
        return j;
    };
    struct Case {
        const char* name;
        std::function<std::string()> decode;
    };
    const Case cases[] = {
        {"customer name",
         [&] { return booking(withMember(test::bookingJson(1, "Ada", "2024-05-01", "abcde"), "name", sent)).name; }},
        {"e-mail",
         [&] { return *booking(withMember(test::bookingJson(1, "Ada", "2024-05-01", "abcde"), "email", sent)).email; }},
        {"product name", [&] { return Product::fromJson(withMember(productJson(), "name", sent), kWeb).name; }},
        {"filmer name",
         [&] { return Filmer::fromJson(withMember(test::filmerJson(3, "Bo", true, false), "name", sent), kWeb).name; }},
        {"dropzone name", [&] { return Dropzone::fromJson(withMember(test::dropzoneJson(), "name", sent), kWeb).name; }},
        {"music title", [&] { return MusicVariant::fromJson(withMember(musicJson(), "title", sent), kWeb).title; }},
        {"lesson title", [&] { return *Lesson::fromJson(withMember({{"kind", "project"}}, "title", sent), kWeb).title; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decode(), shown);
    }
}

// Each row lays its changes over a valid product. A socials value of the wrong type counts as
// true, and a wrong expect_selfie as false. Without a usable list the entitled videos are derived:
// main when either_video or a camera is set, and insta, highlights and freefall with socials. An
// empty list is respected as given, but one with an unknown kind such as "teaser" is dropped and
// derived anew.
TEST(Product, ToleranceAndEntitlement) {
    struct Case {
        const char* name;
        nlohmann::json changes;
        std::vector<RenderKind> entitled;
        bool socials;
        bool expectSelfie;
    };
    std::vector<Case> cases{
        {"socials as text", {{"socials", "yes"}}, {RenderKind::main, RenderKind::insta, RenderKind::highlights, RenderKind::freefall}, true, false},
        {"expect_selfie as number", {{"expect_selfie", 1}}, {RenderKind::main, RenderKind::insta, RenderKind::highlights, RenderKind::freefall}, true, false},
        {"no socials", {{"socials", false}}, {RenderKind::main}, false, false},
        {"both cameras", {{"either_video", false}, {"selfie", true}, {"videographer", true}},
         {RenderKind::main, RenderKind::insta, RenderKind::highlights, RenderKind::freefall}, true, false},
        {"no video", {{"either_video", false}}, {RenderKind::insta, RenderKind::highlights, RenderKind::freefall}, true, false},
        {"empty list stays", {{"entitled_videos", nlohmann::json::array()}}, {}, true, false},
        {"unknown kind derives", {{"entitled_videos", {"main", "teaser"}}, {"socials", false}}, {RenderKind::main}, false, false},
        {"given list", {{"entitled_videos", {"freefall"}}, {"expect_selfie", true}}, {RenderKind::freefall}, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto j = productJson();
        // Replaces members that exist and adds those that do not, so a row states only its
        // differences.
        j.update(c.changes);
        auto p = Product::fromJson(j, kWeb);
        EXPECT_EQ(p.entitledVideos, c.entitled);
        EXPECT_EQ(p.socials, c.socials);
        EXPECT_EQ(p.expectSelfie, c.expectSelfie);
    }
    // The tolerance ends at the camera flags: without selfie the product does not decode.
    auto missing = productJson();
    missing.erase("selfie");
    EXPECT_THROW(Product::fromJson(missing, kWeb), DecodingError);

    // A camera is expected only when the flags leave a single answer: selfie alone gives handcam,
    // videographer alone gives videographer. With both set there is no answer.
    Product p = Product::dummy();
    p.eitherVideo = false;
    p.selfie = true;
    EXPECT_EQ(p.expectedCameraType(), CameraType::handcam);
    p.videographer = true;
    EXPECT_EQ(p.expectedCameraType(), std::nullopt);
    p.selfie = false;
    EXPECT_EQ(p.expectedCameraType(), CameraType::videographer);
    EXPECT_EQ(Product::dummy().expectedCameraType(), std::nullopt);
}

TEST(Booking, JumpDayAndSearch) {
    test::LogCapture log;
    auto b = booking(test::bookingJson(1, "John SMITH", "2024-05-01", "abcde"));
    // This is midnight UTC at the start of 1 May 2024, 19,844 days of 86,400 seconds after 1970.
    EXPECT_EQ(secondsSince1970(*b.jumpOnDate()), 1714521600.0);
    EXPECT_EQ(b.jumpOnPresentableDateString(), "May 1, 2024");
    // A day that cannot be read is shown as it came. Each of the two calls below tries again and
    // logs its own line, hence the same text twice.
    for (const char* bad : {"", "01/05/2024"}) {
        SCOPED_TRACE(bad);
        log.clear();
        b.jumpOn = bad;
        EXPECT_FALSE(b.jumpOnDate().has_value());
        EXPECT_EQ(b.jumpOnPresentableDateString(), bad);
        EXPECT_EQ(log.texts(vlm::log::Error), (std::vector<std::string>{"Unable to format " + std::string(bad),
                                                                         "Unable to format " + std::string(bad)}));
    }
    b.mobile = "0777";
    b.reference = "REF9";
    EXPECT_TRUE(b.matches("smith"));
    EXPECT_TRUE(b.matches("SMITH"));
    EXPECT_TRUE(b.matches("john@"));
    // An empty search finds nothing, not everything. Mobile and reference are set above to show
    // that they are not searched.
    EXPECT_FALSE(b.matches(""));
    EXPECT_FALSE(b.matches("0777"));
    EXPECT_FALSE(b.matches("REF9"));
    // "john@" was found through the e-mail address; with that gone the name alone does not match.
    b.email.reset();
    EXPECT_FALSE(b.matches("john@"));
}

// A changed mobile, jump day or update time does not count as different customer details, but
// showPublicly does.
TEST(Booking, CustomerDetailsOrderingAndUpdates) {
    auto a = booking(test::bookingJson(1, "Ada", "2024-05-01", "abcde"));
    auto b = a;
    b.mobile = "123";
    b.jumpOn = "2024-05-02";
    b.updatedAt += 5s;
    EXPECT_FALSE(a.hasDifferentCustomerDetails(b));
    b.showPublicly = false;
    EXPECT_TRUE(a.hasDifferentCustomerDetails(b));

    // Uses the hour both as id and as creation time, so the ids show the order. Given 10, 12 and
    // 11, the newest comes first and 10 ends up last.
    auto at = [](double hour) { return booking(test::bookingJson(static_cast<int>(hour), "N", "2024-05-01", "l", hour * 3600)); };
    auto sorted = sortedByCreatedAt({at(10), at(12), at(11)});
    EXPECT_EQ(sorted[0].id, 12);
    EXPECT_EQ(sorted[2].id, 10);

    EXPECT_EQ(tandemInstructors(Filmer::dummies()).size(), 2u);
    EXPECT_EQ(videographers(Filmer::dummies())[0].id, 2);
    EXPECT_EQ(videographers(Filmer::dummies())[1].id, 3);

    // Without a mobile number the body has one member fewer, 4 instead of 5. Two of the members
    // describe the creator and are added without being passed in.
    EXPECT_EQ(UpdateBooking("Ada", "ada@example.com", std::nullopt).toJson(JsonCoding::webRequest()).size(), 4u);
    auto five = UpdateBooking("Ada", "ada@example.com", "0777").toJson(JsonCoding::webRequest());
    EXPECT_EQ(five.size(), 5u);
    EXPECT_TRUE(five.contains("creator_version"));
    EXPECT_TRUE(five.contains("creator_os"));
}

// Midnight UTC on 1 May is still the afternoon of 30 April in Los Angeles, so grouping by local
// time would move bookings to another day. Every zone must give the same four groups, newest day
// first.
TEST(DayOfBookings, GroupsByUtcDayInAnyTimeZone) {
    for (const char* zone : {"UTC", "America/Los_Angeles", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        // The C library takes up a changed TZ only after tzset().
        tzset();
        std::vector<Booking> list{booking(test::bookingJson(1, "Name 10", "2024-05-01", "a")),
                                  booking(test::bookingJson(2, "Name 2", "2024-05-01", "b")),
                                  booking(test::bookingJson(3, "Zed", "2024-04-30", "c")),
                                  booking(test::bookingJson(4, "Bad", "01/05/2024", "d")),
                                  booking(test::bookingJson(5, "Old", "2024-04-20", "e"))};
        auto days = DayOfBookings::bookingsByDay(list);
        ASSERT_EQ(days.size(), 4u);
        auto now = Date(test::kNoonFirstOfMay);
        EXPECT_EQ(days[0].sectionTitle(now), "Today");
        EXPECT_TRUE(days[0].isToday(now));
        // Names are compared with their numbers read as numbers: 2 comes before 10, where a plain
        // text comparison would put "Name 10" first.
        EXPECT_EQ(days[0].bookings[0].name, "Name 2");
        EXPECT_EQ(days[0].bookings[1].name, "Name 10");
        EXPECT_EQ(days[1].sectionTitle(now), "Yesterday");
        EXPECT_EQ(days[2].sectionTitle(now), "Apr 20, 2024");
        // A booking whose date cannot be read is not lost; it goes into a group dated in the
        // distant past, which sorts last.
        EXPECT_EQ(days[3].date, DayOfBookings::distantPast());
        auto again = DayOfBookings::bookingsByDay(list);
        // Days from two groupings compare unequal even when they hold equal bookings, so code
        // looking for changes has to compare the bookings themselves.
        EXPECT_NE(again[0], days[0]);
        EXPECT_EQ(again[0].bookings, days[0].bookings);
    }
    // Leaves the process in UTC, so later tests do not run in the last zone of the loop.
    setenv("TZ", "UTC", 1);
    tzset();
}

// Sets up six bookings and two filmers on the server and counts the "fetched" notifications in
// posts. Ids 7 and 8 share the reference demo:QR1 but differ in creation time, 9 already has a
// jump_id, and 10 has a product. The lookups and lists below rely on these differences.
class BookingsVMTest : public test::StandInTest {
protected:
    BookingsVMTest() {
        auto demoOld = test::bookingJson(7, "Demo Old", "2024-04-01", "zzz", 1000);
        demoOld["reference"] = "demo:QR1";
        auto demoNew = test::bookingJson(8, "Demo New", "2024-04-02", "yyy", 2000);
        demoNew["reference"] = "demo:QR1";
        auto linked = test::bookingJson(9, "Linked Lee", "2024-05-01", "linked");
        linked["jump_id"] = 44;
        auto paid = test::bookingJson(10, "Paid Pat", "2024-05-01", "paid");
        paid["product"] = productJson();
        // Sent in no useful order on purpose of the sorting check: the view model has to put the
        // names in order itself.
        nlohmann::json bookings{test::bookingJson(3, "Zoe Smith", "2024-05-01", "abc"),
                                test::bookingJson(4, "adam smith", "2024-04-29", "def"), demoNew, demoOld, linked, paid};
        test::installBookingsRoutes(server, bookings,
                                    {test::filmerJson(1, "Tom", true, false), test::filmerJson(2, "Vera", false, true)});
        fetched = NotificationCenter::defaultCenter().addObserver(BookingsNotif::fetched, nullptr, NotificationQueue::posting,
                                                                  [this](const Notification&) { ++posts; });
    }
    // The handler captures this, so it must be removed before the fixture goes; a later
    // notification would otherwise write to a destroyed counter.
    ~BookingsVMTest() override { NotificationCenter::defaultCenter().removeObserver(fetched); }

    void refresh(BookingsVM& vm) { test::run(vm.refreshTask()); }

    NotificationCenter::Token fetched = 0;
    int posts = 0;
};

// Follows one complete refresh: the query, the headers, the sorted result and the signals. The
// window spans 60 days back from 1 May: 30 days lead to 1 April and 30 more to 2 March.
TEST_F(BookingsVMTest, FetchesTheDateWindowAndFilmers) {
    auto vm = BookingsVM::make(60);
    QSignalSpy progress(vm.get(), &BookingsVM::updateInProgressChanged);
    refresh(*vm);
    auto requests = server.journal("GET", test::apiPath("bookings"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryItem("q[jump_on_gteq]"), "2024-03-02");
    EXPECT_EQ(requests[0].queryItem("q[jump_on_lteq]"), "2024-05-01");
    // The window's two items, set by name, are the whole query, in this order.
    const auto sent = URLComponents::fromUrl(QUrl(QString::fromStdString(server.baseUrl() + requests[0].path + "?" +
                                                                          requests[0].query)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->queryItems(), (std::optional<std::vector<QueryItem>>(
                                      {{"q[jump_on_gteq]", QString("2024-03-02")}, {"q[jump_on_lteq]", QString("2024-05-01")}})));
    EXPECT_EQ(requests[0].header("Authorization"), "1234");
    EXPECT_EQ(requests[0].header("Content-type"), "application/json");
    std::vector<std::string> names;
    for (auto& b : vm->bookings())
        names.push_back(b.name);
    // Sorting ignores letter case. By byte values "adam smith" would come last, as small letters
    // follow capitals.
    EXPECT_EQ(names, (std::vector<std::string>{"adam smith", "Demo New", "Demo Old", "Linked Lee", "Paid Pat", "Zoe Smith"}));
    EXPECT_EQ(vm->filmers().size(), 2u);
    EXPECT_EQ(vm->filmer(2)->name, "Vera");
    EXPECT_FALSE(vm->filmer(3).has_value());
    EXPECT_EQ(vm->lastUpdated(), Date(test::kNoonFirstOfMay));
    EXPECT_EQ(posts, 1);
    // Two changes, one when the refresh begins and one when it ends.
    EXPECT_EQ(progress.count(), 2);
    EXPECT_FALSE(vm->updateInProgress());

    // The same list again is stored and announced, but its observers hear nothing new.
    QSignalSpy bookingsChanged(vm.get(), &BookingsVM::bookingsChanged);
    refresh(*vm);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(bookingsChanged.count(), 0);
    EXPECT_TRUE(settled(vm));
}

// The refresh still switches its progress on and off, so anything watching it is released. But
// there is no request and no notification, and lastUpdated stays empty.
TEST_F(BookingsVMTest, WithoutAKeyNothingIsRequested) {
    tokens->setToken(std::nullopt);
    auto vm = BookingsVM::make(60);
    QSignalSpy progress(vm.get(), &BookingsVM::updateInProgressChanged);
    refresh(*vm);
    EXPECT_TRUE(server.journal().empty());
    EXPECT_EQ(progress.count(), 2);
    EXPECT_FALSE(vm->lastUpdated().has_value());
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(settled(vm));
}

TEST_F(BookingsVMTest, RefreshesEverySixtySecondsOnTheTestClock) {
    auto vm = BookingsVM::make(60);
    test::processEvents(); // the timer is scheduled on the main queue
    clock->advance(59s);
    test::processEvents();
    // At 59 s nothing may have been sent; the one second that follows completes the interval.
    EXPECT_EQ(server.count("GET", test::apiPath("bookings")), 0u);
    clock->advance(1s);
    // Waits for the filmers request instead of the bookings one, then for the refresh to finish,
    // so that the next 60 s start with no refresh running.
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", test::apiPath("filmers")) == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return !vm->updateInProgress() && vm->filmers().size() == 2; }));
    clock->advance(60s);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("GET", test::apiPath("filmers")) == 2; }));
    EXPECT_TRUE(settled(vm));
}

TEST_F(BookingsVMTest, ListsAndLookups) {
    auto vm = BookingsVM::make(60);
    refresh(*vm);
    auto ids = [](const std::vector<Booking>& list) {
        std::vector<std::int64_t> out;
        for (auto& b : list)
            out.push_back(b.id);
        return out;
    };
    // Only unlinked bookings for 1 May are listed, sorted by name: 9 has a jump, and 4, 7 and 8
    // are on other days. Passing false also leaves out 3, to which this set gives no product.
    EXPECT_EQ(ids(vm->bookingList(true)), (std::vector<std::int64_t>{10, 3}));
    EXPECT_EQ(ids(vm->bookingList(false)), (std::vector<std::int64_t>{10}));
    vm->setSearchString("SMITH");
    // A search looks beyond today, so 4 from 29 April now appears.
    EXPECT_EQ(ids(vm->bookingList(true)), (std::vector<std::int64_t>{4, 3}));
    vm->setSearchString("lee");
    // "Linked Lee" matches by name but already has a jump, and a search does not bring such
    // bookings back.
    EXPECT_TRUE(vm->bookingList(true).empty());

    EXPECT_EQ(vm->booking("abc", true)->id, 3);
    // With true a booking that already has a jump is not found by its link; with false it is.
    EXPECT_FALSE(vm->booking("linked", true).has_value());
    EXPECT_EQ(vm->booking("linked", false)->id, 9);
    // The code is matched against the reference demo:QR1, which two bookings share. Number 7,
    // created at 1000, wins over 8, created at 2000, although 8 comes first both in the server's
    // list and by name.
    EXPECT_EQ(vm->booking("QR1", true)->id, 7);
    EXPECT_FALSE(vm->booking("nothing", false).has_value());
    EXPECT_EQ(vm->bookingLookup(9)->name, "Linked Lee");
    EXPECT_FALSE(vm->bookingLookup(99).has_value());
    EXPECT_TRUE(settled(vm));
}

// A failure soon after a good fetch goes to the log but not to the user. After 10 s there is no
// message; 291 s later, at 301 s, the five minutes are over and the message appears.
TEST_F(BookingsVMTest, ErrorMessageKeepsQuietForFiveMinutes) {
    auto vm = BookingsVM::make(60);
    refresh(*vm);
    server.script("GET", test::apiPath("bookings"), {WebReply::text(500, "down")});
    server.script("GET", test::apiPath("filmers"), {WebReply::text(500, "down")});
    clock->advance(10s);
    log.clear();
    refresh(*vm);
    EXPECT_EQ(vm->errorMessage(), std::nullopt);
    // Four lines, because a failed bookings request does not stop the filmers request. Each
    // failure is logged by the client and again by the view model.
    EXPECT_EQ(log.texts(vlm::log::Error), (std::vector<std::string>{"Request Failed: 500, down",
                                                                     "Failed fetching bookings: Received a not OK status code: 500",
                                                                     "Request Failed: 500, down",
                                                                     "Failed fetching filmers: Received a not OK status code: 500"}));
    clock->advance(291s);
    refresh(*vm);
    EXPECT_EQ(vm->errorMessage(), "Received a not OK status code: 500");
    // Failed refreshes leave the last good list in place.
    EXPECT_EQ(vm->bookings().size(), 6u);

    // An empty but successful answer is enough to clear the message.
    test::installBookingsRoutes(server, nlohmann::json::array(), nlohmann::json::array());
    refresh(*vm);
    EXPECT_EQ(vm->errorMessage(), std::nullopt);
    EXPECT_TRUE(settled(vm));
}

TEST_F(BookingsVMTest, KeyChangeEmptiesTheListsAndUnauthorizedSignsOut) {
    auto vm = BookingsVM::make(60);
    refresh(*vm);
    tokens->setToken("9999");
    postNotification(AccountVM::apiKeyDidChange);
    // The first refresh already posted once, so the second post comes from the key change.
    ASSERT_TRUE(test::spinUntil([&] { return posts >= 2; }));
    // Depending on timing the refresh with the new key may already be running, so either state is
    // accepted here; the firm check follows after the sign-out.
    EXPECT_TRUE(vm->bookings().empty() || vm->updateInProgress());
    // The refresh with the rejected key signs the account out.
    ASSERT_TRUE(test::spinUntil([&] { return !tokens->token().has_value(); }));
    ASSERT_TRUE(test::spinUntil([&] { return !vm->updateInProgress(); }));
    EXPECT_TRUE(vm->bookings().empty());
    EXPECT_TRUE(vm->filmers().empty());
    // Emptying the lists does not clear the time of the last update.
    EXPECT_EQ(vm->lastUpdated(), Date(test::kNoonFirstOfMay));

    // With the token gone, update() has to end without adding a request to the journal.
    auto before = server.journal().size();
    vm->update();
    ASSERT_TRUE(test::spinUntil([&] { return !vm->updateInProgress(); }));
    test::processEvents();
    EXPECT_EQ(server.journal().size(), before);
    EXPECT_TRUE(settled(vm));
}

// The provider finds its booking by id, and that booking's link is "abcde", yet a search by this
// link returns nothing. Setting a search string only stores it as far as this test looks.
TEST(DummyBookingsProvider, FixedContent) {
    DummyBookingsProvider provider;
    EXPECT_EQ(provider.bookingList(false).size(), 5u);
    EXPECT_EQ(provider.bookingLookup(Booking::dummy().id)->link, "abcde");
    EXPECT_FALSE(provider.booking("abcde", false).has_value());
    provider.set("x");
    EXPECT_EQ(provider.searchString(), "x");
}

} // namespace
