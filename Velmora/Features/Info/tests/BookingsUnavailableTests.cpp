// Where the bookings cannot be had, the booking sheet and the Approve alert say why, against the stand-in web
// service signed out, refusing and unreachable; "Unlink Current Customer" needs a customer.
#include "Velmora/Features/Info/BookingSheetHost.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/BookingsVM.h"
#include "VLMAPI/tests/StandInFixture.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::WebReply;

enum class Server { answers, signedOut, refuses, unreachable };

// Runs the real bookings model against a local web server, so each reason travels the whole way
// from the failed request through the model to the sheet and the Approve alert. `meet` brings
// about a server state and refreshes, `jump` makes the project on display, and `approveMessage`
// reads the alert.
class BookingsUnavailableTest : public test::StandInTest {
protected:
    BookingsUnavailableTest() {
        test::installBookingsRoutes(
            server, nlohmann::json::array({test::bookingJson(3, "Zoe Smith", "2024-05-01", "abc")}),
            nlohmann::json::array({test::filmerJson(1, "Tom", true, false)}));
    }
    // The projects' own clock, set up after the stand-in's.
    test::ProjectEnv env;
    std::shared_ptr<BookingsVM> bookings = BookingsVM::make(60);
    Dependencies::Override<BookingsProviderKey> bookingsOverride{bookings};
    MainWindowVM window;
    BookingSheetHost host{&window};

    // Puts the server or the sign-in into the given state first, then refreshes to the end, so
    // that the model already holds the outcome when the sheet opens. `Server::answers` needs no
    // step, as the constructor's routes serve it.
    void meet(Server s) {
        if (s == Server::signedOut)
            tokens->setToken(std::nullopt);
        // Both lists are refused, since a refresh reads the filmers as well as the bookings.
        if (s == Server::refuses) {
            server.script("GET", test::apiPath("bookings"), {WebReply::text(403, "not for you")});
            server.script("GET", test::apiPath("filmers"), {WebReply::text(403, "not for you")});
        }
        if (s == Server::unreachable)
            server.stop();
        // A failure within five minutes of a good read keeps quiet; these are later.
        env.clock->advance(std::chrono::seconds(301));
        test::run(bookings->refreshTask());
    }
    // Each call makes a new project, selects it and puts it on display, because the sheet works on
    // the window's current jump. Without an argument the jump has no customer.
    ProjectRef jump(std::optional<Booking> booking = std::nullopt) {
        auto p = Project::make(test::videoSources({{CameraType::handcam, std::nullopt}}),
                               StillsSourceManager::make(nullptr), "Jump", std::move(booking));
        window.setSelectedProjects(ProjectSelection({p}));
        window.setDisplay(MainColumnNav::edit(p));
        return p;
    }
    // The review model belongs to the window's display, so the display must change to the review
    // before the model is fetched. The message is read straight after `approve()`, with no event
    // loop turn between.
    QString approveMessage(const ProjectRef& p) {
        window.setDisplay(MainColumnNav::reviewOf(p));
        auto vm = window.display().review;
        vm->approve();
        return vm->approvalError()->message();
    }
};

TEST_F(BookingsUnavailableTest, TheSheetAndTheApproveAlertSayWhyTheBookingsCannotBeHad) {
    struct Row {
        const char* name;
        Server server;
        const char* reason; // the start of the reason; "" for none
    };
    // The unreachable row has to stay last: it stops the server, and the loop ends there instead
    // of restoring it. A new row belongs above it.
    const Row rows[] = {
        {"the bookings come", Server::answers, ""},
        {"not signed in", Server::signedOut, "Not signed in."},
        {"the server refuses", Server::refuses, "Received a not OK status code: 403"},
        {"the server cannot be reached", Server::unreachable, "The request failed due to a network error: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        meet(row.server);
        auto p = jump();
        window.setShowBookingsSheet(true);
        ASSERT_TRUE(host.sheet());
        const QString reason = QString::fromLatin1(row.reason);
        if (reason.isEmpty()) {
            EXPECT_EQ(host.unavailableText(), "");
            EXPECT_EQ(bookings->bookings().size(), 1u);
        } else {
            // Only the start is compared, because the network error's own wording follows the
            // prefix and depends on the platform.
            EXPECT_TRUE(host.unavailableText().startsWith("Bookings could not be fetched: " + reason))
                << host.unavailableText().toStdString();
        }
        EXPECT_FALSE(host.hasCustomer()) << "nobody to unlink";
        // Closing clears the flag, so that setting it in the next row is a change again and opens
        // the sheet for that row's jump.
        host.close();

        // The alert keeps its usual request and adds the reason after a blank line. For the
        // refusing server it starts "Please select a booking.", then "Bookings could not be
        // fetched: Received a not OK status code: 403".
        const auto message = approveMessage(p);
        if (reason.isEmpty())
            EXPECT_EQ(message, "Please select a booking.");
        else
            EXPECT_TRUE(
                message.startsWith("Please select a booking.\n\nBookings could not be fetched: " + reason))
                << message.toStdString();
        // The next row starts from a server that answers.
        if (row.server == Server::unreachable)
            break;
        // Undoes the signed-out row; the routes installed next replace the refusals of the row
        // after it.
        tokens->setToken(std::string("1234"));
        test::installBookingsRoutes(
            server, nlohmann::json::array({test::bookingJson(3, "Zoe Smith", "2024-05-01", "abc")}),
            nlohmann::json::array({test::filmerJson(1, "Tom", true, false)}));
    }
}

// Signing in fetches the bookings again at once, and the sheet's reason goes with the sign-in.
TEST_F(BookingsUnavailableTest, SigningInFetchesTheBookingsAndTheReasonGoes) {
    meet(Server::signedOut);
    jump();
    window.setShowBookingsSheet(true);
    ASSERT_TRUE(host.sheet());
    EXPECT_EQ(host.unavailableText(), "Bookings could not be fetched: Not signed in.");
    QSignalSpy rows(&host, &BookingSheetHost::rowsChanged);
    // Counted before the sign-in, so the wait below sees just the request that the sign-in causes,
    // whatever the earlier refresh sent.
    const auto before = server.count("GET", test::apiPath("bookings"));
    tokens->setToken(std::string("1234"));
    postNotification(AccountVM::apiKeyDidChange);
    ASSERT_TRUE(
        test::spinUntil([&] { return server.count("GET", test::apiPath("bookings")) == before + 1; }));
    // The server counts a request before the model has read the reply, so the count alone is too
    // early. Filmers that have arrived show that the new data is in, and the finished update that
    // nothing is still running.
    ASSERT_TRUE(
        test::spinUntil([&] { return !bookings->updateInProgress() && !bookings->filmers().empty(); }));
    EXPECT_EQ(host.unavailableText(), "");
    EXPECT_GE(rows.count(), 1);
}

TEST_F(BookingsUnavailableTest, UnlinkNeedsACustomer) {
    meet(Server::answers);
    auto p = jump(test::booking(3, "Zoe Smith"));
    window.setShowBookingsSheet(true);
    EXPECT_TRUE(host.hasCustomer());
    QSignalSpy rows(&host, &BookingSheetHost::rowsChanged);
    // The booking is cleared on the project itself, not through `host.unlink()`, so the host has
    // to notice changes made elsewhere and announce them.
    p->setBooking(std::nullopt);
    EXPECT_FALSE(host.hasCustomer());
    EXPECT_GE(rows.count(), 1);
}

} // namespace
} // namespace vlm
