#include "Velmora/Features/Bookings/BookingSheetVM.h"

#include "DZInfo/DZInfoManager.h"
#include "VLMAPI/BookingsVM.h"
#include "VLMAPI/tests/StandInFixture.h"

#include <QVariant>

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

// Takes the booking by value and returns the changed copy. The product entry is the only thing
// that sets a paid booking apart here: one left without it is expected to be stamped UNPAID.
nlohmann::json paid(nlohmann::json booking) {
    booking["product"] = {{"name", "Video"}, {"id", 5}, {"either_video", true}, {"selfie", false}, {"videographer", false}};
    return booking;
}

class BookingSheetTest : public StandInTest {
protected:
    BookingSheetTest() {
        // Dated today and matching "smith", but tied to a jump, so neither today's list nor the
        // search is expected to show it.
        auto linked = bookingJson(9, "Linked Smith", "2024-05-01", "linked");
        linked["jump_id"] = 44;
        // The name has no "smith" in it, so a search can find this booking only through the
        // address set below.
        auto byMail = bookingJson(11, "Kim Lee", "2024-04-20", "mail");
        byMail["email"] = "jsmith@example.com";
        installBookingsRoutes(server,
                              {paid(bookingJson(3, "Zoe Smith", "2024-05-01", "a")), bookingJson(4, "Anna Smith", "2024-05-01", "b"),
                               bookingJson(5, "adam smith", "2024-04-30", "c"), paid(bookingJson(6, "Bo Smith", "2024-04-29", "d")),
                               linked, byMail, bookingJson(12, "Other Person", "2024-05-01", "e")},
                              nlohmann::json::array());
    }

    // No fetch of this test may still run when the next one starts.
    ~BookingSheetTest() override { spinUntil([&] { return !bookings->updateInProgress(); }); }

    std::shared_ptr<BookingsVM> bookings = BookingsVM::make(60);
    Dependencies::Override<BookingsProviderKey> bookingsOverride{bookings};
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    Dependencies::Override<DZInfoProviderKey> dzOverride{dz};
    // Declared before the sheet, as is the counter below: the sheet's callbacks write to both, so
    // they must be built before it and outlive it.
    std::vector<std::optional<Booking>> selected;
    int dismissed = 0;
    BookingSheetVM sheet{[this](std::optional<Booking> b) { selected.push_back(std::move(b)); }, [this] { ++dismissed; }};

    void allowUnpaid(bool allow) {
        dz->modifyInfo([allow](DZInfo& i) { i.allowsUnpaidUploads = allow; });
    }
    void fetch() {
        // shown() starts the update. Both conditions are needed: lastUpdated() alone stays set
        // from an earlier fetch, and an idle provider may simply not have begun. A failed ASSERT
        // leaves only this helper, not the calling test.
        sheet.shown();
        ASSERT_TRUE(spinUntil([&] { return bookings->lastUpdated().has_value() && !bookings->updateInProgress(); }));
    }
    // Keeps the rows' order, so comparing the result checks the sorting as well as the contents.
    static std::vector<std::string> names(const std::vector<BookingRowModel>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.booking.name);
        return out;
    }
};

// The search field's prompt names the bookings' search window as a whole number of days.
TEST_F(BookingSheetTest, TheSearchPromptNamesTheSearchWindow) {
    EXPECT_EQ(BookingSheetVM::searchPrompt(), "Search last 60 days");
    EXPECT_EQ(sheet.property("searchPrompt").toString(), "Search last 60 days");
}

// Four of the seven bookings are dated today. The linked one drops out, and the other three come
// sorted by name although the server sends Zoe first.
TEST_F(BookingSheetTest, TodaysBookingsWithoutAJumpWithPaidAndUnpaidStamps) {
    EXPECT_EQ(sheet.statusText(), "Never updated");
    fetch();
    EXPECT_EQ(server.count("GET", apiPath("bookings")), 1u);
    EXPECT_FALSE(sheet.searching());
    const auto rows = sheet.rows();
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Anna Smith", "Other Person", "Zoe Smith"}));
    for (const auto& r : rows) {
        const bool isPaid = r.booking.name == "Zoe Smith";
        EXPECT_EQ(r.stamp.text, isPaid ? "PAID" : "UNPAID");
        EXPECT_EQ(r.stamp.colour, isPaid ? "green" : "red");
        EXPECT_EQ(r.selectable, isPaid);
        EXPECT_EQ(r.opacity, isPaid ? 1.0 : 0.5);
    }
    // Only the clock moves; the text is worked out from the time of the last update when it is
    // asked for.
    clock->setNow(clock->now() + std::chrono::minutes(5));
    EXPECT_EQ(sheet.statusText(), "Updated: 5 minutes ago");
}

