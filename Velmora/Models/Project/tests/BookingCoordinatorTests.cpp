/*
 * Checks how BookingCoordinator gives bookings to projects, from QR links and by hand, what
 * happens when two projects claim the same booking, and how a later filmer list fills in filmers.
 * Each test builds a CoordinatorEnv, whose fakes keep bookings, filmers and projects in plain
 * vectors that the test fills itself. Control enters either through a direct call on the
 * coordinator, or through start(), a posted notification and settle(), in that order. A merge goes
 * through FakeList, which records the request and also carries it out, so a test can check both
 * the call and the resulting list.
 */
#include "ProjectFakes.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/BookingsProvider.h"
#include "Velmora/Models/Project/BookingCoordinator.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

// Answers from two public vectors that a test replaces at will. Changing them announces nothing,
// so a test either posts the notification or calls the coordinator directly afterwards.
class FakeBookings final : public BookingsProvider {
public:
    std::optional<Date> lastUpdated() const override { return std::nullopt; }
    std::vector<Filmer> filmers() const override { return filmerList; }
    std::optional<Filmer> filmer(std::int64_t id) const override {
        for (const auto& f : filmerList)
            if (f.id == id)
                return f;
        return std::nullopt;
    }
    std::string searchString() const override { return {}; }
    void setSearchString(const std::string&) override {}
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    bool updateInProgress() const override { return false; }
    void update() override {}
    // The flag is ignored, so bookings that already have a jump are listed too; filtering them is
    // left to whoever reads the list.
    std::vector<Booking> bookingList(bool) const override { return bookings; }
    // First match wins. With onlyUnlinked, a booking that has a jumpId is passed over: one with
    // link "link-b" and jumpId 99 is found for false and gives none for true.
    std::optional<Booking> booking(const std::string& link, bool onlyUnlinked) const override {
        for (const auto& b : bookings)
            if (b.link == link && (!onlyUnlinked || !b.jumpId))
                return b;
        return std::nullopt;
    }
    std::optional<Booking> bookingLookup(std::int64_t id) const override {
        for (const auto& b : bookings)
            if (b.id == id)
                return b;
        return std::nullopt;
    }
    std::vector<Booking> bookings;
    std::vector<Filmer> filmerList;
};

// The project list's merge: the projects go, one project of all their sources takes their place.
class FakeList final : public ProjectListing {
public:
    std::vector<ProjectRef> projects() const override { return list; }
    // The target counts as one more member of the group, so its approval and its source types
    // weigh the same as those of the others. One approved project is enough to refuse.
    bool canMerge(const std::vector<ProjectRef>& projects, const ProjectRef& with) const override {
        auto all = projects;
        all.push_back(with);
        std::vector<SourceTypes> types;
        for (const auto& p : all) {
            if (p->approved())
                return false;
            types.push_back(p->sourceTypes());
        }
        return !overlapping(types);
    }
    // The request is recorded before anything changes. The argument must not be the list member
    // itself, because the last loop erases from that member while walking the argument.
    void merge(const std::vector<ProjectRef>& projects) override {
        merges.push_back(projects);
        VideoSources::SourceList sources;
        std::optional<Booking> booking;
        for (const auto& p : projects) {
            // The sources are copied, so the merged project does not share source objects with the
            // projects deleted below. VideoSources::make accepts one or two sources, which bounds
            // what can be merged here.
            for (const auto& s : p->videoSources()->sources())
                sources.push_back(VideoMediaSource::makeCopy(*s));
            // The first project that has a booking supplies the merged one; bookings of later
            // projects are dropped.
            if (!booking)
                booking = p->booking();
        }
        auto merged = Project::make(VideoSources::make(sources), nullptr, std::string("merged"), booking);
        for (const auto& p : projects) {
            std::erase(list, p);
            p->deleteProject(false);
        }
        list.push_back(merged);
    }
    std::vector<ProjectRef> list;
    std::vector<std::vector<ProjectRef>> merges;
};

// Members are initialised in the order they are declared: the override needs the bookings fake and
// the coordinator needs the list. Destruction runs the other way, so the coordinator's reference
// goes before the override ends.
struct CoordinatorEnv : ProjectEnv {
    std::shared_ptr<FakeBookings> bookings = std::make_shared<FakeBookings>();
    Dependencies::Override<BookingsProviderKey> bookingsOverride{bookings};
    std::shared_ptr<FakeList> list = std::make_shared<FakeList>();
    std::shared_ptr<BookingCoordinator> coordinator = BookingCoordinator::make(list);

    ProjectRef add(CameraType camera, std::optional<QRInfo> info = std::nullopt) {
        auto p = Project::make(videoSources({{camera, info}}), nullptr, std::string("Import"), std::nullopt);
        list->list.push_back(p);
        return p;
    }
};

