// The filmer picker against the stand-in web service: an empty list says why (signed out, refused,
// unreachable); the list that comes after a sign-in offers the filmers again.
#include "Velmora/Features/Review/FilmerPickerVM.h"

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

// The members are ready before the constructor's body runs, so the model exists when the routes
// are installed. It fetches nothing until a test refreshes it or posts the sign-in notification.
class FilmersUnavailableTest : public test::StandInTest {
protected:
    FilmersUnavailableTest() { serveFilmers(); }
    // Serves no bookings and one filmer for each role: 11 is offered by a handcam picker, 12 is
    // not. Each row of the first test ends with this call, since a row may have scripted other
    // answers for the same routes.
    void serveFilmers() {
        test::installBookingsRoutes(server, nlohmann::json::array(),
                                    nlohmann::json::array({test::filmerJson(11, "Tia Tandem", true, false),
                                                           test::filmerJson(12, "Vic Video", false, true)}));
    }
    test::ProjectEnv env;
    std::shared_ptr<BookingsVM> bookings = BookingsVM::make(60);
    ProjectRef project = Project::make(test::videoSources({{CameraType::handcam, std::nullopt}}),
                                       StillsSourceManager::make(nullptr), "Jump", std::nullopt);
};

TEST_F(FilmersUnavailableTest, AnEmptyPickerSaysWhy) {
    enum class Server { answers, signedOut, refuses, unreachable };
    struct Row {
        const char* name;
        Server server;
        const char* reason; // the start of the picker's text; "" for none
    };
    const Row rows[] = {
        {"the filmers come", Server::answers, ""},
        {"not signed in", Server::signedOut, "Filmers could not be fetched: Not signed in."},
        {"the server refuses", Server::refuses,
         "Filmers could not be fetched: Received a not OK status code: 403"},
        {"the server cannot be reached", Server::unreachable,
         "Filmers could not be fetched: The request failed due to a network error: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new model each time: an earlier row's filmers would fill the list.
        bookings = BookingsVM::make(60);
        FilmerPickerVM picker(project, CameraType::handcam, bookings);
        // The token store is shared by the rows, so each row sets its own state: the row after the
        // signed-out one needs the token back, or it would fail for the wrong reason.
        tokens->setToken(row.server == Server::signedOut ? std::nullopt : std::optional<std::string>("1234"));
        if (row.server == Server::refuses)
            for (const char* route : {"bookings", "filmers"})
                server.script("GET", test::apiPath(route), {WebReply::text(403, "not for you")});
        if (row.server == Server::unreachable)
            server.stop();
        // Made after the picker and before the refresh, so that it counts only what the refresh
        // causes.
        QSignalSpy changed(&picker, &FilmerPickerVM::changed);
        test::run(bookings->refreshTask());
        if (std::string(row.reason).empty()) {
            EXPECT_EQ(picker.names(), (QStringList{"-Pick Filmer-", "Tia Tandem"}));
            EXPECT_EQ(picker.unavailableText(), "");
        } else {
            EXPECT_EQ(picker.names(), QStringList{"-Pick Filmer-"});
            // Only the start is compared: after "network error: " come the network layer's own
            // words.
            EXPECT_TRUE(picker.unavailableText().startsWith(row.reason))
                << picker.unavailableText().toStdString();
            if (row.server != Server::signedOut) {
                EXPECT_GE(changed.count(), 1) << "the picker hears of the failure";
            }
        }
        serveFilmers();
    }
}

TEST_F(FilmersUnavailableTest, SigningInBringsTheFilmersAndTheReasonGoes) {
    tokens->setToken(std::nullopt);
    FilmerPickerVM picker(project, CameraType::handcam, bookings);
    test::run(bookings->refreshTask());
    EXPECT_EQ(picker.unavailableText(), "Filmers could not be fetched: Not signed in.");
    tokens->setToken(std::string("1234"));
    // The token is stored before the notification goes out, because the refresh it sets off reads
    // it. The test calls no refresh itself; it waits until the names are two, the placeholder and
    // Tia Tandem.
    postNotification(AccountVM::apiKeyDidChange);
    ASSERT_TRUE(test::spinUntil([&] { return picker.names().size() == 2; }));
    EXPECT_EQ(picker.unavailableText(), "");
}

} // namespace
} // namespace vlm
