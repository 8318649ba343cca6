// The booking sheet as the window presents it: opened by the window's flag for the current jump, a choice
// linked through the booking coordinator, unlink, a refused booking told with "Doh!", and the flag cleared
// when the sheet closes.
#include "Velmora/Features/Info/BookingSheetHost.h"
#include "Velmora/Features/Info/tests/ListedBookings.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include "DZInfo/DZInfoManager.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::Camera;

class BookingSheetHostTest : public test::ShellEnv, public ::testing::Test {
protected:
    BookingSheetHostTest() {
        dz->modifyInfo([](DZInfo& i) { i.allowsUnpaidUploads = true; });
        // The order counts, because tests choose by section and row: `choose(0, 0)` means booking
        // 7 and `choose(0, 1)` booking 8.
        provider->bookings = {test::booking(7, "Grace Hopper", "g"), test::booking(8, "Alan Turing", "a")};
    }
    std::shared_ptr<test::ListedBookings> provider = std::make_shared<test::ListedBookings>();
    Dependencies::Override<BookingsProviderKey> bookingsOverride{provider};
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    Dependencies::Override<DZInfoProviderKey> dzOverride{dz};
    // The list is a member of the shell fixture, so the deleter does nothing; a normal one would
    // delete an object that was never allocated on its own. The base part outlives this pointer.
    std::shared_ptr<ProjectListing> listing{&list, [](ProjectListing*) {}};
    BookingSheetHost host{&window};

    void editing(const ProjectRef& p) {
        window.setSelectedProjects(ProjectSelection({p}));
        window.setDisplay(MainColumnNav::edit(p));
    }
    // Neither index is checked here, so a test asserts the number of sections before it asks for a
    // name.
    static QString rowName(const QVariantList& sections, int s, int r) {
        return sections[s].toMap()["rows"].toList()[r].toMap()["name"].toString();
    }
};

TEST_F(BookingSheetHostTest, TheFlagOpensTheSheetForTheCurrentJumpAndAChoiceLinksIt) {
    host.setBookingCoordinator(BookingCoordinator::make(listing));
    auto p = loaded("Ada", {{CameraType::handcam}});
    editing(p);
    EXPECT_EQ(host.sheet(), nullptr);
    window.setShowBookingsSheet(true);
    ASSERT_NE(host.sheet(), nullptr);
    EXPECT_EQ(provider->updates, 1);
    EXPECT_EQ(host.projectName().toStdString(), p->name());
    const auto sections = host.sections();
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(rowName(sections, 0, 0), "Grace Hopper");
    // The stamp is looked up in the same row map as the name, with unpaid uploads allowed by the
    // constructor.
    EXPECT_EQ(sections[0].toMap()["rows"].toList()[0].toMap()["stamp"].toString(), "UNPAID");

    EXPECT_TRUE(host.choose(0, 1));
    ASSERT_TRUE(p->booking());
    EXPECT_EQ(p->booking()->id, 8);
    EXPECT_FALSE(window.showBookingsSheet());
    EXPECT_EQ(host.sheet(), nullptr);

    // Out of range: nothing.
    window.setShowBookingsSheet(true);
    // Both bookings share one section, so section 3 does not exist; the false result tells this
    // apart from a choice that reached a row.
    EXPECT_FALSE(host.choose(3, 0));
    // Unlink clears the booking, marked as done by hand.
    host.unlink();
    EXPECT_FALSE(p->booking());
    EXPECT_TRUE(p->didManuallyClearBooking());
    EXPECT_FALSE(window.showBookingsSheet());
}

TEST_F(BookingSheetHostTest, TheCloseButtonChangesNothing) {
    host.setBookingCoordinator(BookingCoordinator::make(listing));
    // Booking 3 is not among the listed 7 and 8, so finding it afterwards shows that closing took
    // nothing from the list.
    auto p = loaded("Ada", {{CameraType::handcam}}, false, test::booking(3, "Ada"));
    editing(p);
    window.setShowBookingsSheet(true);
    host.close();
    EXPECT_FALSE(window.showBookingsSheet());
    ASSERT_TRUE(p->booking());
    EXPECT_EQ(p->booking()->id, 3);
}

TEST_F(BookingSheetHostTest, ABookingAnotherJumpHoldsIsRefusedWithAnAlert) {
    host.setBookingCoordinator(BookingCoordinator::make(listing));
    auto holder = loaded("Bob", {{CameraType::handcam}}, false, test::booking(7, "Grace Hopper", "g"));
    auto p = loaded("Ada", {{CameraType::handcam}});
    editing(p);
    window.setShowBookingsSheet(true);
    // True means only that the row exists. The refusal shows in the jump left without a booking
    // and in the alert, so a caller can't take the result as proof of a link.
    EXPECT_TRUE(host.choose(0, 0));
    EXPECT_FALSE(p->booking());
    ASSERT_TRUE(host.alert()->shown());
    EXPECT_EQ(host.alert()->title(), "Doh!");
    EXPECT_EQ(host.alert()->message(), "That booking is already assigned");
    // A refused choice leaves the list at Bob's and Ada's jumps, neither merged nor removed.
    EXPECT_EQ(list.projects().size(), 2u);
}

TEST_F(BookingSheetHostTest, ASearchGroupsTheRowsByDay) {
    auto p = loaded("Ada", {{CameraType::handcam}});
    editing(p);
    window.setShowBookingsSheet(true);
    EXPECT_FALSE(host.searching());
    host.setSearch("grace");
    EXPECT_TRUE(host.searching());
    EXPECT_EQ(provider->search, "grace");
    for (const auto& section : host.sections())
        EXPECT_FALSE(section.toMap()["title"].toString().isEmpty());
}

} // namespace
} // namespace vlm