// True only for a Fail of this one kind. A call that succeeds or fails with another kind gives
// false, and an exception of another type passes through and fails the test.
bool taken(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const BookingCoordinator::Fail& f) {
        return f.kind() == BookingCoordinator::Fail::Case::bookingIsAlreadyTaken;
    }
    return false;
}

} // namespace

TEST(BookingCoordinator, FetchAssignsByQRLinkButNotBookingsWithAJump) {
    CoordinatorEnv env;
    auto matched = env.add(CameraType::handcam, qr("link-a"));
    auto linked = env.add(CameraType::handcam, qr("link-b"));
    // Both bookings match a project by link, so the jumpId is what keeps the second project
    // without one.
    auto withJump = booking(2, "B", "link-b");
    withJump.jumpId = 99;
    env.bookings->bookings = {booking(1, "A", "link-a"), withJump};
    env.coordinator->start();
    postNotification(BookingsNotif::fetched);
    env.settle();
    ASSERT_TRUE(matched->booking());
    EXPECT_EQ(matched->booking()->id, 1);
    EXPECT_FALSE(linked->booking());
}

TEST(BookingCoordinator, ManuallyClearedProjectIsNotLookedUpAgain) {
    CoordinatorEnv env;
    auto p = env.add(CameraType::handcam, qr("link-a"));
    env.bookings->bookings = {booking(1, "A", "link-a")};
    env.coordinator->matchFetchedBookings();
    ASSERT_TRUE(p->booking());
    env.coordinator->set(std::nullopt, p);
    EXPECT_TRUE(p->didManuallyClearBooking());
    EXPECT_FALSE(p->booking());
    // The booking still matches by link, so both the pass over the list and the lookup for a
    // single project have to respect the manual clearing.
    env.coordinator->matchFetchedBookings();
    env.coordinator->findBookingByQRCode(p);
    EXPECT_FALSE(p->booking());
}

TEST(BookingCoordinator, StillsLinkMatchesWhenVideoHasNone) {
    CoordinatorEnv env;
    auto stills = StillsMediaSource::make({});
    stills->setQrInfo(qr("still-link"));
    // The video source carries no QR information, which leaves the stills source as the only place
    // the link can come from.
    auto p = Project::make(videoSources({{CameraType::handcam, std::nullopt}}), StillsSourceManager::make(stills),
                           std::string("Import"), std::nullopt);
    env.list->list.push_back(p);
    env.bookings->bookings = {booking(5, "S", "still-link")};
    env.coordinator->matchFetchedBookings();
    ASSERT_TRUE(p->booking());
    EXPECT_EQ(p->booking()->id, 5);
}

TEST(BookingCoordinator, SameBookingMergesDifferentCamerasOrIsRefused) {
    struct Case {
        const char* name;
        CameraType second;
        bool approveFirst;
        bool merges;
    };
    const std::vector<Case> cases = {
        {"videographer and handcam merge", CameraType::handcam, false, true},
        {"two videographers refuse", CameraType::videographer, false, false},
        {"an approved one refuses", CameraType::handcam, true, false},
    };
    for (const auto& c : cases) {
        CoordinatorEnv env;
        auto first = env.add(CameraType::videographer);
        auto second = env.add(c.second);
        env.coordinator->set(booking(7), first);
        // Approval comes after the booking is set, so the first project already holds booking 7
        // when the second one asks for it.
        if (c.approveFirst)
            first->setApproved(true);
        if (!c.merges) {
            EXPECT_TRUE(taken([&] { env.coordinator->set(booking(7), second); })) << c.name;
            EXPECT_FALSE(second->booking()) << c.name;
            // A refusal leaves both projects in the list and the second without a booking, so
            // nothing is half applied.
            EXPECT_EQ(env.list->list.size(), 2u) << c.name;
            continue;
        }
        env.coordinator->set(booking(7), second);
        ASSERT_EQ(env.list->merges.size(), 1u) << c.name;
        // The project that already held the booking comes first and the one being assigned second.
        EXPECT_EQ(env.list->merges[0], (std::vector<ProjectRef>{first, second}));
        ASSERT_EQ(env.list->list.size(), 1u);
        EXPECT_EQ(env.list->list[0]->booking()->id, 7);
        EXPECT_EQ(env.list->list[0]->sourceTypes().cameraTypes.size(), 2u);
        // The absorbed project was deleted and ignored the booking.
        EXPECT_TRUE(second->deleted());
        EXPECT_FALSE(second->booking());
    }
}