TEST_F(BookingSheetTest, UnpaidBookingsAreChosenOnlyWhenTheDropzoneAllowsThem) {
    fetch();
    auto rows = sheet.rows();
    // By name order rows[0] is Anna Smith, id 4, without a product, and rows[2] is Zoe Smith, id
    // 3, with one.
    const auto unpaid = rows[0].booking;
    const auto paidOne = rows[2].booking;
    // A refused choice must have no side effects: neither callback runs and the sheet stays open.
    EXPECT_FALSE(sheet.choose(unpaid));
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(sheet.choose(paidOne));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->id, 3);
    EXPECT_EQ(dismissed, 1);

    allowUnpaid(true);
    // The rows are a snapshot, so they are read again after the dropzone's setting changes. The
    // stamp stays UNPAID; only selectability and opacity follow the setting.
    rows = sheet.rows();
    EXPECT_TRUE(rows[0].selectable);
    EXPECT_EQ(rows[0].opacity, 1.0);
    EXPECT_EQ(rows[0].stamp.text, "UNPAID");
    EXPECT_TRUE(sheet.choose(unpaid));
    EXPECT_EQ(selected.back()->id, 4);

    // Unlinking reports an empty selection and dismisses, while closing only dismisses. With the
    // two choices that makes 3 selections and 4 dismissals.
    sheet.unlink();
    EXPECT_FALSE(selected.back().has_value());
    sheet.close();
    EXPECT_EQ(selected.size(), 3u);
    EXPECT_EQ(dismissed, 4);
}

// The upper-case search finds "adam smith" too, so case is ignored. Days run from 1 May back to 20
// April, and rows within a day are sorted by name.
TEST_F(BookingSheetTest, ASearchGroupsMatchesByDayNewestFirst) {
    fetch();
    sheet.setSearchString("SMITH");
    EXPECT_TRUE(sheet.searching());
    EXPECT_EQ(bookings->searchString(), "SMITH");
    const auto sections = sheet.sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].title, "Today");
    EXPECT_EQ(sections[0].rowBackground, "white");
    EXPECT_EQ(names(sections[0].rows), (std::vector<std::string>{"Anna Smith", "Zoe Smith"}));
    EXPECT_EQ(sections[1].title, "Yesterday");
    // Qt reads this as #AARRGGBB: alpha 0x33 is 51 of 255, a red at 20 percent.
    EXPECT_EQ(sections[1].rowBackground, "#33FF0000");
    EXPECT_EQ(names(sections[1].rows), (std::vector<std::string>{"adam smith"}));
    EXPECT_EQ(sections[2].title, "Apr 29, 2024");
    EXPECT_EQ(sections[2].rows[0].stamp.text, "PAID");
    // Matched by e-mail address alone, under the day of its jump.
    EXPECT_EQ(sections[3].title, "Apr 20, 2024");
    EXPECT_EQ(names(sections[3].rows), (std::vector<std::string>{"Kim Lee"}));

    // The search is the provider's: a new sheet shows it again.
    BookingSheetVM again({}, {});
    EXPECT_EQ(again.searchString(), "SMITH");
    again.setSearchString("");
    // Clearing the search brings back today's three bookings without a jump.
    EXPECT_EQ(names(again.rows()).size(), 3u);
}

TEST_F(BookingSheetTest, NoBookingsTodayMeansAnEmptyList) {
    // The only booking served is from yesterday, so the fetch succeeds and today's list is still
    // empty.
    installBookingsRoutes(server, {bookingJson(5, "adam smith", "2024-04-30", "c")}, nlohmann::json::array());
    fetch();
    EXPECT_TRUE(sheet.rows().empty());
    sheet.setShowMergePopover(true);
    // Showing the sheet again must put away a popover left open earlier.
    sheet.shown();
    EXPECT_FALSE(sheet.showMergePopover());
}

// One unit is named, in the singular for 1, and the remainder is dropped: 49 hours are 2 days and
// 1 hour, written "2 days".
TEST(BookingSheetText, RelativeTimes) {
    using namespace std::chrono;
    EXPECT_EQ(BookingSheetVM::relativeTime(seconds(1)), "1 second");
    EXPECT_EQ(BookingSheetVM::relativeTime(seconds(59)), "59 seconds");
    EXPECT_EQ(BookingSheetVM::relativeTime(minutes(1)), "1 minute");
    EXPECT_EQ(BookingSheetVM::relativeTime(hours(3)), "3 hours");
    EXPECT_EQ(BookingSheetVM::relativeTime(hours(49)), "2 days");
    EXPECT_EQ(PaidStamp::padding(10), 3.5);
    EXPECT_EQ(PaidStamp::barHeight(10), 2.5);
}

} // namespace