// The cameras differ, which on its own would allow a merge as in the test above; the refusal
// therefore comes from both projects having a stills source.
TEST(BookingCoordinator, TwoProjectsWithManualStillsRefuse) {
    CoordinatorEnv env;
    auto withStills = [&](CameraType camera) {
        auto p = Project::make(videoSources({{camera, std::nullopt}}),
                               StillsSourceManager::make(StillsMediaSource::make({})), std::string("I"),
                               std::nullopt);
        env.list->list.push_back(p);
        return p;
    };
    auto a = withStills(CameraType::videographer);
    auto b = withStills(CameraType::handcam);
    env.coordinator->set(booking(3), a);
    EXPECT_TRUE(taken([&] { env.coordinator->set(booking(3), b); }));
}

TEST(BookingCoordinator, ReapplyingTheOwnBookingFindsNoOtherProject) {
    CoordinatorEnv env;
    auto p = env.add(CameraType::handcam);
    env.coordinator->set(booking(4), p);
    // Same id with another name: the project must not be taken for a rival holder of its own
    // booking, and the new details must still be stored.
    env.coordinator->set(booking(4, "Changed"), p);
    EXPECT_TRUE(env.list->merges.empty());
    EXPECT_EQ(p->booking()->name, "Changed");
}

TEST(BookingCoordinator, RefreshOnlyForCustomerDetails) {
    CoordinatorEnv env;
    auto p = env.add(CameraType::handcam);
    env.coordinator->set(booking(4, "Old", "l"), p);
    // Reference and mobile differ from the stored booking, yet neither is a reason to refresh, so
    // the project keeps its old copy with no reference.
    auto otherField = booking(4, "Old", "l");
    otherField.reference = "ref-2";
    otherField.mobile = "+1";
    env.bookings->bookings = {otherField};
    env.coordinator->matchFetchedBookings();
    EXPECT_FALSE(p->booking()->reference);
    for (auto edit : std::vector<std::function<void(Booking&)>>{
             [](Booking& b) { b.name = "New"; }, [](Booking& b) { b.email = "a@b.c"; },
             [](Booking& b) { b.emailMissing = true; }, [](Booking& b) { b.showPublicly = false; },
             [](Booking& b) { b.product = Product::dummy(); }}) {
        // Each round starts from what the project holds now, so the fetched booking differs by a
        // single edit and that field alone must trigger the refresh. The edits add up: the second
        // round still has the name "New". The whole booking is compared afterwards.
        auto fetched = *p->booking();
        edit(fetched);
        env.bookings->bookings = {fetched};
        env.coordinator->refreshBooking(p);
        EXPECT_EQ(*p->booking(), fetched);
    }
}

TEST(BookingCoordinator, QRUpdateNotificationFromAProjectOnly) {
    CoordinatorEnv env;
    auto p = env.add(CameraType::handcam, qr("link-q"));
    env.bookings->bookings = {booking(8, "Q", "link-q")};
    env.coordinator->start();
    // The address of a local int stands for a sender that is not a project. The matching booking
    // is already available, so an empty result shows that neither start() nor this notification
    // assigned it.
    int stranger = 0;
    postNotification(projectDidUpdateQRCodes, &stranger);
    env.settle();
    EXPECT_FALSE(p->booking());
    postNotification(projectDidUpdateQRCodes, p.get());
    env.settle();
    ASSERT_TRUE(p->booking());
    EXPECT_EQ(p->booking()->id, 8);
}

// Cards read while the filmers could not be fetched named nobody; the list that comes later fills the empty
// fields of the jumps not yet approved and leaves a filmer staff picked alone.
TEST(BookingCoordinator, ALaterFilmerListFillsTheFilmersTheQRCardsName) {
    CoordinatorEnv env;
    auto waiting = env.add(CameraType::handcam, QRInfo{CameraType::handcam, 11, "link-a"});
    auto picked = env.add(CameraType::handcam, QRInfo{CameraType::handcam, 11, "link-b"});
    // Filmer 5 differs from the 11 on the card, so an overwrite would show.
    picked->pickFilmer(CameraType::handcam, 5);
    auto approved = env.add(CameraType::videographer, QRInfo{CameraType::videographer, 12, "link-c"});
    approved->setApproved(true);
    env.settle();
    EXPECT_FALSE(waiting->filmerSelfieId()) << "nobody known yet";
    env.coordinator->start();
    // Both ids on the cards become known here, so the approved project's field stays empty because
    // of its approval and not for want of filmer 12.
    env.bookings->filmerList = {{11, "Tia Tandem", true, false}, {12, "Vic Video", false, true}};
    postNotification(BookingsNotif::filmersChanged);
    env.settle();
    EXPECT_EQ(waiting->filmerSelfieId(), 11);
    EXPECT_EQ(picked->filmerSelfieId(), 5);
    EXPECT_FALSE(approved->filmerVideographerId());
}
